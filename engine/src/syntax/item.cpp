// Items: the dispatch on an item's first tokens, visibility, the small item kinds (use, mod,
// extern crate, extern blocks, const, static, type aliases, macros) and whole files.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

bool expect_semi(Parser& p) {
  if (!eat_punct(p, Punct::Semi)) return fail_expected_punct(p, Punct::Semi);
  return true;
}

// A name or `_` after `as` or in `const _`.
bool expect_ident_or_underscore(Parser& p) {
  if (eat_keyword(p, Keyword::Underscore)) return true;
  return expect_ident(p);
}

// A macro item stands alone after braces; after parentheses or brackets it needs a `;`.
bool needs_semi_after_group(const Parser& p, uint32_t group) {
  return !p.buf[group].is_open(Delimiter::Brace);
}

// The delimited group of a macro call: any delimiter, any contents.
bool parse_macro_group(Parser& p) {
  Lookahead la(p);
  if (la.peek(Expected::Parens) || la.peek(Expected::Brackets) || la.peek(Expected::Braces)) {
    p.bump();
    return true;
  }
  return la.fail();
}

// A `$vis:vis` fragment: an invisible group holding nothing or one visibility.
bool at_none_group_vis(const Parser& p) {
  if (!peek_none_group(p)) return false;
  const uint32_t open = p.pos();
  const uint32_t close = p.buf[open].partner;
  if (close == open + 1) return true;
  if (!p.buf[open + 1].is_keyword("pub")) return false;
  const uint32_t after = open + 2;
  return after == close ||
         (p.buf[after].is_open(Delimiter::Parenthesis) && p.buf[after].partner + 1 == close);
}

// `pub(` opens a restriction only for `crate`, `self`, `super` alone or `in path`; otherwise
// the group is a tuple field's type (`pub (u8, u8)`).
bool at_vis_restriction(const Parser& p) {
  if (!peek_group(p, Delimiter::Parenthesis)) return false;
  const uint32_t open = p.pos();
  const Token& first = p.buf[open + 1];
  if (first.is_keyword("in")) return true;
  const bool word =
      first.is_keyword("crate") || first.is_keyword("self") || first.is_keyword("super");
  return word && p.buf[open].partner == open + 2;
}

// A simple path followed by `!` and a group: an item macro call. The scan walks buffer indices
// (words and `:` are single tokens), so it costs no more than the path.
bool at_macro_call(const Parser& p) {
  const uint32_t end = p.cur.end;
  auto colons = [&](uint32_t i) {
    return i + 1 < end && p.buf[i].is_punct(':') && p.buf[i].spacing == Spacing::Joint &&
           p.buf[i + 1].is_punct(':');
  };
  uint32_t i = p.pos();
  if (colons(i)) i += 2;
  bool any = false;
  while (i < end && is_path_ident(p.buf[i])) {
    any = true;
    ++i;
    if (!colons(i)) break;
    i += 2;
  }
  if (!any || i + 1 >= end || !p.buf[i].is_punct('!')) return false;
  const Token& group = p.buf[i + 1];
  return group.kind == TokenKind::Open && group.delim != Delimiter::None;
}

bool at_macro_rules(const Parser& p) {
  return peek_keyword(p, Keyword::MacroRules) && peek_punct(p, Punct::Not, 1) && peek_ident(p, 2);
}

// `impl(crate)` before a trait: where it may be implemented.
bool at_impl_restriction(const Parser& p, uint32_t ahead) {
  return peek_keyword(p, Keyword::Impl, ahead) && peek_group(p, Delimiter::Parenthesis, ahead + 1);
}

// `reuse` and a path: a delegation item (`reuse::f()` is a path expression).
bool at_delegation(const Parser& p) {
  return peek_keyword(p, Keyword::Reuse) && (peek_path_ident(p, 1) || peek_punct(p, Punct::Lt, 1));
}

