// The byte formats of the C boundary: input round trips, malformed input, output records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "token/wire_records.h"

namespace vantrel {
namespace {

// Writes wire bytes by hand, one field or one record per call.
struct Bytes {
  std::vector<uint8_t> v;

  Bytes& u8(uint8_t b) {
    v.push_back(b);
    return *this;
  }
  // Least significant byte first, whatever the host's byte order: `u32(5)` appends 05 00 00 00.
  Bytes& u32(uint32_t x) {
    for (int s = 0; s < 32; s += 8) v.push_back(static_cast<uint8_t>(x >> s));
    return *this;
  }
  // The low half goes first, so the eight bytes are little-endian as a whole: 0x100000001 becomes
  // 01 00 00 00 01 00 00 00.
  Bytes& u64(uint64_t x) {
    return u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(x >> 32));
  }
  // The length counts bytes and no terminator follows: "type" is 04 00 00 00 and then its four
  // characters. Cases that need a length that disagrees with the text write `u32` and `u8`
  // themselves.
  Bytes& text(std::string_view t) {
    u32(static_cast<uint32_t>(t.size()));
    v.insert(v.end(), t.begin(), t.end());
    return *this;
  }
  Bytes& tag(InTag t) { return u8(static_cast<uint8_t>(t)); }
  Bytes& tag(OutTag t) { return u8(static_cast<uint8_t>(t)); }

  // Input records.
  Bytes& header(uint32_t streams) { return u32(kWireVersion).u32(streams); }
  // The flag is a plain byte, not a bool, so that a test can also write values the format forbids,
  // such as 2. The same goes for the spacing and delimiter bytes below.
  Bytes& ident(uint8_t raw, std::string_view t) { return tag(InTag::Ident).u8(raw).text(t); }
  Bytes& punct(uint8_t ch, uint8_t spacing) { return tag(InTag::Punct).u8(ch).u8(spacing); }
  Bytes& literal(std::string_view t) { return tag(InTag::Literal).text(t); }
  Bytes& open(uint8_t delim) { return tag(InTag::Open).u8(delim); }
  Bytes& close() { return tag(InTag::Close); }
  Bytes& end() { return tag(InTag::End); }

  // Output records.
  Bytes& out(OutTag t, uint32_t span) { return tag(t).u32(span); }
};

// The sizes are asserted first because the loops index `b` by the sizes of `a`. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expect_same_tokens(const TokenBuffer& a, const TokenBuffer& b) {
  ASSERT_EQ(a.tokens.size(), b.tokens.size());
  ASSERT_EQ(a.tree_count, b.tree_count);
  ASSERT_EQ(a.streams.size(), b.streams.size());
  for (size_t s = 0; s < a.streams.size(); ++s) {
    EXPECT_EQ(a.streams[s].begin, b.streams[s].begin);
    EXPECT_EQ(a.streams[s].end, b.streams[s].end);
  }
  for (size_t i = 0; i < a.tokens.size(); ++i) {
    const Token& x = a.tokens[i];
    const Token& y = b.tokens[i];
    EXPECT_EQ(x.kind, y.kind) << i;
    EXPECT_EQ(x.delim, y.delim) << i;
    EXPECT_EQ(x.spacing, y.spacing) << i;
    EXPECT_EQ(x.raw, y.raw) << i;
    EXPECT_EQ(x.ch, y.ch) << i;
    EXPECT_EQ(x.tree, y.tree) << i;
    EXPECT_EQ(x.partner, y.partner) << i;
    EXPECT_EQ(x.text, y.text) << i;
  }
}

TEST(Wire, InputRoundTripsThroughEncodeAndDecode) {
  LexedSource src;
  LexError err;
  ASSERT_TRUE(lex("fn r#type<'a>(x: &'a [u8; 4]) -> { b\"q\" } /// d", src, err)) << err.message;
  ASSERT_TRUE(lex_more("crate = ::x, (), {[]}", src, err)) << err.message;
  const std::vector<uint8_t> bytes = encode_input(src.buffer);
  TokenBuffer decoded;
  Text error;
  ASSERT_TRUE(decode_input(bytes, decoded, error)) << error;
  expect_same_tokens(src.buffer, decoded);
  // Texts point into the bytes, not into a copy.
  const auto* lo = reinterpret_cast<const char*>(bytes.data());
  // Only the first token is checked, by its address lying inside `bytes`. Decoded texts are
  // therefore valid only while the input bytes live, which is why `bytes` is a named local.
  EXPECT_GE(decoded.tokens[0].text.data(), lo);
  EXPECT_LT(decoded.tokens[0].text.data(), lo + bytes.size());
}

TEST(Wire, InvisibleGroupsAndEmptyStreamsRoundTrip) {
  Bytes b;
  // The first stream ends at once and so is empty. End records make no token: the second stream's
  // open, literal, punctuation and close get indexes 0 to 3, hence the partners 3 and 0 below.
  b.header(2).end();
  b.open(3).literal("1").punct('+', 1).close().end();
  const std::vector<uint8_t> bytes = b.v;
  TokenBuffer decoded;
  Text error;
  ASSERT_TRUE(decode_input(bytes, decoded, error)) << error;
  ASSERT_EQ(decoded.streams.size(), 2u);
  EXPECT_TRUE(decoded.streams[0].empty());
  EXPECT_TRUE(decoded[0].is_open(Delimiter::None));
  EXPECT_EQ(decoded[0].partner, 3u);
  EXPECT_EQ(decoded[3].partner, 0u);
  EXPECT_EQ(decoded[2].spacing, Spacing::Joint);
  EXPECT_EQ(encode_input(decoded), bytes);
}

