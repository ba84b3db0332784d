// Engine throughput: expanding join inputs of growing size through the C boundary, beside the
// floor of decoding the same input buffer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "token/token.h"
#include "token/wire.h"
#include "vantrel/engine.h"

namespace {

using vantrel::Delimiter;
using vantrel::Spacing;

// `make(0).fuse(), make(1).fuse(), ...`: nine buffer entries per expression.
std::vector<uint8_t> join_input(int64_t n, std::vector<std::string>& numbers) {
  vantrel::TokenBuffer buf;
  vantrel::TokenBufferBuilder b(buf);
  numbers.resize(static_cast<size_t>(n));
  b.begin_stream();
  for (int64_t i = 0; i < n; ++i) {
    numbers[static_cast<size_t>(i)] = std::to_string(i);
    b.ident("make", false);
    b.open_group(Delimiter::Parenthesis);
    b.literal(numbers[static_cast<size_t>(i)]);
    (void)b.close_group(Delimiter::Parenthesis);
    b.punct('.', Spacing::Alone);
    b.ident("fuse", false);
    b.open_group(Delimiter::Parenthesis);
    (void)b.close_group(Delimiter::Parenthesis);
    b.punct(',', Spacing::Alone);
  }
  (void)b.end_stream();
  return vantrel::encode_input(buf);
}

void BM_JoinExpand(benchmark::State& state) {
  std::vector<std::string> numbers;
  const std::vector<uint8_t> input = join_input(state.range(0), numbers);
  size_t out_bytes = 0;
  for (auto _ : state) {
    vantrel_output out = vantrel_expand(VANTREL_JOIN, input.data(), input.size());
    if (out.status != VANTREL_OK) state.SkipWithError("expansion failed");
    out_bytes = out.len;
    vantrel_output_free(&out);
  }
  state.counters["input_tokens"] = static_cast<double>(state.range(0) * 9);
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(state.range(0) * 9), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes"] = static_cast<double>(out_bytes);
}

// The floor: decoding the input buffer alone.
void BM_JoinDecodeFloor(benchmark::State& state) {
  std::vector<std::string> numbers;
  const std::vector<uint8_t> input = join_input(state.range(0), numbers);
  for (auto _ : state) {
    vantrel::TokenBuffer buf;
    std::string error;
    benchmark::DoNotOptimize(vantrel::decode_input(input, buf, error));
    benchmark::DoNotOptimize(buf.tokens.data());
  }
  state.counters["tokens_per_second"] = benchmark::Counter(
      static_cast<double>(state.range(0) * 9), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_JoinExpand)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JoinDecodeFloor)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