// `default` before an item of an impl or trait (specialization): a qualifier, not a name, when an
// item's keyword follows it.
bool at_default_qualifier(const Parser& p) {
  if (!peek_keyword(p, Keyword::Default)) return false;
  for (Keyword kw : {Keyword::Fn, Keyword::Const, Keyword::Async, Keyword::Unsafe, Keyword::Safe,
                     Keyword::Extern, Keyword::Impl, Keyword::Type}) {
    if (peek_keyword(p, kw, 1)) return true;
  }
  return false;
}

// `macro NAME (..) {..}` or `macro NAME {..}`: a macro of the newer declarative form.
bool at_decl_macro(const Parser& p) { return peek_keyword(p, Keyword::Macro) && peek_ident(p, 1); }

// The qualifiers a trait may carry before its keyword, as offsets: `const`, `unsafe`, `auto`.
uint32_t trait_qualifiers(const Parser& p) {
  uint32_t i = at_impl_restriction(p, 0) ? 2 : 0;
  if (peek_keyword(p, Keyword::Const, i)) ++i;
  if (peek_keyword(p, Keyword::Unsafe, i)) ++i;
  if (peek_keyword(p, Keyword::Auto, i)) ++i;
  return i;
}

// What item begins at the cursor (after attributes, visibility and `default`); nothing when none
// does.
Optional<ItemKind> classify_item(const Parser& p) {
  if (at_fn_start(p)) return ItemKind::Fn;
  if (peek_keyword(p, Keyword::Trait, trait_qualifiers(p))) return ItemKind::Trait;
  // `const impl` and `impl const` both make the impl's methods usable in constants.
  const uint32_t after_const = peek_keyword(p, Keyword::Const) ? 1 : 0;
  if (peek_keyword(p, Keyword::Impl,
                   after_const + (peek_keyword(p, Keyword::Unsafe, after_const) ? 1 : 0))) {
    return ItemKind::Impl;
  }
  const uint32_t after_unsafe = peek_keyword(p, Keyword::Unsafe) ? 1 : 0;
  if (peek_keyword(p, Keyword::Mod, after_unsafe)) return ItemKind::Mod;
  if (peek_keyword(p, Keyword::Extern, after_unsafe)) {
    if (after_unsafe == 0 && peek_keyword(p, Keyword::Crate, 1)) return ItemKind::ExternCrate;
    const uint32_t brace = after_unsafe + (peek_string_literal(p, after_unsafe + 1) ? 2 : 1);
    if (peek_group(p, Delimiter::Brace, brace)) return ItemKind::ForeignMod;
    return kNone;
  }
  if (after_unsafe != 0) {
    // `unsafe static` declares a static of an `unsafe extern` block.
    if (peek_keyword(p, Keyword::Static, 1)) return ItemKind::Static;
    return kNone;
  }
  // `use || x` is a closure that clones what it captures.
  if (peek_keyword(p, Keyword::Use) && !peek_punct(p, Punct::Or, 1)) return ItemKind::Use;
  if (peek_keyword(p, Keyword::Struct)) return ItemKind::Struct;
  if (peek_keyword(p, Keyword::Enum)) return ItemKind::Enum;
  if (peek_keyword(p, Keyword::Type)) return ItemKind::Type;
  if (peek_keyword(p, Keyword::Union) && peek_ident(p, 1)) return ItemKind::Union;
  if (peek_keyword(p, Keyword::Const) &&
      (peek_ident(p, 1) || peek_keyword(p, Keyword::Underscore, 1))) {
    return ItemKind::Const;
  }
  if (peek_keyword(p, Keyword::Static) && (peek_ident(p, 1) || peek_keyword(p, Keyword::Mut, 1))) {
    return ItemKind::Static;
  }
  if (peek_keyword(p, Keyword::Safe) && peek_keyword(p, Keyword::Static, 1))
    return ItemKind::Static;
  if (at_macro_rules(p) || at_decl_macro(p) || at_macro_call(p)) return ItemKind::Macro;
  if (at_delegation(p)) return ItemKind::Delegation;
  return kNone;
}

