// Type-defining items and their bodies: struct, enum, union and their fields; trait and impl.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// A field may be `unsafe` to touch and may carry a default value for `..` in literals.
// NamedField = OuterAttr* Vis "unsafe"? IDENT ":" Type ("=" Expr)?
//   e.g. `pub(crate) len: usize`, `unsafe len: usize = 0`
bool parse_named_field(Parser& p) {
  if (!parse_outer_attrs(p, nullptr) || !parse_vis(p)) return false;
  if (peek_keyword(p, Keyword::Unsafe) && !peek_single_colon(p, 1)) p.bump();
  if (!expect_ident(p)) return false;
  if (!peek_single_colon(p)) return fail_expected_punct(p, Punct::Colon);
  p.bump();
  if (!parse_type(p)) return false;
  if (!peek_punct(p, Punct::Eq) || peek_punct(p, Punct::EqEq)) return true;
  p.bump();
  return parse_expr(p).has_value();
}

// TupleField = OuterAttr* Vis Type                         e.g. `pub u8`
bool parse_tuple_field(Parser& p) {
  if (!parse_outer_attrs(p, nullptr) || !parse_vis(p)) return false;
  return parse_type(p).has_value();
}

// Variant = OuterAttr* Vis IDENT ("{" NamedFields "}" | "(" TupleFields ")")? ("=" Expr)?
//   e.g. `Pair(u8, u8) = 2`
bool parse_variant(Parser& p) {
  if (!parse_outer_attrs(p, nullptr) || !parse_vis(p)) return false;
  if (!expect_ident(p)) return false;
  if (peek_group(p, Delimiter::Brace) && !parse_named_fields(p)) return false;
  if (peek_group(p, Delimiter::Parenthesis) && !parse_tuple_fields(p)) return false;
  if (eat_punct(p, Punct::Eq)) return parse_expr(p).has_value();
  return true;
}

// The generics of an impl, told apart from a qualified self type (`impl <T as Tr>::X {}`) the
// way rustc does: `<>`, `<#`, `<'a` or `<T` followed by `>`, `,`, `:`, `=`, or `<const`.
bool at_impl_generics(const Parser& p) {
  if (!peek_punct(p, Punct::Lt)) return false;
  if (peek_punct(p, Punct::Gt, 1) || peek_punct(p, Punct::Pound, 1) ||
      peek_keyword(p, Keyword::Const, 1))
    return true;
  uint32_t next = 0;
  if (peek_lifetime(p, 1)) {
    next = 1 + lifetime_trees(p, 1);
  } else if (p.peek(1) != nullptr && p.peek(1)->is_ident()) {
    next = 2;
  } else {
    return false;
  }
  return peek_punct(p, Punct::Gt, next) || peek_punct(p, Punct::Comma, next) ||
         peek_single_colon(p, next) || peek_punct(p, Punct::Eq, next);
}

}  // namespace

// NamedFields = "{" (NamedField ("," NamedField)* ","?)? "}"     e.g. `{ x: u8, pub y: u8 }`
bool parse_named_fields(Parser& p) { return parse_comma_group(p, parse_named_field); }

// TupleFields = "(" (TupleField ("," TupleField)* ","?)? ")"     e.g. `(pub u8, String)`
bool parse_tuple_fields(Parser& p) { return parse_comma_group(p, parse_tuple_field); }

// StructItem = "struct" IDENT GenericParams?
//              (WhereClause? ("{" NamedFields "}" | ";") | "(" TupleFields ")" WhereClause? ";")
//   e.g. `struct Pair<T>(T, T) where T: Copy;`
bool parse_struct(Parser& p) {
  assert(peek_keyword(p, Keyword::Struct) && "parse_struct at `struct`");
  p.bump();
  Optional<Range> generics;
  Optional<Range> where_clause;
  if (!expect_ident(p) || !opt_generic_params(p, &generics)) return false;
  if (!opt_where_clause(p, &where_clause)) return false;
  Lookahead la(p);
  if (la.peek(Expected::Braces)) return parse_named_fields(p);
  // A tuple struct's where clause comes after its fields.
  if (!where_clause && la.peek(Expected::Parens)) {
    if (!parse_tuple_fields(p) || !opt_where_clause(p, &where_clause)) return false;
    if (!eat_punct(p, Punct::Semi)) return fail_expected_punct(p, Punct::Semi);
    return true;
  }
  if (!la.peek(Expected::Semi)) return la.fail();
  p.bump();
  return true;
}

