// Rules of the expression area (operators, atoms, blocks and statements) that its grammar files
// call in one another; other areas go through parser.h only.
#pragma once

#include <cstdint>

#include "syntax/parser.h"
#include "token/optional.h"
#include "token/text_view.h"

namespace vantrel::syntax {

// What an operand may be, handed down the rules by value: the caller's ExprCtx, plus whether a
// `let` may stand here (only in `if`/`while` conditions and the `&&` chains inside them).
struct Ctx {
  bool no_struct = false;
  bool stmt_mode = false;
  bool let_ok = false;
};

// Inside delimiters everything is allowed again, except `let`.
inline constexpr Ctx kNestedCtx{};
// The condition of `if` and `while`: no struct literals, `let` allowed.
inline constexpr Ctx kCondCtx{.no_struct = true, .let_ok = true};
// A `match` scrutinee or a `for` iterable.
inline constexpr Ctx kNoStructCtx{.no_struct = true};
// A statement or a match arm's body.
inline constexpr Ctx kStmtCtx{.stmt_mode = true};
// A match arm's guard: `let` may stand in it (`Some(a) if let Some(b) = f(a) => ..`).
inline constexpr Ctx kGuardCtx{.let_ok = true};

// Whether an expression ends a statement at its closing brace.
[[nodiscard]] inline bool is_block_like(ExprKind kind) {
  return kind == ExprKind::Block || kind == ExprKind::BlockLike;
}

// ---------------------------------------------------------------------------------------------
// Operators (expr.cpp)

// One whole expression under `ctx`; returns its kind.
[[nodiscard]] Optional<ExprKind> parse_expr_in(Parser& p, Ctx ctx);
// A binary operator or `as` at the cursor (not `=>` or `->`).
[[nodiscard]] bool at_binop(const Parser& p);
// The rest of an expression whose first atom has been parsed and classified as `atom`: postfix
// operators, then binary operators at any precedence.
[[nodiscard]] Optional<ExprKind> continue_expr(Parser& p, Ctx ctx, ExprKind atom);

// ---------------------------------------------------------------------------------------------
// Atoms and postfix operators (expr_atom.cpp)

// A unary operator and its operand, or an atom and its postfix operators.
[[nodiscard]] Optional<ExprKind> parse_unary_operand(Parser& p, Ctx ctx);
// One atom: a literal, a path, a group, a block, a closure, control flow...
[[nodiscard]] Optional<ExprKind> parse_atom(Parser& p, Ctx ctx);
// Field access, tuple index, method calls, calls, indexing, `?` and `.await` after an atom.
[[nodiscard]] Optional<ExprKind> parse_postfix(Parser& p, Ctx ctx, ExprKind atom);
// `?`, `.` (not `..`), a call's parentheses or an index's brackets.
[[nodiscard]] bool at_postfix_op(const Parser& p);
// What follows a path in an expression: a macro call, a struct literal, or nothing.
[[nodiscard]] Optional<ExprKind> parse_path_expr_rest(Parser& p, Ctx ctx);
// `!` that makes the path before it a macro call (not the start of `!=`).
[[nodiscard]] bool at_macro_bang(const Parser& p);
// `gen` is a keyword from the 2024 edition on and an identifier before it; the macro cannot see
// the edition, so `gen {` is read the way that keeps a program of either edition: a generator
// block after `move` and outside conditions (a struct literal named `gen` is tried again when the
// block does not parse); in a condition, where 2021 reads `gen` as the condition and the block as
// its body, only when the block is followed by what can only go on with it (another block, an
// operator, `.` or `?`: `for x in gen { yield 1 } {}`).
[[nodiscard]] bool at_gen_block(const Parser& p, Ctx ctx);
// `builtin #` and a name (not `builtin` before an attribute).
[[nodiscard]] bool at_builtin_expr(const Parser& p);
// A token that may begin the optional operand of `..` or `break`: a `{` in a condition does not.
// The lexer's whole operator decides: `!` and `<` begin an operand, `!=` and `<=` do not.
[[nodiscard]] bool at_optional_operand(const Parser& p, Ctx ctx);

// ---------------------------------------------------------------------------------------------
// Blocks and statements (stmt.cpp)

// At a brace group: the block, filling `out` when it is not null.
[[nodiscard]] bool parse_block_into(Parser& p, Block* out);

}  // namespace vantrel::syntax
