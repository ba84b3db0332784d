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
constexpr std::string_view kExprStartOps[] = {"!", "-",  "*", "&",  "&&", "|",   "||",
                                              "<", "<<", "#", "::", "..", "...", "..="};

// Digits, or digits `.` digits when `pair`: the lexer reads the `0.1` of `x.0.1` as one float.
[[nodiscard]] bool is_tuple_index(std::string_view text, bool pair) {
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
  if (!peek_single_colon(p)) return named || fail_expected_punct(p, ":");
  p.bump();
  return parse_expr_in(p, kNestedCtx).has_value();
}

// `..` without a base is the rest of a destructuring assignment: `S { a, .. } = s`.
// StructBody = "{" (StructField ("," StructField)* ","?)? (".." Expr?)? "}"
//   e.g. `{ x, y: 2, ..base }`
Optional<ExprKind> parse_struct_body(Parser& p) {
  const Cursor outer = enter_group(p);
  while (!p.at_end()) {
    if (eat_punct(p, "..")) {
      if (!p.at_end() && !parse_expr_in(p, kNestedCtx)) return kNone;
      break;
    }
    if (!parse_struct_field(p)) return kNone;
    if (!eat_punct(p, ",")) break;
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
    if (!eat_punct(p, ",")) break;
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
    if (eat_punct(p, ";")) {
      if (!parse_expr_in(p, kNestedCtx)) return kNone;
    } else if (eat_punct(p, ",") && !parse_group_exprs(p)) {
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
  if (peek_keyword(p, "bikeshed") && !peek_group(p, Delimiter::Brace, 1)) {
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
  (void)eat_keyword(p, "move");
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::Other;
}

// Before the 2024 edition `gen { x: 1 }` may be a struct literal: when `gen {` is no generator
// block, it is read again as a path and its struct body (and when it is neither, the block's
// error stands).
Optional<ExprKind> parse_gen_or_struct(Parser& p, Ctx ctx) {
  if (peek_keyword(p, "move", 1)) return parse_gen_block(p, ctx);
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
  if (!eat_punct(p, "||")) {
    if (!eat_punct(p, "|")) return fail_expected_punct(p, "|");
    while (!peek_punct(p, "|")) {
      if (!parse_closure_param(p)) return kNone;
      if (!eat_punct(p, ",")) break;
    }
    if (!eat_punct(p, "|")) return fail_expected_punct(p, "|");
  }
  if (eat_punct(p, "->")) {
    if (!parse_type(p) || !parse_block_into(p, nullptr)) return kNone;
    return ExprKind::Other;
  }
  if (!parse_expr_in(p, Ctx{.no_struct = ctx.no_struct})) return kNone;
  return ExprKind::Other;
}

Optional<ExprKind> parse_for_expr(Parser& p, Ctx ctx);

// The old placement syntax, still in the sources of older standard libraries; it binds as a
// unary operator.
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
  (void)eat_keyword(p, "static");
  (void)eat_keyword(p, "const");
  (void)eat_keyword(p, "async");
  if (!eat_keyword(p, "move")) (void)eat_keyword(p, "use");
  return parse_closure_rest(p, ctx);
}

// After `const` or `use`: whether a closure follows (`const || 1`) rather than a block or item.
bool at_closure_after(const Parser& p, uint32_t ahead) {
  return peek_punct(p, "|", ahead) || peek_keyword(p, "move", ahead) ||
         peek_keyword(p, "async", ahead) || peek_keyword(p, "use", ahead);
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
  if (!peek_whole_punct(p, "<", 1)) return false;
  if (peek_whole_punct(p, ">", 2) || peek_punct(p, "#", 2) || peek_keyword(p, "const", 2)) {
    return true;
  }
  uint32_t after = 3;
  if (peek_lifetime(p, 2)) {
    after = 2 + lifetime_trees(p, 2);
  } else if (const Token* t = p.peek(2); t == nullptr || !t->is_ident()) {
    return false;
  }
  return peek_whole_punct(p, ">", after) || peek_punct(p, ",", after) ||
         peek_single_colon(p, after) || peek_whole_punct(p, "=", after) ||
         peek_punct(p, "?", after);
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
  assert(peek_keyword(p, "async") && "parse_async_expr at `async`");
  p.bump();
  const bool generator = peek_keyword(p, "gen") && (peek_block(p, 1) || peek_keyword(p, "move", 1));
  if (generator) p.bump();
  const bool moves = eat_keyword(p, "move") || eat_keyword(p, "use");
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

// An else-if chain is walked in a loop, so that a long chain costs no stack.
// IfExpr = "if" Expr<cond> Block ("else" "if" Expr<cond> Block)* ("else" Block)?
//   e.g. `if let Some(x) = a && x > 0 { x } else if b { 1 } else { 0 }`
Optional<ExprKind> parse_if_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, "if") && "parse_if_expr at `if`");
  for (;;) {
    p.bump();
    if (!parse_expr_in(p, kCondCtx) || !parse_block_into(p, nullptr)) return kNone;
    if (!eat_keyword(p, "else")) return ExprKind::BlockLike;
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
// MatchArm = OuterAttr* PatTop ("if" Expr<guard>)? ("=>" Expr<stmt> ","? | ","?)
//   e.g. `Some(x) if x > 0 => x,`, `Some(a) if let Some(b) = f(a) && b > 0 => b,`, `Err(!),`
bool parse_match_arm(Parser& p) {
  if (!parse_outer_attrs(p, nullptr)) return false;
  const Optional<Pat> pat = parse_pat_top(p);
  if (!pat) return false;
  if (eat_keyword(p, "if") && !parse_expr_in(p, kGuardCtx)) return false;
  if (!peek_punct(p, "=>") && has_never_pattern(p, pat->range)) {
    if (eat_punct(p, ",") || p.at_end()) return true;
  }
  if (!eat_punct(p, "=>")) return fail_expected_punct(p, "=>");
  const Optional<ExprKind> body = parse_expr_in(p, kStmtCtx);
  if (!body) return false;
  if (eat_punct(p, ",") || p.at_end() || is_block_like(*body)) return true;
  return fail_expected_punct(p, ",");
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
  assert(peek_keyword(p, "match") && "parse_match_expr at `match`");
  p.bump();
  if (!parse_expr_in(p, kNoStructCtx) || !parse_match_arms(p)) return kNone;
  return ExprKind::BlockLike;
}

// LoopExpr = "loop" Block                                       e.g. `loop { break 1; }`
Optional<ExprKind> parse_loop_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, "loop") && "parse_loop_expr at `loop`");
  p.bump();
  if (!parse_block_into(p, nullptr)) return kNone;
  return ExprKind::BlockLike;
}

