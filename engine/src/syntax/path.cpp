// Paths: plain, global and qualified paths in their three styles, and generic argument lists.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// Reserved words that still name a path segment.
constexpr TextView kPathKeywords[] = {"Self", "crate", "self", "super"};

// One generic argument. A lone segment followed by `=` or `:` names an associated item; it is
// parsed as a type first so that nothing is scanned twice.
// GenericArg = Lifetime | ConstArg | Type | IDENT GenericArgs? ("=" (Type | ConstArg) | ":" Bounds)
//   e.g. `Item = u8` in `Iterator<Item = u8>`
bool parse_generic_arg(Parser& p) {
  // `'a + Tr` is a type (a bare trait object) that begins with a lifetime.
  if (peek_lifetime(p) && !peek_punct(p, Punct::Plus, lifetime_trees(p))) {
    return parse_lifetime(p).has_value();
  }
  if (at_const_arg_start(p)) return parse_const_arg(p);
  TypeShape shape;
  if (!parse_type_shaped(p, true, &shape)) return false;
  if (!shape.single_segment) return true;
  if (peek_punct(p, Punct::Eq) && !peek_punct(p, Punct::EqEq)) {
    p.bump();
    if (at_const_arg_start(p)) return parse_const_arg(p);
    return parse_type(p).has_value();
  }
  if (peek_single_colon(p)) {
    p.bump();
    return parse_bounds(p);
  }
  return true;
}

// A `<` after a type's name opens its arguments, except as part of `<=` or `<<=`, which rustc
// lexes as one operator (`x as u32 <= y` compares).
bool at_generic_args_start(const Parser& p) {
  return peek_punct(p, Punct::Lt) && !peek_punct(p, Punct::Le) && !peek_punct(p, Punct::ShlEq);
}

// The sugar of the `Fn` traits: argument types in parentheses and a return type; `(..)` alone
// (unstable) names the type a trait's method returns (`T::method(..): Send`) and has none.
// ParenArgs = "(" ".." ")" | "(" (Type ("," Type)* ","?)? ")" ("->" TypeNoBounds)?
//   e.g. `(u8, &str) -> bool`, `(..)`
bool parse_paren_args(Parser& p) {
  assert(peek_group(p, Delimiter::Parenthesis) && "parse_paren_args at `(`");
  const uint32_t open = p.pos();
  const Token& inner = p.buf[open + 1];
  if (p.buf[open].partner == open + 3 && inner.is_punct('.') && inner.spacing == Spacing::Joint &&
      p.buf[open + 2].is_punct('.')) {
    p.bump();
    return true;
  }
  if (!parse_comma_group(p, parse_type)) return false;
  Optional<Range> ret;
  return opt_ret_type(p, false, &ret);
}

// The generic arguments a segment may carry in each style: only after `::` in expressions, also
// directly (and as `Fn` sugar) in types, never in module paths.
// SegmentArgs = "::"? GenericArgs | ParenArgs       e.g. `::<u8>` in `size_of::<u8>`
bool opt_segment_args(Parser& p, PathStyle style) {
  switch (style) {
    case PathStyle::Mod:
      return true;
    case PathStyle::Expr:
      if (peek_punct(p, Punct::PathSep) && peek_punct(p, Punct::Lt, 2)) {
        (void)eat_punct(p, Punct::PathSep);
        return parse_generic_args(p);
      }
      // `x::(u8)`: rustc's parser reads `Fn` sugar here too and refuses it in a later pass, at
      // these tokens; read as a call, the group would end the path one segment early.
      if (peek_punct(p, Punct::PathSep) && peek_group(p, Delimiter::Parenthesis, 2)) {
        (void)eat_punct(p, Punct::PathSep);
        return parse_paren_args(p);
      }
      return true;
    case PathStyle::Type:
      // `::(..)` as in expressions: `Fn::(u8)` is sugar with a `::` before it.
      if (peek_punct(p, Punct::PathSep) &&
          (peek_punct(p, Punct::Lt, 2) || peek_group(p, Delimiter::Parenthesis, 2))) {
        (void)eat_punct(p, Punct::PathSep);
      }
      if (at_generic_args_start(p)) return parse_generic_args(p);
      if (peek_group(p, Delimiter::Parenthesis)) return parse_paren_args(p);
      return true;
  }
  return true;
}

// PathSegment = PathIdent SegmentArgs?               e.g. `Vec<u8>`, `self`
bool parse_path_segment(Parser& p, PathStyle style) {
  if (!peek_path_ident(p)) return fail(p, Expected::Ident);
  p.bump();
  return opt_segment_args(p, style);
}

