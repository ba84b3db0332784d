// The parser's error constructors: every message the parser words is made here.
#include <string>

#include "syntax/parser.h"

namespace vantrel::syntax {

namespace {

constexpr std::string_view kEndPrefix = "unexpected end of input, ";

Failed record(Parser& p, std::string message, SpanRef start, SpanRef end) {
  if (!p.error) p.error = Diag{std::move(message), start, end};
  return {};
}

Failed record_at(Parser& p, std::string message, SpanRef span) {
  return record(p, std::move(message), span, span);
}

std::string backticked(std::string_view prefix, std::string_view word) {
  std::string s;
  s.reserve(prefix.size() + word.size() + 2);
  s.append(prefix).append("`").append(word).append("`");
  return s;
}

std::string_view closing_text(Delimiter d) {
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

}  // namespace

Failed fail_expected_punct(Parser& p, std::string_view op) {
  const SpanRef span = p.at_end() ? p.cur.end_span : p.buf.point_span(p.pos());
  return record_at(p, backticked("expected ", op), span);
}

Failed fail_expected_keyword(Parser& p, std::string_view kw) {
  if (p.at_end())
    return record_at(p, backticked("unexpected end of input, expected ", kw), p.cur.end_span);
  return record_at(p, backticked("expected ", kw), p.buf.point_span(p.pos()));
}

Failed fail(Parser& p, std::string_view text) {
  if (p.at_end()) {
    std::string m(kEndPrefix);
    m.append(text);
    return record_at(p, std::move(m), p.cur.end_span);
  }
  return record_at(p, std::string(text), p.buf.point_span(p.pos()));
}

Failed fail_here(Parser& p, std::string_view text) {
  const SpanRef span = p.at_end() ? p.cur.end_span : p.buf.point_span(p.pos());
  return record_at(p, std::string(text), span);
}

Failed fail_expected_group(Parser& p, Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return fail(p, "expected parentheses");
    case Delimiter::Brace:
      return fail(p, "expected curly braces");
    case Delimiter::Bracket:
      return fail(p, "expected square brackets");
    case Delimiter::None:
      return fail(p, "expected invisible group");
  }
  return {};
}

Failed fail_leftover(Parser& p) {
  const SpanRef span = p.buf.span(p.pos());
  if (p.cur.top_level || p.cur.delim == Delimiter::None) {
    return record_at(p, "unexpected token", span);
  }
  return record_at(p, backticked("unexpected token, expected ", closing_text(p.cur.delim)), span);
}

Failed fail_range(Parser& p, Range r, std::string_view text) {
  if (r.empty()) return record_at(p, std::string(text), kCallSite);
  return record(p, std::string(text), p.buf.point_span(r.begin), p.buf.last_tree_span(r));
}

bool Lookahead::peek_punct(std::string_view op) {
  if (syntax::peek_punct(p_, op)) return true;
  expect(op);
  return false;
}

bool Lookahead::peek_keyword(std::string_view kw) {
  if (syntax::peek_keyword(p_, kw)) return true;
  expect(kw);
  return false;
}

bool Lookahead::peek_ident() {
  if (syntax::peek_ident(p_)) return true;
  expect("identifier");
  return false;
}

bool Lookahead::peek_lifetime() {
  if (syntax::peek_lifetime(p_)) return true;
  expect("lifetime");
  return false;
}

bool Lookahead::peek_group(Delimiter d) {
  if (syntax::peek_group(p_, d)) return true;
  switch (d) {
    case Delimiter::Parenthesis:
      expect("parentheses");
      break;
    case Delimiter::Brace:
      expect("curly braces");
      break;
    case Delimiter::Bracket:
      expect("square brackets");
      break;
    case Delimiter::None:
      break;
  }
  return false;
}

void Lookahead::expect(std::string_view name) {
  if (count_ < std::size(names_)) names_[count_++] = name;
}

Failed Lookahead::fail() {
  // Punctuation and keywords are shown as typed, in backticks; kinds of syntax as words.
  auto name = [](std::string_view n) {
    const bool word = n == "identifier" || n == "lifetime" || n == "parentheses" ||
                      n == "curly braces" || n == "square brackets" || n.find(' ') != n.npos;
    return word ? std::string(n) : backticked("", n);
  };
  std::string m = p_.at_end() ? std::string(kEndPrefix) : std::string();
  if (count_ == 0) {
    if (p_.at_end()) return record_at(p_, "unexpected end of input", p_.cur.end_span);
    return record_at(p_, "unexpected token", p_.buf.span(p_.pos()));
  }
  if (count_ == 1) {
    m += "expected " + name(names_[0]);
  } else if (count_ == 2) {
    m += "expected " + name(names_[0]) + " or " + name(names_[1]);
  } else {
    m += "expected one of: ";
    for (uint32_t i = 0; i < count_; ++i) {
      if (i) m += ", ";
      m += name(names_[i]);
    }
  }
  const SpanRef span = p_.at_end() ? p_.cur.end_span : p_.buf.point_span(p_.pos());
  return record_at(p_, std::move(m), span);
}

}  // namespace vantrel::syntax
