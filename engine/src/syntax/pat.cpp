// Patterns: alternatives, bindings, literals and ranges, tuples, slices, structs, references.
#include <cassert>

#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// Where a pattern may continue as a range: after a literal or path, a `..=`, `...` or `..`.
bool at_range_op(const Parser& p) { return peek_punct(p, Punct::DotDot); }

// A token that may end a range pattern: a literal, a negated literal, `true`, `false` or a path.
bool at_range_end_start(const Parser& p) {
  return peek_literal(p) || peek_punct(p, Punct::Minus) || at_path_start(p) || peek_none_group(p) ||
         peek_keyword(p, Keyword::True) || peek_keyword(p, Keyword::False);
}

// rustc's parser takes a negated `true` or `false` as it takes a negated number (a later pass
// refuses it at the pattern's tokens).
bool at_literal_pat_start(const Parser& p) {
  const auto boolean = [&](uint32_t i) {
    return peek_keyword(p, Keyword::True, i) || peek_keyword(p, Keyword::False, i);
  };
  return peek_literal(p) || (peek_punct(p, Punct::Minus) && (peek_literal(p, 1) || boolean(1))) ||
         boolean(0);
}

// RangeBound = "-"? LITERAL | "true" | "false" | Path     e.g. `-1`, `b'a'`, `i32::MAX`
bool parse_range_bound(Parser& p) {
  if (at_literal_pat_start(p)) {
    if (eat_punct(p, Punct::Minus)) {
      p.bump();
      return true;
    }
    if (peek_none_group(p)) {
      const Cursor outer = enter_group(p);
      (void)eat_punct(p, Punct::Minus);
      p.bump();
      return leave_group(p, outer);
    }
    p.bump();
    return true;
  }
  if (at_path_start(p) || peek_none_group(p)) return parse_path(p, PathStyle::Expr).has_value();
  return fail(p, Expected::Pattern);
}

// The rest of a range after its start: the end is required after `..=` and `...`, optional
// after `..` (a half-open range, as in `5..`).
// RangeRest = ("..=" | "...") RangeBound | ".." RangeBound?     e.g. `..='z'` of `'a'..='z'`
bool parse_range_rest(Parser& p) {
  if (eat_punct(p, Punct::DotDotEq) || eat_punct(p, Punct::DotDotDot)) return parse_range_bound(p);
  const bool two_dots = eat_punct(p, Punct::DotDot);
  assert(two_dots && "parse_range_rest at `..`");
  (void)two_dots;
  if (at_range_end_start(p)) return parse_range_bound(p);
  return true;
}

// A literal, possibly the start of a range.
// LitPat = ("-"? LITERAL | "true" | "false") RangeRest?   e.g. `-1`, `b'0'..=b'9'`
bool parse_literal_pat(Parser& p) {
  if (!parse_range_bound(p)) return false;
  if (at_range_op(p)) return parse_range_rest(p);
  return true;
}

// `..=X` and `..X` are ranges; `..` alone is the rest of a tuple, slice or struct. `...X` rustc's
// parser refuses at the `...` (the old spelling is for closed ranges only); the pattern spans the
// same tokens either way, so the error lands there when rustc reads the expansion.
// RangeToPat = ("..=" | "...") RangeBound | ".." RangeBound?      e.g. `..=9`, `..`
bool parse_dots_pat(Parser& p) {
  if (eat_punct(p, Punct::DotDotEq) || eat_punct(p, Punct::DotDotDot)) return parse_range_bound(p);
  p.bump();
  p.bump();
  if (at_range_end_start(p)) return parse_range_bound(p);
  return true;
}

// A by-reference binding that is itself mutable, `mut ref x` (unstable), parses in rustc.
// BindingMode = "ref" "mut"? | "mut" ("ref" "mut"?)?
//   e.g. `ref mut`, `mut ref`
void eat_binding_mode(Parser& p) {
  const bool by_ref = eat_keyword(p, Keyword::Ref) ||
                      (eat_keyword(p, Keyword::Mut) && eat_keyword(p, Keyword::Ref));
  if (by_ref) (void)eat_keyword(p, Keyword::Mut);
}

// IdentPat = BindingMode? IDENT ("@" PatNoAlt)?              e.g. `ref mut x @ Some(_)`
bool parse_ident_pat(Parser& p) {
  eat_binding_mode(p);
  if (!expect_ident(p)) return false;
  if (eat_punct(p, Punct::At)) return parse_pat_no_alt(p).has_value();
  return true;
}

