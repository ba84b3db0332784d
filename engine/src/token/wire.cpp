// The byte formats that cross the C boundary: the input decoder and encoder, the output decoder.
#include "token/wire.h"

namespace vantrel {
namespace {

// The characters a punctuation token can hold.
constexpr std::string_view kPunctChars = "!#$%&'*+,-./:;<=>?@^|~";

bool is_punct_char(uint8_t c) {
  return c != 0 && kPunctChars.find(static_cast<char>(c)) != std::string_view::npos;
}

// Reads little-endian fields off untrusted bytes; every read checks the remaining length first,
// and a failed read leaves the reader failed for good.
struct Reader {
  std::span<const uint8_t> bytes;
  size_t pos = 0;

  [[nodiscard]] bool at_end() const { return pos == bytes.size(); }
  [[nodiscard]] size_t left() const { return bytes.size() - pos; }

  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = bytes[pos++];
    return true;
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    v = static_cast<uint32_t>(bytes[pos]) | static_cast<uint32_t>(bytes[pos + 1]) << 8 |
        static_cast<uint32_t>(bytes[pos + 2]) << 16 | static_cast<uint32_t>(bytes[pos + 3]) << 24;
    pos += 4;
    return true;
  }
  bool u64(uint64_t& v) {
    uint32_t lo = 0;
    uint32_t hi = 0;
    if (left() < 8 || !u32(lo) || !u32(hi)) return false;
    v = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
  }
  bool text(std::string_view& v) {
    uint32_t len = 0;
    if (!u32(len) || left() < len) return false;
    v = std::string_view(reinterpret_cast<const char*>(bytes.data() + pos), len);
    pos += len;
    return true;
  }
  bool flag(bool& v) {
    uint8_t b = 0;
    if (!u8(b) || b > 1) return false;
    v = b == 1;
    return true;
  }
  bool spacing(Spacing& v) {
    bool joint = false;
    if (!flag(joint)) return false;
    v = joint ? Spacing::Joint : Spacing::Alone;
    return true;
  }
  bool delimiter(Delimiter& v) {
    uint8_t b = 0;
    if (!u8(b) || b > static_cast<uint8_t>(Delimiter::None)) return false;
    v = static_cast<Delimiter>(b);
    return true;
  }
  bool punct(char& v) {
    uint8_t b = 0;
    if (!u8(b) || !is_punct_char(b)) return false;
    v = static_cast<char>(b);
    return true;
  }
};

struct Writer {
  std::vector<uint8_t>& out;

  void u8(uint8_t v) { out.push_back(v); }
  void u32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  void text(std::string_view v) {
    u32(static_cast<uint32_t>(v.size()));
    out.insert(out.end(), v.begin(), v.end());
  }
};

bool input_error(std::string& error, const Reader& r, const char* what) {
  error = "malformed input buffer at byte " + std::to_string(r.pos) + ": " + what;
  return false;
}

}  // namespace

bool decode_input(std::span<const uint8_t> bytes, TokenBuffer& out, std::string& error) {
  out = TokenBuffer{};
  Reader r{bytes};
  uint32_t version = 0;
  uint32_t streams = 0;
  if (!r.u32(version)) return input_error(error, r, "truncated header");
  if (version != kWireVersion) return input_error(error, r, "unknown version");
  if (!r.u32(streams)) return input_error(error, r, "truncated header");
  if (streams != 1 && streams != 2) return input_error(error, r, "stream count is not 1 or 2");
  // Records take about 4 to 8 bytes each, so this is enough for nearly any input and the array is
  // not copied while it fills; the room left over is never touched. It stays proportional to the
  // input whatever the records hold.
  out.tokens.reserve(r.left() / 4);

  TokenBufferBuilder builder(out);
  for (uint32_t s = 0; s < streams; ++s) {
    builder.begin_stream();
    std::vector<Delimiter> open;  // delimiters of the groups not yet closed
    bool ended = false;
    while (!ended) {
      uint8_t tag = 0;
      if (!r.u8(tag)) return input_error(error, r, "missing end of stream");
      if (out.tree_count >= kMaxTrees) return input_error(error, r, "too many token trees");
      switch (tag) {
        case static_cast<uint8_t>(InTag::Ident): {
          bool raw = false;
          std::string_view text;
          if (!r.flag(raw)) return input_error(error, r, "bad raw flag");
          if (!r.text(text)) return input_error(error, r, "truncated text");
          if (text.empty()) return input_error(error, r, "empty identifier");
          builder.ident(text, raw);
          break;
        }
        case static_cast<uint8_t>(InTag::Punct): {
          char ch = 0;
          Spacing spacing = Spacing::Alone;
          if (!r.punct(ch)) return input_error(error, r, "bad punctuation character");
          if (!r.spacing(spacing)) return input_error(error, r, "bad spacing");
          builder.punct(ch, spacing);
          break;
        }
        case static_cast<uint8_t>(InTag::Literal): {
          std::string_view text;
          if (!r.text(text)) return input_error(error, r, "truncated text");
          if (text.empty()) return input_error(error, r, "empty literal");
          builder.literal(text);
          break;
        }
        case static_cast<uint8_t>(InTag::Open): {
          Delimiter d = Delimiter::None;
          if (!r.delimiter(d)) return input_error(error, r, "bad delimiter");
          builder.open_group(d);
          open.push_back(d);
          break;
        }
        case static_cast<uint8_t>(InTag::Close):
          if (open.empty() || !builder.close_group(open.back())) {
            return input_error(error, r, "close outside a group");
          }
          open.pop_back();
          break;
        case static_cast<uint8_t>(InTag::End):
          if (!builder.end_stream()) return input_error(error, r, "unclosed group");
          ended = true;
          break;
        default:
          return input_error(error, r, "bad tag");
      }
    }
  }
  if (!r.at_end()) return input_error(error, r, "trailing bytes");
  return true;
}

std::vector<uint8_t> encode_input(const TokenBuffer& buf) {
  std::vector<uint8_t> bytes;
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
    w.u8(static_cast<uint8_t>(InTag::End));
  }
  return bytes;
}

bool decode_output(std::span<const uint8_t> bytes, std::vector<OutRecord>& out) {
  out.clear();
  Reader r{bytes};
  size_t depth = 0;
  while (!r.at_end()) {
    uint8_t tag = 0;
    OutRecord rec;
    if (!r.u8(tag)) return false;
    switch (tag) {
      case static_cast<uint8_t>(OutTag::Ident):
        if (!r.u32(rec.span) || !r.flag(rec.raw) || !r.text(rec.text) || rec.text.empty()) {
          return false;
        }
        break;
      case static_cast<uint8_t>(OutTag::Punct):
        if (!r.u32(rec.span) || !r.punct(rec.ch) || !r.spacing(rec.spacing)) return false;
        break;
      case static_cast<uint8_t>(OutTag::Literal):
      case static_cast<uint8_t>(OutTag::String):
        if (!r.u32(rec.span) || !r.text(rec.text)) return false;
        break;
      case static_cast<uint8_t>(OutTag::Integer):
        if (!r.u32(rec.span) || !r.u64(rec.value)) return false;
        break;
      case static_cast<uint8_t>(OutTag::Open):
        if (!r.u32(rec.span) || !r.delimiter(rec.delim)) return false;
        ++depth;
        break;
      case static_cast<uint8_t>(OutTag::Close):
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
  return depth == 0;
}

}  // namespace vantrel
