// Test helpers: write inputs as Rust text, expand them through the C boundary, print the output.
//
//   const LexedSource src = test::lex_text("a, b");            // throws on a lex error
//   test::input_source(src), test::input_tokens(src)            // the input printed back
//   const test::Expansion e = test::expand(VANTREL_JOIN, "a, b");
//   EXPECT_EQ(e.source, "{ ... }");                             // source form, one line
//   EXPECT_EQ(e.tokens, "punct : joint call\n...");             // token form, L:C spans
//   test::expand(VANTREL_TEST, "async fn f() {}", "crate = x");  // (item text, arguments text)
//
// A lex error or a defect answer throws std::runtime_error with the message, which ends the
// test as failed with that message (use `expand_defect` to test for a defect on purpose).
// Positions are counted in the text they come from: for the attribute, `L:C` of an argument
// token is in the arguments text, of an item token in the item text; start the item with a line
// break when a test must tell the two apart.
//
// For the parser's own tests, tables of one-line inputs, each run through a rule:
//
//   Outcome parse(Rule rule, std::string_view text);     // the test file's own: rest or error
//   test::expect_accepts(parse, cases);  // test::Accepts<Rule>: what each input leaves, its kind
//   test::expect_rejects(parse, cases);  // test::Rejects<Rule>: its error and where it points
//   test::expect_errors(cases, item_rule);  // test::ErrorCase rows, one bool(Parser&) rule
//
// Positions are `L:C`, or `call` for an error at the end of the input.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"
#include "token/lexer.h"
#include "token/print.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace vantrel::test {

// Lexes `text` into a one-stream buffer; the result points into `text`.
inline LexedSource lex_text(std::string_view text) {
  LexedSource src;
  LexError err;
  if (!lex(text, src, err)) throw std::runtime_error("lex error: " + err.message);
  return src;
}

// Every top-level tree of a lexed input, as the records that reuse them.
inline std::vector<OutRecord> input_records(const LexedSource& src) {
  std::vector<OutRecord> records;
  for (const Range& stream : src.buffer.streams) {
    for (uint32_t i = stream.begin; i < stream.end; i = src.buffer.next_tree(i)) {
      OutRecord& r = records.emplace_back();
      r.tag = OutTag::Tree;
      r.value = src.buffer[i].tree;
    }
  }
  return records;
}

// A lexed input itself in source form and in token form (`L:C` spans).
inline std::string input_source(const LexedSource& src) {
  std::string out;
  if (!print_source(input_records(src), src.buffer, out)) throw std::runtime_error("bad input");
  return out;
}
inline std::string input_tokens(const LexedSource& src) {
  std::string out;
  if (!print_tokens(input_records(src), src.buffer, lexed_span_namer(src), out)) {
    throw std::runtime_error("bad input");
  }
  return out;
}

struct Expansion {
  std::string source;  // source form of the output, one line
  std::string tokens;  // token form, one line per token, spans as `call` or `L:C`
};

namespace detail {

struct Answer {
  bool defect = false;
  std::string message;  // the defect's message
  Expansion output;
};

inline Answer run(uint32_t macro, std::string_view text, std::string_view args) {
  LexedSource src;
  LexError err;
  if (macro == VANTREL_TEST) {
    if (!lex(args, src, err))
      throw std::runtime_error("lex error in the arguments: " + err.message);
    if (!lex_more(text, src, err)) throw std::runtime_error("lex error: " + err.message);
  } else if (!lex(text, src, err)) {
    throw std::runtime_error("lex error: " + err.message);
  }
  const std::vector<uint8_t> input = encode_input(src.buffer);
  vantrel_output out = vantrel_expand(macro, input.data(), input.size());
  const std::span<const uint8_t> bytes(out.data, out.len);
  Answer answer;
  if (out.status != VANTREL_OK) {
    answer.defect = true;
    answer.message.assign(reinterpret_cast<const char*>(out.data), out.len);
    vantrel_output_free(&out);
    return answer;
  }
  std::vector<OutRecord> records;
  const bool ok = decode_output(bytes, records) &&
                  print_source(records, src.buffer, answer.output.source) &&
                  print_tokens(records, src.buffer, lexed_span_namer(src), answer.output.tokens);
  vantrel_output_free(&out);
  if (!ok) throw std::runtime_error("the engine wrote malformed output records");
  return answer;
}

}  // namespace detail

// Expands `text` with macro `macro` (a vantrel_macro value); for VANTREL_TEST `text` is the item
// and `args` the attribute's arguments. Throws on a lex error or a defect answer.
inline Expansion expand(uint32_t macro, std::string_view text, std::string_view args = {}) {
  detail::Answer answer = detail::run(macro, text, args);
  if (answer.defect) throw std::runtime_error("engine defect: " + answer.message);
  return std::move(answer.output);
}