// UnionItem = "union" IDENT GenericParams? WhereClause? "{" NamedFields "}"
//   e.g. `union U { i: u32, f: f32 }`
bool parse_union(Parser& p) {
  assert(peek_keyword(p, Keyword::Union) && "parse_union at `union`");
  p.bump();
  Optional<Range> generics;
  Optional<Range> where_clause;
  if (!expect_ident(p) || !opt_generic_params(p, &generics)) return false;
  if (!opt_where_clause(p, &where_clause)) return false;
  if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
  return parse_named_fields(p);
}

// EnumItem = "enum" IDENT GenericParams? WhereClause? "{" (Variant ("," Variant)* ","?)? "}"
//   e.g. `enum E<T> { A, B(T), C { x: u8 } = 3 }`
bool parse_enum(Parser& p) {
  assert(peek_keyword(p, Keyword::Enum) && "parse_enum at `enum`");
  p.bump();
  Optional<Range> generics;
  Optional<Range> where_clause;
  if (!expect_ident(p) || !opt_generic_params(p, &generics)) return false;
  if (!opt_where_clause(p, &where_clause)) return false;
  if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
  return parse_comma_group(p, parse_variant);
}

// A trait alias names bounds that stand for a trait: `trait Thin = Pointee<Metadata = ()>;`.
// TraitItem = ImplRestriction? "const"? "unsafe"? "auto"? "trait" IDENT GenericParams?
//             ((":" Bounds)? WhereClause? "{" InnerAttr* AssocItem* "}"
//              | "=" Bounds WhereClause? ";")
//   e.g. `pub unsafe trait Tr<T>: Clone where T: Copy { fn f(&self); }`, `auto trait Send {}`
bool parse_trait(Parser& p, ItemKind* kind) {
  if (peek_keyword(p, Keyword::Impl) && !parse_impl_restriction(p)) return false;
  (void)eat_keyword(p, Keyword::Const);
  (void)eat_keyword(p, Keyword::Unsafe);
  (void)eat_keyword(p, Keyword::Auto);
  assert(peek_keyword(p, Keyword::Trait) && "parse_trait at `trait`");
  p.bump();
  Optional<Range> generics;
  Optional<Range> where_clause;
  if (!expect_ident(p) || !opt_generic_params(p, &generics)) return false;
  if (peek_punct(p, Punct::Eq) && !peek_punct(p, Punct::EqEq)) {
    p.bump();
    *kind = ItemKind::TraitAlias;
    if (!parse_bounds(p) || !opt_where_clause(p, &where_clause)) return false;
    if (!eat_punct(p, Punct::Semi)) return fail_expected_punct(p, Punct::Semi);
    return true;
  }
  if (peek_single_colon(p)) {
    p.bump();
    if (!parse_bounds(p)) return false;
  }
  if (!opt_where_clause(p, &where_clause)) return false;
  return parse_item_body(p, ItemCtx::Trait);
}

// `impl !Send for T` is a negative impl, `impl ! {}` one for the never type: a `!` that a type
// follows is the impl's polarity.
// ImplItem = "const"? "unsafe"? "impl" GenericParams? "const"? "!"? Type ("for" Type)?
//            WhereClause? "{" InnerAttr* AssocItem* "}"
//   e.g. `unsafe impl<T: Send> Send for Wrapper<T> {}`, `impl<T> const Default for S<T> {}`
bool parse_impl(Parser& p) {
  (void)eat_keyword(p, Keyword::Const);
  (void)eat_keyword(p, Keyword::Unsafe);
  assert(peek_keyword(p, Keyword::Impl) && "parse_impl at `impl`");
  p.bump();
  if (at_impl_generics(p) && !parse_generic_params(p)) return false;
  (void)eat_keyword(p, Keyword::Const);
  if (peek_punct(p, Punct::Not)) {
    const Cursor at_bang = p.cur;
    p.bump();
    if (!at_type_start(p)) p.cur = at_bang;
  }
  if (!parse_type(p)) return false;
  if (eat_keyword(p, Keyword::For) && !parse_type(p)) return false;
  Optional<Range> where_clause;
  if (!opt_where_clause(p, &where_clause)) return false;
  return parse_item_body(p, ItemCtx::Impl);
}

}  // namespace vantrel::syntax
