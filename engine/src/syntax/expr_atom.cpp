// Expression atoms and postfix operators: literals, paths, struct literals, macro calls, groups,
// blocks, closures and control flow; field access, tuple indices, method calls, calls, indexing,
// `?` and `.await`.
#include <cassert>

#include "syntax/expr_internal.h"
#include "syntax/item_internal.h"

namespace vantrel::syntax {

namespace {

// The lexer's operators that may begin an expression besides a label: unary operators (`&&x` is
// two borrows), a closure's `|` or `||`, a qualified path's `<` or `<<`, an attribute's `#`, a
// path's `::` and the ranges. `!=`, `<=`, `-=` and the like begin none.
constexpr TextView kExprStartOps[] = {"!", "-",  "*", "&",  "&&", "|",   "||",
                                      "<", "<<", "#", "::", "..", "...", "..="};

// Digits, or digits `.` digits when `pair`: the lexer reads the `0.1` of `x.0.1` as one float.
[[nodiscard]] bool is_tuple_index(TextView text, bool pair) {
  bool digits = false;
  bool dot = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && pair && digits && !dot) {
      dot = true;
      digits = false;
    } else {
      return false;
    }
  }
  return digits;
}

[[nodiscard]] bool peek_tuple_index(const Parser& p, bool pair) {
  const Token* t = p.peek();
  return t != nullptr && t->kind == TokenKind::Literal && is_tuple_index(t->text, pair);
}

// A number without a suffix however it is written: digits and `_`, a fraction, an exponent
// without a sign, or a `0x`, `0o` or `0b` prefix and its digits.
[[nodiscard]] bool is_unsuffixed_number(TextView text) {
  const auto digit = [](char c) { return (c >= '0' && c <= '9') || c == '_'; };
  const auto hex = [&](char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o' || text[1] == 'b')) {
    const bool is_hex = text[1] == 'x';
    for (i = 2; i < text.size(); ++i) {
      if (!(is_hex ? hex(text[i]) : digit(text[i]))) return false;
    }
    return true;
  }
  while (i < text.size() && digit(text[i])) ++i;
  if (i + 1 < text.size() && text[i] == '.' && digit(text[i + 1])) {
    for (++i; i < text.size() && digit(text[i]);) ++i;
  }
  if (i + 1 < text.size() && (text[i] == 'e' || text[i] == 'E') && digit(text[i + 1])) {
    for (++i; i < text.size() && digit(text[i]);) ++i;
  }
  return i == text.size();
}

// ---------------------------------------------------------------------------------------------
// Literals, paths and struct literals

// Literal = LITERAL | "true" | "false"                          e.g. `b"bytes"`
Optional<ExprKind> parse_literal(Parser& p, Ctx /*ctx*/) {
  p.bump();
  return ExprKind::Other;
}

// The placeholder of a destructuring assignment: `(_, x) = pair`.
// Underscore = "_"                                              e.g. `_`
Optional<ExprKind> parse_underscore(Parser& p, Ctx /*ctx*/) {
  p.bump();
  return ExprKind::Other;
}

// StructField = OuterAttr* (IDENT | INT) (":" Expr)?            e.g. `#[cfg(a)] x: 1`, `0: y`, `z`
bool parse_struct_field(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  const bool named = peek_ident(p);
  if (!named && !peek_tuple_index(p, false)) return fail(p, Expected::Ident);
  p.bump();
  // `S { x }` is short for `S { x: x }`; a numbered field has no short form.
  if (!peek_single_colon(p)) return named || fail_expected_punct(p, Punct::Colon);
  p.bump();
  return parse_expr_in(p, kNestedCtx).has_value();
}

