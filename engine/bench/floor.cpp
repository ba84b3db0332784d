// The engine's floor: decoding the input buffer and encoding its tokens back as output records.
#include "floor.h"

#include <cstring>
#include <string>
#include <string_view>

#include "token/token.h"
#include "token/wire_records.h"

namespace vantrel::bench {

namespace {

// Appends little-endian fields to a buffer reserved for the largest possible output, so the
// floor pays for its bytes and not for growing the vector.
struct Sink {
  std::vector<uint8_t>& out;

  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    out.insert(out.end(), b, b + 4);
  }
  void head(OutTag tag, SpanRef span) {
    u8(static_cast<uint8_t>(tag));
    u32(span);
  }
  void text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
};

}  // namespace

std::vector<uint8_t> floor_roundtrip(std::span<const uint8_t> input) {
  TokenBuffer buf;
  Text error;
  std::vector<uint8_t> out;
  if (!decode_input(input, buf, error)) return out;
  // Every input record grows by at most its span (4 bytes) on the way out.
  out.reserve(input.size() + 4 * buf.tokens.size());
  Sink s{out};
  for (const Token& t : buf.tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        s.head(OutTag::Ident, tree_span(t.tree));
        s.u8(t.raw ? 1 : 0);
        s.text(std::string_view(t.text));
        break;
      case TokenKind::Punct:
        s.head(OutTag::Punct, tree_span(t.tree));
        s.u8(static_cast<uint8_t>(t.ch));
        s.u8(static_cast<uint8_t>(t.spacing));
        break;
      case TokenKind::Literal:
        s.head(OutTag::Literal, tree_span(t.tree));
        s.text(std::string_view(t.text));
        break;
      case TokenKind::Open:
        s.head(OutTag::Open, tree_span(t.tree));
        s.u8(static_cast<uint8_t>(t.delim));
        break;
      case TokenKind::Close:
        s.u8(static_cast<uint8_t>(OutTag::Close));
        break;
    }
  }
  return out;
}

}  // namespace vantrel::bench
