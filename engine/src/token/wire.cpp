// The byte formats that cross the C boundary: the input decoder. The input encoder and the output
// decoder serve only the tools and tests, and live in support/token/wire_records.cpp.
#include "token/wire.h"

#include "token/wire_reader.h"

namespace vantrel {
namespace {

using wire::Reader;

bool input_error(Text& error, const Reader& r, const char* what) {
  error = "malformed input buffer at byte " + decimal(r.pos) + ": " + what;
  return false;
}

}  // namespace

bool decode_input(Slice<uint8_t> bytes, TokenBuffer& out, Text& error) {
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
    Vec<Delimiter> open;  // delimiters of the groups not yet closed
    bool ended = false;
    while (!ended) {
      uint8_t tag = 0;
      if (!r.u8(tag)) return input_error(error, r, "missing end of stream");
      if (out.tree_count >= kMaxTrees) return input_error(error, r, "too many token trees");
      switch (tag) {
        case static_cast<uint8_t>(InTag::Ident): {
          bool raw = false;
          TextView text;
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
          TextView text;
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

}  // namespace vantrel
