// The template compiler: template source files (`*.tmpl`, Rust text with repetitions) compiled
// into the tables the engine emits from (quote/template.h), written as C++ headers that are
// checked in beside the expanders.
//
// A file holds templates, each opened by a line `template NAME(PARAM, ...)` and running to the
// next such line. A parameter is `name` (one value), `name?` (a value that may be absent) or
// `name*` (a sequence). The body is Rust text:
//
//   words, integers, "string literals", 'lifetimes, ( ) [ ] { } groups, punctuation
//   $name              the argument (inside a repetition: its member for the round)
//   $( ... )*          the contents once per member of the sequences named inside
//   $( ... ),*         the same with `,` (any one operator) between two rounds
//   $?name( ... )      the contents when `name` is present (a sequence: not empty; inside a
//                      repetition: this round's member is present); `$!name( ... )` when absent
//   $@name( ... )      the contents, every token they create carrying the span given as `name`
//                      (inside a repetition, `name` may be a sequence: this round's member)
//   // ...             a comment, to the end of the line
//
// Punctuation written together is read by longest match over Rust's operators, all characters
// of an operator but the last `Joint`. Where that splits a run in two, the split must be one that
// Rust source writes without a blank: after an angle bracket or a separator (`<` `>` `>>` `,`
// `;`) or before a prefix operator (`&` `&&` `*` `!` `-`); any other run (`=<`, `===`) is an
// unknown operator. A template is rejected when a group is left open, when it closes a group
// that it did not open (also one opened outside the `$(...)` region it closes in), on an unknown
// operator, and when it uses its parameters wrongly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quote/template.h"

namespace vantrel::tmplc {

struct Compiled {
  std::string name;       // as declared: `try_join`
  std::string signature;  // the declaration line's parameter list: `fut*, expr*`
  std::vector<quote::Step> steps;
  std::vector<uint8_t> bytes;
  std::vector<quote::ParamKind> params;

  [[nodiscard]] quote::Template view() const {
    return {steps, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, params};
  }
};

struct CompileError {
  std::string message;  // `LINE:COL: what is wrong`, the position in the file
};

// Compiles every template of a file's text. False with the first error in `error`.
[[nodiscard]] bool compile_file(std::string_view text, std::vector<Compiled>& out,
                                CompileError& error);

// The C++ header holding the tables of `templates`, compiled from the file named `source`.
[[nodiscard]] std::string write_tables(std::string_view source,
                                       const std::vector<Compiled>& templates);

}  // namespace vantrel::tmplc
