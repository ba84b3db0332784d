// Lexer of Rust source text: turns text into the token trees a procedural macro would receive.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "token/token.h"

namespace vantrel {

// A position in a source text: 1-based line, 1-based column counted in characters.
struct SourcePos {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct LexError {
  std::string message;  // "L:C: what is wrong"
  SourcePos pos;
};

// The tokens of one or more source texts. Identifier and literal texts are views into the source
// texts, which must outlive this object; texts the lexer makes up itself (the string of a doc
// comment) live in `arena`, whose elements never move, so the object can be moved freely; a copy
// would point into the original's arena, so there is none.
struct LexedSource {
  LexedSource() = default;
  LexedSource(LexedSource&&) = default;
  LexedSource& operator=(LexedSource&&) = default;
  LexedSource(const LexedSource&) = delete;
  LexedSource& operator=(const LexedSource&) = delete;

  TokenBuffer buffer;
  // By tree number: a leaf's start, a group's opening delimiter.
  std::vector<SourcePos> tree_pos;
  // By tree number: a group's closing delimiter; {0, 0} for leaves.
  std::vector<SourcePos> close_pos;
  std::deque<std::string> arena;
};

// Lexes `src` as the only stream of `out`, which is reset first. On an error returns false with
// `err` set; `out` is then valid but incomplete. The compiler reads CR LF in a source file as LF
// before it lexes; a caller that reads files should do the same, since literal texts are views of
// `src` as written (doc comments, made up by the lexer, read CR LF as LF themselves).
[[nodiscard]] bool lex(std::string_view src, LexedSource& out, LexError& err);

// Lexes `src` as one more stream of `out` (an attribute's item after its arguments). Positions
// of its tokens are counted in `src`.
[[nodiscard]] bool lex_more(std::string_view src, LexedSource& out, LexError& err);

// The source position a span names: a Whole or Open part is the tree's start (a group's opening
// delimiter), a Close part the group's closing delimiter. {0, 0} for the call site and for a span
// of no lexed tree.
[[nodiscard]] SourcePos span_pos(const LexedSource& src, SpanRef span);

}  // namespace vantrel