// The type in front of a qualified path and the trait it is seen as.
// QSelf = "<" Type ("as" TypePath)? ">"              e.g. `<T as Iterator>`
bool parse_qself(Parser& p) {
  assert(peek_punct(p, Punct::Lt) && "parse_qself at `<`");
  p.bump();
  if (!parse_type(p)) return false;
  if (eat_keyword(p, Keyword::As) && !parse_path(p, PathStyle::Type)) return false;
  if (!eat_punct(p, Punct::Gt)) return fail_expected_punct(p, Punct::Gt);
  return true;
}

// A fragment forwarded by a `macro_rules!` macro as `$path:path` stands for the path's head.
bool parse_none_group_path(Parser& p, PathStyle style, PathShape* shape) {
  const Cursor outer = enter_group(p);
  if (!parse_path_shaped(p, style, shape)) return false;
  return leave_group(p, outer);
}

}  // namespace

bool is_path_keyword(TextView text) {
  for (TextView word : kPathKeywords) {
    if (word == text) return true;
  }
  return false;
}

bool is_path_ident(const Token& t) {
  return t.is_ident() && (t.raw || !is_reserved_word(t.text) || is_path_keyword(t.text));
}

bool peek_path_ident(const Parser& p, uint32_t ahead) {
  const Token* t = p.peek(ahead);
  return t != nullptr && is_path_ident(*t);
}

bool at_path_start(const Parser& p) {
  return peek_path_ident(p) || peek_punct(p, Punct::PathSep) || peek_punct(p, Punct::Lt);
}

bool peek_none_group(const Parser& p, uint32_t ahead) {
  return peek_group(p, Delimiter::None, ahead);
}

// A `$l:literal` fragment holds one literal, or `-` and a numeric literal.
bool peek_literal(const Parser& p, uint32_t ahead) {
  const uint32_t i = p.index_ahead(ahead);
  if (i >= p.cur.end) return false;
  const Token& t = p.buf[i];
  if (t.kind == TokenKind::Literal) return true;
  if (!t.is_open(Delimiter::None)) return false;
  const uint32_t lit = p.buf[i + 1].is_punct('-') ? i + 2 : i + 1;
  return t.partner == lit + 1 && p.buf[lit].kind == TokenKind::Literal;
}

bool peek_string_literal(const Parser& p, uint32_t ahead) {
  const Token* t = p.peek(ahead);
  // A forwarded `$abi:literal`: the group around the string.
  if (t != nullptr && t->is_open(Delimiter::None) && t->partner == p.index_ahead(ahead) + 2) ++t;
  if (t == nullptr || t->kind != TokenKind::Literal || t->text.empty()) return false;
  return t->text.front() == '"' ||
         (t->text.front() == 'r' && t->text.size() > 1 && (t->text[1] == '"' || t->text[1] == '#'));
}

// After the arguments rustc's parser takes a `>` before `::` for a stray closing bracket and
// refuses it (`x::<> > ::x`) where this one reads a comparison with a global path: the element
// holds the same tokens either way, and rustc's error lands on that `>` when it reads the
// expansion.
// GenericArgs = "<" (GenericArg ("," GenericArg)* ","?)? ">"          e.g. `<'a, T, 3>`
bool parse_generic_args(Parser& p) {
  assert(peek_punct(p, Punct::Lt) && "parse_generic_args at `<`");
  p.bump();
  while (!peek_punct(p, Punct::Gt)) {
    if (!parse_generic_arg(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  if (!eat_punct(p, Punct::Gt)) return fail_expected_punct(p, Punct::Gt);
  return true;
}

// Path = QSelf "::" PathSegment ("::" PathSegment)* | "::"? PathSegment ("::" PathSegment)*
//   e.g. `<Vec<T> as IntoIterator>::Item`, `::std::mem::size_of::<u8>`
Optional<Range> parse_path_shaped(Parser& p, PathStyle style, PathShape* shape) {
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  const uint32_t start = p.pos();
  *shape = {};
  if (peek_none_group(p)) {
    if (!parse_none_group_path(p, style, shape)) return kNone;
  } else if (peek_punct(p, Punct::Lt)) {
    if (!parse_qself(p)) return kNone;
    shape->qualified = true;
    if (!peek_punct(p, Punct::PathSep)) return fail_expected_punct(p, Punct::PathSep);
  } else {
    if (eat_punct(p, Punct::PathSep)) shape->global = true;
    if (!shape->global && !peek_path_ident(p)) return fail(p, Expected::Path);
    if (!parse_path_segment(p, style)) return kNone;
    shape->segments = 1;
  }
  while (eat_punct(p, Punct::PathSep)) {
    if (!parse_path_segment(p, style)) return kNone;
    ++shape->segments;
  }
  return p.since(start);
}

Optional<Range> parse_path(Parser& p, PathStyle style) {
  PathShape shape;
  return parse_path_shaped(p, style, &shape);
}

}  // namespace vantrel::syntax
