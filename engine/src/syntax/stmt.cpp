// Blocks and statements: `let` with `else`, items, macro statements, expression statements under
// the block-like rule, and stray semicolons.
#include "syntax/expr_internal.h"

namespace vantrel::syntax {

namespace {

// Reserved words that begin a path.
constexpr Keyword kPathWords[] = {Keyword::SelfType, Keyword::Crate, Keyword::SelfValue,
                                  Keyword::Super};

// The last token of a parsed range closes a brace group.
[[nodiscard]] bool ends_with_brace(const Parser& p, Range r) {
  if (r.empty()) return false;
  const Token& last = p.buf[r.end - 1];
  return last.kind == TokenKind::Close && last.delim == Delimiter::Brace;
}

// A statement that begins with a path may be a macro invocation; a qualified path (`<T>::f()`)
// never is.
[[nodiscard]] bool at_stmt_path_start(const Parser& p) {
  if (peek_ident(p) || peek_punct(p, Punct::PathSep)) return true;
  for (Keyword word : kPathWords) {
    if (peek_keyword(p, word)) return true;
  }
  return false;
}

// An expression statement needs its `;` unless it is block-like or the block's last statement;
// a `;` after a block-like one belongs to it.
Optional<Stmt> finish_expr_stmt(Parser& p, uint32_t start, Optional<ExprKind> kind) {
  if (!kind) return kNone;
  if (!eat_punct(p, Punct::Semi) && !is_block_like(*kind) && !p.at_end()) {
    return fail_expected_punct(p, Punct::Semi);
  }
  return Stmt{p.since(start), StmtKind::Expr};
}

// A braced invocation ends the statement unless `.` or `?` goes on with it as an expression;
// one in parentheses or brackets is a statement only with its `;`. rustc's parser continues
// such an expression twice, for the call and for the statement, so a second range may follow
// the first (`m!() .. a .. b;`), which no other expression takes.
// MacroStmt = Path "!" Group ";"?
//   e.g. `println!("{}", x);`, `thread_local! { static A: u8 = 0; }`
Optional<Stmt> parse_macro_stmt(Parser& p, uint32_t start) {
  const bool braced = peek_group(p, Delimiter::Brace, 1);
  if (!parse_macro_call_rest(p)) return kNone;
  if (eat_punct(p, Punct::Semi)) return Stmt{p.since(start), StmtKind::Macro};
  const bool goes_on = peek_punct(p, Punct::Question) ||
                       (peek_punct(p, Punct::Dot) && !peek_punct(p, Punct::DotDot));
  if (braced && !goes_on) return Stmt{p.since(start), StmtKind::Macro};
  Optional<ExprKind> kind = continue_expr(p, kStmtCtx, ExprKind::Other);
  if (kind && peek_punct(p, Punct::DotDot)) kind = continue_expr(p, kStmtCtx, *kind);
  return finish_expr_stmt(p, start, kind);
}

// The path is parsed once, then decides between a macro statement and an expression.
// PathStmt = MacroStmt | Path (StructBody)? Postfix BinaryRest ";"?   e.g. `x.push(1);`
Optional<Stmt> parse_path_stmt(Parser& p, uint32_t start) {
  if (!parse_path(p, PathStyle::Expr)) return kNone;
  if (at_macro_bang(p)) return parse_macro_stmt(p, start);
  const Optional<ExprKind> head = parse_path_expr_rest(p, kStmtCtx);
  if (!head) return kNone;
  return finish_expr_stmt(p, start, continue_expr(p, kStmtCtx, *head));
}

// `super let` extends the temporaries of its initializer to the enclosing block's caller. A
// forwarded `$s:stmt` holds a `let` without its `;` (`fragment`). The pattern may start with
// `|` here (`let | x = 1;`), which rustc's parser refuses at the `|`: a `let` is only ever inside
// a block the expansion hands over whole, so the error lands there unchanged.
// LetStmt = "super"? "let" PatTop (":" Type)? ("=" Expr ("else" Block)?)? ";"
//   e.g. `let Some(x) = opt else { return };`, `super let x = &f();`
Optional<Stmt> parse_let_stmt(Parser& p, uint32_t start, bool fragment) {
  (void)eat_keyword(p, Keyword::Super);
  p.bump();
  if (!parse_pat_top(p)) return kNone;
  if (peek_single_colon(p)) {
    p.bump();
    if (!parse_type(p)) return kNone;
  }
  if (eat_punct(p, Punct::Eq)) {
    const uint32_t init = p.pos();
    if (!parse_expr_in(p, kNestedCtx)) return kNone;
    if (peek_keyword(p, Keyword::Else)) {
      // `let x = if a { b } else { c } else { .. }` would read as an if-else chain.
      if (ends_with_brace(p, p.since(init))) return fail_here(p, Message::BraceBeforeElse);
      p.bump();
      if (!parse_block_into(p, nullptr)) return kNone;
    }
  }
  if (!eat_punct(p, Punct::Semi) && !(fragment && p.at_end()))
    return fail_expected_punct(p, Punct::Semi);
  return Stmt{p.since(start), StmtKind::Local};
}

// A `$s:stmt` fragment holding a `let`: rustc reads it as the whole statement, with or without a
// `;` after it.
bool at_none_group_let(const Parser& p) {
  if (!peek_group(p, Delimiter::None)) return false;
  const Token& first = p.buf[p.pos() + 1];
  const Token& second = p.buf[p.pos() + 2];
  return first.is_keyword("let") || (first.is_keyword("super") && second.is_keyword("let"));
}

// NoneGroupLet = (invisible) LetStmt (invisible) ";"?          e.g. `let x = 5` forwarded as `$s`
Optional<Stmt> parse_none_group_let(Parser& p, uint32_t start) {
  const Cursor outer = enter_group(p);
  const uint32_t inner = p.pos();
  if (!parse_outer_attrs(p, nullptr) || !parse_let_stmt(p, inner, true)) return kNone;
  if (!leave_group(p, outer)) return kNone;
  (void)eat_punct(p, Punct::Semi);
  return Stmt{p.since(start), StmtKind::Local};
}

}  // namespace

bool parse_block_into(Parser& p, Block* out) {
  const DepthGuard guard(p);
  if (!guard.ok()) return false;
  if (peek_group(p, Delimiter::None) && peek_block(p)) {
    // A forwarded `$b:block`: the block inside, written back with its group.
    const Cursor outer = enter_group(p);
    return parse_block_into(p, out) && leave_group(p, outer);
  }
  if (!peek_group(p, Delimiter::Brace)) return fail(p, Expected::Braces);
  if (out != nullptr) out->group = p.pos();
  const Cursor outer = enter_group(p);
  if (!parse_inner_attrs(p, out != nullptr ? &out->inner_attrs : nullptr)) return false;
  while (!p.at_end()) {
    const Optional<Stmt> stmt = parse_stmt(p);
    if (!stmt) return false;
    if (out != nullptr) out->stmts.push_back(*stmt);
  }
  return leave_group(p, outer);
}

// Block = "{" InnerAttr* Stmt* "}"                   e.g. `{ #![allow(unused)] let x = 1; x }`
Optional<Block> parse_block(Parser& p) {
  Block block;
  if (!parse_block_into(p, &block)) return kNone;
  return block;
}

// Stmt = ";" | OuterAttr* (LetStmt | Item | PathStmt | Expr<stmt> ";"?)   e.g. `#[cfg(x)] f();`
Optional<Stmt> parse_stmt(Parser& p) {
  const uint32_t start = p.pos();
  if (eat_punct(p, Punct::Semi)) return Stmt{p.since(start), StmtKind::Empty};
  if (!parse_outer_attrs(p, nullptr)) return kNone;
  if (peek_keyword(p, Keyword::Let) ||
      (peek_keyword(p, Keyword::Super) && peek_keyword(p, Keyword::Let, 1))) {
    return parse_let_stmt(p, start, false);
  }
  if (at_none_group_let(p)) return parse_none_group_let(p, start);
  if (at_item_start(p)) {
    const Optional<Item> item = parse_item_rest(p, start);
    if (!item) return kNone;
    return Stmt{item->range, StmtKind::Item};
  }
  // `gen {` and `builtin #` begin expressions, not paths.
  const bool keyword_expr = at_gen_block(p, kStmtCtx) || at_builtin_expr(p);
  if (at_stmt_path_start(p) && !keyword_expr) return parse_path_stmt(p, start);
  return finish_expr_stmt(p, start, parse_expr_in(p, kStmtCtx));
}

}  // namespace vantrel::syntax