// `..` without a base is the rest of a destructuring assignment: `S { a, .. } = s`.
// StructBody = "{" (StructField ("," StructField)* ","?)? (".." Expr?)? "}"
//   e.g. `{ x, y: 2, ..base }`
Optional<ExprKind> parse_struct_body(Parser& p) {
  const Cursor outer = enter_group(p);
  while (!p.at_end()) {
    if (eat_punct(p, Punct::DotDot)) {
      if (!p.at_end() && !parse_expr_in(p, kNestedCtx)) return kNone;
      break;
    }
    if (!parse_struct_field(p)) return kNone;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  if (!leave_group(p, outer)) return kNone;
  return ExprKind::Other;
}

// PathExpr = Path (MacroCallRest | StructBody)?       e.g. `a::b`, `vec![1, 2]`, `Point { x, ..p }`
Optional<ExprKind> parse_path_atom(Parser& p, Ctx ctx) {
  if (!parse_path(p, PathStyle::Expr)) return kNone;
  return parse_path_expr_rest(p, ctx);
}

// ---------------------------------------------------------------------------------------------
// Groups and blocks

// The inside of a group: what follows the last expression is the group's to report, where a
// macro's argument list (parse_expr_list) wants a `,`.
// GroupExprs = (Expr ("," Expr)* ","?)?                         e.g. `a, b,`
bool parse_group_exprs(Parser& p) {
  while (!p.at_end()) {
    if (!parse_expr_in(p, kNestedCtx)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  return true;
}

// ParenExpr = "(" GroupExprs ")"                                e.g. `(a)`, `()`, `(a, b,)`
Optional<ExprKind> parse_paren_expr(Parser& p, Ctx /*ctx*/) {
  const Cursor outer = enter_group(p);
  if (!parse_group_exprs(p) || !leave_group(p, outer)) return kNone;
  return ExprKind::Other;
}

// ArrayExpr = "[" GroupExprs "]" | "[" Expr ";" Expr "]"        e.g. `[0u8; 4]`, `[a, b]`
Optional<ExprKind> parse_array_expr(Parser& p, Ctx /*ctx*/) {
  const Cursor outer = enter_group(p);
  if (!p.at_end()) {
    if (!parse_expr_in(p, kNestedCtx)) return kNone;
    if (eat_punct(p, Punct::Semi)) {
      if (!parse_expr_in(p, kNestedCtx)) return kNone;
    } else if (eat_punct(p, Punct::Comma) && !parse_group_exprs(p)) {
      return kNone;
    }
  }
  if (!leave_group(p, outer)) return kNone;
  return ExprKind::Other;
}

// BlockExpr = Block                                             e.g. `{ let x = 1; x }`
Optional<ExprKind> parse_block_expr(Parser& p, Ctx /*ctx*/) {
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::Block;
}

// A fragment that a user's `macro_rules!` forwarded (`$e:expr`, `$b:block`, `$l:literal`) is one
// atom whose inside is a whole expression; a forwarded `$p:path` may still name a macro or a
// struct, and a forwarded block still ends a statement.
// NoneGroupExpr = (invisible) Expr (invisible) (MacroCallRest | StructBody)?
//   e.g. `a + b` forwarded as `$e`
Optional<ExprKind> parse_none_group_expr(Parser& p, Ctx ctx) {
  const Cursor outer = enter_group(p);
  const Optional<ExprKind> inner = parse_expr_in(p, kNestedCtx);
  if (!inner || !leave_group(p, outer)) return kNone;
  if (*inner == ExprKind::Block) return ExprKind::Block;
  if (is_block_like(*inner)) return ExprKind::BlockLike;
  // A forwarded path is a path expression (a select borrows the future it names) until a macro
  // call's `!` or a struct literal's body goes on with it.
  if (*inner == ExprKind::Path) return parse_path_expr_rest(p, ctx);
  return ExprKind::Other;
}

Optional<ExprKind> parse_labeled_expr(Parser& p, Ctx ctx);

Optional<ExprKind> parse_group_atom(Parser& p, Ctx ctx, Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return parse_paren_expr(p, ctx);
    case Delimiter::Brace:
      return parse_block_expr(p, ctx);
    case Delimiter::Bracket:
      return parse_array_expr(p, ctx);
    case Delimiter::None:
      // A forwarded `$l:lifetime` labels a loop or block: `$l: loop { break $l; }`.
      if (peek_lifetime(p)) return parse_labeled_expr(p, ctx);
      return parse_none_group_expr(p, ctx);
  }
  return fail(p, Expected::Expr);
}

// `unsafe` and `const` blocks end a statement like a plain block but are not plain blocks.
// KeywordBlock = ("unsafe" | "const") Block                     e.g. `unsafe { *ptr }`
Optional<ExprKind> parse_keyword_block(Parser& p, Ctx /*ctx*/) {
  p.bump();
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::BlockLike;
}

// A `try` block ends a statement at its `}` as the other keyword blocks do; `try bikeshed T`
// names the type it produces.
// TryBlock = "try" ("bikeshed" Type)? Block                     e.g. `try { a? + b? }`
Optional<ExprKind> parse_try_block(Parser& p, Ctx /*ctx*/) {
  p.bump();
  if (peek_keyword(p, Keyword::Bikeshed) && !peek_group(p, Delimiter::Brace, 1)) {
    p.bump();
    if (!parse_type(p)) return kNone;
  }
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::BlockLike;
}

// A generator block: not block-like, like an async block.
// GenBlock = "gen" "move"? Block                                e.g. `gen { yield 1; }`
Optional<ExprKind> parse_gen_block(Parser& p, Ctx /*ctx*/) {
  p.bump();
  (void)eat_keyword(p, Keyword::Move);
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::Other;
}

// Before the 2024 edition `gen { x: 1 }` may be a struct literal: when `gen {` is no generator
// block, it is read again as a path and its struct body (and when it is neither, the block's
// error stands).
Optional<ExprKind> parse_gen_or_struct(Parser& p, Ctx ctx) {
  if (peek_keyword(p, Keyword::Move, 1)) return parse_gen_block(p, ctx);
  const Cursor at_gen = p.cur;
  if (const Optional<ExprKind> block = parse_gen_block(p, ctx)) return block;
  if (p.error->message == kTooDeepMessage) return kNone;
  const Cursor after_block = p.cur;
  Optional<Diag> block_error = std::move(p.error);
  p.cur = at_gen;
  p.error.reset();
  if (const Optional<ExprKind> literal = parse_path_atom(p, ctx)) return literal;
  // Neither: the generator block's error is the one to report.
  p.cur = after_block;
  p.error = std::move(block_error);
  return kNone;
}

// The compiler's built-in syntax: `builtin # offset_of(T, field)` and the like; the compiler
// itself reads the arguments.
// BuiltinExpr = "builtin" "#" IDENT "(" TokenTree* ")"          e.g. `builtin # offset_of(S, a)`
Optional<ExprKind> parse_builtin_expr(Parser& p, Ctx /*ctx*/) {
  p.bump();
  p.bump();
  if (!expect_ident(p)) return kNone;
  if (!peek_group(p, Delimiter::Parenthesis)) return fail(p, Expected::Parens);
  p.bump();
  return ExprKind::Other;
}

// ---------------------------------------------------------------------------------------------
// Closures and async blocks

// ClosureParam = OuterAttr* PatNoAlt (":" Type)?                e.g. `mut acc: u32`
bool parse_closure_param(Parser& p) {
  if (!parse_outer_attrs(p, nullptr) || !parse_pat_no_alt(p)) return false;
  if (!peek_single_colon(p)) return true;
  p.bump();
  return parse_type(p).has_value();
}

// The parameters and body of a closure, after its `async` and `move`. With a return type the
// body must be a block.
// ClosureRest = ("||" | "|" (ClosureParam ("," ClosureParam)* ","?)? "|") ("->" Type Block | Expr)
//   e.g. `|a, b: u8| a + b`, `|| -> u8 { 1 }`
Optional<ExprKind> parse_closure_rest(Parser& p, Ctx ctx) {
  if (!eat_punct(p, Punct::OrOr)) {
    if (!eat_punct(p, Punct::Or)) return fail_expected_punct(p, Punct::Or);
    while (!peek_punct(p, Punct::Or)) {
      if (!parse_closure_param(p)) return kNone;
      if (!eat_punct(p, Punct::Comma)) break;
    }
    if (!eat_punct(p, Punct::Or)) return fail_expected_punct(p, Punct::Or);
  }
  if (eat_punct(p, Punct::RArrow)) {
    if (!parse_type(p) || !parse_block_into(p, nullptr)) return kNone;
    return ExprKind::Other;
  }
  if (!parse_expr_in(p, Ctx{.no_struct = ctx.no_struct})) return kNone;
  return ExprKind::Other;
}

Optional<ExprKind> parse_for_expr(Parser& p, Ctx ctx);

// The old placement syntax, still in the sources of older standard libraries; it binds as a
// unary operator. rustc's parser now refuses it, at `box`, when it reads the expansion: the
// operand ends where rustc's recovery ends it, so accepting it moves no element's boundary.
// BoxExpr = "box" Unary                                         e.g. `box Node { next }`
Optional<ExprKind> parse_box_expr(Parser& p, Ctx ctx) {
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  p.bump();
  if (!parse_unary_operand(p, Ctx{.no_struct = ctx.no_struct})) return kNone;
  return ExprKind::Other;
}

// The qualifiers before a closure's parameters: a lifetime binder, `static` (a coroutine that
// may borrow across `yield`), `const`, `async`, and `move` or `use` (how captures are taken).
// Closure = ForLifetimes? "static"? "const"? "async"? ("move" | "use")? ClosureRest
//   e.g. `move |x| x + 1`, `for<'a> |x: &'a u8| x`, `static move || { yield 1; }`
Optional<ExprKind> parse_closure(Parser& p, Ctx ctx) {
  if (!opt_for_lifetimes(p)) return kNone;
  (void)eat_keyword(p, Keyword::Static);
  (void)eat_keyword(p, Keyword::Const);
  (void)eat_keyword(p, Keyword::Async);
  if (!eat_keyword(p, Keyword::Move)) (void)eat_keyword(p, Keyword::Use);
  return parse_closure_rest(p, ctx);
}

// `move(x)` (unstable) moves a value into the closure around it; any other `move` begins a
// closure. rustc's parser refuses a postfix after it (`move(a).b`), which is taken here: the
// element ends at the same `,` either way and rustc's error lands on the user's `.`.
// MoveExpr = "move" "(" Expr ")" | Closure                      e.g. `move(a) + 1`
Optional<ExprKind> parse_move_expr(Parser& p, Ctx ctx) {
  if (!peek_group(p, Delimiter::Parenthesis, 1)) return parse_closure(p, ctx);
  p.bump();
  const Cursor outer = enter_group(p);
  if (!parse_expr_in(p, kNestedCtx) || !leave_group(p, outer)) return kNone;
  return ExprKind::Other;
}

// After `const` or `use`: whether a closure follows (`const || 1`) rather than a block or item.
bool at_closure_after(const Parser& p, uint32_t ahead) {
  return peek_punct(p, Punct::Or, ahead) || peek_keyword(p, Keyword::Move, ahead) ||
         peek_keyword(p, Keyword::Async, ahead) || peek_keyword(p, Keyword::Use, ahead);
}

// ConstExpr = KeywordBlock | Closure                            e.g. `const { 1 }`, `const || 1`
Optional<ExprKind> parse_const_expr(Parser& p, Ctx ctx) {
  if (at_closure_after(p, 1)) return parse_closure(p, ctx);
  return parse_keyword_block(p, ctx);
}

// After `for`, a `<` opens a closure's binder or the qualified path of a loop's pattern
// (`for <T as Tr>::C in v {}`). It is a binder, as rustc decides, when `>` or `#` follows it, or
// `const`, or one word or lifetime and then `>`, `,`, `:`, `=` or `?`.
bool at_binder_after_for(const Parser& p) {
  if (!peek_whole_punct(p, Punct::Lt, 1)) return false;
  if (peek_whole_punct(p, Punct::Gt, 2) || peek_punct(p, Punct::Pound, 2) ||
      peek_keyword(p, Keyword::Const, 2)) {
    return true;
  }
  uint32_t after = 3;
  if (peek_lifetime(p, 2)) {
    after = 2 + lifetime_trees(p, 2);
  } else if (const Token* t = p.peek(2); t == nullptr || !t->is_ident()) {
    return false;
  }
  return peek_whole_punct(p, Punct::Gt, after) || peek_punct(p, Punct::Comma, after) ||
         peek_single_colon(p, after) || peek_whole_punct(p, Punct::Eq, after) ||
         peek_punct(p, Punct::Question, after);
}

// `for<'a>` binds the lifetimes of a closure; otherwise `for` begins a loop.
// ForOrBinder = ForExpr | Closure                               e.g. `for<'a> |x: &'a u8| x`
Optional<ExprKind> parse_for_or_closure(Parser& p, Ctx ctx) {
  if (at_binder_after_for(p)) return parse_closure(p, ctx);
  return parse_for_expr(p, ctx);
}

// An async block is not block-like: `async {}` goes on into operators in a statement too.
// AsyncExpr = "async" "gen"? ("move" | "use")? (Block | ClosureRest)
//   e.g. `async move { f().await }`, `async gen { yield 1; }`
Optional<ExprKind> parse_async_expr(Parser& p, Ctx ctx) {
  assert(peek_keyword(p, Keyword::Async) && "parse_async_expr at `async`");
  p.bump();
  const bool generator =
      peek_keyword(p, Keyword::Gen) && (peek_block(p, 1) || peek_keyword(p, Keyword::Move, 1));
  if (generator) p.bump();
  const bool moves = eat_keyword(p, Keyword::Move) || eat_keyword(p, Keyword::Use);
  if (generator && !peek_block(p)) return fail(p, Expected::Braces);
  Lookahead la(p);
  if (la.check(peek_block(p), Expected::Braces)) {
    if (!parse_block_into(p, nullptr)) return kNone;
    return ExprKind::Other;
  }
  // `move` was tried here before the block, and is one more thing that may follow.
  if (!moves) la.expect(Expected::KwMove);
  if (la.peek(Expected::Pipe)) return parse_closure_rest(p, ctx);
  return la.fail();
}

// ---------------------------------------------------------------------------------------------
// Control flow

// Where `pos` is or belongs in the ascending positions `known`.
[[nodiscard]] const uint32_t* sorted_place(const Vec<uint32_t>& known, uint32_t pos) {
  const uint32_t* first = known.begin();
  size_t count = known.size();
  while (count > 0) {
    const size_t half = count / 2;
    if (first[half] < pos) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

// A condition, scrutinee or iterable, then what must follow it (`rest`). When that fails after
// `gen {` was taken as a 2024 generator block in it, it is read once more with every `gen {` in
// it as the 2021 identifier before a body (`if gen {}.f()`, `for x in gen {} > y {}`); when both
// fail, the first reading's error stands. Where the second reading was needed is remembered, so
// that a construct met again (inside another's first reading, then after it) is read once the
// 2021 way instead of twice, and the second readings share a budget of tokens, so that nested
// ones cannot make the cost quadratic.
template <typename Rest>
bool parse_cond_then(Parser& p, Ctx ctx, Rest rest) {
  const Cursor start = p.cur;
  Vec<uint32_t>& known = p.cond_read_2021;
  const auto read_2021 = [&] {
    const bool was_ident = p.cond_gen_is_ident;
    p.cond_gen_is_ident = true;
    const bool ok = parse_expr_in(p, ctx) && rest();
    p.cond_gen_is_ident = was_ident;
    return ok;
  };
  if (!p.cond_gen_is_ident) {
    const uint32_t* place = sorted_place(known, start.pos);
    if (place != known.end() && *place == start.pos) return read_2021();
  }
  const uint32_t gen_blocks = p.cond_gen_blocks;
  if (parse_expr_in(p, ctx) && rest()) return true;
  const Cursor failed_at = p.cur;
  if (p.cond_gen_blocks == gen_blocks || p.cond_gen_is_ident ||
      failed_at.pos - start.pos > p.cond_reread_budget || p.error->message == kTooDeepMessage) {
    return false;
  }
  Optional<Diag> first_error = std::move(p.error);
  p.error.reset();
  p.cur = start;
  const bool ok = read_2021();
  const uint32_t read = (p.cur.pos > failed_at.pos ? p.cur.pos : failed_at.pos) - start.pos;
  p.cond_reread_budget -= read < p.cond_reread_budget ? read : p.cond_reread_budget;
  if (ok) {
    known.insert(sorted_place(known, start.pos), &start.pos, &start.pos + 1);
    return true;
  }
  p.cur = failed_at;
  p.error = std::move(first_error);
  return false;
}

// An else-if chain is walked in a loop, so that a long chain costs no stack.
// IfExpr = "if" Expr<cond> Block ("else" "if" Expr<cond> Block)* ("else" Block)?
//   e.g. `if let Some(x) = a && x > 0 { x } else if b { 1 } else { 0 }`
Optional<ExprKind> parse_if_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::If) && "parse_if_expr at `if`");
  for (;;) {
    p.bump();
    if (!parse_cond_then(p, kCondCtx, [&] { return parse_block_into(p, nullptr); })) {
      return kNone;
    }
    if (!eat_keyword(p, Keyword::Else)) return ExprKind::BlockLike;
    Lookahead la(p);
    if (la.peek(Expected::KwIf)) continue;
    if (!la.check(peek_block(p), Expected::Braces)) return la.fail();
    if (!parse_block_into(p, nullptr)) return kNone;
    return ExprKind::BlockLike;
  }
}

// A `!` in a pattern is a never pattern unless a macro call's group follows it (`m!(..)`), whose
// tokens are skipped.
bool has_never_pattern(const Parser& p, Range pat) {
  for (uint32_t i = pat.begin; i < pat.end; ++i) {
    if (!p.buf[i].is_punct('!')) continue;
    const Token& next = p.buf[i + 1];
    if (next.kind != TokenKind::Open || next.delim == Delimiter::None) return true;
    i = next.partner;
  }
  return false;
}

// The body ends like a statement; the `,` after it may be left out when the body is block-like
// and after the last arm.
// The guard is a condition without the condition's struct rule, `let` chains included.
// An arm whose pattern holds a never pattern (`Err(!)`) matches nothing and may have no body.
// rustc's parser takes an arm without a body whatever its pattern when it is the last arm, or
// when a guard precedes the `,` (`Some(x) if x > 0,`); a later pass refuses it unless the pattern
// is a never pattern, at the arm, whose tokens are the user's in the expansion too.
// MatchArm = OuterAttr* PatTop ("if" Expr<guard>)? ("=>" Expr<stmt> ","? | ","?)
//   e.g. `Some(x) if x > 0 => x,`, `Some(a) if let Some(b) = f(a) && b > 0 => b,`, `Err(!),`
bool parse_match_arm(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  const Optional<Pat> pat = parse_pat_top(p);
  if (!pat) return false;
  const bool guarded = eat_keyword(p, Keyword::If);
  if (guarded && !parse_expr_in(p, kGuardCtx)) return false;
  if (!peek_punct(p, Punct::FatArrow)) {
    if (p.at_end()) return true;
    if ((guarded || has_never_pattern(p, pat->range)) && eat_punct(p, Punct::Comma)) return true;
  }
  if (!eat_punct(p, Punct::FatArrow)) return fail_expected_punct(p, Punct::FatArrow);
  const Optional<ExprKind> body = parse_expr_in(p, kStmtCtx);
  if (!body) return false;
  if (eat_punct(p, Punct::Comma) || p.at_end() || is_block_like(*body)) return true;
  return fail_expected_punct(p, Punct::Comma);
}

// MatchArms = "{" InnerAttr* MatchArm* "}"                     e.g. `{ 0 => a, _ => b }`
bool parse_match_arms(Parser& p) {
  if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
  const Cursor outer = enter_group(p);
  if (!parse_inner_attrs(p, nullptr)) return false;
  while (!p.at_end()) {
    if (!parse_match_arm(p)) return false;
  }
  return leave_group(p, outer);
}

// MatchExpr = "match" Expr<no struct> "{" InnerAttr* MatchArm* "}"   e.g. `match x { 0 => a, _ =>
// {} }`
Optional<ExprKind> parse_match_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::Match) && "parse_match_expr at `match`");
  p.bump();
  if (!parse_cond_then(p, kNoStructCtx, [&] { return parse_match_arms(p); })) return kNone;
  return ExprKind::BlockLike;
}

