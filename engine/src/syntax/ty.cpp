// Types and trait bounds: every type form of Rust, the unstable ones included.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// Keywords that begin a function pointer type (after any `for<...>`).
bool at_fn_ptr_start(const Parser& p) {
  return peek_keyword(p, Keyword::Fn) || peek_keyword(p, Keyword::Unsafe) ||
         peek_keyword(p, Keyword::Extern);
}

// A `!` that begins a macro call rather than, after a cast, the operator `!=`.
bool at_type_macro_bang(const Parser& p) {
  return peek_punct(p, Punct::Not) &&
         (peek_group(p, Delimiter::Parenthesis, 1) || peek_group(p, Delimiter::Bracket, 1) ||
          peek_group(p, Delimiter::Brace, 1));
}

// `[const]` (bracketed `const`): the bound holds in constant evaluation when the caller's does.
bool at_maybe_const(const Parser& p) {
  if (!peek_group(p, Delimiter::Bracket)) return false;
  const uint32_t open = p.pos();
  return p.buf[open].partner == open + 2 && p.buf[open + 1].is_keyword("const");
}

// The constness of a bound: `[const]`, `~const` (its older spelling) or `const`.
// BoundConstness = "[" "const" "]" | "~" "const" | "const"      e.g. `[const]`
bool at_bound_constness(const Parser& p) {
  return at_maybe_const(p) || (peek_punct(p, Punct::Tilde) && peek_keyword(p, Keyword::Const, 1)) ||
         peek_keyword(p, Keyword::Const);
}

void eat_bound_constness(Parser& p) {
  if (at_maybe_const(p) || peek_keyword(p, Keyword::Const)) {
    p.bump();
    return;
  }
  if (peek_punct(p, Punct::Tilde)) {
    p.bump();
    p.bump();
  }
}

// A trait bound can carry a constness, `async` (the async closure traits) and a polarity: `?`
// relaxes `Sized`, `!` is a negative bound.
// TraitBound = ForLifetimes? BoundConstness? "async"? ("?" | "!")? ForLifetimes? TypePath
//   e.g. `for<'a> Fn(&'a u8) -> bool`, `[const] Destruct`, `?Sized`, `!Send`
bool parse_trait_bound(Parser& p) {
  if (!opt_for_lifetimes(p)) return false;
  if (at_bound_constness(p)) eat_bound_constness(p);
  // Before `::` too: in 2015 code `async::Tr` is a path, which spans the same tokens.
  if (peek_keyword(p, Keyword::Async) &&
      (peek_path_ident(p, 1) || peek_punct(p, Punct::PathSep, 1)))
    p.bump();
  if (!eat_punct(p, Punct::Question)) (void)eat_punct(p, Punct::Not);
  if (!opt_for_lifetimes(p)) return false;
  return parse_path(p, PathStyle::Type).has_value();
}

// The capture list of an opaque type.
// UseBound = "use" "<" ((Lifetime | IDENT | "Self") ("," ...)* ","?)? ">"    e.g. `use<'a, T>`
bool parse_use_bound(Parser& p) {
  assert(peek_keyword(p, Keyword::Use) && "parse_use_bound at `use`");
  p.bump();
  if (!eat_punct(p, Punct::Lt)) return fail_expected_punct(p, Punct::Lt);
  while (!peek_punct(p, Punct::Gt)) {
    Lookahead la(p);
    if (la.peek(Expected::Lifetime)) {
      if (!parse_lifetime(p)) return false;
    } else if (la.check(peek_ident(p) || peek_keyword(p, Keyword::SelfType), Expected::TypeParam)) {
      p.bump();
    } else {
      return la.fail();
    }
    if (!eat_punct(p, Punct::Comma)) break;
  }
  if (!eat_punct(p, Punct::Gt)) return fail_expected_punct(p, Punct::Gt);
  return true;
}

// Bound = Lifetime | UseBound | "(" TraitBound ")" | TraitBound     e.g. `'static`, `(?Sized)`
bool parse_bound(Parser& p) {
  if (peek_lifetime(p)) return parse_lifetime(p).has_value();
  if (peek_keyword(p, Keyword::Use)) return parse_use_bound(p);
  if (peek_none_group(p)) {
    // A bound forwarded by a `macro_rules!` macro (`$t:path`, `$b:ty`).
    const DepthGuard guard(p);
    if (!guard.ok()) return false;
    const Cursor outer = enter_group(p);
    if (!at_bound_start(p)) return fail(p, Expected::Bound);
    if (!parse_bounds(p)) return false;
    return leave_group(p, outer);
  }
  if (peek_group(p, Delimiter::Parenthesis)) {
    const Cursor outer = enter_group(p);
    if (!parse_trait_bound(p)) return false;
    return leave_group(p, outer);
  }
  return parse_trait_bound(p);
}

