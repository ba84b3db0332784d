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
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "token/lexer.h"
#include "token/print.h"
#include "token/wire.h"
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

}  // namespace vantrel::test