// LoopExpr = "loop" Block                                       e.g. `loop { break 1; }`
Optional<ExprKind> parse_loop_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::Loop) && "parse_loop_expr at `loop`");
  p.bump();
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::BlockLike;
}

// WhileExpr = "while" Expr<cond> Block                   e.g. `while let Some(x) = it.next() {}`
Optional<ExprKind> parse_while_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::While) && "parse_while_expr at `while`");
  p.bump();
  if (!parse_cond_then(p, kCondCtx, [&] { return parse_block_into(p, nullptr); })) {
    return kNone;
  }
  return ExprKind::BlockLike;
}

// `for await` (unstable) walks an async iterator.
// ForExpr = "for" "await"? PatTop "in" Expr<no struct> Block
//   e.g. `for (i, x) in v.iter().enumerate() {}`, `for await x in stream {}`
Optional<ExprKind> parse_for_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::For) && "parse_for_expr at `for`");
  p.bump();
  if (peek_keyword(p, Keyword::Await) && !peek_keyword(p, Keyword::In, 1)) p.bump();
  if (!parse_pat_top(p)) return kNone;
  if (!eat_keyword(p, Keyword::In)) return fail_expected_keyword(p, Keyword::In);
  if (!parse_cond_then(p, kNoStructCtx, [&] { return parse_block_into(p, nullptr); })) {
    return kNone;
  }
  return ExprKind::BlockLike;
}

