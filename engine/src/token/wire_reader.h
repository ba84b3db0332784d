// Reads the fields of wire.h's formats off untrusted bytes: the input decoder (wire.cpp) and the
// output decoder of the tools and tests (support/token/wire_records.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "token/slice.h"
#include "token/text_view.h"
#include "token/token.h"

namespace vantrel::wire {

// The characters a punctuation token can hold.
inline constexpr TextView kPunctChars = "!#$%&'*+,-./:;<=>?@^|~";

inline bool is_punct_char(uint8_t c) {
  return c != 0 && kPunctChars.contains(static_cast<char>(c));
}

// Reads little-endian fields off untrusted bytes; every read checks the remaining length first,
// and a failed read leaves the reader failed for good.
struct Reader {
  Slice<uint8_t> bytes;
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
  bool text(TextView& v) {
    uint32_t len = 0;
    if (!u32(len) || left() < len) return false;
    v = TextView(reinterpret_cast<const char*>(bytes.data() + pos), len);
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

}  // namespace vantrel::wire
