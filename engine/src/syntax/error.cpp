// The parser's error constructors: every message the parser words is made here, from the
// catalogue of error.h.
#include "syntax/parser.h"

namespace vantrel::syntax {

namespace {

// The shapes of the messages that are no entry of the catalogue.
constexpr TextView kUnexpectedToken = "unexpected token";
constexpr TextView kUnexpectedEnd = "unexpected end of input";
constexpr TextView kExpected = "expected ";

// "expected ", after "unexpected end of input, " at the end of the scope.
Text expected_prefix(bool at_end) {
  Text m;
  if (at_end) m.append(kUnexpectedEnd).append(", ");
  return m.append(kExpected);
}

Failed record(Parser& p, Text message, SpanRef start, SpanRef end) {
  if (!p.error) p.error = Diag{std::move(message), start, end};
  return {};
}

Failed record_at(Parser& p, Text message, SpanRef span) {
  return record(p, std::move(message), span, span);
}

Text backticked(TextView prefix, TextView word) {
  Text s;
  s.reserve(prefix.size() + word.size() + 2);
  s.append(prefix).append("`").append(word).append("`");
  return s;
}

TextView closing_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ")";
    case Delimiter::Brace:
      return "}";
    case Delimiter::Bracket:
      return "]";
    case Delimiter::None:
      return "";
  }
  return "";
}

// An entry as the user reads it: words as they stand, a token in backticks.
void append_shown(Text& m, Expected what) {
  const ExpectedText& e = expected_text(what);
  if (e.shown == Shown::Words) {
    m.append(e.text);
    return;
  }
  m.append("`").append(e.text).append("`");
}

// A whole message, as it stands, at the next token or the end of the scope.
Failed record_here(Parser& p, TextView text) {
  const SpanRef span = p.at_end() ? p.cur.end_span : p.buf.point_span(p.pos());
  return record_at(p, Text(text), span);
}

// A whole message over a range of tokens; at the call site for an empty range.
Diag diag_over(const TokenBuffer& buf, Range r, TextView text) {
  if (r.empty()) return Diag{Text(text), kCallSite, kCallSite};
  return Diag{Text(text), buf.point_span(r.begin), buf.last_tree_span(r)};
}

Failed record_over(Parser& p, Range r, TextView text) {
  Diag d = diag_over(p.buf, r, text);
  return record(p, std::move(d.message), d.start, d.end);
}

}  // namespace

Failed fail(Parser& p, Expected what) {
  Lookahead la(p);
  la.expect(what);
  return la.fail();
}

Failed fail_range(Parser& p, Range r, Expected what) {
  Text m(kExpected);
  append_shown(m, what);
  return record_over(p, r, m);
}

Failed fail_here(Parser& p, Message m) { return record_here(p, message_text(m)); }

Failed fail_range(Parser& p, Range r, Message m) { return record_over(p, r, message_text(m)); }

Failed fail_whole_here(Parser& p, TextView text) { return record_here(p, text); }

Diag diagnose_whole(const TokenBuffer& buf, Range r, TextView text) {
  return diag_over(buf, r, text);
}

Failed fail_expected_punct(Parser& p, Punct op) {
  const SpanRef span = p.at_end() ? p.cur.end_span : p.buf.point_span(p.pos());
  return record_at(p, backticked(kExpected, text(op)), span);
}

Failed fail_expected_keyword(Parser& p, Keyword kw) {
  const SpanRef span = p.at_end() ? p.cur.end_span : p.buf.point_span(p.pos());
  return record_at(p, backticked(expected_prefix(p.at_end()), text(kw)), span);
}

Failed fail_expected_group(Parser& p, Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return fail(p, Expected::Parens);
    case Delimiter::Brace:
      return fail(p, Expected::Braces);
    case Delimiter::Bracket:
      return fail(p, Expected::Brackets);
    case Delimiter::None:
      return fail(p, Expected::InvisibleGroup);
  }
  return {};
}

Failed fail_leftover(Parser& p) {
  const SpanRef span = p.buf.span(p.pos());
  if (p.cur.top_level || p.cur.delim == Delimiter::None) {
    return record_at(p, Text(kUnexpectedToken), span);
  }
  const Text prefix = Text(kUnexpectedToken).append(", ").append(kExpected);
  return record_at(p, backticked(prefix, closing_text(p.cur.delim)), span);
}

Failed Lookahead::fail() {
  const uint32_t n = count();
  if (n == 0) {
    if (p_.at_end()) return record_at(p_, Text(kUnexpectedEnd), p_.cur.end_span);
    return record_at(p_, Text(kUnexpectedToken), p_.buf.span(p_.pos()));
  }
  Text m = expected_prefix(p_.at_end());
  if (n > 2) m += "one of: ";
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0) m += n == 2 ? " or " : ", ";
    append_shown(m, static_cast<Expected>(((tried_ >> (8 * i)) & 0xff) - 1));
  }
  const SpanRef span = p_.at_end() ? p_.cur.end_span : p_.buf.point_span(p_.pos());
  return record_at(p_, std::move(m), span);
}

}  // namespace vantrel::syntax
