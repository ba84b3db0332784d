// Printers of an expansion's output records, as one line of source text or one line per token.
#include "token/print.h"

#include <cstdio>
#include <vector>

namespace vantrel {
namespace {

// One token of the output, whether the expansion wrote it or reused it from the input.
struct Item {
  enum class Kind { Ident, Punct, Literal, String, Integer, Open, Close } kind = Kind::Punct;
  // Borrows from the record or input token being walked, so an Item is meant to be used inside the
  // `emit` call that receives it and not kept.
  std::string_view text;
  bool raw = false;
  char ch = 0;
  Spacing spacing = Spacing::Alone;
  Delimiter delim = Delimiter::None;  // Open and Close: the group's delimiter
  uint64_t value = 0;
  SpanRef span = kCallSite;  // Close: the group's span
};

// Calls `emit` for every token of the output in pre-order, reused input trees expanded in place.
// False when a Tree record names no input tree or a Close has no group to end; whether every
// group was closed is for the caller to ask once the last slice is walked.
template <typename Emit>
bool walk(std::span<const OutRecord> records, const TokenBuffer& input, PrintState& state,
          Emit emit) {
  // Both live in `state`, so a group opened in one slice can be closed in a later one, and the
  // tree index is built once for the whole output.
  std::vector<uint32_t>& tree_index = state.tree_index;
  std::vector<PrintState::Group>& open = state.open;
  for (const OutRecord& r : records) {
    Item item;
    item.span = r.span;
    switch (r.tag) {
      case OutTag::Ident:
        item.kind = Item::Kind::Ident;
        item.text = r.text;
        item.raw = r.raw;
        break;
      case OutTag::Punct:
        item.kind = Item::Kind::Punct;
        item.ch = r.ch;
        item.spacing = r.spacing;
        break;
      case OutTag::Literal:
        item.kind = Item::Kind::Literal;
        item.text = r.text;
        break;
      case OutTag::String:
        item.kind = Item::Kind::String;
        item.text = r.text;
        break;
      case OutTag::Integer:
        item.kind = Item::Kind::Integer;
        item.value = r.value;
        break;
      case OutTag::Open:
        item.kind = Item::Kind::Open;
        item.delim = r.delim;
        // A Close record is matched only through this stack, so the delimiter and span are saved
        // here for the token that ends the group.
        open.push_back({r.span, r.delim});
        break;
      case OutTag::Close:
        // Tokens emitted before this point have already reached the caller's output; a false
        // return does not take them back.
        if (open.empty()) return false;
        item.kind = Item::Kind::Close;
        item.span = open.back().span;
        item.delim = open.back().delim;
        open.pop_back();
        break;
      case OutTag::Tree: {
        // Must come before any indexing by `r.value`. It also rejects every Tree record when the
        // input has no trees, so the index built below is never left empty.
        if (r.value >= input.tree_count) return false;
        // Built on first use and kept in `state`, which ties a PrintState to one input buffer:
        // passing another buffer with the same state would look up stale positions.
        if (tree_index.empty()) {
          tree_index.resize(input.tree_count);
          for (uint32_t i = 0; i < input.tokens.size(); ++i) {
            // A Close token carries the same tree number as its Open. Skipping it keeps the entry
            // on the Open; otherwise the later Close would overwrite it and the group would be
            // printed from its end.
            if (input.tokens[i].kind != TokenKind::Close) tree_index[input.tokens[i].tree] = i;
          }
        }
        const uint32_t first = tree_index[r.value];
        // Exclusive end of the tree. For a group `(a)` whose Open is at index 4, `first` is 4 and
        // `last` is 7, so the loop emits indexes 4, 5 and 6.
        const uint32_t last = input.next_tree(first);
        for (uint32_t i = first; i < last; ++i) {
          const Token& t = input.tokens[i];
          Item in;
          // Reused tokens are named by their own input tree; the span of the Tree record itself is
          // not used. The group's Close gets the same span as its Open.
          in.span = tree_span(t.tree);
          in.text = std::string_view(t.text);
          in.raw = t.raw;
          in.ch = t.ch;
          in.spacing = t.spacing;
          in.delim = t.delim;
          switch (t.kind) {
            case TokenKind::Ident:
              in.kind = Item::Kind::Ident;
              break;
            case TokenKind::Punct:
              in.kind = Item::Kind::Punct;
              break;
            case TokenKind::Literal:
              in.kind = Item::Kind::Literal;
              break;
            case TokenKind::Open:
              in.kind = Item::Kind::Open;
              break;
            case TokenKind::Close:
              in.kind = Item::Kind::Close;
              break;
          }
          // Groups inside a reused tree bypass `state.open`, which tracks only groups the output
          // opens with its own records.
          emit(in);
        }
        // Skips the shared `emit(item)` below: `item` is still a default Punct with a zero
        // character here and would print as a stray token.
        continue;
      }
    }
    emit(item);
  }
  return true;
}

void append_string_literal(std::string& out, std::string_view value) {
  out += '"';
  for (const char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The text of a leaf as source: identifiers with `r#` when raw, strings quoted and escaped.
void append_leaf(std::string& out, const Item& item) {
  switch (item.kind) {
    case Item::Kind::Ident:
      if (item.raw) out += "r#";
      out += item.text;
      return;
    case Item::Kind::Punct:
      out += item.ch;
      return;
    case Item::Kind::Literal:
      out += item.text;
      return;
    case Item::Kind::String:
      append_string_literal(out, item.text);
      return;
    case Item::Kind::Integer:
      out += std::to_string(item.value);
      return;
    case Item::Kind::Open:
    case Item::Kind::Close:
      return;
  }
}

// Returns 0 for an invisible group, which the source printer takes as a sign to print nothing and
// the token printer avoids by testing for None first.
char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return '(';
    case Delimiter::Brace:
      return '{';
    case Delimiter::Bracket:
      return '[';
    case Delimiter::None:
      return 0;
  }
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ')';
    case Delimiter::Brace:
      return '}';
    case Delimiter::Bracket:
      return ']';
    case Delimiter::None:
      return 0;
  }
  return 0;
}

// `context` must point to a LexedSource. The call site is handled first because its position is
// {0, 0} and would print as `0:0`; a Located span prints as, say, `call@3:7`.
void append_lexed_span(const void* context, SpanRef span, std::string& out) {
  if (span == kCallSite) {
    out += "call";
    return;
  }
  if (span_part(span) == SpanPart::Located) out += "call@";
  const SourcePos pos = span_pos(*static_cast<const LexedSource*>(context), span);
  out += std::to_string(pos.line);
  out += ':';
  out += std::to_string(pos.column);
}

}  // namespace

