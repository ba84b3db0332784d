// Oracles shared by the fuzz targets: what every answer of the C boundary must satisfy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "token/token.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace vantrel::fuzz {

// A broken promise of the engine: libFuzzer records the input that led here as a crash.
[[noreturn]] inline void violated(std::string_view what) {
  std::fprintf(stderr, "fuzz oracle violated: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Owns one answer of vantrel_expand and frees it however the target's body is left.
struct Answer {
  vantrel_output out;
  Answer(uint32_t macro, std::span<const uint8_t> input)
      : out(vantrel_expand(macro, input.data(), input.size())) {}
  ~Answer() { vantrel_output_free(&out); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  [[nodiscard]] std::string_view text() const {
    return {reinterpret_cast<const char*>(out.data), out.len};
  }
};

// Checks that a span reference names the call site or a part of an input tree that exists, the
// delimiters only of a group.
inline bool valid_span(SpanRef span, const std::vector<bool>& is_group) {
  if (span == kCallSite) return true;
  const uint32_t tree = span_tree(span);
  if (span < 4 || tree >= is_group.size()) return false;
  switch (span_part(span)) {
    case SpanPart::Whole:
    case SpanPart::Located:
      return true;
    case SpanPart::Open:
    case SpanPart::Close:
      return is_group[tree];
  }
  return false;
}

// An OK answer for `input` must be records the bridge can rebuild: balanced groups, trees and
// spans that name parts of the input. A defect must carry a message.
inline void check_answer(const Answer& answer, const TokenBuffer& input) {
  if (answer.out.len > 0 && answer.out.data == nullptr) violated("null data with a length");
  if (answer.out.status == VANTREL_DEFECT) {
    if (answer.out.len == 0) violated("a defect without a message");
    return;
  }
  if (answer.out.status != VANTREL_OK) violated("unknown status");
  std::vector<OutRecord> records;
  if (!decode_output({answer.out.data, answer.out.len}, records)) violated("malformed output");
  std::vector<bool> is_group(input.tree_count, false);
  for (const Token& t : input.tokens) {
    if (t.kind == TokenKind::Open) is_group[t.tree] = true;
  }
  for (const OutRecord& r : records) {
    if (r.tag == OutTag::Tree) {
      if (r.value >= input.tree_count) violated("a Tree record names no input tree");
    } else if (r.tag != OutTag::Close && !valid_span(r.span, is_group)) {
      violated("a span names no part of the input");
    }
  }
}

}  // namespace vantrel::fuzz