// RefPat = "&" ("mut" | "pin" ("mut" | "const"))? PatNoRange
//   e.g. `&mut (a, b)`, `&&x`, `&pin mut x`
// A range after `&` (`&1..`, `&0..=9`) is ambiguous and refused by rustc's parser, which still
// reads it as one pattern under the `&`; it is read so here and left for rustc to refuse at the
// user's tokens, since the pattern spans the same tokens either way.
bool parse_ref_pat(Parser& p) {
  assert(peek_punct(p, Punct::And) && "parse_ref_pat at `&`");
  // `&&x` is two tokens here; each `&` makes one reference pattern.
  p.bump();
  if (peek_keyword(p, Keyword::Pin) &&
      (peek_keyword(p, Keyword::Mut, 1) || peek_keyword(p, Keyword::Const, 1))) {
    p.bump();
    p.bump();
    return parse_pat_no_alt(p).has_value();
  }
  (void)eat_keyword(p, Keyword::Mut);
  return parse_pat_no_alt(p).has_value();
}

// Inside delimiters a pattern may carry its own guard (guard patterns): `Some(x if x > 0)`.
// GuardedPat = PatTop ("if" Expr)?                          e.g. `x if x > 0`
bool parse_guarded_pat(Parser& p) {
  if (!parse_pat_top(p)) return false;
  if (!eat_keyword(p, Keyword::If)) return true;
  return parse_expr(p).has_value();
}