// Keeps a pointer to `src`, which must stay alive and in place while the namer is used.
SpanNamer lexed_span_namer(const LexedSource& src) { return {&src, append_lexed_span}; }

bool print_source_part(std::span<const OutRecord> records, const TokenBuffer& input,
                       PrintState& state, std::string& out) {
  bool& first = state.first;
  bool& glued = state.glued;
  return walk(records, input, state, [&](const Item& item) {
    char delim = 0;
    if (item.kind == Item::Kind::Open) delim = open_char(item.delim);
    if (item.kind == Item::Kind::Close) delim = close_char(item.delim);
    const bool is_group = item.kind == Item::Kind::Open || item.kind == Item::Kind::Close;
    // Leaves before `first` and `glued` change, so spacing ignores the invisible group: a joint
    // `-` followed by a group holding `x` still prints `-x`.
    if (is_group && delim == 0) return;  // invisible delimiters print nothing
    // For `a`, joint `:`, alone `:`, `b` this gives `a :: b`: the second colon follows a joint one
    // and gets no blank, then clears `glued` so `b` does.
    if (!first && !glued) out += ' ';
    first = false;
    if (is_group) {
      out += delim;
    } else {
      append_leaf(out, item);
    }
    glued = item.kind == Item::Kind::Punct && item.spacing == Spacing::Joint;
  });
}

// Uses only `open` and `tree_index` of the state, since each line stands alone and needs no
// spacing from the one before.
bool print_tokens_part(std::span<const OutRecord> records, const TokenBuffer& input,
                       SpanNamer names, PrintState& state, std::string& out) {
  return walk(records, input, state, [&](const Item& item) {
    switch (item.kind) {
      case Item::Kind::Ident:
        out += "ident ";
        break;
      case Item::Kind::Punct:
        out += "punct ";
        break;
      case Item::Kind::Literal:
      case Item::Kind::String:
      case Item::Kind::Integer:
        out += "literal ";
        break;
      case Item::Kind::Open:
        out += "open ";
        break;
      case Item::Kind::Close:
        out += "close ";
        break;
    }
    if (item.kind == Item::Kind::Open || item.kind == Item::Kind::Close) {
      if (item.delim == Delimiter::None) {
        out += "none";
      } else {
        out += open_char(item.delim);
      }
    } else {
      append_leaf(out, item);
    }
    if (item.kind == Item::Kind::Punct) {
      out += item.spacing == Spacing::Joint ? " joint" : " alone";
    }
    out += ' ';
    // Without a namer the span is written as its plain number.
    if (names.append == nullptr) {
      out += std::to_string(item.span);
    } else {
      names.append(names.context, item.span, out);
    }
    out += '\n';
  });
}

// Appends to `out` without clearing it, and may leave partial text there on failure. No records at
// all is a success that adds nothing.
bool print_source(std::span<const OutRecord> records, const TokenBuffer& input, std::string& out) {
  PrintState state;
  return print_source_part(records, input, state, out) && state.open.empty();
}

bool print_tokens(std::span<const OutRecord> records, const TokenBuffer& input, SpanNamer names,
                  std::string& out) {
  PrintState state;
  return print_tokens_part(records, input, names, state, out) && state.open.empty();
}

}  // namespace vantrel
