// A compiled template family: plain data written by the template compiler
// (tools/template_compiler.cpp) into the `*_templates.h` table beside each expander, with one
// argument struct per template, so that building the engine compiles arrays and no template
// lexing, and a missing or swapped argument is a compile error of the expander.
//
// The language, as a `.tmpl` file writes it (Rust text everywhere else):
//
//   template NAME(PARAM, ...)   a template, its argument struct `Name`, emitted as `kName`
//   record NAME(PARAM, ...)     a record: an argument struct only, for sequences and trees
//   template NAME: RECORD       a template over a record's fields (one record, several templates)
//   // ...                      a comment, to the end of the line
//
//   PARAM           field of the struct       TYPE   what `$name` writes
//   name[: TYPE]    T                         tokens (the default) Range: the input's trees
//   name?[: TYPE]   quote::Maybe<T>           ident  quote::Ident
//   name*[: TYPE]   quote::List<T>            int    uint64_t: an unsuffixed integer
//   name: bool      bool                      str    quote::Str: a string literal
//   name: span      SpanRef (for `$@`)        bool   `true` or `false`
//   name[*]: NAME   a record or template      NAME   (a template's struct) that template
//
//   $name           the argument; inside `$( )`, a sequence's member for the round
//   $( ... )*       once per member of the sequences used inside; `$( ... ),*` puts `,` (any
//                   one operator) between rounds. Inside, the fields of a sequence of records
//                   are in scope by name, and a sequence field of such a member drives a
//                   nested `$( )*`
//   $T(name)        template T of the family with the record `name` (a member inside `$( )`):
//                   a tree is a record whose sequence field holds records of its own type
//   $?name( .. )    the contents when `name` is present, true or not empty; `$!name( .. )`
//                   when it is not; either may go on with ` else ( .. )`
//   $@name( .. )    the contents, every token they create carrying span `name`
//
// Steps, as the builder (quote.cpp) runs them:
//
//   Copy      `bytes`: output records encoded with the call-site span, given the span in force
//   Value     `$name`: field `field` of scope `scope` (0 the arguments; above, the records that
//             the enclosing repetitions have bound)
//   Repeat    the next `body` steps once per member of the driving sequence (scope, field),
//             `bytes` (the separator) between two rounds
//   Bind      the member of this round of the sequence of records (scope, field) becomes the
//             next scope (the first steps of a Repeat's body)
//   Apply     template `target` of the family with the record (scope, field)
//   IfPresent `$?name( )`: the next `body` steps when the field is present, true or not empty,
//             else the `other` steps after them; IfAbsent the other way round
//   Spanned   the next `body` steps with the span of field (scope, field)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "token/slice.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel::quote {

enum class StepKind : uint8_t { Copy, Value, Repeat, Bind, Apply, IfPresent, IfAbsent, Spanned };

struct Step {
  StepKind kind = StepKind::Copy;
  uint8_t scope = 0;
  uint8_t field = 0;
  uint16_t target = 0;  // Apply: the template's index in the family
  uint32_t body = 0;    // Repeat, IfPresent, IfAbsent, Spanned: the steps that follow and belong
  uint32_t other = 0;   // IfPresent, IfAbsent: the else branch's steps after the body
  TextView bytes{};     // Copy: the records; Repeat: the separator's
};

// What a field holds, and how many.
enum class FieldType : uint8_t { Tokens, Ident, Int, Str, Span, Bool, Record };
enum class Count : uint8_t { One, Maybe, List };

struct Field {
  FieldType type = FieldType::Tokens;
  Count count = Count::One;
  uint16_t record = 0;  // Record: the family index of the record's type
  uint32_t offset = 0;  // offsetof in the argument struct
};

// One template or record of a family; `family` is the array it is in. A record has no steps.
struct Template {
  Slice<Step> steps;
  Slice<Field> fields;
  size_t size = 0;  // sizeof the argument struct: the stride of a list of records
  const Template* family = nullptr;
};

// A template together with the type of its arguments, which Out::emit takes.
template <class Args>
struct Shape {
  const Template* t = nullptr;
};

// A generated identifier: a fixed text, or a prefix followed by a decimal number (`_fut3`).
struct Ident {
  TextView text;
  int64_t number = -1;  // -1: no number
  SpanRef span = kCallSite;
};

// A string literal holding `value` (escaped where a literal cannot hold it plainly).
struct Str {
  TextView value;
  SpanRef span = kCallSite;
};

// A field of an argument struct: there is no default, so that an argument left out is a compile
// error where the struct is filled; any value its type is made from converts to it. The
// constraint leaves copies and moves of a Required to its own constructors.
template <class T>
struct Required {
  T value;
  // NOLINTBEGIN(google-explicit-constructor,bugprone-forwarding-reference-overload)
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Required>) Required(U&& v)
      : value(static_cast<U&&>(v)) {}
  // NOLINTEND(google-explicit-constructor,bugprone-forwarding-reference-overload)
};

// A value that may be absent.
template <class T>
struct Maybe {
  T value{};
  bool present = false;
};

// The members of a sequence. The storage must outlive the emission. The builder reads a list of
// any type through ListBase.
struct ListBase {
  const void* data = nullptr;
  size_t size = 0;
};

template <class T>
struct List : ListBase {
  List() = default;
  List(const T* first, size_t n) : ListBase{first, n} {}
  // Any array of T in one block: the engine's Vec, a span, and the tools' and tests' std::vector,
  // which this header does not include for them. The one converting constructor also spares
  // each use the test of whether the argument converts to a span, which costs the compiler more
  // than the rest of the conversion.
  template <class C>
  requires(std::is_same_v<
           std::remove_cv_t<std::remove_pointer_t<decltype(std::declval<const C&>().data())>>, T>)
      List(const C& c)  // NOLINT(google-explicit-constructor)
      : ListBase{c.data(), c.size()} {}
};

}  // namespace vantrel::quote
