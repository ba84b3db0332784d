// The parser's messages: what a rule can expect, the whole messages it can give, the one table of
// their texts, and the constructors that word every message from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/tokens.h"
#include "token/diag.h"
#include "token/optional.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel::syntax {

struct Parser;

// ---------------------------------------------------------------------------------------------
// The catalogue

// What a rule can expect at the parse position: kinds of syntax, groups, and the tokens that a
// choice tries among other alternatives. A token that a rule expects alone is named by its text
// instead (`fail_expected_punct(p, Punct::FatArrow)`).
enum class Expected : uint8_t {
  Ident,
  Lifetime,
  Expr,
  Pattern,
  Type,
  Bound,
  Item,
  Path,
  Literal,
  GenericParam,
  TypeParam,
  MethodName,
  VisRestriction,
  Parens,
  Braces,
  Brackets,
  InvisibleGroup,
  KwConst,
  KwFor,
  KwIf,
  KwLoop,
  KwMove,
  KwMut,
  KwWhere,
  KwWhile,
  Arrow,
  Pipe,
  Semi,
};

// How an entry is shown: words as they stand, a token in backticks as the user types it.
enum class Shown : uint8_t {
  Words,
  Keyword,
  Punct,
};

struct ExpectedText {
  Expected what;
  Shown shown;
  TextView text;  // the words, or the token's text without its backticks
};

// One row per entry, in the order of the enumeration; an error lists its alternatives in the
// order the rule tried them.
inline constexpr ExpectedText kExpectedTexts[] = {
    {Expected::Ident, Shown::Words, "identifier"},
    {Expected::Lifetime, Shown::Words, "a lifetime"},
    {Expected::Expr, Shown::Words, "an expression"},
    {Expected::Pattern, Shown::Words, "a pattern"},
    {Expected::Type, Shown::Words, "a type"},
    {Expected::Bound, Shown::Words, "a bound"},
    {Expected::Item, Shown::Words, "an item"},
    {Expected::Path, Shown::Words, "a path"},
    {Expected::Literal, Shown::Words, "a literal"},
    {Expected::GenericParam, Shown::Words, "a generic parameter"},
    {Expected::TypeParam, Shown::Words, "a type parameter"},
    {Expected::MethodName, Shown::Words, "a method name"},
    {Expected::VisRestriction, Shown::Words, "`crate`, `self`, `super` or `in` a path"},
    {Expected::Parens, Shown::Words, "parentheses"},
    {Expected::Braces, Shown::Words, "curly braces"},
    {Expected::Brackets, Shown::Words, "square brackets"},
    {Expected::InvisibleGroup, Shown::Words, "invisible group"},
    {Expected::KwConst, Shown::Keyword, "const"},
    {Expected::KwFor, Shown::Keyword, "for"},
    {Expected::KwIf, Shown::Keyword, "if"},
    {Expected::KwLoop, Shown::Keyword, "loop"},
    {Expected::KwMove, Shown::Keyword, "move"},
    {Expected::KwMut, Shown::Keyword, "mut"},
    {Expected::KwWhere, Shown::Keyword, "where"},
    {Expected::KwWhile, Shown::Keyword, "while"},
    {Expected::Arrow, Shown::Punct, "->"},
    {Expected::Pipe, Shown::Punct, "|"},
    {Expected::Semi, Shown::Punct, ";"},
};

[[nodiscard]] constexpr const ExpectedText& expected_text(Expected what) {
  return kExpectedTexts[static_cast<size_t>(what)];
}

// A whole message of the catalogue: the text that an entry stands for, as it stands.
template <class Entry>
struct TextRow {
  Entry what;
  TextView text;
};

// Messages that are whole sentences rather than "expected ...": each is given as it stands, at
// the next token (or the end of the scope), never with the end-of-input prefix.
enum class Message : uint8_t {
  TooDeep,
  ChainedComparison,
  LetChainOr,
  DotDotDot,
  BraceBeforeElse,
  CastPostfix,
};

using MessageText = TextRow<Message>;

