// Concurrent expansions: the compiler may expand on several threads at once, with no locking.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_util.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace vantrel {
namespace {

struct Case {
  uint32_t macro;
  std::string_view text;
  std::string_view args = {};  // the test attribute's arguments
};

// Every macro, with expansions, parse errors, a too-deep input and a defect (a stream count the
// macro does not take), so that every path out of the engine runs on many threads.
const Case kCases[] = {
    {VANTREL_JOIN, "a, f(x).await, async { b }, [1, 2][0]"},
    {VANTREL_JOIN, ""},
    {VANTREL_JOIN, "a b"},
    {VANTREL_TRY_JOIN, "f(), g()?, h::<T>()"},
    {VANTREL_TRY_JOIN, ",,"},
    {VANTREL_SELECT, "a = f => 1, Some(b) = g.fuse() => { b } complete => 2, default => 3"},
    {VANTREL_SELECT, "x = => 1"},
    {VANTREL_SELECT_BIASED, "r#a = f => (), [x, ..] = g => x,"},
    {VANTREL_SELECT_BIASED, "complete => 1, complete => 2"},
    {VANTREL_TEST, "#[doc = \"d\"] pub async fn t() -> Result<(), E> { a().await?; Ok(()) }"},
    {VANTREL_TEST, "fn not_async() {}"},
    {VANTREL_TEST, "async fn t() {}", "flavor"},
    {VANTREL_STREAM_SELECT, "a, b.map(f), c"},
    {VANTREL_STREAM_SELECT, "a"},
    {VANTREL_STREAM_SELECT, "a,, b"},
};

struct Input {
  uint32_t macro;
  std::vector<uint8_t> bytes;
};

std::vector<Input> inputs() {
  std::vector<Input> all;
  for (const Case& c : kCases) {
    LexedSource src;
    LexError err;
    const bool lexed = c.macro == VANTREL_TEST ? lex(c.args, src, err) && lex_more(c.text, src, err)
                                               : lex(c.text, src, err);
    EXPECT_TRUE(lexed) << c.text << ": " << err.message;
    all.push_back({c.macro, encode_input(src.buffer)});
  }
  const std::string deep = std::string(2000, '(') + "x" + std::string(2000, ')');
  all.push_back({VANTREL_JOIN, encode_input(test::lex_text(deep).buffer)});
  all.push_back({VANTREL_TEST, all.front().bytes});
  return all;
}

// The whole answer, status first, as one byte string to compare.
std::string answer_of(const Input& in) {
  vantrel_output out = vantrel_expand(in.macro, in.bytes.data(), in.bytes.size());
  std::string answer(1, static_cast<char>('0' + out.status));
  answer.append(reinterpret_cast<const char*>(out.data), out.len);
  vantrel_output_free(&out);
  return answer;
}

TEST(Threads, ConcurrentExpansionsAnswerExactlyAsOneThreadDoes) {
  const std::vector<Input> all = inputs();
  std::vector<std::string> expected;
  for (const Input& in : all) expected.push_back(answer_of(in));

  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> mismatches{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the inputs from its own starting point, so that different macros
        // overlap in time.
        for (size_t k = 0; k < all.size(); ++k) {
          const size_t i = (k + static_cast<size_t>(t) * 3) % all.size();
          if (answer_of(all[i]) != expected[i]) ++mismatches;
        }
      }
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vantrel