// Associated items are functions, constants, types and macros; an extern block holds functions,
// statics, types and macros.
bool allowed_in(ItemKind kind, ItemCtx ctx) {
  switch (ctx) {
    case ItemCtx::Module:
      return true;
    case ItemCtx::Trait:
    case ItemCtx::Impl:
      return kind == ItemKind::Fn || kind == ItemKind::Const || kind == ItemKind::Type ||
             kind == ItemKind::Macro || kind == ItemKind::Delegation;
    case ItemCtx::Foreign:
      return kind == ItemKind::Fn || kind == ItemKind::Static || kind == ItemKind::Type ||
             kind == ItemKind::Macro;
  }
  return false;
}

// UseTree = ("::"? (PathIdent "::")*) ("*" | "{" (UseTree ("," UseTree)* ","?)? "}")
//         | "::"? PathIdent ("::" PathIdent)* ("as" (IDENT | "_"))?
//   e.g. `std::{fmt, io::{self, Read as R}, *}`
bool parse_use_tree(Parser& p) {
  const DepthGuard guard(p);
  if (!guard.ok()) return false;
  (void)eat_punct(p, Punct::PathSep);
  for (;;) {
    if (eat_punct(p, Punct::Star)) return true;
    if (peek_group(p, Delimiter::Brace)) {
      return parse_comma_group(p, parse_use_tree);
    }
    if (!peek_path_ident(p)) return fail(p, Expected::Ident);
    p.bump();
    if (!eat_punct(p, Punct::PathSep)) break;
  }
  if (eat_keyword(p, Keyword::As)) return expect_ident_or_underscore(p);
  return true;
}

// UseItem = "use" UseTree ";"                             e.g. `use core::fmt::{self, Write};`
bool parse_use(Parser& p) {
  assert(peek_keyword(p, Keyword::Use) && "parse_use at `use`");
  p.bump();
  return parse_use_tree(p) && expect_semi(p);
}

// ModItem = "unsafe"? "mod" IDENT (";" | "{" InnerAttr* Item* "}")     e.g. `mod tests { }`
bool parse_mod(Parser& p) {
  (void)eat_keyword(p, Keyword::Unsafe);
  assert(peek_keyword(p, Keyword::Mod) && "parse_mod at `mod`");
  p.bump();
  if (!expect_ident(p)) return false;
  if (eat_punct(p, Punct::Semi)) return true;
  return parse_item_body(p, ItemCtx::Module);
}

// ExternCrate = "extern" "crate" (IDENT | "self") ("as" (IDENT | "_"))? ";"
//   e.g. `extern crate alloc as a;`
bool parse_extern_crate(Parser& p) {
  assert(peek_keyword(p, Keyword::Extern) && peek_keyword(p, Keyword::Crate, 1) &&
         "at `extern crate`");
  p.bump();
  p.bump();
  if (!eat_keyword(p, Keyword::SelfValue) && !expect_ident(p)) return false;
  if (eat_keyword(p, Keyword::As) && !expect_ident_or_underscore(p)) return false;
  return expect_semi(p);
}

// ForeignMod = "unsafe"? "extern" STRING? "{" InnerAttr* ForeignItem* "}"
//   e.g. `extern "C" { fn abs(x: i32) -> i32; static errno: i32; }`
bool parse_foreign_mod(Parser& p) {
  (void)eat_keyword(p, Keyword::Unsafe);
  (void)parse_abi(p);
  return parse_item_body(p, ItemCtx::Foreign);
}

// The value may be absent in traits and extern blocks; elsewhere that is a later check's
// business, as it is for rustc.
// ConstItem = "const" (IDENT | "_") ":" Type ("=" Expr)? ";"
//   e.g. `const _: () = assert!(true);`
bool parse_const(Parser& p) {
  assert(peek_keyword(p, Keyword::Const) && "parse_const at `const`");
  p.bump();
  if (!expect_ident_or_underscore(p)) return false;
  if (!eat_punct(p, Punct::Colon)) return fail_expected_punct(p, Punct::Colon);
  if (!parse_type(p)) return false;
  if (eat_punct(p, Punct::Eq) && !parse_expr(p)) return false;
  return expect_semi(p);
}