// LabeledExpr = LIFETIME ":" (LoopExpr | WhileExpr | ForExpr | Block)   e.g. `'outer: loop {}`
Optional<ExprKind> parse_labeled_expr(Parser& p, Ctx ctx) {
  assert(peek_lifetime(p) && "parse_labeled_expr at a label");
  bump_lifetime(p);
  if (!peek_single_colon(p)) return fail_expected_punct(p, Punct::Colon);
  p.bump();
  Lookahead la(p);
  if (la.peek(Expected::KwLoop)) return parse_loop_expr(p, ctx);
  if (la.peek(Expected::KwWhile)) return parse_while_expr(p, ctx);
  if (la.peek(Expected::KwFor)) return parse_for_expr(p, ctx);
  if (la.check(peek_block(p), Expected::Braces)) return parse_block_expr(p, ctx);
  return la.fail();
}

// The value of `return`, `yield`, `do yeet` and `break`, when a token that can start one
// follows. It is a whole expression of its own, free of the condition's struct rule, as rustc
// reads it: `if return S {} {}` returns `S {}`, and `match do yeet {} {}` yeets the block. Only
// `break` leaves a condition's `{` to the condition (`while break {}`). `become` after a jump
// (`return become x`) rustc's parser refuses at `become`; it is taken here as the value, which
// ends at the same `,` or `;` and is refused at the same token when rustc reads the expansion.
Optional<ExprKind> parse_jump_value(Parser& p, bool brace_ends) {
  if (!at_expr_start(p) || (brace_ends && peek_group(p, Delimiter::Brace))) {
    return ExprKind::Other;
  }
  if (!parse_expr_in(p, kNestedCtx)) return kNone;
  return ExprKind::Other;
}

