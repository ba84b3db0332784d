// Expression operators: the precedence table and the Pratt loop over binary operators and casts,
// unary prefixes, ranges, and `let` in conditions.
#include <cassert>

#include "syntax/expr_internal.h"

namespace vantrel::syntax {

namespace {

// How tightly a binary operator binds, loosest first.
enum class Prec : uint8_t {
  Lowest,
  Assign,
  Range,
  Or,
  And,
  Compare,
  BitOr,
  BitXor,
  BitAnd,
  Shift,
  Sum,
  Product,
  Cast,
};

// How an operator takes its operands.
enum class Fixity : uint8_t {
  Left,     // `a - b - c` is `(a - b) - c`
  Right,    // `a = b = c` is `a = (b = c)`
  NoChain,  // `a < b < c` is an error
  Range,    // the right operand is optional, and a range is never a left operand
  Cast,     // the right operand is a type
};

struct BinOp {
  TextView text;
  Prec prec;
  Fixity fixity;
};

// Every binary operator, one per line. The operator at the cursor is the longest entry that the
// punctuation there spells, so `<<=` is never read as `<<` or `<`.
constexpr BinOp kBinOps[] = {
    {"=", Prec::Assign, Fixity::Right},      // `a = b`
    {"+=", Prec::Assign, Fixity::Right},     // `a += b`
    {"-=", Prec::Assign, Fixity::Right},     // `a -= b`
    {"*=", Prec::Assign, Fixity::Right},     // `a *= b`
    {"/=", Prec::Assign, Fixity::Right},     // `a /= b`
    {"%=", Prec::Assign, Fixity::Right},     // `a %= b`
    {"&=", Prec::Assign, Fixity::Right},     // `a &= b`
    {"|=", Prec::Assign, Fixity::Right},     // `a |= b`
    {"^=", Prec::Assign, Fixity::Right},     // `a ^= b`
    {"<<=", Prec::Assign, Fixity::Right},    // `a <<= b`
    {">>=", Prec::Assign, Fixity::Right},    // `a >>= b`
    {"..", Prec::Range, Fixity::Range},      // `a..b`
    {"..=", Prec::Range, Fixity::Range},     // `a..=b`
    {"||", Prec::Or, Fixity::Left},          // `a || b`
    {"&&", Prec::And, Fixity::Left},         // `a && b`
    {"==", Prec::Compare, Fixity::NoChain},  // `a == b`
    {"!=", Prec::Compare, Fixity::NoChain},  // `a != b`
    // `a <- b` is `a < -b` here; rustc's parser refuses the old placement arrow at `<-`, which
    // is inside the same operand either way.
    {"<", Prec::Compare, Fixity::NoChain},   // `a < b`
    {">", Prec::Compare, Fixity::NoChain},   // `a > b`
    {"<=", Prec::Compare, Fixity::NoChain},  // `a <= b`
    {">=", Prec::Compare, Fixity::NoChain},  // `a >= b`
    {"|", Prec::BitOr, Fixity::Left},        // `a | b`
    {"^", Prec::BitXor, Fixity::Left},       // `a ^ b`
    {"&", Prec::BitAnd, Fixity::Left},       // `a & b`
    {"<<", Prec::Shift, Fixity::Left},       // `a << b`
    {">>", Prec::Shift, Fixity::Left},       // `a >> b`
    {"+", Prec::Sum, Fixity::Left},          // `a + b`
    {"-", Prec::Sum, Fixity::Left},          // `a - b`
    {"*", Prec::Product, Fixity::Left},      // `a * b`
    {"/", Prec::Product, Fixity::Left},      // `a / b`
    {"%", Prec::Product, Fixity::Left},      // `a % b`
    {"as", Prec::Cast, Fixity::Cast},        // `a as u32`
};

// Punctuation that begins like an operator but ends the expression: `=>` closes a match arm's
// pattern side, and `->` never follows an expression.
constexpr Punct kExprTerminators[] = {Punct::FatArrow, Punct::RArrow};

constexpr Punct kUnaryOps[] = {Punct::Minus, Punct::Not, Punct::Star, Punct::And};

[[nodiscard]] Prec tighter(Prec prec) { return static_cast<Prec>(static_cast<uint8_t>(prec) + 1); }

// The binary operator at the cursor, or nullptr when the expression cannot go on.
const BinOp* peek_binop(const Parser& p) {
  const Token* t = p.peek();
  if (t == nullptr || (t->kind != TokenKind::Punct && !t->is_keyword("as"))) return nullptr;
  if (t->kind != TokenKind::Punct) {
    for (const BinOp& op : kBinOps) {
      if (op.fixity == Fixity::Cast) return &op;
    }
    return nullptr;
  }
  // Only operators and terminators that begin with the next character can match here.
  for (Punct op : kExprTerminators) {
    if (text(op)[0] == t->ch && peek_punct(p, op)) return nullptr;
  }
  const BinOp* best = nullptr;
  for (const BinOp& op : kBinOps) {
    if (op.fixity == Fixity::Cast || op.text[0] != t->ch) continue;
    const bool here = peek_punct_text(p, op.text);
    if (here && (best == nullptr || op.text.size() > best->text.size())) best = &op;
  }
  return best;
}

// The right operand of a binary operator keeps the condition's restriction but not the
// statement rule (only an expression's first operand can end a statement); `let` stays allowed
// only on the right of `&&`.
[[nodiscard]] Ctx rhs_ctx(Ctx ctx, bool keep_let) {
  return Ctx{.no_struct = ctx.no_struct, .let_ok = keep_let && ctx.let_ok};
}

Optional<ExprKind> parse_operand(Parser& p, Prec min, Ctx ctx);

// RangeEnd = Operand<above ..>?   (required after `..=`)        e.g. `end` of `start..end`
Optional<ExprKind> parse_range_end(Parser& p, Ctx ctx, bool inclusive) {
  // `for i in 0.. {}`: a `{` in a condition is the loop's body, not the end of the range.
  if (!inclusive && !at_optional_operand(p, ctx)) return ExprKind::Other;
  if (!parse_operand(p, Prec::Or, rhs_ctx(ctx, false))) return kNone;
  return ExprKind::Other;
}

// RangePrefix = (".." | "..=") RangeEnd                         e.g. `..=end`
Optional<ExprKind> parse_range_prefix(Parser& p, Ctx ctx) {
  if (peek_punct(p, Punct::DotDotDot)) return fail_here(p, Message::DotDotDot);
  const bool inclusive = eat_punct(p, Punct::DotDotEq);
  if (!inclusive) (void)eat_punct(p, Punct::DotDot);
  return parse_range_end(p, ctx, inclusive);
}

// The scrutinee binds tighter than `&&`, so that `let` conditions chain with it.
// LetExpr = "let" PatTop "=" Operand<above &&>                  e.g. `let Some(x) = it.next()`
bool parse_let_expr(Parser& p) {
  assert(peek_keyword(p, Keyword::Let) && "parse_let_expr at `let`");
  p.bump();
  if (!parse_pat_top(p)) return false;
  if (!eat_punct(p, Punct::Eq)) return fail_expected_punct(p, Punct::Eq);
  return parse_operand(p, Prec::Compare, kNoStructCtx).has_value();
}

// `&` may be followed by `mut`, or by `raw const` / `raw mut` (a raw borrow), or by `pin const` /
// `pin mut` (a pinned borrow).
void eat_borrow_qualifiers(Parser& p) {
  const Token* t = p.peek();
  if (t != nullptr && (t->is_keyword("raw") || t->is_keyword("pin")) &&
      (peek_keyword(p, Keyword::Const, 1) || peek_keyword(p, Keyword::Mut, 1))) {
    p.bump();
    p.bump();
    return;
  }
  (void)eat_keyword(p, Keyword::Mut);
}

// `&&x` is two borrows; `!=`, `-=`, `*=` and `&=` are no prefix at all.
[[nodiscard]] bool at_unary_op(const Parser& p) {
  const TextView op = glued_punct(p);
  if (op == text(Punct::AndAnd)) return true;
  for (Punct unary : kUnaryOps) {
    if (op == text(unary)) return true;
  }
  return false;
}

}  // namespace

// Unary operators bind tighter than every binary operator, `as` included: `-x as u32` is
// `(-x) as u32`. `&&x` is two borrows.
// Unary = ("-" | "!" | "*" | "&" ("mut" | ("raw" | "pin") ("const" | "mut"))?) OuterAttr*
//         (RangePrefix | Unary)
//       | Atom Postfix                                          e.g. `&mut *x`
Optional<ExprKind> parse_unary_operand(Parser& p, Ctx ctx) {
  if (!at_unary_op(p)) {
    const Optional<ExprKind> atom = parse_atom(p, ctx);
    if (!atom) return kNone;
    return parse_postfix(p, ctx, *atom);
  }
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  const bool borrow = peek_punct(p, Punct::And);
  p.bump();
  if (borrow) eat_borrow_qualifiers(p);
  if (!parse_outer_attrs(p, nullptr)) return kNone;
  const Ctx operand{.no_struct = ctx.no_struct, .stmt_mode = ctx.stmt_mode};
  // A range is a unary operand too: `-..x` negates `..x`, `&..` borrows the full range.
  if (peek_punct(p, Punct::DotDot)) return parse_range_prefix(p, operand);
  if (!parse_unary_operand(p, operand)) return kNone;
  return ExprKind::Other;
}

namespace {

// The operators after a left operand, for as long as they bind at least as tightly as `min`.
// BinaryRest = (BinOp Operand | "as" TypeNoBounds)*             e.g. `+ b * c as u32`
Optional<ExprKind> parse_binary_rest(Parser& p, Prec min, Ctx ctx, ExprKind lhs, bool lhs_is_let) {
  bool after_comparison = false;
  for (;;) {
    const BinOp* op = peek_binop(p);
    if (op == nullptr || op->prec < min) return lhs;
    if (lhs_is_let && op->text != "&&") {
      // A `let` condition continues only into `&&`; anything else is left to the caller.
      if (op->text == "||") return fail_here(p, Message::LetChainOr);
      return lhs;
    }
    // `a < b < c` means nothing in Rust: comparisons do not associate.
    if (op->fixity == Fixity::NoChain && after_comparison)
      return fail_here(p, Message::ChainedComparison);
    if (op->fixity == Fixity::Range && peek_punct(p, Punct::DotDotDot))
      return fail_here(p, Message::DotDotDot);
    const auto tokens = static_cast<uint32_t>(op->fixity == Fixity::Cast ? 1 : op->text.size());
    p.cur.pos = p.index_ahead(tokens);
    switch (op->fixity) {
      case Fixity::Cast:
        // `x as T < y` is rejected as rustc rejects it: after a type, `<` opens its arguments.
        if (!parse_type_no_bounds(p)) return kNone;
        // `x as u8.len()` would otherwise end the cast before `.`, and the call would apply to
        // whatever encloses it (`|| x as u8.len()` calls the closure): rustc refuses it here.
        if (at_postfix_op(p)) return fail_here(p, Message::CastPostfix);
        break;
      case Fixity::Range:
        // A range is never a left operand: `a..b = c` stops before `=`.
        return parse_range_end(p, ctx, op->text == "..=");
      case Fixity::Left:
      case Fixity::NoChain:
        if (!parse_operand(p, tighter(op->prec), rhs_ctx(ctx, op->text == "&&"))) {
          return kNone;
        }
        break;
      case Fixity::Right:
        if (!parse_operand(p, op->prec, rhs_ctx(ctx, false))) return kNone;
        break;
    }
    lhs = ExprKind::Other;
    lhs_is_let = false;
    after_comparison = op->fixity == Fixity::NoChain;
  }
}

// One operand and the operators after it that bind at least as tightly as `min`. A prefix range
// takes the rest of the operand whatever `min` is (`a + ..b` is `a + (..b)`).
// Operand = OuterAttr* (RangePrefix | LetExpr BinaryRest | Unary BinaryRest)
//   e.g. `#[cfg(x)] a + b`
Optional<ExprKind> parse_operand(Parser& p, Prec min, Ctx ctx) {
  const DepthGuard guard(p);
  if (!guard.ok()) return kNone;
  if (!parse_outer_attrs(p, nullptr)) return kNone;
  if (peek_punct(p, Punct::DotDot)) return parse_range_prefix(p, ctx);
  if (peek_keyword(p, Keyword::Let)) {
    // `let` is an expression only inside a condition.
    if (!ctx.let_ok) return fail(p, Expected::Expr);
    if (!parse_let_expr(p)) return kNone;
    return parse_binary_rest(p, min, ctx, ExprKind::Other, true);
  }
  const Optional<ExprKind> lhs = parse_unary_operand(p, ctx);
  if (!lhs) return kNone;
  // A statement that begins with a block-like expression ends at its `}`: `{ a } - 1` is two
  // statements. `.` and `?` were already taken by the postfix loop.
  if (ctx.stmt_mode && is_block_like(*lhs)) return lhs;
  return parse_binary_rest(p, min, ctx, *lhs, false);
}

}  // namespace

bool at_binop(const Parser& p) { return peek_binop(p) != nullptr; }

Optional<ExprKind> parse_expr_in(Parser& p, Ctx ctx) { return parse_operand(p, Prec::Lowest, ctx); }

Optional<ExprKind> continue_expr(Parser& p, Ctx ctx, ExprKind atom) {
  const Optional<ExprKind> lhs = parse_postfix(p, ctx, atom);
  if (!lhs) return kNone;
  if (ctx.stmt_mode && is_block_like(*lhs)) return lhs;
  return parse_binary_rest(p, Prec::Lowest, ctx, *lhs, false);
}

// Expr = Operand<lowest>                                        e.g. `x = a + b * c`
Optional<Expr> parse_expr(Parser& p, ExprCtx ctx) {
  const uint32_t start = p.pos();
  const Optional<ExprKind> kind =
      parse_expr_in(p, Ctx{.no_struct = ctx.no_struct, .stmt_mode = ctx.stmt_mode});
  if (!kind) return kNone;
  return Expr{p.since(start), *kind};
}

// ExprList = (Expr ("," Expr)* ","?)?                           e.g. `a, f(x, y), [1, 2],`
bool parse_expr_list(Parser& p, Vec<Expr>* out) {
  while (!p.at_end()) {
    Optional<Expr> expr = parse_expr(p);
    if (!expr) return false;
    out->push_back(*expr);
    if (p.at_end()) break;
    if (!eat_punct(p, Punct::Comma)) return fail_expected_punct(p, Punct::Comma);
  }
  return true;
}

}  // namespace vantrel::syntax
