// Function items: qualifiers, signature, parameters (with `self` forms and variadics), body.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// The first parameter may be the receiver in one of its short forms or with a type.
bool at_self_param(const Parser& p) {
  uint32_t i = 0;
  if (peek_punct(p, Punct::And)) {
    i = 1;
    if (peek_lifetime(p, i)) i += lifetime_trees(p, i);
    if (peek_keyword(p, Keyword::Pin, i) &&
        (peek_keyword(p, Keyword::Mut, i + 1) || peek_keyword(p, Keyword::Const, i + 1))) {
      i += 2;
    } else if (peek_keyword(p, Keyword::Mut, i)) {
      ++i;
    }
    return peek_keyword(p, Keyword::SelfValue, i) && !peek_punct(p, Punct::PathSep, i + 1);
  }
  if (peek_keyword(p, Keyword::Mut, i)) ++i;
  return peek_keyword(p, Keyword::SelfValue, i) && !peek_punct(p, Punct::PathSep, i + 1);
}

// SelfParam = ("&" Lifetime? ("mut" | "pin" ("mut" | "const"))? | "mut"?) "self" (":" Type)?
//   e.g. `&'a mut self`, `&pin mut self`
bool parse_self_param(Parser& p) {
  const bool by_ref = eat_punct(p, Punct::And);
  if (by_ref && peek_lifetime(p) && !parse_lifetime(p)) return false;
  if (by_ref && eat_keyword(p, Keyword::Pin)) {
    if (!eat_keyword(p, Keyword::Mut)) (void)eat_keyword(p, Keyword::Const);
  }
  (void)eat_keyword(p, Keyword::Mut);
  const bool receiver = eat_keyword(p, Keyword::SelfValue);
  assert(receiver && "parse_self_param at a receiver");
  (void)receiver;
  if (!peek_single_colon(p)) return true;
  if (by_ref) {
    // rustc's parser takes a `:` with no type after a borrowed receiver (`&self :`) and the
    // program compiles; with a type after it, it is an error either way.
    if (peek_punct(p, Punct::Comma, 1) || p.index_ahead(1) == p.cur.end) p.bump();
    return true;
  }
  p.bump();
  return parse_type(p).has_value();
}

// A C-variadic parameter is `...` alone (foreign functions) or a pattern typed `...`.
// FnParam = OuterAttr* (SelfParam | "..." | PatNoAlt ":" (Type | "..."))    e.g. `(a, b): (u8, u8)`
bool parse_fn_param(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  if (at_self_param(p)) return parse_self_param(p);
  if (eat_punct(p, Punct::DotDotDot)) return true;
  if (!parse_pat_no_alt(p)) return false;
  if (!peek_single_colon(p)) return fail_expected_punct(p, Punct::Colon);
  p.bump();
  if (eat_punct(p, Punct::DotDotDot)) return true;
  return parse_type(p).has_value();
}

// FnParams = "(" (FnParam ("," FnParam)* ","?)? ")"      e.g. `(&self, x: u8, ...)`
bool parse_fn_params(Parser& p, FnSig* sig) {
  if (!peek_group(p, Delimiter::Parenthesis)) return fail(p, Expected::Parens);
  sig->params = p.pos();
  return parse_comma_group(p, parse_fn_param);
}

// `gen` makes the function a generator of its `yield`s (`async gen` an async one).
// FnQualifiers = "const"? "async"? "gen"? ("unsafe" | "safe")? ("extern" STRING?)?
//   e.g. `const unsafe extern "C"`, `async gen`
void parse_fn_qualifiers(Parser& p, FnSig* sig) {
  if (peek_keyword(p, Keyword::Const)) {
    sig->const_tok = p.pos();
    p.bump();
  }
  if (peek_keyword(p, Keyword::Async)) {
    sig->async_tok = p.pos();
    p.bump();
  }
  (void)eat_keyword(p, Keyword::Gen);
  if (peek_keyword(p, Keyword::Unsafe)) {
    sig->unsafe_tok = p.pos();
    p.bump();
  } else {
    // `safe` marks an item of an `unsafe extern` block as callable without `unsafe`.
    (void)eat_keyword(p, Keyword::Safe);
  }
  if (peek_keyword(p, Keyword::Extern)) sig->abi = parse_abi(p);
}

// The body: a block, `;` for a declaration, or a `$b:block` fragment. `la` holds what the
// signature tried after its parameters.
// FnBody = Block | ";"                                   e.g. `{ x + 1 }`
bool parse_fn_body(Parser& p, Lookahead& la, Optional<Block>* body) {
  if (la.peek(Expected::Semi)) {
    p.bump();
    return true;
  }
  if (la.peek(Expected::Braces)) {
    *body = parse_block(p);
    return body->has_value();
  }
  if (peek_none_group(p)) {
    const Cursor outer = enter_group(p);
    if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
    *body = parse_block(p);
    return body->has_value() && leave_group(p, outer);
  }
  return la.fail();
}

}  // namespace

bool at_fn_start(const Parser& p) {
  uint32_t i = 0;
  if (peek_keyword(p, Keyword::Const, i)) ++i;
  if (peek_keyword(p, Keyword::Async, i)) ++i;
  if (peek_keyword(p, Keyword::Gen, i)) ++i;
  if (peek_keyword(p, Keyword::Unsafe, i) || peek_keyword(p, Keyword::Safe, i)) ++i;
  if (peek_keyword(p, Keyword::Extern, i)) i += peek_string_literal(p, i + 1) ? 2 : 1;
  return peek_keyword(p, Keyword::Fn, i);
}

// FnItem = FnQualifiers "fn" IDENT GenericParams? FnParams ("->" Type)? WhereClause? FnBody
//   e.g. `pub const unsafe extern "C" fn f<T>(x: T) -> T where T: Copy { x }`
bool parse_fn(Parser& p, FnSig* sig, Optional<Block>* body) {
  parse_fn_qualifiers(p, sig);
  if (!peek_keyword(p, Keyword::Fn)) return fail_expected_keyword(p, Keyword::Fn);
  sig->fn_tok = p.pos();
  p.bump();
  if (!peek_ident(p)) return fail(p, Expected::Ident);
  sig->name = p.pos();
  p.bump();
  if (!opt_generic_params(p, &sig->generics) || !parse_fn_params(p, sig)) return false;
  // A missing return type stays among the alternatives after a where clause.
  Lookahead la(p);
  if (la.peek(Expected::Arrow) && !opt_ret_type(p, true, &sig->ret)) return false;
  if (la.peek(Expected::KwWhere) && !opt_where_clause(p, &sig->where_clause)) return false;
  return parse_fn_body(p, la, body);
}

Optional<FnItem> parse_fn_item(Parser& p) {
  FnItem item;
  const uint32_t start = p.pos();
  if (!parse_outer_attrs(p, &item.attrs)) return kNone;
  const Optional<Range> vis = parse_vis(p);
  if (!vis) return kNone;
  item.vis = *vis;
  if (!parse_fn(p, &item.sig, &item.body)) return kNone;
  if (!p.at_end()) return fail_leftover(p);
  item.range = p.since(start);
  return item;
}

}  // namespace vantrel::syntax
