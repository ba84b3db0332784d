// Rust syntax parser over the flat token buffer: parser state, error constructors, the syntax
// records the expanders read, and the entry point of every grammar rule that another area calls.
#pragma once

#include <cassert>
#include <cstdint>

#include "syntax/error.h"
#include "token/diag.h"
#include "token/optional.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel::syntax {

// ---------------------------------------------------------------------------------------------
// Parser state

// Nesting of rules deeper than this is answered with Message::TooDeep instead of risking the
// compiler's stack. Real code stays far below it.
inline constexpr uint32_t kMaxDepth = 512;
inline constexpr TextView kTooDeepMessage = message_text(Message::TooDeep);

// A position inside one scope: the tokens of a group (or of a whole stream) not yet consumed.
struct Cursor {
  uint32_t pos = 0;
  uint32_t end = 0;
  SpanRef end_span = kCallSite;  // the closing delimiter of the scope, or the call site
  Delimiter delim = Delimiter::None;
  bool top_level = true;  // the scope is a whole stream, not the inside of a group
};

// The state of one parse: the buffer, where we are, and the first error. Rules take a Parser&,
// return a small [[nodiscard]] result, and unwind by early return once `error` is set.
// Speculation copies `cur` and assigns it back.
struct Parser {
  const TokenBuffer& buf;
  Cursor cur;
  Optional<Diag> error;
  uint32_t depth = 0;
  // How `gen {` reads in a condition, which depends on the edition (expr_atom.cpp): the 2024
  // generator blocks taken in conditions so far, whether a condition is being read again with
  // every `gen {` as the 2021 identifier, the starts (in order) of the conditions that needed
  // it, and how many tokens such second readings may still cover: a few times the scope, which
  // keeps the cost linear however they nest.
  uint32_t cond_gen_blocks = 0;
  bool cond_gen_is_ident = false;
  Vec<uint32_t> cond_read_2021;
  uint32_t cond_reread_budget = 0;

  Parser(const TokenBuffer& b, Range scope) : buf(b) {
    cur.pos = scope.begin;
    cur.end = scope.end;
    cond_reread_budget = 8 * (scope.end - scope.begin) + 1024;
  }

  [[nodiscard]] bool at_end() const { return cur.pos >= cur.end; }
  [[nodiscard]] uint32_t pos() const { return cur.pos; }
  // The token `n` trees ahead of the cursor, or nullptr past the end of the scope.
  [[nodiscard]] const Token* peek(uint32_t n = 0) const;
  // Index of the token `n` trees ahead (cur.end when past the end).
  [[nodiscard]] uint32_t index_ahead(uint32_t n) const;
  // Consumes one token tree (a whole group counts as one).
  void bump() { cur.pos = buf.next_tree(cur.pos); }
  [[nodiscard]] Range since(uint32_t start) const { return {start, cur.pos}; }
  [[nodiscard]] bool failed() const { return error.has_value(); }
};

