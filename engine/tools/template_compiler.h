// The template compiler: template source files (`*.tmpl`, Rust text with repetitions) compiled
// into the tables the engine emits from (quote/template.h, which describes the language), with an
// argument struct per template, written as C++ headers that are checked in beside the expanders.
//
// Punctuation written together is read by longest match over Rust's operators (the table the
// project's lexer shares, token/rust_punct.h), all characters of an operator but the last
// `Joint`. Where that splits a run in two, the split must be one that Rust source writes without
// a blank: after an angle bracket or a separator (`<` `>` `>>` `,` `;`) or before a prefix
// operator (`&` `&&` `*` `!` `-`); any other run (`=<`, `===`) is an unknown operator. A template
// is rejected when a group is left open, when it closes a group that it did not open (also one
// opened outside the `$(...)` region it closes in), on an unknown operator, and when it uses its
// parameters wrongly.
//
// Each table's first line carries the FNV-1a hash of its template file, so that a build can
// refuse a stale table cheaply (CMakeLists.txt runs `vantrel-templates --check`; build.rs
// compares the hash).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "quote/template.h"

namespace vantrel::tmplc {

struct Param {
  std::string name;
  quote::FieldType type = quote::FieldType::Tokens;
  quote::Count count = quote::Count::One;
  std::string record;      // FieldType::Record: the name of the record or template
  uint16_t record_at = 0;  // its index in the family
  bool used = false;
};

// A template or a record of a file.
struct Compiled {
  std::string name;       // as declared: `try_join`
  std::string signature;  // the declaration line after the name: `(fut*, expr*)`
  bool is_template = true;
  size_t fields_of = 0;       // the family index whose parameters make this one's struct
  std::vector<Param> params;  // when fields_of is this one
  std::vector<quote::Step> steps;
  std::deque<std::string> step_bytes;  // steps[i].bytes views step_bytes[i]
};

// Every template and record of one file, in declaration order, with the views the builder runs
// (offsets computed by the layout rules of the C++ structs the table declares).
struct Family {
  std::vector<Compiled> entries;
  std::vector<quote::Template> templates;
  std::deque<std::vector<quote::Field>> fields;

  // The template named `name`, typed by the caller's struct of the same layout.
  template <class Args>
  [[nodiscard]] quote::Shape<Args> shape(std::string_view name) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name) return {&templates[i]};
    }
    return {};
  }
};

struct CompileError {
  std::string message;  // `LINE:COL: what is wrong`, the position in the file
};

// Compiles every template of a file's text. False with the first error in `error`.
[[nodiscard]] bool compile_file(std::string_view text, Family& out, CompileError& error);

// The hash the table of a template file carries.
[[nodiscard]] uint64_t fnv1a(std::string_view text);

// The C++ header holding the tables of `family`, compiled from `text`, the file named `source`.
[[nodiscard]] std::string write_tables(std::string_view source, std::string_view text,
                                       const Family& family);

// How to regenerate every table after editing a template.
inline constexpr std::string_view kRegenerate = "cmake --build target/engine --target templates";

}  // namespace vantrel::tmplc
