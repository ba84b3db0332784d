// Rust's punctuation, shared by every reader of Rust tokens in the project: the lexer of source
// text (lexer.cpp), the template compiler (tools/template_compiler.cpp) and the editor test's
// lexer (tests/ide/rustlex.py, whose copy a unit test compares with this one).
#pragma once

#include <string_view>

namespace vantrel::rust {

// The characters a punctuation token can hold. The quote starts a lifetime or a character
// literal instead wherever one can start.
inline constexpr std::string_view kPunctChars = "!#$%&'*+,-./:;<=>?@^|~";

// Every operator of Rust's lexical grammar, longest first within a common start.
inline constexpr std::string_view kOperators[] = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "<-", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", "..", "+",
    "-",   "*",   "/",   "%",   "^",  "!",  "&",  "|",  "=",  "<",  ">",  "@",  ".",
    ",",   ";",   ":",   "#",   "?",  "~",  "$",  "\\", "`",  "'",
};

}  // namespace vantrel::rust
