// The byte formats that cross the C boundary, in both directions, and their readers and writers.
//
// All integers are little-endian. A text is a u32 byte length followed by that many UTF-8 bytes.
//
// Input (bridge to engine):
//   u32 version (kWireVersion), u32 stream count (1, or 2 for an attribute), then for each
//   stream a sequence of records ended by an End record:
//     InIdent   u8 tag, u8 raw, text (without `r#`)
//     InPunct   u8 tag, u8 char, u8 spacing (0 alone, 1 joint)
//     InLiteral u8 tag, text (source text)
//     InOpen    u8 tag, u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none)
//     InClose   u8 tag
//     InEnd     u8 tag
//   Every record but Close and End is one token tree, numbered in pre-order across all streams
//   from 0; spans are named through that number (token.h), so the input carries no spans.
//
// Output (engine to bridge): records until the end of the bytes:
//     OutIdent   u8 tag, u32 span, u8 raw, text
//     OutPunct   u8 tag, u32 span, u8 char, u8 spacing
//     OutLiteral u8 tag, u32 span, text: source text the compiler's tokenizer must turn into one
//                literal ("invalid token stream" otherwise)
//     OutString  u8 tag, u32 span, text: the value of a string literal, escaped by the bridge
//     OutInteger u8 tag, u32 span, u64 value: an unsuffixed integer literal
//     OutOpen    u8 tag, u32 span, u8 delimiter: a new group; its delimiters and whole span are
//                `span`
//     OutClose   u8 tag
//     OutTree    u8 tag, u32 tree: input token tree number `tree`, reused unchanged with all its
//                spans and contents
#pragma once

#include <cstdint>

#include "token/slice.h"
#include "token/text.h"
#include "token/token.h"

namespace vantrel {

inline constexpr uint32_t kWireVersion = 1;

enum class InTag : uint8_t { Ident = 0, Punct = 1, Literal = 2, Open = 3, Close = 4, End = 5 };
enum class OutTag : uint8_t {
  Ident = 0,
  Punct = 1,
  Literal = 2,
  String = 3,
  Integer = 4,
  Open = 5,
  Close = 6,
  Tree = 7
};

// Decodes an input buffer into `out`; texts point into `bytes`. On a malformed buffer returns
// false with a message in `error` and leaves `out` in an unspecified but valid state.
[[nodiscard]] bool decode_input(Slice<uint8_t> bytes, TokenBuffer& out, Text& error);

}  // namespace vantrel
