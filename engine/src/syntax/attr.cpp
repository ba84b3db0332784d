// Attributes: outer `#[...]` and inner `#![...]`, a path followed by any token trees.
#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// The inside of the brackets. What follows the path is handed to the attribute's own parser,
// so any token trees are accepted there, even those rustc's parser refuses (`#[x()()]`, two
// groups): the brackets are one token tree, so the attribute ends where it ends for rustc, whose
// error lands inside it at the user's tokens.
// Meta = "unsafe" "(" Meta ")" | SimplePath TokenTree* | "(invisible)"
//   e.g. `derive(Clone, Debug)`, `doc = "text"`, `unsafe(no_mangle)`
bool parse_meta(Parser& p) {
  if (peek_none_group(p) && p.index_ahead(1) == p.cur.end) {
    // `#[$m]` where a `macro_rules!` macro forwarded a `$m:meta`.
    p.bump();
    return true;
  }
  if (peek_keyword(p, Keyword::Unsafe) && peek_group(p, Delimiter::Parenthesis, 1)) {
    const DepthGuard guard(p);
    if (!guard.ok()) return false;
    p.bump();
    const Cursor outer = enter_group(p);
    if (!parse_meta(p)) return false;
    return leave_group(p, outer);
  }
  if (!peek_path_ident(p) && !peek_punct(p, Punct::PathSep)) return fail(p, Expected::Ident);
  if (!parse_path(p, PathStyle::Mod)) return false;
  p.cur.pos = p.cur.end;
  return true;
}

// Attr = "#" "!"? "[" Meta "]"                            e.g. `#[inline]`, `#![no_std]`
Optional<Range> parse_attr(Parser& p, bool inner) {
  const uint32_t start = p.pos();
  p.bump();
  if (inner) p.bump();
  const Cursor outer = enter_group(p);
  if (!parse_meta(p) || !leave_group(p, outer)) return kNone;
  return p.since(start);
}

// Where attributes may stand, a `#` begins one: one that no `[` follows is an attribute missing
// its brackets, reported at the token after it (after `#!` for an inner one).
bool parse_attrs(Parser& p, bool inner, Vec<Range>* out) {
  while (inner ? peek_inner_attr(p) : peek_outer_attr(p)) {
    const Optional<Range> attr = parse_attr(p, inner);
    if (!attr) return false;
    if (out != nullptr) out->push_back(*attr);
  }
  if (inner || !peek_punct(p, Punct::Pound) || peek_inner_attr(p)) return true;
  p.bump();
  (void)eat_punct(p, Punct::Not);
  return fail(p, Expected::Brackets);
}

}  // namespace

bool peek_outer_attr(const Parser& p, uint32_t ahead) {
  return peek_punct(p, Punct::Pound, ahead) && peek_group(p, Delimiter::Bracket, ahead + 1);
}

bool peek_inner_attr(const Parser& p, uint32_t ahead) {
  return peek_punct(p, Punct::Pound, ahead) && peek_punct(p, Punct::Not, ahead + 1) &&
         peek_group(p, Delimiter::Bracket, ahead + 2);
}

bool parse_outer_attrs(Parser& p, Vec<Range>* out) { return parse_attrs(p, false, out); }

bool parse_inner_attrs(Parser& p, Vec<Range>* out) { return parse_attrs(p, true, out); }

}  // namespace vantrel::syntax