// StaticItem = ("safe" | "unsafe")? "static" "mut"? IDENT ":" Type ("=" Expr)? ";"
//   e.g. `static mut COUNT: u32 = 0;`
bool parse_static(Parser& p) {
  if (!eat_keyword(p, Keyword::Unsafe)) (void)eat_keyword(p, Keyword::Safe);
  assert(peek_keyword(p, Keyword::Static) && "parse_static at `static`");
  p.bump();
  (void)eat_keyword(p, Keyword::Mut);
  if (!expect_ident(p)) return false;
  if (!eat_punct(p, Punct::Colon)) return fail_expected_punct(p, Punct::Colon);
  if (!parse_type(p)) return false;
  if (eat_punct(p, Punct::Eq) && !parse_expr(p)) return false;
  return expect_semi(p);
}

// TypeAlias = "type" IDENT GenericParams? (":" Bounds)? WhereClause? ("=" Type)? WhereClause? ";"
//   e.g. `type Item<'a> = &'a T where Self: 'a;`
bool parse_type_alias(Parser& p) {
  assert(peek_keyword(p, Keyword::Type) && "parse_type_alias at `type`");
  p.bump();
  if (!expect_ident(p)) return false;
  Optional<Range> generics;
  Optional<Range> where_clause;
  if (!opt_generic_params(p, &generics)) return false;
  if (peek_single_colon(p)) {
    p.bump();
    if (!parse_bounds(p)) return false;
  }
  if (!opt_where_clause(p, &where_clause)) return false;
  if (eat_punct(p, Punct::Eq)) {
    if (!parse_type(p)) return false;
    if (!opt_where_clause(p, &where_clause)) return false;
  }
  return expect_semi(p);
}

// MacroRules = "macro_rules" "!" IDENT Group ";"?
//   e.g. `macro_rules! id { ($e:expr) => { $e } }`
bool parse_macro_rules(Parser& p) {
  assert(at_macro_rules(p) && "parse_macro_rules at `macro_rules!`");
  p.bump();
  p.bump();
  p.bump();
  const uint32_t group = p.pos();
  if (!parse_macro_group(p)) return false;
  return !needs_semi_after_group(p, group) || expect_semi(p);
}

// The rules are one braced group, or a parenthesized matcher and a braced body.
// DeclMacro = "macro" IDENT ("(" TokenTree* ")")? "{" TokenTree* "}"
//   e.g. `macro ready($e:expr) { .. }`, `macro m { () => {} }`
bool parse_decl_macro(Parser& p) {
  assert(at_decl_macro(p) && "parse_decl_macro at `macro`");
  p.bump();
  p.bump();
  if (peek_group(p, Delimiter::Parenthesis)) p.bump();
  if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
  p.bump();
  return true;
}

// DelegationTarget = IDENT ("as" IDENT)?                     e.g. `foo as bar`
bool parse_delegation_target(Parser& p) {
  if (!expect_ident(p)) return false;
  return !eat_keyword(p, Keyword::As) || expect_ident(p);
}