// WhileExpr = "while" Expr<cond> Block                   e.g. `while let Some(x) = it.next() {}`
Optional<ExprKind> parse_while_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, "while") && "parse_while_expr at `while`");
  p.bump();
  if (!parse_expr_in(p, kCondCtx) || !parse_block_into(p, nullptr)) return kNone;
  return ExprKind::BlockLike;
}

// ForExpr = "for" PatTop "in" Expr<no struct> Block     e.g. `for (i, x) in v.iter().enumerate()
// {}`
Optional<ExprKind> parse_for_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, "for") && "parse_for_expr at `for`");
  p.bump();
  if (!parse_pat_top(p)) return kNone;
  if (!eat_keyword(p, "in")) return fail_expected_keyword(p, "in");
  if (!parse_expr_in(p, kNoStructCtx) || !parse_block_into(p, nullptr)) return kNone;
  return ExprKind::BlockLike;
}

// LabeledExpr = LIFETIME ":" (LoopExpr | WhileExpr | ForExpr | Block)   e.g. `'outer: loop {}`
Optional<ExprKind> parse_labeled_expr(Parser& p, Ctx ctx) {
  assert(peek_lifetime(p) && "parse_labeled_expr at a label");
  bump_lifetime(p);
  if (!peek_single_colon(p)) return fail_expected_punct(p, ":");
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
// `break` leaves a condition's `{` to the condition (`while break {}`).
Optional<ExprKind> parse_jump_value(Parser& p, bool brace_ends) {
  if (!at_expr_start(p) || (brace_ends && peek_group(p, Delimiter::Brace))) {
    return ExprKind::Other;
  }
  if (!parse_expr_in(p, kNestedCtx)) return kNone;
  return ExprKind::Other;
}

// BreakExpr = "break" LIFETIME? Expr?                           e.g. `break 'outer value`
Optional<ExprKind> parse_break_expr(Parser& p, Ctx ctx) {
  assert(peek_keyword(p, "break") && "parse_break_expr at `break`");
  p.bump();
  if (peek_lifetime(p)) bump_lifetime(p);
  return parse_jump_value(p, ctx.no_struct);
}

// ContinueExpr = "continue" LIFETIME?                           e.g. `continue 'outer`
Optional<ExprKind> parse_continue_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, "continue") && "parse_continue_expr at `continue`");
  p.bump();
  if (peek_lifetime(p)) bump_lifetime(p);
  return ExprKind::Other;
}

// ReturnExpr = "return" Expr?                                   e.g. `return Err(e)`
Optional<ExprKind> parse_return_expr(Parser& p, Ctx /*ctx*/) {
  assert(peek_keyword(p, "return") && "parse_return_expr at `return`");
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
  if (!peek_keyword(p, "yeet", 1)) return fail(p, Expected::Expr);
  p.bump();
  p.bump();
  return parse_jump_value(p, false);
}