TEST(Wire, MalformedInputIsRejected) {
  // The lambda returns by value, so each case extends its own copy of a one-stream header; a
  // reference would dangle once the temporary is gone.
  const auto one = [] { return Bytes().header(1); };
  struct Bad {
    std::string_view reason;  // what the error message names
    std::vector<uint8_t> bytes;
  };
  // Each input is meant to break the one rule its reason names. Stream counts 0 and 3 are refused
  // even when the end records match the count. A text length of 0xFFFFFFFF with one byte left
  // would wrap if added to a 32-bit offset. A close in the second stream cannot close a group
  // opened in the first.
  const Bad cases[] = {
      {"truncated header", {}},
      {"truncated header", {1, 0}},
      {"unknown version", Bytes().u32(kWireVersion + 1).u32(1).end().v},
      {"truncated header", Bytes().u32(kWireVersion).u8(1).v},
      {"stream count", Bytes().header(0).v},
      {"stream count", Bytes().header(3).end().end().end().v},
      {"missing end of stream", one().punct(',', 0).v},
      {"missing end of stream", Bytes().header(2).end().v},
      {"bad tag", one().u8(6).end().v},
      {"bad raw flag", one().ident(2, "a").end().v},
      {"empty identifier", one().ident(0, "").end().v},
      {"empty literal", one().literal("").end().v},
      {"truncated text", one().tag(InTag::Ident).u8(0).u32(5).u8('a').v},
      {"truncated text", one().tag(InTag::Literal).u32(0xFFFFFFFF).u8('1').v},
      {"bad spacing", one().tag(InTag::Punct).u8('+').v},
      {"bad punctuation character", one().punct('a', 0).end().v},
      {"bad punctuation character", one().punct('(', 0).end().v},
      {"bad spacing", one().punct('+', 2).end().v},
      {"bad delimiter", one().open(4).close().end().v},
      {"close outside a group", one().close().end().v},
      {"unclosed group", one().open(0).end().v},
      {"unclosed group", Bytes().header(2).open(0).end().close().end().v},
      {"trailing bytes", one().end().u8(0).v},
  };
  for (const Bad& c : cases) {
    TokenBuffer decoded;
    Text error;
    EXPECT_FALSE(decode_input(c.bytes, decoded, error)) << c.reason;
    // Searching for the reason, not just expecting failure, keeps a case from passing because some
    // other rule rejected it; the message may say more around it.
    EXPECT_NE(std::string_view(error).find(c.reason), std::string::npos) << error;
  }
}

TEST(Wire, OutputRecordsDecode) {
  Bytes b;
  b.out(OutTag::Ident, 4).u8(1).text("type");
  b.out(OutTag::Punct, 0).u8(':').u8(1);
  b.out(OutTag::Open, 9).u8(2);
  b.out(OutTag::Literal, 0).text("1u8");
  b.out(OutTag::String, 0).text("a\"b");
  // The value has a bit in each 32-bit half, so a decoder that dropped the high half would return
  // 1 and fail.
  b.out(OutTag::Integer, 0).u64(0x100000001ull);
  // Tree and Close carry no span, so they are written with `tag` and not `out`. The four bytes of
  // a Tree come back in `value`.
  b.tag(OutTag::Tree).u32(7);
  b.tag(OutTag::Close);
  const std::vector<uint8_t> bytes = b.v;
  std::vector<OutRecord> records;
  ASSERT_TRUE(decode_output(bytes, records));
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0].tag, OutTag::Ident);
  EXPECT_EQ(records[0].span, 4u);
  EXPECT_TRUE(records[0].raw);
  EXPECT_EQ(records[0].text, "type");
  EXPECT_EQ(records[1].ch, ':');
  EXPECT_EQ(records[1].spacing, Spacing::Joint);
  EXPECT_EQ(records[2].delim, Delimiter::Bracket);
  EXPECT_EQ(records[2].span, 9u);
  EXPECT_EQ(records[3].text, "1u8");
  EXPECT_EQ(records[4].tag, OutTag::String);
  EXPECT_EQ(records[4].text, "a\"b");
  EXPECT_EQ(records[5].value, 0x100000001ull);
  EXPECT_EQ(records[6].tag, OutTag::Tree);
  EXPECT_EQ(records[6].value, 7u);
  EXPECT_EQ(records[7].tag, OutTag::Close);
}

TEST(Wire, MalformedOutputIsRejected) {
  // No reason is reported here, so any rejection passes and a new case should break just one rule.
  // For example, delimiter 4 is followed by a Close so that the group itself is balanced, and the
  // Integer has four of its eight bytes.
  const std::vector<uint8_t> cases[] = {
      Bytes().u8(8).v,
      Bytes().out(OutTag::Ident, 0).u8(0).text("").v,
      Bytes().out(OutTag::Ident, 0).u8(3).text("a").v,
      Bytes().out(OutTag::Punct, 0).u8('a').u8(0).v,
      Bytes().out(OutTag::Punct, 0).u8('+').u8(2).v,
      Bytes().out(OutTag::Literal, 0).u32(10).u8('1').v,
      Bytes().out(OutTag::Integer, 0).u32(1).v,
      Bytes().out(OutTag::Open, 0).u8(4).tag(OutTag::Close).v,
      Bytes().out(OutTag::Open, 0).u8(0).v,
      Bytes().tag(OutTag::Close).v,
      Bytes().tag(OutTag::Tree).u8(1).v,
  };
  for (const std::vector<uint8_t>& bytes : cases) {
    std::vector<OutRecord> records;
    EXPECT_FALSE(decode_output(bytes, records)) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace vantrel