// Functions that forward to another path's: one, a list or all of a trait's, with a body that
// makes the receiver or `;`.
// Delegation = "reuse" (Path ("as" IDENT)? | SimplePath "::" ("*" | "{" DelegationTarget,* "}"))
//              (Block | ";")
//   e.g. `reuse Tr::foo;`, `reuse <S as Tr>::foo { self.0 }`, `reuse Tr::{a, b as c};`
bool parse_delegation(Parser& p) {
  assert(at_delegation(p) && "parse_delegation at `reuse`");
  p.bump();
  // A plain path followed by `::*` or `::{` names the trait of a glob or a list.
  uint32_t i = p.pos();
  const uint32_t end = p.cur.end;
  auto colons = [&](uint32_t k) {
    return k + 1 < end && p.buf[k].is_punct(':') && p.buf[k].spacing == Spacing::Joint &&
           p.buf[k + 1].is_punct(':');
  };
  if (colons(i)) i += 2;
  while (i < end && is_path_ident(p.buf[i]) && colons(i + 1)) i += 3;
  const bool group = i > p.pos() && i < end && colons(i - 2) &&
                     (p.buf[i].is_punct('*') || p.buf[i].is_open(Delimiter::Brace));
  if (group) {
    p.cur.pos = i;
    if (!eat_punct(p, Punct::Star) && !parse_comma_group(p, parse_delegation_target)) return false;
  } else {
    if (!parse_path(p, PathStyle::Expr)) return false;
    if (eat_keyword(p, Keyword::As) && !expect_ident(p)) return false;
  }
  Lookahead la(p);
  if (la.peek(Expected::Semi)) {
    p.bump();
    return true;
  }
  if (la.check(peek_block(p), Expected::Braces)) return parse_block(p).has_value();
  return la.fail();
}

// A macro whose group is not braced needs a `;` to stand as an item.
// MacroItem = SimplePath "!" Group ";"?
//   e.g. `thread_local! { static A: u8 = 0; }`
bool parse_macro_item(Parser& p) {
  if (!parse_path(p, PathStyle::Mod)) return false;
  const uint32_t group = p.index_ahead(1);
  if (!parse_macro_call_rest(p)) return false;
  return !needs_semi_after_group(p, group) || expect_semi(p);
}

// Parses the item `kind` names; a trait that turns out to be an alias updates `kind`.
bool parse_item_of_kind(Parser& p, ItemKind* kind) {
  switch (*kind) {
    case ItemKind::Const:
      return parse_const(p);
    case ItemKind::Delegation:
      return parse_delegation(p);
    case ItemKind::Enum:
      return parse_enum(p);
    case ItemKind::ExternCrate:
      return parse_extern_crate(p);
    case ItemKind::Fn: {
      FnSig sig;
      Optional<Block> body;
      return parse_fn(p, &sig, &body);
    }
    case ItemKind::ForeignMod:
      return parse_foreign_mod(p);
    case ItemKind::Impl:
      return parse_impl(p);
    case ItemKind::Macro:
      if (at_macro_rules(p)) return parse_macro_rules(p);
      return at_decl_macro(p) ? parse_decl_macro(p) : parse_macro_item(p);
    case ItemKind::Mod:
      return parse_mod(p);
    case ItemKind::Static:
      return parse_static(p);
    case ItemKind::Struct:
      return parse_struct(p);
    case ItemKind::Trait:
    case ItemKind::TraitAlias:
      return parse_trait(p, kind);
    case ItemKind::Type:
      return parse_type_alias(p);
    case ItemKind::Union:
      return parse_union(p);
    case ItemKind::Use:
      return parse_use(p);
  }
  return false;
}

// A `$i:item` fragment forwarded by a `macro_rules!` macro: one whole item.
Optional<Item> parse_none_group_item(Parser& p, ItemCtx ctx, uint32_t start) {
  const Cursor outer = enter_group(p);
  const Optional<Item> inner = parse_item_in(p, ctx);
  if (!inner || !leave_group(p, outer)) return kNone;
  return Item{p.since(start), inner->kind};
}

// Item = OuterAttr* Vis "default"? (UseItem | FnItem | StructItem | ... | MacroItem)    (attributes
// done)
Optional<Item> parse_item_rest_in(Parser& p, ItemCtx ctx, uint32_t start) {
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  if (peek_none_group(p) && !at_none_group_vis(p)) return parse_none_group_item(p, ctx, start);
  if (!parse_vis(p)) return kNone;
  if (at_default_qualifier(p)) p.bump();
  Optional<ItemKind> kind = classify_item(p);
  if (!kind || !allowed_in(*kind, ctx)) return fail(p, Expected::Item);
  if (!parse_item_of_kind(p, &*kind)) return kNone;
  return Item{p.since(start), *kind};
}

}  // namespace