// BreakExpr = "break" LIFETIME? Expr?                           e.g. `break 'outer value`
Optional<ExprKind> parse_break_expr(Parser& p, Ctx ctx) {
  assert(peek_keyword(p, Keyword::Break) && "parse_break_expr at `break`");
  p.bump();
  if (peek_lifetime(p)) bump_lifetime(p);
  return parse_jump_value(p, ctx.no_struct);
}

// ContinueExpr = "continue" LIFETIME?                           e.g. `continue 'outer`
Optional<ExprKind> parse_continue_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::Continue) && "parse_continue_expr at `continue`");
  p.bump();
  if (peek_lifetime(p)) bump_lifetime(p);
  return ExprKind::Other;
}

// ReturnExpr = "return" Expr?                                   e.g. `return Err(e)`
Optional<ExprKind> parse_return_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, Keyword::Return) && "parse_return_expr at `return`");
  p.bump();
  return parse_jump_value(p, false);
}

// A coroutine's `yield` takes an optional value as `return` does.
// YieldExpr = "yield" Expr?                                     e.g. `yield x * 2`
Optional<ExprKind> parse_yield_expr(Parser& p, Ctx /*ctx*/) {
  p.bump();
  return parse_jump_value(p, false);
}

// A tail call: `become` requires its call.
// BecomeExpr = "become" Expr                                    e.g. `become f(n - 1)`
Optional<ExprKind> parse_become_expr(Parser& p, Ctx /*ctx*/) {
  p.bump();
  if (!parse_expr_in(p, kNestedCtx)) return kNone;
  return ExprKind::Other;
}