inline constexpr MessageText kMessageTexts[] = {
    {Message::TooDeep, "syntax nested too deeply"},
    {Message::ChainedComparison, "comparison operators cannot be chained"},
    {Message::LetChainOr, "`||` operators are not supported in let chain conditions"},
    {Message::DotDotDot, "unexpected token: `...`"},
    {Message::BraceBeforeElse,
     "right curly brace `}` before `else` in a `let...else` statement not allowed"},
    {Message::CastPostfix, "cast cannot be followed by a postfix operator"},
};

[[nodiscard]] constexpr TextView message_text(Message m) {
  return kMessageTexts[static_cast<size_t>(m)].text;
}

// A row out of place would give one entry another's text.
template <class Row, size_t N>
constexpr bool rows_in_order(const Row (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<size_t>(rows[i].what) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(kExpectedTexts), "kExpectedTexts follows the order of Expected");
static_assert((sizeof kExpectedTexts / sizeof kExpectedTexts[0]) ==
                  static_cast<size_t>(Expected::Semi) + 1,
              "every Expected has its row");
static_assert(rows_in_order(kMessageTexts), "kMessageTexts follows the order of Message");
static_assert((sizeof kMessageTexts / sizeof kMessageTexts[0]) ==
                  static_cast<size_t>(Message::CastPostfix) + 1,
              "every Message has its row");

// ---------------------------------------------------------------------------------------------
// Constructors: the only functions that word a message. Each records the first error and returns
// a Failed, which converts to `false` and to an empty optional, so rules write `return fail(...)`.

struct Failed {
  operator bool() const { return false; }  // NOLINT(google-explicit-constructor)
  template <class T>
  operator Optional<T>() const {  // NOLINT(google-explicit-constructor)
    return kNone;
  }
};

// "expected a pattern" at the next token; "unexpected end of input, expected a pattern" at the
// end of the scope.
Failed fail(Parser& p, Expected what);
// "expected a method name" over a range of tokens (start = first token, end = last token).
Failed fail_range(Parser& p, Range r, Expected what);
// A whole message at the next token, or at the end of the scope; or over a range of tokens.
Failed fail_here(Parser& p, Message m);
Failed fail_range(Parser& p, Range r, Message m);
// "expected `=>`": at the first punctuation character where the operator should begin, the next
// token otherwise, the end of the scope at the end; never with the end-of-input prefix.
Failed fail_expected_punct(Parser& p, Punct op);
// "expected `fn`" at the next token; "unexpected end of input, expected `fn`" at the end.
Failed fail_expected_keyword(Parser& p, Keyword kw);
// "expected parentheses" / "expected curly braces" / "expected square brackets", as `fail`.
Failed fail_expected_group(Parser& p, Delimiter d);
// Tokens left over after a complete parse of the scope.
Failed fail_leftover(Parser& p);
// A whole message of another layer's catalogue (the macros' own, messages.h), as it stands: at
// the next token or the end of the scope; or over a range of tokens, for a check made outside any
// parse (the call site for an empty range).
Failed fail_whole_here(Parser& p, TextView text);
[[nodiscard]] Diag diagnose_whole(const TokenBuffer& buf, Range r, TextView text);

// A choice point's alternatives in the order it tried them, so that its error lists them itself.
// Eight one-byte entries in one word: small enough for the frame of any recursive rule. Its tests
// are inline in parser.h, beside the token tests they use.
class Lookahead {
 public:
  explicit Lookahead(Parser& p) : p_(p) {}
  // Whether the token or group `what` names is at the cursor (an identifier, a lifetime, a group
  // or a token of the catalogue); records `what` when it is not.
  [[nodiscard]] bool peek(Expected what);
  // An alternative tested by other means (a forwarded block, a kind of syntax): records `what`
  // when `found` is false.
  [[nodiscard]] bool check(bool found, Expected what);
  // Records an alternative that the rule tried at this position before the lookahead began.
  void expect(Expected what);
  // "expected A" / "expected A or B" / "expected one of: A, B, C" / "unexpected token".
  Failed fail();

 private:
  static constexpr uint32_t kCapacity = 8;
  // How many entries `tried_` holds: its bytes in use, each of them nonzero.
  [[nodiscard]] uint32_t count() const {
    uint32_t n = 0;
    for (uint64_t rest = tried_; rest != 0; rest >>= 8) ++n;
    return n;
  }
  Parser& p_;
  uint64_t tried_ = 0;  // entry + 1 in each byte, the first tried in the lowest
};

}  // namespace vantrel::syntax