// MacroCallRest = "!" Group                               e.g. `!(a, b)` of `vec!(a, b)`
bool parse_macro_call_rest(Parser& p) {
  if (!eat_punct(p, Punct::Not)) return fail_expected_punct(p, Punct::Not);
  return parse_macro_group(p);
}

// Vis = "pub" ("(" ("crate" | "self" | "super" | "in" SimplePath) ")")? | (invisible) Vis?
//   e.g. `pub(in crate::a)`
Optional<Range> parse_vis(Parser& p) {
  const uint32_t start = p.pos();
  if (at_none_group_vis(p)) {
    const Cursor outer = enter_group(p);
    if (!parse_vis(p) || !leave_group(p, outer)) return kNone;
    return p.since(start);
  }
  if (!eat_keyword(p, Keyword::Pub)) return p.since(start);
  if (!at_vis_restriction(p)) return p.since(start);
  const Cursor outer = enter_group(p);
  if (eat_keyword(p, Keyword::In)) {
    if (!parse_path(p, PathStyle::Mod)) return kNone;
  } else {
    p.bump();
  }
  if (!leave_group(p, outer)) return kNone;
  return p.since(start);
}

bool parse_impl_restriction(Parser& p) {
  assert(at_impl_restriction(p, 0) && "parse_impl_restriction at `impl(`");
  p.bump();
  if (!at_vis_restriction(p)) return fail(p, Expected::VisRestriction);
  const Cursor outer = enter_group(p);
  if (eat_keyword(p, Keyword::In)) {
    if (!parse_path(p, PathStyle::Mod)) return false;
  } else {
    p.bump();
  }
  return leave_group(p, outer);
}

bool at_item_start(const Parser& p) {
  // Look into forwarded `$i:item` fragments, past their attributes; a loop, not recursion, so
  // that deep nesting costs no stack.
  Parser q(p.buf, {p.pos(), p.cur.end});
  while (peek_none_group(q) && !at_none_group_vis(q)) {
    q.cur.end = q.buf[q.pos()].partner;
    q.cur.pos += 1;
    while (peek_outer_attr(q)) {
      q.bump();
      q.bump();
    }
  }
  if (peek_keyword(q, Keyword::Pub) || at_none_group_vis(q)) return true;
  if (at_default_qualifier(q)) q.bump();
  // A statement that begins with a macro call may be an expression (`vec![1].len();`), so only
  // `macro_rules!` counts; in item position `parse_item` accepts any macro call.
  const Optional<ItemKind> kind = classify_item(q);
  return kind && (*kind != ItemKind::Macro || at_macro_rules(q) || at_decl_macro(q));
}

bool parse_items(Parser& p, ItemCtx ctx, Vec<Item>* items) {
  while (!p.at_end()) {
    const Optional<Item> item = parse_item_in(p, ctx);
    if (!item) return false;
    if (items != nullptr) items->push_back(*item);
  }
  return true;
}

Optional<Item> parse_item_in(Parser& p, ItemCtx ctx) {
  const uint32_t start = p.pos();
  if (!parse_outer_attrs(p, nullptr)) return kNone;
  return parse_item_rest_in(p, ctx, start);
}

bool parse_item_body(Parser& p, ItemCtx ctx) {
  if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
  const Cursor outer = enter_group(p);
  if (!parse_inner_attrs(p, nullptr) || !parse_items(p, ctx, nullptr)) return false;
  return leave_group(p, outer);
}

Optional<Item> parse_item_rest(Parser& p, uint32_t start) {
  return parse_item_rest_in(p, ItemCtx::Module, start);
}

Optional<Item> parse_item(Parser& p) { return parse_item_in(p, ItemCtx::Module); }

// File = InnerAttr* Item*                                 e.g. `#![no_std] use core::fmt;`
bool parse_file(Parser& p, Vec<Range>* inner_attrs, Vec<Item>* items) {
  return parse_inner_attrs(p, inner_attrs) && parse_items(p, ItemCtx::Module, items);
}

}  // namespace vantrel::syntax