// `impl` and `dyn` take all the bounds that follow where `+` may continue a type, one bound
// where it may not (`&dyn A + B` is not a type).
// OpaqueBounds = Bound ("+" Bound)* "+"? | Bound          e.g. `Iterator<Item = u8> + Send`
// rustc's parser takes `impl` and `dyn` with no bound at all and reports them in a later pass, at
// the user's tokens: they are taken here too.
bool parse_opaque_bounds(Parser& p, bool allow_plus) {
  if (!at_bound_start(p)) return true;
  if (allow_plus) return parse_bounds(p);
  return parse_bound(p);
}

// ImplTraitType = "impl" OpaqueBounds                     e.g. `impl Fn(u8) -> u8 + Clone`
bool parse_impl_trait_type(Parser& p, bool allow_plus) {
  assert(peek_keyword(p, Keyword::Impl) && "parse_impl_trait_type at `impl`");
  p.bump();
  return parse_opaque_bounds(p, allow_plus);
}

// TraitObjectType = "dyn" OpaqueBounds                    e.g. `dyn Error + Send + 'static`
bool parse_trait_object_type(Parser& p, bool allow_plus) {
  assert(peek_keyword(p, Keyword::Dyn) && "parse_trait_object_type at `dyn`");
  p.bump();
  return parse_opaque_bounds(p, allow_plus);
}

// A pinned reference is `&pin mut T` or `&pin const T`.
// RefType = "&" Lifetime? ("mut" | "pin" ("mut" | "const"))? TypeNoBounds
//   e.g. `&'a mut [u8]`, `&'a pin mut T`
bool parse_ref_type(Parser& p) {
  assert(peek_punct(p, Punct::And) && "parse_ref_type at `&`");
  // `&&T` is two tokens here; each `&` makes one reference.
  p.bump();
  if (peek_lifetime(p) && !parse_lifetime(p)) return false;
  if (peek_keyword(p, Keyword::Pin) &&
      (peek_keyword(p, Keyword::Mut, 1) || peek_keyword(p, Keyword::Const, 1))) {
    p.bump();
  }
  if (!eat_keyword(p, Keyword::Mut)) (void)eat_keyword(p, Keyword::Const);
  return parse_type_no_bounds(p).has_value();
}

// A type whose lifetimes the binder hides until it is unwrapped.
// UnsafeBinderType = "unsafe" GenericParams Type             e.g. `unsafe<'a> &'a u8`
bool parse_unsafe_binder_type(Parser& p) {
  assert(peek_keyword(p, Keyword::Unsafe) && peek_punct(p, Punct::Lt, 1) && "at `unsafe<`");
  p.bump();
  return parse_generic_params(p) && parse_type(p).has_value();
}

// PtrType = "*" ("const" | "mut") TypeNoBounds            e.g. `*const u8`
bool parse_ptr_type(Parser& p) {
  assert(peek_punct(p, Punct::Star) && "parse_ptr_type at `*`");
  p.bump();
  Lookahead la(p);
  if (!la.peek(Expected::KwConst) && !la.peek(Expected::KwMut)) return la.fail();
  p.bump();
  return parse_type_no_bounds(p).has_value();
}

// SliceType = "[" Type (";" Expr)? "]"                    e.g. `[u8; 4]`
bool parse_slice_type(Parser& p) {
  const Cursor outer = enter_group(p);
  if (!parse_type(p)) return false;
  if (eat_punct(p, Punct::Semi) && !parse_expr(p)) return false;
  return leave_group(p, outer);
}