// `do yeet` returns an error from a `try` context; `do` begins nothing else.
// YeetExpr = "do" "yeet" Expr?                                  e.g. `do yeet "no"`
Optional<ExprKind> parse_do_expr(Parser& p, Ctx /*ctx*/) {
  if (!peek_keyword(p, Keyword::Yeet, 1)) return fail(p, Expected::Expr);
  p.bump();
  p.bump();
  return parse_jump_value(p, false);
}

// ---------------------------------------------------------------------------------------------
// First tokens

using AtomRule = Optional<ExprKind> (*)(Parser&, Ctx);

struct KeywordAtom {
  TextView keyword;
  AtomRule rule;
};

// The reserved words that begin an expression, with the rule each begins.
constexpr KeywordAtom kKeywordAtoms[] = {
    {"Self", parse_path_atom},          // `Self::new()`
    {"_", parse_underscore},            // `_ = f()`
    {"async", parse_async_expr},        // `async {}`
    {"break", parse_break_expr},        // `break 'a`
    {"become", parse_become_expr},      // `become f()`
    {"box", parse_box_expr},            // `box x`
    {"const", parse_const_expr},        // `const { 1 }`, `const || 1`
    {"continue", parse_continue_expr},  // `continue`
    {"crate", parse_path_atom},         // `crate::x`
    {"do", parse_do_expr},              // `do yeet x`
    {"false", parse_literal},           // `false`
    {"for", parse_for_or_closure},      // `for x in y {}`, `for<'a> |x| x`
    {"if", parse_if_expr},              // `if a {}`
    {"loop", parse_loop_expr},          // `loop {}`
    {"match", parse_match_expr},        // `match x {}`
    {"move", parse_move_expr},          // `move || x`, `move(x)`
    {"return", parse_return_expr},      // `return x`
    {"self", parse_path_atom},          // `self.x`
    {"static", parse_closure},          // `static || yield`
    {"super", parse_path_atom},         // `super::x`
    {"true", parse_literal},            // `true`
    {"try", parse_try_block},           // `try { x? }`
    {"unsafe", parse_keyword_block},    // `unsafe { f() }`
    {"use", parse_closure},             // `use || x.clone()`
    {"while", parse_while_expr},        // `while a {}`
    {"yield", parse_yield_expr},        // `yield 1`
};

