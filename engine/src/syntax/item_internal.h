// Rules of the item area (paths, types, patterns, generics, attributes, items) that its grammar
// files call in one another; other areas go through parser.h only.
#pragma once

#include <cstdint>

#include "syntax/parser.h"
#include "token/optional.h"
#include "token/text_view.h"

namespace vantrel::syntax {

// ---------------------------------------------------------------------------------------------
// Token tests of the area

// Keywords that may stand as a path segment although they are reserved words.
[[nodiscard]] bool is_path_keyword(TextView text);
// An identifier or a path keyword (`self`, `super`, `crate`, `Self`): one path segment's name.
[[nodiscard]] bool is_path_ident(const Token& t);
[[nodiscard]] bool peek_path_ident(const Parser& p, uint32_t ahead = 0);
// `::`, `<` (a qualified path) or a segment name.
[[nodiscard]] bool at_path_start(const Parser& p);
// An invisible group (a fragment a `macro_rules!` macro forwarded).
[[nodiscard]] bool peek_none_group(const Parser& p, uint32_t ahead = 0);
// A literal token, or an invisible group holding exactly one literal.
[[nodiscard]] bool peek_literal(const Parser& p, uint32_t ahead = 0);
// A string literal (plain or raw), as an ABI is written.
[[nodiscard]] bool peek_string_literal(const Parser& p, uint32_t ahead = 0);

// ---------------------------------------------------------------------------------------------
// Paths (path.cpp)

// What a parsed path looked like, for the rules that treat a one-word path specially.
struct PathShape {
  uint32_t segments = 0;
  bool qualified = false;  // `<T as Tr>::..`
  bool global = false;     // leading `::`
};

[[nodiscard]] Optional<Range> parse_path_shaped(Parser& p, PathStyle style, PathShape* shape);
// At `<`: generic arguments up to the matching `>`.
[[nodiscard]] bool parse_generic_args(Parser& p);

// ---------------------------------------------------------------------------------------------
// Types and bounds (ty.cpp)

// Whether a type was one path segment and nothing more (`Item`, `Item<'a>`), the only shape that
// may name an associated item in `Tr<Item = T>` / `Tr<Item: Bound>`.
struct TypeShape {
  bool single_segment = false;
};

[[nodiscard]] Optional<Type> parse_type_shaped(Parser& p, bool allow_plus, TypeShape* shape);
[[nodiscard]] bool at_type_start(const Parser& p);
[[nodiscard]] bool at_bound_start(const Parser& p);
// Bounds joined by `+`, possibly none and possibly with a trailing `+`: `Tr + 'a + ?Sized`.
[[nodiscard]] bool parse_bounds(Parser& p);
// `-> Type` when the cursor is at `->`; nothing otherwise.
[[nodiscard]] bool opt_ret_type(Parser& p, bool allow_plus, Optional<Range>* out);
// `extern` and an optional ABI string; the cursor is at `extern`.
[[nodiscard]] Range parse_abi(Parser& p);

// ---------------------------------------------------------------------------------------------
// Generics (generics.cpp)

// `<...>` after an item's name, when present.
[[nodiscard]] bool opt_generic_params(Parser& p, Optional<Range>* out);
// At `<`: a parameter list (also the binder of `for<'a>`).
[[nodiscard]] bool parse_generic_params(Parser& p);
[[nodiscard]] bool opt_where_clause(Parser& p, Optional<Range>* out);
// A const generic argument or default: a block, a literal or a negated literal.
[[nodiscard]] bool at_const_arg_start(const Parser& p);
[[nodiscard]] bool parse_const_arg(Parser& p);

// ---------------------------------------------------------------------------------------------
// Attributes (attr.cpp)

[[nodiscard]] bool peek_outer_attr(const Parser& p, uint32_t ahead = 0);
[[nodiscard]] bool peek_inner_attr(const Parser& p, uint32_t ahead = 0);

// ---------------------------------------------------------------------------------------------
// Items (item*.cpp)

// Where an item stands: what it may be and what its functions may lack.
enum class ItemCtx : uint8_t {
  Module,   // a file, a `mod` body or a block
  Trait,    // associated items of a trait
  Impl,     // associated items of an impl
  Foreign,  // items of an `extern { ... }` block
};

// Items until the end of the current scope.
[[nodiscard]] bool parse_items(Parser& p, ItemCtx ctx, Vec<Item>* items);
[[nodiscard]] Optional<Item> parse_item_in(Parser& p, ItemCtx ctx);
// Whether a function starts at the cursor, after any `const`, `async`, `unsafe`, `safe` and ABI.
[[nodiscard]] bool at_fn_start(const Parser& p);
// A function from its qualifiers on; fills `sig` and `body`.
[[nodiscard]] bool parse_fn(Parser& p, FnSig* sig, Optional<Block>* body);
// The type-defining items, each at its keyword (after `unsafe` for trait and impl).
[[nodiscard]] bool parse_struct(Parser& p);
[[nodiscard]] bool parse_enum(Parser& p);
[[nodiscard]] bool parse_union(Parser& p);
// `impl(crate)`, `impl(in path)`: who may implement the trait that follows.
[[nodiscard]] bool parse_impl_restriction(Parser& p);
// A trait, or a trait alias (`trait A = B;`), which sets `*kind` to TraitAlias.
[[nodiscard]] bool parse_trait(Parser& p, ItemKind* kind);
[[nodiscard]] bool parse_impl(Parser& p);
// `{ fields }` of a struct, union or struct-like variant.
[[nodiscard]] bool parse_named_fields(Parser& p);
// `( fields )` of a tuple struct or tuple-like variant.
[[nodiscard]] bool parse_tuple_fields(Parser& p);
// A `{ ... }` body of items after its inner attributes (mod, trait, impl, extern block).
[[nodiscard]] bool parse_item_body(Parser& p, ItemCtx ctx);

}  // namespace vantrel::syntax