// ---------------------------------------------------------------------------------------------
// First tokens

using AtomRule = Optional<ExprKind> (*)(Parser&, Ctx);

struct KeywordAtom {
  std::string_view keyword;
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
    {"move", parse_closure},            // `move || x`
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

const KeywordAtom* find_keyword_atom(std::string_view word) {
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
// DotSuffix = "await" | "use" | "yield" | "match" MatchArms | TUPLE_INDEX | IDENT MethodTurbofish?
//   e.g. `await`, `0`, `0.1` of `x.0.1`, `len`, `collect::<Vec<_>>`, `match { _ => 1 }`
bool parse_dot_suffix(Parser& p) {
  if (eat_keyword(p, "await") || eat_keyword(p, "use") || eat_keyword(p, "yield")) return true;
  if (eat_keyword(p, "match")) return parse_match_arms(p);
  if (peek_tuple_index(p, true)) {
    p.bump();
    return true;
  }
  // `x.self` and `x.super` are refused by a later pass of rustc, at these tokens; its parser
  // takes the path keywords as field names.
  if (!peek_path_ident(p)) return fail(p, Expected::Ident);
  if (peek_punct(p, "::", 1)) return parse_method_turbofish(p);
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

bool at_macro_bang(const Parser& p) { return peek_punct(p, "!") && !peek_punct(p, "!="); }

bool at_builtin_expr(const Parser& p) {
  return peek_keyword(p, "builtin") && peek_punct(p, "#", 1) &&
         !peek_group(p, Delimiter::Bracket, 2);
}

bool at_gen_block(const Parser& p, Ctx ctx) {
  if (!peek_keyword(p, "gen")) return false;
  if (peek_keyword(p, "move", 1)) return true;
  if (!peek_block(p, 1)) return false;
  if (!ctx.no_struct) return true;
  // An operator that may also begin a statement (`- x`, `*x = 1`, `|| f()`) leaves the 2021
  // reading, as do a call's or index's group: only there can the 2021 program go on.
  Parser after(p.buf, {p.index_ahead(2), p.cur.end});
  after.cur.end_span = p.cur.end_span;
  if (peek_block(after) || peek_punct(after, "?")) return true;
  if (peek_punct(after, ".") && !peek_punct(after, "..")) return true;
  return at_binop(after) && !at_expr_start(after);
}

bool at_postfix_op(const Parser& p) {
  return peek_punct(p, "?") || (peek_punct(p, ".") && !peek_punct(p, "..")) ||
         peek_group(p, Delimiter::Parenthesis) || peek_group(p, Delimiter::Bracket);
}

bool at_optional_operand(const Parser& p, Ctx ctx) {
  return at_expr_start(p) && !(ctx.no_struct && peek_group(p, Delimiter::Brace));
}

// Atom = Literal | PathExpr | ParenExpr | ArrayExpr | BlockExpr | NoneGroupExpr | LabeledExpr
//      | Closure | AsyncExpr | GenBlock | KeywordBlock | TryBlock | IfExpr | MatchExpr
//      | LoopExpr | WhileExpr | ForExpr | BreakExpr | ContinueExpr | ReturnExpr | YieldExpr
//      | BecomeExpr | YeetExpr | BoxExpr | BuiltinExpr | Underscore     e.g. `(a, b)`
Optional<ExprKind> parse_atom(Parser& p, Ctx ctx) {
  const Token* t = p.peek();
  if (t == nullptr) return fail(p, Expected::Expr);
  switch (t->kind) {
    case TokenKind::Literal:
      return parse_literal(p, ctx);
    case TokenKind::Open:
      return parse_group_atom(p, ctx, t->delim);
    case TokenKind::Ident:
      if (at_gen_block(p, ctx)) return parse_gen_or_struct(p, ctx);
      if (at_builtin_expr(p)) return parse_builtin_expr(p, ctx);
      if (t->raw || !is_reserved_word(t->text)) return parse_path_atom(p, ctx);
      if (const KeywordAtom* k = find_keyword_atom(t->text)) return k->rule(p, ctx);
      return fail(p, Expected::Expr);
    case TokenKind::Punct:
      if (peek_lifetime(p)) return parse_labeled_expr(p, ctx);
      if (peek_punct(p, "|")) return parse_closure(p, ctx);
      if (peek_punct(p, "::") || peek_punct(p, "<")) return parse_path_atom(p, ctx);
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
    if (eat_punct(p, "?")) {
      kind = ExprKind::Other;
      continue;
    }
    if (peek_punct(p, ".") && !peek_punct(p, "..")) {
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
      const std::string_view op = glued_punct(p);
      for (std::string_view start : kExprStartOps) {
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