// A parenthesized type that is a bound (`(Fn() -> u8) + Send`) continues with `+`.
// ParenType = "(" ")" | "(" Type ")" ("+" Bounds)? | "(" Type "," (Type ("," Type)* ","?)? ")"
//   e.g. `(u8, &str)`
bool parse_paren_type(Parser& p, bool allow_plus) {
  const Cursor outer = enter_group(p);
  bool tuple = p.at_end();
  while (!p.at_end()) {
    if (!parse_type(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
    tuple = true;
  }
  if (!leave_group(p, outer)) return false;
  if (!tuple && allow_plus && eat_punct(p, Punct::Plus)) return parse_bounds(p);
  return true;
}

// A fragment forwarded by a `macro_rules!` macro as `$t:ty` is one whole type.
bool parse_none_group_type(Parser& p) {
  const Cursor outer = enter_group(p);
  if (!parse_type(p)) return false;
  return leave_group(p, outer);
}

// FnPtrParam = OuterAttr* ((IDENT | "_") ":")? Type | OuterAttr* "..."    e.g. `x: i32`
bool parse_fn_ptr_param(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  if (eat_punct(p, Punct::DotDotDot)) return true;
  if ((peek_ident(p) || peek_keyword(p, Keyword::Underscore)) && peek_single_colon(p, 1)) {
    p.bump();
    p.bump();
  }
  return parse_type(p).has_value();
}

// FnPtrType = "unsafe"? ("extern" Abi?)? "fn" "(" (FnPtrParam ("," FnPtrParam)* ","?)? ")"
//             ("->" TypeNoBounds)?
//   e.g. `unsafe extern "C" fn(i32, ...) -> i32`
bool parse_fn_ptr_type(Parser& p) {
  (void)eat_keyword(p, Keyword::Unsafe);
  if (peek_keyword(p, Keyword::Extern)) (void)parse_abi(p);
  if (!eat_keyword(p, Keyword::Fn)) return fail_expected_keyword(p, Keyword::Fn);
  if (!peek_group(p, Delimiter::Parenthesis)) return fail(p, Expected::Parens);
  if (!parse_comma_group(p, parse_fn_ptr_param)) return false;
  Optional<Range> ret;
  return opt_ret_type(p, false, &ret);
}

// A binder before a function pointer, or before a trait as a bare trait object.
// ForType = ForLifetimes (FnPtrType | TraitBound ("+" Bounds)?)      e.g. `for<'a> fn(&'a u8)`
bool parse_for_type(Parser& p, bool allow_plus) {
  if (!opt_for_lifetimes(p)) return false;
  if (at_fn_ptr_start(p)) return parse_fn_ptr_type(p);
  if (!parse_path(p, PathStyle::Type)) return false;
  if (allow_plus && eat_punct(p, Punct::Plus)) return parse_bounds(p);
  return true;
}

// A path names a type, a type macro, or (followed by `+`) a bare trait object.
// PathType = Path ("!" Group | "+" Bounds)?              e.g. `Vec<u8>`, `Box<Fn() + Send>`
bool parse_path_type(Parser& p, bool allow_plus, TypeShape* shape) {
  PathShape path;
  if (!parse_path_shaped(p, PathStyle::Type, &path)) return false;
  if (at_type_macro_bang(p)) return parse_macro_call_rest(p);
  if (allow_plus && eat_punct(p, Punct::Plus)) return parse_bounds(p);
  shape->single_segment = path.segments == 1 && !path.qualified && !path.global;
  return true;
}

}  // namespace

bool at_type_start(const Parser& p) {
  const Token* t = p.peek();
  if (t == nullptr) return false;
  if (t->kind == TokenKind::Open) return t->delim != Delimiter::Brace;
  if (peek_whole_punct(p, Punct::Not) || t->is_punct('*') || t->is_punct('&') || t->is_punct('?')) {
    return true;
  }
  if (at_path_start(p)) return true;
  return peek_keyword(p, Keyword::Underscore) || at_fn_ptr_start(p) ||
         peek_keyword(p, Keyword::For) || peek_keyword(p, Keyword::Impl) ||
         peek_keyword(p, Keyword::Dyn);
}

bool at_bound_start(const Parser& p) {
  if (peek_lifetime(p) || peek_punct(p, Punct::Question) || peek_punct(p, Punct::PathSep) ||
      peek_path_ident(p)) {
    return true;
  }
  if (peek_group(p, Delimiter::Parenthesis) || peek_none_group(p)) return true;
  if (at_bound_constness(p)) return true;
  if (peek_punct(p, Punct::Not)) return peek_path_ident(p, 1) || peek_punct(p, Punct::PathSep, 1);
  if (peek_keyword(p, Keyword::For)) return peek_punct(p, Punct::Lt, 1);
  if (peek_keyword(p, Keyword::Use)) return peek_punct(p, Punct::Lt, 1);
  if (peek_keyword(p, Keyword::Async)) {
    return peek_path_ident(p, 1) || peek_punct(p, Punct::PathSep, 1) ||
           peek_keyword(p, Keyword::For, 1);
  }
  return false;
}

// Bounds = (Bound ("+" Bound)* "+"?)?                     e.g. `Clone + Send + 'static`
bool parse_bounds(Parser& p) {
  while (at_bound_start(p)) {
    if (!parse_bound(p)) return false;
    if (!eat_punct(p, Punct::Plus)) break;
  }
  return true;
}

// RetType = "->" Type                                    e.g. `-> impl Iterator<Item = u8>`
bool opt_ret_type(Parser& p, bool allow_plus, Optional<Range>* out) {
  if (!peek_punct(p, Punct::RArrow)) return true;
  const uint32_t start = p.pos();
  p.bump();
  p.bump();
  TypeShape shape;
  if (!parse_type_shaped(p, allow_plus, &shape)) return false;
  *out = p.since(start);
  return true;
}

// Abi = "extern" STRING?                                 e.g. `extern "C"`
Range parse_abi(Parser& p) {
  assert(peek_keyword(p, Keyword::Extern) && "parse_abi at `extern`");
  const uint32_t start = p.pos();
  p.bump();
  if (peek_string_literal(p)) p.bump();
  return p.since(start);
}

// Type = ParenType | SliceType | RefType | PtrType | "!" | "_" | UnsafeBinderType | FnPtrType
//      | ForType | ImplTraitType | TraitObjectType | PathType | "(invisible)" Type
//   e.g. `&'a mut dyn Iterator<Item = (u8, [char; 2])>`
Optional<Type> parse_type_shaped(Parser& p, bool allow_plus, TypeShape* shape) {
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  *shape = {};
  const uint32_t start = p.pos();
  const Token* t = p.peek();
  bool ok = false;
  if (t == nullptr) return fail(p, Expected::Type);
  if (t->is_open(Delimiter::Parenthesis)) {
    ok = parse_paren_type(p, allow_plus);
  } else if (t->is_open(Delimiter::Bracket)) {
    ok = parse_slice_type(p);
  } else if (t->is_open(Delimiter::None)) {
    ok = parse_none_group_type(p);
  } else if (peek_whole_punct(p, Punct::Not) || t->is_keyword("_")) {
    // The never type and the inferred type are one token each; `!=` is no never type.
    p.bump();
    ok = true;
  } else if (t->is_punct('&')) {
    ok = parse_ref_type(p);
  } else if (t->is_punct('*')) {
    ok = parse_ptr_type(p);
  } else if (t->is_keyword("unsafe") && peek_punct(p, Punct::Lt, 1)) {
    ok = parse_unsafe_binder_type(p);
  } else if (at_fn_ptr_start(p)) {
    ok = parse_fn_ptr_type(p);
  } else if (t->is_keyword("for")) {
    ok = parse_for_type(p, allow_plus);
  } else if (t->is_keyword("impl")) {
    ok = parse_impl_trait_type(p, allow_plus);
  } else if (t->is_keyword("dyn")) {
    ok = parse_trait_object_type(p, allow_plus);
  } else if (at_path_start(p)) {
    ok = parse_path_type(p, allow_plus, shape);
  } else if (peek_punct(p, Punct::Question) || peek_lifetime(p) || at_bound_constness(p) ||
             (t->is_keyword("async") &&
              (peek_path_ident(p, 1) || peek_punct(p, Punct::PathSep, 1)))) {
    // A trait object without `dyn` that begins with a relaxed bound, a lifetime, a constness or
    // `async` (`?Sized`, `'a + Tr`, `const Tr`, `async Fn()`): rustc's parser takes it and a
    // later pass refuses it at the user's tokens. A lifetime alone (`'a`) its parser refuses;
    // it is taken here too, since the type ends at the same token and rustc's error lands on it
    // when it reads the expansion.
    ok = parse_opaque_bounds(p, allow_plus);
  } else {
    return fail(p, Expected::Type);
  }
  if (!ok) return kNone;
  return Type{p.since(start)};
}

Optional<Type> parse_type(Parser& p) {
  TypeShape shape;
  return parse_type_shaped(p, true, &shape);
}

Optional<Type> parse_type_no_bounds(Parser& p) {
  TypeShape shape;
  return parse_type_shaped(p, false, &shape);
}

}  // namespace vantrel::syntax