// Counts rule nesting for as long as it lives; `ok()` is false (and the error is set) when the
// limit is passed, and the rule must return at once.
class DepthGuard {
 public:
  explicit DepthGuard(Parser& p);
  ~DepthGuard() { --p_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  Parser& p_;
  bool ok_;
};

// Moves the cursor inside the group at the cursor (which must be an Open token) and returns the
// outer cursor; `leave_group` checks that the inside was consumed (reporting the leftover token
// otherwise) and moves past the group.
[[nodiscard]] Cursor enter_group(Parser& p);
[[nodiscard]] bool leave_group(Parser& p, const Cursor& outer);

// ---------------------------------------------------------------------------------------------
// Token tests. A multi-character operator matches a run of punctuation whose characters but the
// last are Joint; the spacing of the last character (and of a lone one) is not looked at.

[[nodiscard]] bool peek_punct(const Parser& p, Punct op, uint32_t ahead = 0);
[[nodiscard]] bool eat_punct(Parser& p, Punct op);
// The operator that the compiler's lexer makes of the punctuation at the cursor: the longest run
// of joined characters that spells one of its operators (`!=`, `<<=`, `..=`), or the one
// character; empty when no punctuation is there. A rule that takes a lone `!` or `<` checks it,
// since the compiler never splits `!=` or `<=` there.
[[nodiscard]] TextView glued_punct(const Parser& p, uint32_t ahead = 0);
// `op` at the cursor as one whole operator of the compiler's lexer, not the start of a longer one.
[[nodiscard]] bool peek_whole_punct(const Parser& p, Punct op, uint32_t ahead = 0);
[[nodiscard]] bool peek_keyword(const Parser& p, Keyword kw, uint32_t ahead = 0);
[[nodiscard]] bool eat_keyword(Parser& p, Keyword kw);
// The same tests by text, for the tables that spell their tokens (the precedence table, the
// catalogue of error.h).
[[nodiscard]] bool peek_punct_text(const Parser& p, TextView op, uint32_t ahead = 0);
[[nodiscard]] bool peek_keyword_text(const Parser& p, TextView kw, uint32_t ahead = 0);
[[nodiscard]] bool peek_group(const Parser& p, Delimiter d, uint32_t ahead = 0);
// An identifier that is not a reserved word (raw identifiers always are identifiers).
[[nodiscard]] bool peek_ident(const Parser& p, uint32_t ahead = 0);
// A lifetime or label: `'` Joint followed by an identifier, or an invisible group holding one
// (a `$l:lifetime` fragment that a `macro_rules!` macro forwarded).
[[nodiscard]] bool peek_lifetime(const Parser& p, uint32_t ahead = 0);
// The token trees the lifetime `ahead` takes: 2, or 1 for a forwarded fragment.
[[nodiscard]] uint32_t lifetime_trees(const Parser& p, uint32_t ahead = 0);
// Consumes the lifetime at the cursor.
void bump_lifetime(Parser& p);
// A braced block, or invisible groups around exactly one (a forwarded `$b:block`).
[[nodiscard]] bool peek_block(const Parser& p, uint32_t ahead = 0);
[[nodiscard]] bool is_reserved_word(TextView text);
// A `:` that is not the start of `::` (a field, a label, a bound list, a type ascription).
[[nodiscard]] bool peek_single_colon(const Parser& p, uint32_t ahead = 0);
// Consumes an identifier, or fails with "expected identifier".
[[nodiscard]] bool expect_ident(Parser& p);

// Whether the token or group that `what` names is at the cursor. Inline, with the table, so that
// a lookahead's test of a constant entry is the one token test it stands for.
[[nodiscard]] inline bool at_expected(const Parser& p, Expected what) {
  const ExpectedText& e = expected_text(what);
  switch (e.shown) {
    case Shown::Keyword:
      return peek_keyword_text(p, e.text);
    case Shown::Punct:
      return peek_punct_text(p, e.text);
    case Shown::Words:
      break;
  }
  // Of the entries in words, these name what one token test sees.
  if (what == Expected::Ident) return peek_ident(p);
  if (what == Expected::Lifetime) return peek_lifetime(p);
  if (what == Expected::Parens) return peek_group(p, Delimiter::Parenthesis);
  if (what == Expected::Braces) return peek_group(p, Delimiter::Brace);
  if (what == Expected::Brackets) return peek_group(p, Delimiter::Bracket);
  if (what == Expected::InvisibleGroup) return peek_group(p, Delimiter::None);
  assert(false && "Lookahead::peek of an entry that no token test answers: use check()");
  return false;
}

inline bool Lookahead::peek(Expected what) { return check(at_expected(p_, what), what); }

inline bool Lookahead::check(bool found, Expected what) {
  if (!found) expect(what);
  return found;
}

inline void Lookahead::expect(Expected what) {
  const uint32_t n = count();
  assert(n < kCapacity && "a choice of more alternatives than a Lookahead holds");
  if (n == kCapacity) return;
  tried_ |= (static_cast<uint64_t>(what) + 1) << (8 * n);
}

// CommaGroup = Open (Elem ("," Elem)* ","?)? Close: the group at the cursor, whose elements
// `elem` parses one at a time (field lists, parameter lists, `use` trees, variants).
template <class Elem>
[[nodiscard]] bool parse_comma_group(Parser& p, Elem&& elem) {
  const Cursor outer = enter_group(p);
  while (!p.at_end()) {
    if (!elem(p)) return false;
    if (!eat_punct(p, Punct::Comma)) break;
  }
  return leave_group(p, outer);
}

// ---------------------------------------------------------------------------------------------
// Syntax records. Every record keeps the token range it was parsed from; writing it back is
// copying that range.

enum class ExprKind : uint8_t {
  Path,       // a path and nothing else: `fut`, `a::b`, `<T as Tr>::X`, `x::<T>`
  Block,      // braces with optional outer attributes and label: `{ .. }`, `'a: { .. }`
  BlockLike,  // ends a statement at its `}`: if, match, loop, while, for, unsafe/const blocks
  Other,
};

struct Expr {
  Range range;
  ExprKind kind = ExprKind::Other;
};

struct Pat {
  Range range;
};

struct Type {
  Range range;
};

enum class StmtKind : uint8_t {
  Local,  // `let` statement, with its `;`
  Item,   // an item, with its attributes
  Expr,   // an expression, with its `;` if it has one
  Macro,  // a macro invocation statement, with its `;` if it has one
  Empty,  // a stray `;`
};

struct Stmt {
  Range range;
  StmtKind kind = StmtKind::Expr;
};

// A braced block: the group's index, its inner attributes and its statements.
struct Block {
  uint32_t group = 0;
  Vec<Range> inner_attrs;
  Vec<Stmt> stmts;
};

enum class ItemKind : uint8_t {
  Const,
  Delegation,  // `reuse path;`: items that forward to another's
  Enum,
  ExternCrate,
  Fn,
  ForeignMod,
  Impl,
  Macro,  // a macro invocation or `macro_rules!` definition in item position
  Mod,
  Static,
  Struct,
  Trait,
  TraitAlias,
  Type,
  Union,
  Use,
};

struct Item {
  Range range;  // outer attributes included
  ItemKind kind = ItemKind::Fn;
};

struct FnSig {
  Optional<uint32_t> const_tok;
  Optional<uint32_t> async_tok;
  Optional<uint32_t> unsafe_tok;
  Optional<Range> abi;  // `extern` and its optional string
  uint32_t fn_tok = 0;
  uint32_t name = 0;
  Optional<Range> generics;  // `<...>`
  uint32_t params = 0;       // the parenthesis group
  Optional<Range> ret;       // `->` and the type
  Optional<Range> where_clause;
};

struct FnItem {
  Range range;
  Vec<Range> attrs;  // outer attributes
  Range vis;         // empty when there is none
  FnSig sig;
  Optional<Block> body;  // absent for `fn f();`
};

// ---------------------------------------------------------------------------------------------
// Entry points. Each parses one element at the cursor and leaves the cursor after it.

struct ExprCtx {
  bool no_struct = false;  // a condition: `{` after a path ends the expression
  bool stmt_mode = false;  // statement or match-arm body: a block-like expression ends at `}`
                           // unless `.` (not `..`) or `?` follows
};

// Owned by the expression area (expr.cpp, expr_atom.cpp, stmt.cpp).
[[nodiscard]] Optional<Expr> parse_expr(Parser& p, ExprCtx ctx = {});
// At a brace group: the block and its contents.
[[nodiscard]] Optional<Block> parse_block(Parser& p);
[[nodiscard]] Optional<Stmt> parse_stmt(Parser& p);
[[nodiscard]] bool at_expr_start(const Parser& p);
// ExprList = (Expr ("," Expr)* ","?)? to the end of the scope: a macro's argument list. A token
// after a complete expression that is not `,` gives "expected `,`" there.
[[nodiscard]] bool parse_expr_list(Parser& p, Vec<Expr>* out);

// Owned by the item area (pat.cpp, ty.cpp, path.cpp, generics.cpp, attr.cpp, item.cpp).
enum class PathStyle : uint8_t {
  Expr,  // generic arguments only after `::` (`Vec::<u8>::new`)
  Type,  // `Vec<u8>`, `Fn(A) -> B`
  Mod,   // plain segments only (`a::b::c`), as in `pub(in a::b)`
};
// A path, optionally qualified (`<T as Trait>::Name`); `::` at the start allowed.
[[nodiscard]] Optional<Range> parse_path(Parser& p, PathStyle style);
// A whole pattern: optional leading `|`, then alternatives separated by `|`.
[[nodiscard]] Optional<Pat> parse_pat_top(Parser& p);
// One alternative (closure parameters, where `|` ends the pattern).
[[nodiscard]] Optional<Pat> parse_pat_no_alt(Parser& p);
[[nodiscard]] Optional<Type> parse_type(Parser& p);
// A type without `+` bounds after it, as after `as`, `&` and in `impl Trait` positions.
[[nodiscard]] Optional<Type> parse_type_no_bounds(Parser& p);
// Zero or more `#[...]` (outer) or `#![...]` (inner) attributes.
[[nodiscard]] bool parse_outer_attrs(Parser& p, Vec<Range>* out);
[[nodiscard]] bool parse_inner_attrs(Parser& p, Vec<Range>* out);
// `pub`, `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; empty range for none.
[[nodiscard]] Optional<Range> parse_vis(Parser& p);
// `for<'a, 'b>` when the cursor is at `for` followed by `<`; nothing otherwise.
[[nodiscard]] bool opt_for_lifetimes(Parser& p);
// A lifetime `'a` (two tokens).
[[nodiscard]] Optional<Range> parse_lifetime(Parser& p);
// `path ! group`, given that the path has been parsed; the cursor is at `!`.
[[nodiscard]] bool parse_macro_call_rest(Parser& p);
// True when an item starts at the cursor (after outer attributes have been consumed).
[[nodiscard]] bool at_item_start(const Parser& p);
// An item, given that its outer attributes have been consumed from `start`.
[[nodiscard]] Optional<Item> parse_item_rest(Parser& p, uint32_t start);
[[nodiscard]] Optional<Item> parse_item(Parser& p);
[[nodiscard]] Optional<FnItem> parse_fn_item(Parser& p);
// A whole source file: inner attributes, then items to the end of the scope.
[[nodiscard]] bool parse_file(Parser& p, Vec<Range>* inner_attrs, Vec<Item>* items);

}  // namespace vantrel::syntax
