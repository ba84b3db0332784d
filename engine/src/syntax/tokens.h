// The operators and keywords the grammar names, each with the text it is spelled with, so that a
// rule names a token by its entry and a misspelled one does not compile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "token/text_view.h"

namespace vantrel::syntax {

// Punctuation, one character or an operator that the compiler's lexer glues from joined ones.
enum class Punct : uint8_t {
  PathSep,
  Comma,
  Semi,
  Eq,
  Lt,
  Gt,
  Colon,
  Not,
  DotDot,
  Or,
  Question,
  DotDotDot,
  Pound,
  FatArrow,
  Minus,
  Plus,
  And,
  DotDotEq,
  Dot,
  EqEq,
  Star,
  Tilde,
  RArrow,
  OrOr,
  AndAnd,
  At,
  Le,
  ShlEq,
  Ne,
};

// Strict, reserved and contextual words, as the grammar tests them at the cursor.
enum class Keyword : uint8_t {
  SelfType,
  Underscore,
  As,
  Async,
  Auto,
  Await,
  Bikeshed,
  Box,
  Break,
  Builtin,
  Complete,
  Const,
  Continue,
  Crate,
  Default,
  Dyn,
  Else,
  Enum,
  Extern,
  False,
  Fn,
  For,
  Gen,
  If,
  Impl,
  In,
  Let,
  Loop,
  Macro,
  MacroRules,
  Match,
  Mod,
  Move,
  Mut,
  Pin,
  Pub,
  Ref,
  Return,
  Reuse,
  Safe,
  SelfValue,
  Static,
  Struct,
  Super,
  Trait,
  True,
  Type,
  Union,
  Unsafe,
  Use,
  Where,
  While,
  Yeet,
  Yield,
};

// A token's entry and its text.
template <class Entry>
struct TokenText {
  Entry what;
  TextView text;
};

// One row per entry, in the order of the enumeration.
inline constexpr TokenText<Punct> kPunctTexts[] = {
    {Punct::PathSep, "::"}, {Punct::Comma, ","},     {Punct::Semi, ";"},
    {Punct::Eq, "="},       {Punct::Lt, "<"},        {Punct::Gt, ">"},
    {Punct::Colon, ":"},    {Punct::Not, "!"},       {Punct::DotDot, ".."},
    {Punct::Or, "|"},       {Punct::Question, "?"},  {Punct::DotDotDot, "..."},
    {Punct::Pound, "#"},    {Punct::FatArrow, "=>"}, {Punct::Minus, "-"},
    {Punct::Plus, "+"},     {Punct::And, "&"},       {Punct::DotDotEq, "..="},
    {Punct::Dot, "."},      {Punct::EqEq, "=="},     {Punct::Star, "*"},
    {Punct::Tilde, "~"},    {Punct::RArrow, "->"},   {Punct::OrOr, "||"},
    {Punct::AndAnd, "&&"},  {Punct::At, "@"},        {Punct::Le, "<="},
    {Punct::ShlEq, "<<="},  {Punct::Ne, "!="},
};

inline constexpr TokenText<Keyword> kKeywordTexts[] = {
    {Keyword::SelfType, "Self"},
    {Keyword::Underscore, "_"},
    {Keyword::As, "as"},
    {Keyword::Async, "async"},
    {Keyword::Auto, "auto"},
    {Keyword::Await, "await"},
    {Keyword::Bikeshed, "bikeshed"},
    {Keyword::Box, "box"},
    {Keyword::Break, "break"},
    {Keyword::Builtin, "builtin"},
    {Keyword::Complete, "complete"},
    {Keyword::Const, "const"},
    {Keyword::Continue, "continue"},
    {Keyword::Crate, "crate"},
    {Keyword::Default, "default"},
    {Keyword::Dyn, "dyn"},
    {Keyword::Else, "else"},
    {Keyword::Enum, "enum"},
    {Keyword::Extern, "extern"},
    {Keyword::False, "false"},
    {Keyword::Fn, "fn"},
    {Keyword::For, "for"},
    {Keyword::Gen, "gen"},
    {Keyword::If, "if"},
    {Keyword::Impl, "impl"},
    {Keyword::In, "in"},
    {Keyword::Let, "let"},
    {Keyword::Loop, "loop"},
    {Keyword::Macro, "macro"},
    {Keyword::MacroRules, "macro_rules"},
    {Keyword::Match, "match"},
    {Keyword::Mod, "mod"},
    {Keyword::Move, "move"},
    {Keyword::Mut, "mut"},
    {Keyword::Pin, "pin"},
    {Keyword::Pub, "pub"},
    {Keyword::Ref, "ref"},
    {Keyword::Return, "return"},
    {Keyword::Reuse, "reuse"},
    {Keyword::Safe, "safe"},
    {Keyword::SelfValue, "self"},
    {Keyword::Static, "static"},
    {Keyword::Struct, "struct"},
    {Keyword::Super, "super"},
    {Keyword::Trait, "trait"},
    {Keyword::True, "true"},
    {Keyword::Type, "type"},
    {Keyword::Union, "union"},
    {Keyword::Unsafe, "unsafe"},
    {Keyword::Use, "use"},
    {Keyword::Where, "where"},
    {Keyword::While, "while"},
    {Keyword::Yeet, "yeet"},
    {Keyword::Yield, "yield"},
};

// A row out of place would make a rule test another token than it names.
template <class Entry, size_t N>
constexpr bool token_rows_in_order(const TokenText<Entry> (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<size_t>(rows[i].what) != i) return false;
  }
  return true;
}
static_assert(token_rows_in_order(kPunctTexts), "kPunctTexts follows the order of Punct");
static_assert((sizeof kPunctTexts / sizeof kPunctTexts[0]) == static_cast<size_t>(Punct::Ne) + 1,
              "every Punct has its row");
static_assert(token_rows_in_order(kKeywordTexts), "kKeywordTexts follows the order of Keyword");
static_assert((sizeof kKeywordTexts / sizeof kKeywordTexts[0]) ==
                  static_cast<size_t>(Keyword::Yield) + 1,
              "every Keyword has its row");

[[nodiscard]] constexpr TextView text(Punct op) {
  return kPunctTexts[static_cast<size_t>(op)].text;
}

[[nodiscard]] constexpr TextView text(Keyword kw) {
  return kKeywordTexts[static_cast<size_t>(kw)].text;
}

}  // namespace vantrel::syntax