const KeywordAtom* find_keyword_atom(TextView word) {
  for (const KeywordAtom& k : kKeywordAtoms) {
    if (k.keyword == word) return &k;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Postfix operators

// The path parser would go on past the generic arguments, but `x.a::<T>::b()` is no method call.
// MethodTurbofish = IDENT "::" GenericArgs                      e.g. `collect::<Vec<_>>`
bool parse_method_turbofish(Parser& p) {
  const Optional<Range> path = parse_path(p, PathStyle::Expr);
  if (!path) return false;
  if (!p.buf[p.pos() - 1].is_punct('>')) return fail_range(p, *path, Expected::MethodName);
  if (!peek_group(p, Delimiter::Parenthesis)) return fail(p, Expected::Parens);
  return true;
}

// A method call is a field followed by its arguments, which the postfix loop takes as a call.
// The keyword suffixes are postfix forms of `.await`, `use` (a cheap clone), `yield` and `match`.
// DotSuffix = "await" | "use" | "yield" | "match" MatchArms | NUMBER | IDENT MethodTurbofish?
//   e.g. `await`, `0`, `0.1` of `x.0.1`, `len`, `collect::<Vec<_>>`, `match { _ => 1 }`
bool parse_dot_suffix(Parser& p) {
  if (eat_keyword(p, Keyword::Await) || eat_keyword(p, Keyword::Use) ||
      eat_keyword(p, Keyword::Yield))
    return true;
  if (eat_keyword(p, Keyword::Match)) return parse_match_arms(p);
  // rustc's parser takes any number without a suffix after the dot (`x.0.1`, `x.1e3`, `x.0x1f`)
  // and a later pass refuses one that names no field, at the literal, which is the user's token
  // either way. A suffix (`x.0u8`) its parser refuses. The lexer reads `2. y` of `x.2. y` as
  // the number `2.`, whose dot is the next suffix's.
  const Token* t = p.peek();
  while (t != nullptr && t->kind == TokenKind::Literal && t->text.size() > 1 &&
         t->text.back() == '.' && is_unsuffixed_number(t->text.substr(0, t->text.size() - 1))) {
    p.bump();
    t = p.peek();
  }
  if (t != nullptr && t->kind == TokenKind::Literal && is_unsuffixed_number(t->text)) {
    p.bump();
    return true;
  }
  // `x.self` and `x.super` are refused by a later pass of rustc, at these tokens; its parser
  // takes the path keywords as field names.
  if (!peek_path_ident(p)) return fail(p, Expected::Ident);
  if (peek_punct(p, Punct::PathSep, 1)) return parse_method_turbofish(p);
  p.bump();
  return true;
}

// CallArgs = "(" GroupExprs ")"                                 e.g. `(a, b)`
bool parse_call_args(Parser& p) {
  const Cursor outer = enter_group(p);
  return parse_group_exprs(p) && leave_group(p, outer);
}

// IndexArg = "[" Expr "]"                                       e.g. `[i + 1]`
bool parse_index_arg(Parser& p) {
  const Cursor outer = enter_group(p);
  return parse_expr_in(p, kNestedCtx) && leave_group(p, outer);
}

// Whether a braced group comes before the next `;` or `,` or the end of the scope. It stops at
// the first braces, so the scans of several `gen` blocks do not overlap.
bool braces_before_end(Parser p) {
  for (; !p.at_end(); p.bump()) {
    if (peek_group(p, Delimiter::Brace)) return true;
    if (peek_punct(p, Punct::Semi) || peek_punct(p, Punct::Comma)) return false;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points of the area

Optional<ExprKind> parse_path_expr_rest(Parser& p, Ctx ctx) {
  if (at_macro_bang(p)) {
    if (!parse_macro_call_rest(p)) return kNone;
    return ExprKind::Other;
  }
  // In a condition the `{` is the body that follows: `if x == y { .. }`.
  if (peek_group(p, Delimiter::Brace) && !ctx.no_struct) return parse_struct_body(p);
  return ExprKind::Path;
}

bool at_macro_bang(const Parser& p) {
  return peek_punct(p, Punct::Not) && !peek_punct(p, Punct::Ne);
}

bool at_builtin_expr(const Parser& p) {
  return peek_keyword(p, Keyword::Builtin) && peek_punct(p, Punct::Pound, 1) &&
         !peek_group(p, Delimiter::Bracket, 2);
}

bool at_gen_block(const Parser& p, Ctx ctx) {
  if (!peek_keyword(p, Keyword::Gen)) return false;
  if (peek_keyword(p, Keyword::Move, 1)) return true;
  if (!peek_block(p, 1)) return false;
  // A macro cannot see the edition, so no reading may refuse a program of either. Outside a
  // condition `gen {` is the 2024 generator block; in one it is the 2021 identifier and the body,
  // unless what follows the braces can only go on as the 2024 condition: a block, `?`, `.`, or
  // an operator with the body's braces still to come. Mixing the readings in one block accepts
  // some code neither edition takes (`if gen {} gen { ; }`); that is harmless, since the braces
  // are one token tree the expansion hands over unchanged and rustc's parser refuses it there,
  // at the user's tokens.
  if (!ctx.no_struct) return true;
  if (p.cond_gen_is_ident) return false;
  Parser after(p.buf, {p.index_ahead(2), p.cur.end});
  after.cur.end_span = p.cur.end_span;
  if (peek_block(after) || peek_punct(after, Punct::Question)) return true;
  if (peek_punct(after, Punct::Dot) && !peek_punct(after, Punct::DotDot)) return true;
  // After an operator the 2024 reading still needs the body's `{` to come: `while gen {} - 1 {}`
  // is a 2024 loop, `(while gen {} as S)` and `while gen {} - 1;` are 2021 code.
  return at_binop(after) && braces_before_end(after);
}

bool at_postfix_op(const Parser& p) {
  return peek_punct(p, Punct::Question) ||
         (peek_punct(p, Punct::Dot) && !peek_punct(p, Punct::DotDot)) ||
         peek_group(p, Delimiter::Parenthesis) || peek_group(p, Delimiter::Bracket);
}

bool at_optional_operand(const Parser& p, Ctx ctx) {
  return at_expr_start(p) && !(ctx.no_struct && peek_group(p, Delimiter::Brace));
}

// Atom = Literal | PathExpr | ParenExpr | ArrayExpr | BlockExpr | NoneGroupExpr | LabeledExpr
//      | Closure | AsyncExpr | GenBlock | KeywordBlock | TryBlock | IfExpr | MatchExpr
//      | LoopExpr | WhileExpr | ForExpr | BreakExpr | ContinueExpr | ReturnExpr | YieldExpr
//      | BecomeExpr | YeetExpr | BoxExpr | BuiltinExpr | MoveExpr | Underscore  e.g. `(a, b)`
Optional<ExprKind> parse_atom(Parser& p, Ctx ctx) {
  const Token* t = p.peek();
  if (t == nullptr) return fail(p, Expected::Expr);
  switch (t->kind) {
    case TokenKind::Literal:
      return parse_literal(p, ctx);
    case TokenKind::Open:
      return parse_group_atom(p, ctx, t->delim);
    case TokenKind::Ident:
      if (at_gen_block(p, ctx)) {
        if (ctx.no_struct) ++p.cond_gen_blocks;
        return parse_gen_or_struct(p, ctx);
      }
      if (at_builtin_expr(p)) return parse_builtin_expr(p, ctx);
      if (t->raw || !is_reserved_word(t->text)) return parse_path_atom(p, ctx);
      if (const KeywordAtom* k = find_keyword_atom(t->text)) return k->rule(p, ctx);
      return fail(p, Expected::Expr);
    case TokenKind::Punct:
      if (peek_lifetime(p)) return parse_labeled_expr(p, ctx);
      if (peek_punct(p, Punct::Or)) return parse_closure(p, ctx);
      if (peek_punct(p, Punct::PathSep) || peek_punct(p, Punct::Lt)) return parse_path_atom(p, ctx);
      return fail(p, Expected::Expr);
    case TokenKind::Close:
      return fail(p, Expected::Expr);
  }
  return fail(p, Expected::Expr);
}

// Postfix = ("?" | "." DotSuffix | CallArgs | IndexArg)*        e.g. `.iter().map(f)?[0].await`
Optional<ExprKind> parse_postfix(Parser& p, Ctx ctx, ExprKind atom) {
  ExprKind kind = atom;
  for (;;) {
    if (eat_punct(p, Punct::Question)) {
      kind = ExprKind::Other;
      continue;
    }
    if (peek_punct(p, Punct::Dot) && !peek_punct(p, Punct::DotDot)) {
      p.bump();
      if (!parse_dot_suffix(p)) return kNone;
      kind = ExprKind::Other;
      continue;
    }
    // A block-like statement takes `.` and `?` but no call or index: `match x {} (a)` is two
    // statements.
    if (ctx.stmt_mode && is_block_like(kind)) return kind;
    if (peek_group(p, Delimiter::Parenthesis)) {
      if (!parse_call_args(p)) return kNone;
    } else if (peek_group(p, Delimiter::Bracket)) {
      if (!parse_index_arg(p)) return kNone;
    } else {
      return kind;
    }
    kind = ExprKind::Other;
  }
}

bool at_expr_start(const Parser& p) {
  const Token* t = p.peek();
  if (t == nullptr) return false;
  switch (t->kind) {
    case TokenKind::Literal:
    case TokenKind::Open:
      return true;
    case TokenKind::Ident:
      return t->raw || !is_reserved_word(t->text) || find_keyword_atom(t->text) != nullptr;
    case TokenKind::Punct: {
      if (peek_lifetime(p)) return true;
      const TextView op = glued_punct(p);
      for (TextView start : kExprStartOps) {
        if (op == start) return true;
      }
      return false;
    }
    case TokenKind::Close:
      return false;
  }
  return false;
}

}  // namespace vantrel::syntax
