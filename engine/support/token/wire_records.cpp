// The input encoder and the output decoder of wire.h, for the expander tool, the tests, the
// benchmarks and the fuzzers. The crate never calls them, so its build does not compile them.
#include "token/wire_records.h"

#include <vector>

#include "token/wire_reader.h"

namespace vantrel {
namespace {

using wire::Reader;

// A text field, as the records of the tools and tests hold it.
bool read_text(Reader& r, std::string_view& v) {
  TextView text;
  if (!r.text(text)) return false;
  // The view owns no characters, so a record's text must not be used after the storage behind it
  // is gone.
  v = std::string_view(text);
  return true;
}

struct Writer {
  std::vector<uint8_t>& out;

  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v) {
    // Low byte first, whatever the host's byte order: 0x00010203 goes out as 03 02 01 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  // The length comes first and counts bytes, so "fn" becomes 02 00 00 00 66 6e, with no
  // terminator.
  void text(TextView v) {
    u32(static_cast<uint32_t>(v.size()));
    out.insert(out.end(), v.begin(), v.end());
  }
};

}  // namespace

std::vector<uint8_t> encode_input(const TokenBuffer& buf) {
  std::vector<uint8_t> bytes;
  // Only an estimate: an identifier takes 6 bytes plus its text, so longer ones exceed the 8
  // allowed per token and the vector may still grow.
  bytes.reserve(8 + buf.tokens.size() * 8 + buf.streams.size());
  Writer w{bytes};
  w.u32(kWireVersion);
  w.u32(static_cast<uint32_t>(buf.streams.size()));
  for (const Range& stream : buf.streams) {
    for (uint32_t i = stream.begin; i < stream.end; ++i) {
      const Token& t = buf.tokens[i];
      switch (t.kind) {
        case TokenKind::Ident:
          w.u8(static_cast<uint8_t>(InTag::Ident));
          w.u8(t.raw ? 1 : 0);
          w.text(t.text);
          break;
        case TokenKind::Punct:
          w.u8(static_cast<uint8_t>(InTag::Punct));
          w.u8(static_cast<uint8_t>(t.ch));
          w.u8(static_cast<uint8_t>(t.spacing));
          break;
        case TokenKind::Literal:
          w.u8(static_cast<uint8_t>(InTag::Literal));
          w.text(t.text);
          break;
        case TokenKind::Open:
          w.u8(static_cast<uint8_t>(InTag::Open));
          w.u8(static_cast<uint8_t>(t.delim));
          break;
        case TokenKind::Close:
          w.u8(static_cast<uint8_t>(InTag::Close));
          break;
      }
    }
    // No token count is written, so this tag alone marks where a stream stops; an empty stream is
    // just this byte.
    w.u8(static_cast<uint8_t>(InTag::End));
  }
  return bytes;
}

// Reads slices of up to 65536 records, with `at` carrying the position and open groups between
// them. On failure `out` keeps the earlier slices but not the records of the failing one.
bool decode_output(std::span<const uint8_t> bytes, std::vector<OutRecord>& out) {
  out.clear();
  OutCursor at;
  std::vector<OutRecord> part;
  while (at.pos < bytes.size()) {
    if (!decode_output_part(bytes, at, size_t{1} << 16, part)) return false;
    out.insert(out.end(), part.begin(), part.end());
  }
  return at.depth == 0;
}

// With `max` 0 it succeeds without advancing, so a caller looping until the end must pass at least
// 1.
bool decode_output_part(std::span<const uint8_t> bytes, OutCursor& at, size_t max,
                        std::vector<OutRecord>& out) {
  out.clear();
  Reader r{bytes, at.pos};
  size_t& depth = at.depth;
  // `at.pos` moves only after a whole record, so on failure it still marks the start of the bad
  // one, and `out` holds those before it.
  for (; !r.at_end() && out.size() < max; at.pos = r.pos) {
    uint8_t tag = 0;
    OutRecord rec;
    if (!r.u8(tag)) return false;
    switch (tag) {
      case static_cast<uint8_t>(OutTag::Ident):
        if (!r.u32(rec.span) || !r.flag(rec.raw) || !read_text(r, rec.text) || rec.text.empty()) {
          return false;
        }
        break;
      case static_cast<uint8_t>(OutTag::Punct):
        if (!r.u32(rec.span) || !r.punct(rec.ch) || !r.spacing(rec.spacing)) return false;
        break;
      case static_cast<uint8_t>(OutTag::Literal):
      case static_cast<uint8_t>(OutTag::String):
        if (!r.u32(rec.span) || !read_text(r, rec.text)) return false;
        break;
      case static_cast<uint8_t>(OutTag::Integer):
        if (!r.u32(rec.span) || !r.u64(rec.value)) return false;
        break;
      case static_cast<uint8_t>(OutTag::Open):
        if (!r.u32(rec.span) || !r.delimiter(rec.delim)) return false;
        ++depth;
        break;
      case static_cast<uint8_t>(OutTag::Close):
        // A Close with no group open is malformed; groups still open are left for the caller to
        // judge by `depth`.
        if (depth == 0) return false;
        --depth;
        break;
      case static_cast<uint8_t>(OutTag::Tree): {
        uint32_t tree = 0;
        if (!r.u32(tree)) return false;
        rec.value = tree;
        break;
      }
      default:
        return false;
    }
    rec.tag = static_cast<OutTag>(tag);
    out.push_back(rec);
  }
  return true;
}

}  // namespace vantrel
