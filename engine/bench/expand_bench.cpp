// Engine throughput: every macro expanded through the C boundary at growing input sizes, each
// beside the floor of decoding the same input and encoding its tokens back.
//
//   engine_bench [benchmark flags]           the timed pairs floor/M/N, expand/M/N
//   engine_bench --inputs                    the element each macro's input repeats, per macro
//   engine_bench --write-input M N FILE      writes the input buffer of macro M with N elements
//   engine_bench --run WHAT M FILE [OUT]     one call on FILE's buffer, for /usr/bin/time -v and
//                                            callgrind: WHAT is expand, floor or read (read only);
//                                            writes the output bytes to OUT when given
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench_inputs.h"
#include "floor.h"
#include "vantrel/engine.h"

namespace {

using vantrel::bench::Input;
using vantrel::bench::MacroCase;

void set_counters(benchmark::State& state, const Input& input, size_t out_bytes) {
  const auto tokens = static_cast<double>(input.tokens);
  state.counters["tokens"] = tokens;
  state.counters["tokens_per_second"] =
      benchmark::Counter(tokens, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}

// One untimed call first, so that the heap already holds the memory a call needs, as it does in
// a compiler that has expanded macros before; otherwise the first benchmark of a size pays for
// the page faults of all that follow.
void bm_expand(benchmark::State& state, const MacroCase* macro, int64_t n) {
  const Input input = vantrel::bench::make_input(*macro, n);
  vantrel_output warm = vantrel_expand(macro->id, input.bytes.data(), input.bytes.size());
  vantrel_output_free(&warm);
  size_t out_bytes = 0;
  for (auto _ : state) {
    vantrel_output out = vantrel_expand(macro->id, input.bytes.data(), input.bytes.size());
    if (out.status != VANTREL_OK) {
      state.SkipWithError("expansion failed");
      vantrel_output_free(&out);
      break;
    }
    out_bytes = out.len;
    benchmark::DoNotOptimize(out.data);
    vantrel_output_free(&out);
  }
  set_counters(state, input, out_bytes);
}

void bm_floor(benchmark::State& state, const MacroCase* macro, int64_t n) {
  const Input input = vantrel::bench::make_input(*macro, n);
  benchmark::DoNotOptimize(vantrel::bench::floor_roundtrip(input.bytes).data());
  size_t out_bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out = vantrel::bench::floor_roundtrip(input.bytes);
    out_bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  set_counters(state, input, out_bytes);
}

// Floor and expansion of one input run next to each other, so their ratio sees the same
// machine state.
void register_all() {
  for (const MacroCase& macro : vantrel::bench::macro_cases()) {
    for (const int64_t n : macro.counts) {
      const std::string suffix = std::string(macro.name) + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(("floor/" + suffix).c_str(), bm_floor, &macro, n)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("expand/" + suffix).c_str(), bm_expand, &macro, n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

int fail(const std::string& message) {
  std::fprintf(stderr, "engine_bench: %s\n", message.c_str());
  return 2;
}

const MacroCase* macro_arg(const char* name) { return vantrel::bench::find_macro(name); }

bool write_file(const char* path, std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int write_input(const char* name, const char* count, const char* path) {
  const MacroCase* macro = macro_arg(name);
  if (macro == nullptr) return fail(std::string("unknown macro ") + name);
  const Input input = vantrel::bench::make_input(*macro, std::atoll(count));
  if (!write_file(path, input.bytes)) return fail(std::string("cannot write ") + path);
  std::printf("%zu\n", input.tokens);
  return 0;
}

bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

// One call on a buffer read from a file, so a process's peak memory is the call's own plus a
// fixed base (measured by `read`, which stops after reading).
int run_once(std::string_view what, const char* name, const char* path, const char* out_path) {
  const MacroCase* macro = macro_arg(name);
  if (macro == nullptr) return fail(std::string("unknown macro ") + name);
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return fail(std::string("cannot read ") + path);
  if (what == "read") return 0;
  if (what == "floor") {
    const std::vector<uint8_t> out = vantrel::bench::floor_roundtrip(bytes);
    std::printf("%zu\n", out.size());
    return out.empty() ? 1 : 0;
  }
  if (what != "expand") return fail("--run takes expand, floor or read");
  vantrel_output out = vantrel_expand(macro->id, bytes.data(), bytes.size());
  bool ok = out.status == VANTREL_OK;
  std::printf("%zu\n", out.len);
  if (ok && out_path != nullptr) ok = write_file(out_path, {out.data, out.len});
  vantrel_output_free(&out);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--inputs") {
    for (const MacroCase& macro : vantrel::bench::macro_cases()) {
      std::printf("%.*s: %.*s\n", static_cast<int>(macro.name.size()), macro.name.data(),
                  static_cast<int>(macro.element.size()), macro.element.data());
    }
    return 0;
  }
  if (mode == "--write-input") {
    return argc == 5 ? write_input(argv[2], argv[3], argv[4]) : fail("--write-input M N FILE");
  }
  if (mode == "--run") {
    if (argc != 5 && argc != 6) return fail("--run WHAT M FILE [OUT]");
    return run_once(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  }
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
