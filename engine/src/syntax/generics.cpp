// Generic parameter lists, `for<...>` binders, where clauses, lifetimes and const arguments.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// LifetimeBounds = (Lifetime ("+" Lifetime)* "+"?)?      e.g. `'b + 'c`
bool parse_lifetime_bounds(Parser& p) {
  while (peek_lifetime(p)) {
    if (!parse_lifetime(p)) return false;
    if (!eat_punct(p, Punct::Plus)) break;
  }
  return true;
}

// LifetimeParam = Lifetime (":" LifetimeBounds)?          e.g. `'a: 'b + 'c`
bool parse_lifetime_param(Parser& p) {
  if (!parse_lifetime(p)) return false;
  if (eat_punct(p, Punct::Colon)) return parse_lifetime_bounds(p);
  return true;
}

// A default that is not a literal or a block may still be a const parameter's name.
// ConstParam = "const" IDENT ":" Type ("=" (ConstArg | Type))?      e.g. `const N: usize = 4`
bool parse_const_param(Parser& p) {
  assert(peek_keyword(p, Keyword::Const) && "parse_const_param at `const`");
  p.bump();
  if (!expect_ident(p)) return false;
  if (!eat_punct(p, Punct::Colon)) return fail_expected_punct(p, Punct::Colon);
  if (!parse_type(p)) return false;
  if (!eat_punct(p, Punct::Eq)) return true;
  if (at_const_arg_start(p)) return parse_const_arg(p);
  return parse_type(p).has_value();
}

// TypeParam = IDENT (":" Bounds)? ("=" Type)?             e.g. `T: Iterator<Item = u8> = Empty`
bool parse_type_param(Parser& p) {
  assert(peek_ident(p) && "parse_type_param at an identifier");
  p.bump();
  if (peek_single_colon(p)) {
    p.bump();
    if (!parse_bounds(p)) return false;
  }
  if (eat_punct(p, Punct::Eq)) return parse_type(p).has_value();
  return true;
}

// GenericParam = OuterAttr* (LifetimeParam | ConstParam | TypeParam)     e.g. `#[cfg(x)] 'a`
bool parse_generic_param(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  if (peek_lifetime(p)) return parse_lifetime_param(p);
  if (peek_keyword(p, Keyword::Const)) return parse_const_param(p);
  if (peek_ident(p)) return parse_type_param(p);
  return fail(p, Expected::GenericParam);
}

// WherePred = OuterAttr* (Lifetime ":" LifetimeBounds | ForLifetimes? Type ":" Bounds)
//   e.g. `for<'a> F: Fn(&'a u8)`, `'a: 'b`
bool parse_where_pred(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  if (peek_lifetime(p)) {
    if (!parse_lifetime(p)) return false;
    if (!eat_punct(p, Punct::Colon)) return fail_expected_punct(p, Punct::Colon);
    return parse_lifetime_bounds(p);
  }
  if (!opt_for_lifetimes(p)) return false;
  if (!parse_type(p)) return false;
  if (!peek_single_colon(p)) return fail_expected_punct(p, Punct::Colon);
  p.bump();
  return parse_bounds(p);
}

bool at_where_pred_start(const Parser& p) {
  return peek_lifetime(p) || at_type_start(p) || peek_punct(p, Punct::Pound);
}

}  // namespace

// Lifetime = "'" IDENT                                    e.g. `'static`
Optional<Range> parse_lifetime(Parser& p) {
  if (!peek_lifetime(p)) return fail(p, Expected::Lifetime);
  const uint32_t start = p.pos();
  bump_lifetime(p);
  return p.since(start);
}

// GenericParams = "<" (GenericParam ("," GenericParam)* ","?)? ">"
//   e.g. `<'a, T: Clone + 'a, const N: usize>`
bool parse_generic_params(Parser& p) {
  assert(peek_punct(p, Punct::Lt) && "parse_generic_params at `<`");
  const DepthGuard guard(p);
  if (!guard.ok()) return false;
  p.bump();
  while (!peek_punct(p, Punct::Gt)) {
    if (!parse_generic_param(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  if (!eat_punct(p, Punct::Gt)) return fail_expected_punct(p, Punct::Gt);
  return true;
}

bool opt_generic_params(Parser& p, Optional<Range>* out) {
  if (!peek_punct(p, Punct::Lt)) return true;
  const uint32_t start = p.pos();
  if (!parse_generic_params(p)) return false;
  *out = p.since(start);
  return true;
}

// ForLifetimes = "for" GenericParams                      e.g. `for<'a, 'b>`
bool opt_for_lifetimes(Parser& p) {
  if (!peek_keyword(p, Keyword::For) || !peek_punct(p, Punct::Lt, 1)) return true;
  p.bump();
  return parse_generic_params(p);
}

// WhereClause = "where" (WherePred ("," WherePred)* ","?)?     e.g. `where T: Clone, 'a: 'b,`
bool opt_where_clause(Parser& p, Optional<Range>* out) {
  if (!peek_keyword(p, Keyword::Where)) return true;
  const uint32_t start = p.pos();
  p.bump();
  while (at_where_pred_start(p)) {
    if (!parse_where_pred(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  *out = p.since(start);
  return true;
}

bool at_const_arg_start(const Parser& p) {
  if (peek_group(p, Delimiter::Brace) || peek_literal(p) || peek_punct(p, Punct::Minus))
    return true;
  return peek_keyword(p, Keyword::True) || peek_keyword(p, Keyword::False);
}

// ConstArg = BlockExpr | LITERAL | "-" LITERAL | "true" | "false"      e.g. `{ N + 1 }`, `-1`
bool parse_const_arg(Parser& p) {
  if (peek_group(p, Delimiter::Brace)) return parse_block(p).has_value();
  if (eat_punct(p, Punct::Minus) && !peek_literal(p)) return fail(p, Expected::Literal);
  p.bump();
  return true;
}

}  // namespace vantrel::syntax