// Elements = (GuardedPat ("," GuardedPat)* ","?)?          e.g. `a, .., z`
bool parse_pat_elements(Parser& p) {
  while (!p.at_end()) {
    if (!parse_guarded_pat(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  return true;
}

// BoxPat = "box" PatNoAlt                                  e.g. `box Some(x)`
bool parse_box_pat(Parser& p) {
  assert(peek_keyword(p, Keyword::Box) && "parse_box_pat at `box`");
  p.bump();
  return parse_pat_no_alt(p).has_value();
}

// A single pattern in parentheses without a comma is a parenthesized pattern.
// TuplePat = "(" Elements ")"                              e.g. `(a, ref b, ..)`, `(x)`
bool parse_tuple_pat(Parser& p) {
  const Cursor outer = enter_group(p);
  if (!parse_pat_elements(p)) return false;
  return leave_group(p, outer);
}

// SlicePat = "[" Elements "]"                              e.g. `[first, .., last]`
bool parse_slice_pat(Parser& p) { return parse_tuple_pat(p); }

// FieldPat = OuterAttr* (TUPLE_INDEX ":" PatTop | IDENT ":" PatTop | "box"? BindingMode? IDENT)
//   e.g. `x: 0`, `ref mut y`, `0: a`, `box y`
bool parse_field_pat(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  const bool named = peek_ident(p) || (p.peek() && p.peek()->kind == TokenKind::Literal);
  if (named && peek_single_colon(p, 1)) {
    p.bump();
    p.bump();
    return parse_pat_top(p).has_value();
  }
  if (peek_ident(p) || peek_keyword(p, Keyword::Ref) || peek_keyword(p, Keyword::Mut) ||
      peek_keyword(p, Keyword::Box)) {
    (void)eat_keyword(p, Keyword::Box);
    eat_binding_mode(p);
    return expect_ident(p);
  }
  return fail(p, Expected::Ident);
}

// `..` may only close the field list.
// StructPatFields = "{" (FieldPat ("," FieldPat)* ","?)? (OuterAttr* "..")? "}"
//   e.g. `{ x, y: 0, .. }`
bool parse_struct_pat_fields(Parser& p) {
  const Cursor outer = enter_group(p);
  while (!p.at_end()) {
    const Cursor before = p.cur;
    if (!parse_outer_attrs(p, nullptr)) return false;
    if (peek_punct(p, Punct::DotDot) && !peek_punct(p, Punct::DotDotEq) &&
        !peek_punct(p, Punct::DotDotDot)) {
      p.bump();
      p.bump();
      break;
    }
    p.cur = before;
    if (!parse_field_pat(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  return leave_group(p, outer);
}

// After a path: a struct, a tuple struct, a macro, a range or the path itself.
// PathPat = Path ("{" StructPatFields "}" | "(" Elements ")" | "!" Group | RangeRest)?
//   e.g. `Point { x, .. }`, `Some(v)`, `Ordering::Less`, `i32::MIN..=0`
bool parse_path_pat(Parser& p) {
  if (!parse_path(p, PathStyle::Expr)) return false;
  if (peek_group(p, Delimiter::Brace)) return parse_struct_pat_fields(p);
  if (peek_group(p, Delimiter::Parenthesis)) return parse_tuple_pat(p);
  if (peek_whole_punct(p, Punct::Not)) return parse_macro_call_rest(p);
  if (at_range_op(p)) return parse_range_rest(p);
  return true;
}

// A group holding only a path (a forwarded `$p:path`, or a `$x:pat` that is one): idents and
// `::` up to its end.
bool none_group_is_path(const Parser& p) {
  const uint32_t open = p.pos();
  const uint32_t close = p.buf[open].partner;
  bool name = false;  // the last token was a segment's name
  for (uint32_t i = open + 1; i < close; ++i) {
    const Token& t = p.buf[i];
    if (!name && is_path_ident(t)) {
      name = true;
    } else if (t.is_punct(':') && t.spacing == Spacing::Joint && p.buf[i + 1].is_punct(':')) {
      ++i;
      name = false;
    } else {
      return false;
    }
  }
  return name;
}

// A fragment forwarded by a `macro_rules!` macro: a literal (which may start a range), a path
// (which a tuple struct's or a struct's fields may follow), or a whole pattern.
bool parse_none_group_pat(Parser& p) {
  if (peek_literal(p)) return parse_literal_pat(p);
  if (none_group_is_path(p)) return parse_path_pat(p);
  const Cursor outer = enter_group(p);
  if (!parse_pat_top(p)) return false;
  return leave_group(p, outer);
}

// A lone identifier is a binding, unless a path, a struct, a call, a macro or a range goes on.
bool at_binding(const Parser& p) {
  if (!peek_ident(p)) return false;
  if (peek_punct(p, Punct::PathSep, 1) || peek_whole_punct(p, Punct::Not, 1) ||
      peek_punct(p, Punct::DotDot, 1))
    return false;
  return !peek_group(p, Delimiter::Parenthesis, 1) && !peek_group(p, Delimiter::Brace, 1);
}

// PatNoAlt = LitPat | RangeToPat | "_" | "!" | IdentPat | RefPat | BoxPat | TuplePat | SlicePat
//          | PathPat
//          | "(invisible)" Pat
//   e.g. `Some(ref x @ 1..=9)`
bool parse_pat_atom(Parser& p) {
  const Token* t = p.peek();
  if (t == nullptr) return fail(p, Expected::Pattern);
  if (t->is_open(Delimiter::Parenthesis)) return parse_tuple_pat(p);
  if (t->is_open(Delimiter::Bracket)) return parse_slice_pat(p);
  if (t->is_open(Delimiter::None)) return parse_none_group_pat(p);
  if (at_literal_pat_start(p)) return parse_literal_pat(p);
  if (peek_punct(p, Punct::DotDot)) return parse_dots_pat(p);
  if (t->is_punct('&')) return parse_ref_pat(p);
  if (t->is_keyword("box")) return parse_box_pat(p);
  // `_` matches anything; `!` (never patterns) matches a value that cannot exist. `!=` is the
  // lexer's one operator, as in `! = fut` against `!= fut`.
  if (t->is_keyword("_") || peek_whole_punct(p, Punct::Not)) {
    p.bump();
    return true;
  }
  if (t->is_keyword("ref") || t->is_keyword("mut") || at_binding(p)) return parse_ident_pat(p);
  if (at_path_start(p)) return parse_path_pat(p);
  return fail(p, Expected::Pattern);
}

}  // namespace

Optional<Pat> parse_pat_no_alt(Parser& p) {
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  const uint32_t start = p.pos();
  if (!parse_pat_atom(p)) return kNone;
  return Pat{p.since(start)};
}

// PatTop = "|"? PatNoAlt ("|" PatNoAlt)*                  e.g. `| Some(0) | None`
Optional<Pat> parse_pat_top(Parser& p) {
  const uint32_t start = p.pos();
  (void)eat_punct(p, Punct::Or);
  do {
    if (!parse_pat_no_alt(p)) return kNone;
  } while (eat_punct(p, Punct::Or));
  return Pat{p.since(start)};
}

}  // namespace vantrel::syntax