// The lines of a token form whose span is not the call site: the user's own tokens, in output
// order.
inline std::vector<std::string> user_tokens(std::string_view tokens) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < tokens.size();) {
    size_t end = tokens.find('\n', at);
    if (end == std::string_view::npos) end = tokens.size();
    const std::string_view line = tokens.substr(at, end - at);
    if (!line.ends_with(" call")) lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

// The token form of the error report of `message`: its path and `!` at span `start`, its braces
// and string at span `end` (spans named as the token form names them: `call` or `L:C`).
inline std::string report_tokens(std::string_view message, std::string_view start,
                                 std::string_view end) {
  const std::string s(start), e(end);
  return "punct : joint " + s + "\npunct : alone " + s + "\nident core " + s + "\npunct : joint " +
         s + "\npunct : alone " + s + "\nident compile_error " + s + "\npunct ! alone " + s +
         "\nopen { " + e + "\nliteral \"" + std::string(message) + "\" " + e + "\nclose { " + e +
         "\n";
}
inline std::string report_tokens(std::string_view message, std::string_view at) {
  return report_tokens(message, at, at);
}

// The message of the defect that expanding `text` must end in; throws when it does not.
inline std::string expand_defect(uint32_t macro, std::string_view text,
                                 std::string_view args = {}) {
  detail::Answer answer = detail::run(macro, text, args);
  if (!answer.defect) throw std::runtime_error("expected a defect, got: " + answer.output.source);
  return answer.message;
}

// ---------------------------------------------------------------------------------------------
// Parser tests

// Where `span` points in `src`: `L:C`, or `call` for the call site, where an error at the end of
// the input points.
inline std::string position(const LexedSource& src, SpanRef span) {
  if (span == kCallSite) return "call";
  const SourcePos pos = span_pos(src, span);
  return std::to_string(pos.line) + ":" + std::to_string(pos.column);
}

// `piece` written `n` times over, for the deep and the long inputs.
inline std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The text of a range of the one-line input `text`: from its first token to the token after it,
// without the blanks before that token.
inline std::string text_of(const LexedSource& src, std::string_view text, Range r) {
  if (r.empty()) return "";
  const uint32_t from = span_pos(src, src.buffer.point_span(r.begin)).column - 1;
  uint32_t to = static_cast<uint32_t>(text.size());
  if (r.end < src.buffer.tokens.size()) to = span_pos(src, src.buffer.point_span(r.end)).column - 1;
  std::string_view s = text.substr(from, to - from);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// What one parse of a one-line input came to: the text it left for its caller and the kind of
// what it read (empty where the test names no kinds), or its error and where the error points.
struct Outcome {
  std::string rest;
  std::string kind;
  std::string error;
  std::string at;
};

// The outcome of a rule that failed on `p`.
inline Outcome failed(const LexedSource& src, const syntax::Parser& p) {
  if (!p.error) return {"", "", "(failed without an error)", ""};
  return {"", "", std::string(p.error->message), position(src, p.error->start)};
}

// The text of the one-line input `text` that `p` has not reached.
inline std::string rest_of(const LexedSource& src, std::string_view text, const syntax::Parser& p) {
  if (p.at_end()) return "";
  return std::string(text.substr(span_pos(src, src.buffer.span(p.pos())).column - 1));
}

// A row of an accept table: `rule` takes `input`, reads a `kind` and leaves `rest` for its caller.
template <class Rule>
struct Accepts {
  Rule rule;
  std::string_view input;
  std::string_view rest;
  std::string_view kind = "";
};

// A row of a reject table: `rule` fails on `input` with `message`, pointing at `at`.
template <class Rule>
struct Rejects {
  Rule rule;
  std::string_view input;
  std::string_view message;
  std::string_view at;
};

template <class Rule>
void expect_accepts(Outcome (*parse)(Rule, std::string_view),
                    std::initializer_list<Accepts<Rule>> cases) {
  for (const Accepts<Rule>& c : cases) {
    const Outcome o = parse(c.rule, c.input);
    EXPECT_EQ(o.error, "") << "input: " << c.input << "\nerror at " << o.at;
    EXPECT_EQ(o.rest, c.rest) << "input: " << c.input;
    EXPECT_EQ(o.kind, c.kind) << "input: " << c.input;
  }
}

template <class Rule>
void expect_rejects(Outcome (*parse)(Rule, std::string_view),
                    std::initializer_list<Rejects<Rule>> cases) {
  for (const Rejects<Rule>& c : cases) {
    const Outcome o = parse(c.rule, c.input);
    EXPECT_EQ(o.error, c.message) << "input: " << c.input;
    EXPECT_EQ(o.at, c.at) << "input: " << c.input << "\nerror: " << o.error;
  }
}

// A row of a reject table whose rule the table names once.
struct ErrorCase {
  std::string_view input;
  std::string_view message;
  std::string_view at;
};

// Each input fails under `rule` (`bool(syntax::Parser&)`, whether it parsed) with its message, at
// its position.
template <class Rule>
void expect_errors(std::span<const ErrorCase> cases, Rule rule) {
  for (const ErrorCase& c : cases) {
    const LexedSource src = lex_text(c.input);
    syntax::Parser p(src.buffer, src.buffer.streams[0]);
    if (rule(p)) {
      ADD_FAILURE() << "input: " << c.input << "\nparsed, expected the error: " << c.message;
      continue;
    }
    const Outcome o = failed(src, p);
    EXPECT_EQ(o.error, c.message) << "input: " << c.input;
    EXPECT_EQ(o.at, c.at) << "input: " << c.input << "\nerror: " << o.error;
  }
}

// `rule` (`bool(syntax::Parser&)`) fails on the deeply nested input `buf` with the depth error,
// where a recursive parser without a depth limit would overflow its stack; `label` names the
// input.
template <class Rule>
void expect_too_deep(const TokenBuffer& buf, Rule rule, std::string_view label) {
  syntax::Parser p(buf, buf.streams[0]);
  if (rule(p)) {
    ADD_FAILURE() << "input: " << label << "\nparsed, expected the depth error";
    return;
  }
  ASSERT_TRUE(p.error) << "input: " << label;
  EXPECT_EQ(p.error->message, syntax::kTooDeepMessage) << "input: " << label;
}

}  // namespace vantrel::test
