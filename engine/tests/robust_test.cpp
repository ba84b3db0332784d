// Robustness of the C boundary: malformed buffers, extreme nesting and size, small stacks.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"
#include "test_util.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace vantrel {
namespace {

using test::repeat;

#if defined(__SANITIZE_ADDRESS__)
// Exactly one of these three definitions is compiled: GCC announces the sanitizer with a macro,
// Clang through `__has_feature`. The value picks the stack size for the deep inputs, as
// instrumented frames are larger.
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitized = false;
#endif

// Several tests compare whole messages, made of one of these two openings and a detail text, so
// both must match the engine's wording to the last space.
constexpr std::string_view kMalformed = "the macro engine received a malformed token buffer: ";
constexpr std::string_view kInternal = "internal error in the macro engine: ";
// A macro added to the engine has to be added here to be covered by the boundary loops.
constexpr uint32_t kMacros[] = {VANTREL_JOIN,          VANTREL_TRY_JOIN, VANTREL_SELECT,
                                VANTREL_SELECT_BIASED, VANTREL_TEST,     VANTREL_STREAM_SELECT};

// One answer of the C boundary, read and freed.
struct Answer {
  uint32_t status = VANTREL_OK;
  std::string message;              // a defect's message
  bool records_well_formed = true;  // the records decode and name only existing input trees
  size_t error_reports = 0;         // `compile_error` invocations in the output
  std::string first_string;         // the first string record: an error report's message
};

// Past this many output bytes the records are not decoded: an expansion of a million tokens
// would need a gigabyte of decoded records, while an error report is a few dozen bytes.
constexpr size_t kDecodeLimit = size_t{16} << 20;

// Searches the raw bytes, so it also works on outputs too large to decode. The needle is four
// length bytes, 13 with the lowest byte first, and the 13 characters of the name: 17 bytes. Its
// size is given explicitly because a view made from the bare literal would end at the first zero
// byte.
size_t count_error_reports(std::string_view output) {
  // The identifier record's text as it sits in the bytes: length, then the text.
  constexpr std::string_view kText("\x0d\0\0\0compile_error", 17);
  size_t n = 0;
  for (size_t at = output.find(kText); at != std::string_view::npos;
       at = output.find(kText, at + 1)) {
    ++n;
  }
  return n;
}

// Everything kept in the Answer is copied out before the engine's memory is freed. The default
// `tree_count` of 0 makes any reused tree count as out of range, so callers that look at
// `records_well_formed` have to pass the input's real count.
Answer run(uint32_t macro, std::span<const uint8_t> bytes, uint32_t tree_count = 0) {
  vantrel_output out = vantrel_expand(macro, bytes.data(), bytes.size());
  Answer a;
  a.status = out.status;
  const std::string_view text(reinterpret_cast<const char*>(out.data), out.len);
  if (out.status != VANTREL_OK) {
    a.message = text;
  } else {
    a.error_reports = count_error_reports(text);
    std::vector<OutRecord> records;
    // Above the limit `records` stays empty: the loop below does nothing, `first_string` stays
    // empty and `records_well_formed` keeps its initial true. The error count was taken before and
    // does not depend on the size.
    if (out.len <= kDecodeLimit) {
      a.records_well_formed = decode_output({out.data, out.len}, records);
    }
    for (const OutRecord& r : records) {
      // Tree numbers start at 0, so with a count of 3 the valid ones are 0, 1 and 2.
      if (r.tag == OutTag::Tree && r.value >= tree_count) a.records_well_formed = false;
      if (r.tag == OutTag::String && a.first_string.empty()) a.first_string = r.text;
    }
  }
  vantrel_output_free(&out);
  return a;
}

// Lexes the text (and for the test attribute, its arguments first) and expands it.
Answer run_text(uint32_t macro, std::string_view text, std::string_view args = {}) {
  LexedSource src;
  LexError err;
  if (macro == VANTREL_TEST) {
    // Stream order is part of the input: `lex` makes the first stream from the arguments and
    // `lex_more` adds the item as the second. The `||` skips the second step if the first fails,
    // so `err` keeps the first message.
    if (!lex(args, src, err) || !lex_more(text, src, err)) ADD_FAILURE() << err.message;
  } else if (!lex(text, src, err)) {
    ADD_FAILURE() << err.message;
  }
  const std::vector<uint8_t> bytes = encode_input(src.buffer);
  return run(macro, bytes, src.buffer.tree_count);
}

std::vector<uint8_t> encoded(std::string_view text) {
  return encode_input(test::lex_text(text).buffer);
}

// Runs `body` on a thread with a stack of `bytes`; a stack overflow kills the test binary.
void on_stack(size_t bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  // pthread_create wants a plain function pointer, which only a lambda without captures converts
  // to; `body` therefore travels as the untyped argument. Passing the address of a parameter works
  // because the join below waits for the thread before this function returns.
  const auto trampoline = [](void* fn) -> void* {
    (*static_cast<std::function<void()>*>(fn))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// ---------------------------------------------------------------------------------------------
// Buffers the engine cannot decode, and buffers for the wrong macro

TEST(Boundary, MalformedBuffersAreDefectsCarryingTheDecodersMessage) {
  const std::vector<uint8_t> good = encoded("a, (b, [c]), \"s\"");
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> bad_tag = good;
  // Byte 8 is where the decoder reads a tag, as the `bad tag` row below confirms.
  bad_tag[8] = 0x7F;
  const struct {
    std::string_view reason;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"truncated header", {}},
      {"truncated header", {1, 0, 0}},
      {"missing end of stream", {good.begin(), good.end() - 1}},
      {"trailing bytes", trailing},
      {"bad tag", bad_tag},
  };
  // Every macro must give the same answer, so a malformed buffer has to be refused before the
  // macro's own demands, such as its stream count, are looked at.
  for (const auto& c : cases) {
    for (const uint32_t macro : kMacros) {
      const Answer a = run(macro, c.bytes);
      EXPECT_EQ(a.status, VANTREL_DEFECT) << c.reason << ", macro " << macro;
      EXPECT_TRUE(a.message.starts_with(kMalformed)) << a.message;
      EXPECT_NE(a.message.find(c.reason), std::string::npos) << a.message;
    }
  }
  // No buffer at all, whatever length comes with it, is an empty one.
  const Answer a = run(VANTREL_JOIN, std::span<const uint8_t>(static_cast<uint8_t*>(nullptr), 0));
  EXPECT_EQ(a.message,
            std::string(kMalformed) + "malformed input buffer at byte 0: truncated header");
  // With a null pointer the length must not be used: reading 64 bytes from it would crash.
  vantrel_output out = vantrel_expand(VANTREL_JOIN, nullptr, 64);
  EXPECT_EQ(out.status, VANTREL_DEFECT);
  vantrel_output_free(&out);
}

TEST(Boundary, EveryCutAndEveryByteFlipOfARealBufferIsAnsweredCleanly) {
  // Groups of every delimiter, joint punctuation, literals, raw identifiers, two streams.
  LexedSource src = test::lex_text("crate = r#x, flavor = \"multi\"");
  LexError err;
  ASSERT_TRUE(
      lex_more("#[a] async fn t() -> R<'_> { if let [x, ..] = y { z.await?; } 1u8 }", src, err));
  const std::vector<uint8_t> good = encode_input(src.buffer);
  // Proves that the undamaged buffer works; without it the defects below could come from something
  // other than the damage.
  ASSERT_EQ(run(VANTREL_TEST, good, src.buffer.tree_count).status, VANTREL_OK);
  // The length stops short of the full size, so each of these buffers lacks at least its last
  // byte.
  for (size_t len = 0; len < good.size(); ++len) {
    const Answer a = run(VANTREL_TEST, std::span(good).first(len));
    EXPECT_EQ(a.status, VANTREL_DEFECT) << "cut at " << len;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // Flips the lowest bit, the highest bit and all eight: 0x05 becomes 0x04, 0x85 and 0xFA.
    for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> bytes = good;
      bytes[at] ^= flip;
      TokenBuffer decoded;
      Text error;
      // The decoder called directly says what to expect. If it refuses, the engine must pass on
      // the same text; if it accepts, the damage has made another readable input, and only an OK
      // answer is checked, with tree numbers measured against the damaged buffer's own count.
      const bool decodes = decode_input(bytes, decoded, error);
      for (const uint32_t macro : {VANTREL_TEST, VANTREL_SELECT}) {
        const Answer a = run(macro, bytes, decoded.tree_count);
        if (!decodes) {
          EXPECT_EQ(a.message, std::string(kMalformed) + error) << "byte " << at;
        } else if (a.status == VANTREL_OK) {
          EXPECT_TRUE(a.records_well_formed) << "byte " << at;
        }
      }
    }
  }
}

TEST(Boundary, AStreamCountTheMacroDoesNotTakeIsADefect) {
  const std::vector<uint8_t> one = encoded("async fn t() {}");
  // An empty first stream still counts as a stream, so `both` has two.
  LexedSource two = test::lex_text("");
  LexError err;
  ASSERT_TRUE(lex_more("a, b", two, err));
  const std::vector<uint8_t> both = encode_input(two.buffer);

  EXPECT_EQ(run(VANTREL_TEST, one).message,
            std::string(kInternal) + "the test attribute takes two input streams");
  for (const uint32_t macro : kMacros) {
    if (macro == VANTREL_TEST) continue;
    EXPECT_EQ(run(macro, both).message,
              std::string(kInternal) + "this macro takes one input stream")
        << "macro " << macro;
  }
  EXPECT_EQ(run(6, one).message, std::string(kInternal) + "unknown macro 6");
  EXPECT_EQ(run(UINT32_MAX, one).message, std::string(kInternal) + "unknown macro 4294967295");
}

TEST(Boundary, FreeingIsSafeTwiceAndOnNothing) {
  const std::vector<uint8_t> bytes = encoded("a");
  vantrel_output out = vantrel_expand(VANTREL_JOIN, bytes.data(), bytes.size());
  vantrel_output_free(&out);
  // The first free clears the pointer, which leaves the second nothing to release.
  EXPECT_EQ(out.data, nullptr);
  vantrel_output_free(&out);
  vantrel_output_free(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Depth: 100,000 levels of every kind of nesting the grammars recurse on

constexpr size_t kDeep = 100000;

struct DeepCase {
  std::string_view name;
  uint32_t macro;
  std::string text;
  std::string args;             // the test attribute's arguments
  std::string_view error = {};  // the one error the input must get, when not the depth's
};

// `n` is the number of levels, so the same texts serve the deep test with 100,000 and the ordinary
// one with 24. With n = 2, `vec` is `Vec<Vec<u8>>`. Some cases nest in delimiters; others, such as
// `&` or `else if`, are flat runs of tokens that nest only in the grammar.
std::vector<DeepCase> deep_cases(size_t n) {
  const std::string vec = repeat("Vec<", n) + "u8" + repeat(">", n);
  std::vector<DeepCase> cases = {
      {"parentheses", VANTREL_JOIN, repeat("(", n) + "x" + repeat(")", n), ""},
      {"brackets", VANTREL_JOIN, repeat("[", n) + "x" + repeat("]", n), ""},
      {"blocks", VANTREL_JOIN, repeat("{", n) + "x" + repeat("}", n), ""},
      {"closures", VANTREL_JOIN, repeat("|x| ", n) + "x", ""},
      {"negations", VANTREL_JOIN, repeat("- ", n) + "x", ""},
      {"nots", VANTREL_JOIN, repeat("!", n) + "x", ""},
      {"references", VANTREL_JOIN, repeat("&", n) + "x", ""},
      {"derefs", VANTREL_JOIN, repeat("*", n) + "x", ""},
      {"else if chain", VANTREL_JOIN, "if a {}" + repeat(" else if b {}", n), ""},
      {"paren and unary mix", VANTREL_JOIN, repeat("(-", n) + "x" + repeat(")", n), ""},
      {"closure bodies in blocks", VANTREL_JOIN, repeat("|x| {", n) + "x" + repeat("}", n), ""},
      {"turbofish generics", VANTREL_JOIN, "f::<" + vec + ">()", ""},
      {"cast generics", VANTREL_JOIN, "x as " + vec, ""},
      {"let type generics", VANTREL_JOIN, "{ let a: " + vec + " = x; a }", ""},
      {"reference types", VANTREL_JOIN, "x as " + repeat("&", n) + "u8", ""},
      {"tuple types", VANTREL_JOIN, "x as " + repeat("(", n) + "u8" + repeat(",)", n), ""},
      {"tuple patterns", VANTREL_SELECT, repeat("(", n) + "a" + repeat(")", n) + " = f => 1", ""},
      {"struct patterns", VANTREL_SELECT, repeat("S(", n) + "a" + repeat(")", n) + " = f => 1", ""},
      {"slice patterns", VANTREL_SELECT, repeat("[", n) + "a" + repeat("]", n) + " = f => 1", ""},
      {"reference patterns", VANTREL_SELECT, repeat("&", n) + "a = f => 1", ""},
      {"box expressions", VANTREL_JOIN, repeat("box ", n) + "x", ""},
      {"try blocks", VANTREL_JOIN, repeat("try {", n) + repeat("}", n), ""},
      {"gen blocks", VANTREL_JOIN, repeat("gen {", n) + repeat("}", n), ""},
      {"yields", VANTREL_JOIN, repeat("yield ", n) + "x", ""},
      {"tail calls", VANTREL_JOIN, repeat("become ", n) + "f()", ""},
      {"coroutine closures", VANTREL_JOIN, repeat("static move || ", n) + "x", ""},
      {"postfix matches", VANTREL_JOIN, repeat("x.match { _ => ", n) + "x" + repeat("}", n), ""},
      {"pinned reference types", VANTREL_JOIN, "x as " + repeat("&pin mut ", n) + "u8", ""},
      {"unsafe binder types", VANTREL_JOIN, "x as " + repeat("unsafe<'a> ", n) + "u8", ""},
      {"box patterns", VANTREL_SELECT, repeat("box ", n) + "a = f => 1", ""},
      {"guard patterns", VANTREL_SELECT, repeat("(", n) + "a" + repeat(" if b)", n) + " = f => 1",
       ""},
      {"select handler", VANTREL_SELECT_BIASED, "a = f => " + repeat("(", n) + repeat(")", n), ""},
      {"streams", VANTREL_STREAM_SELECT, repeat("(", n) + "s" + repeat(")", n) + ", t", ""},
      {"return type", VANTREL_TEST, "async fn t() -> " + vec + " {}", ""},
      {"function body", VANTREL_TEST, "async fn t() " + repeat("{", n) + repeat("}", n), ""},
      {"attribute arguments", VANTREL_TEST, "async fn t() {}",
       "crate = " + repeat("(", n) + "x" + repeat(")", n), "invalid argument"},
  };
  return cases;
}

// An answer to deep input is the expansion or the one error that says it is too deep (or the
// case's own error).
void expect_expanded_or_too_deep(const Answer& a, const DeepCase& c) {
  ASSERT_EQ(a.status, VANTREL_OK) << c.name << ": " << a.message;
  EXPECT_TRUE(a.records_well_formed) << c.name;
  // Without a report the input was expanded, which is enough unless the case names its own error;
  // then a missing report fails the count below.
  if (a.error_reports == 0 && c.error.empty()) return;
  // More than one would mean that levels on the way out reported the failure again.
  EXPECT_EQ(a.error_reports, 1u) << c.name;
  EXPECT_EQ(a.first_string, c.error.empty() ? syntax::kTooDeepMessage : c.error) << c.name;
}

TEST(DeepInput, HundredThousandLevelsExpandOrReportOneErrorOnAQuarterOfTheCompilersStack) {
  // The compiler runs a macro on a thread with 8 MiB of stack. At the deepest nesting the parser
  // accepts an optimised build needs under 200 KiB and an address-sanitized one under 1.5 MiB.
  constexpr size_t kStack = (kAddressSanitized ? 4 : 2) * 1024 * 1024;
  // Built on the ordinary stack. Lexing, encoding and expanding all happen inside `run_text`, so
  // they run on the small one.
  const std::vector<DeepCase> cases = deep_cases(kDeep);
  on_stack(kStack, [&] {
    for (const DeepCase& c : cases) {
      expect_expanded_or_too_deep(run_text(c.macro, c.text, c.args), c);
    }
  });
}

TEST(DeepInput, NestingAsDeepAsRealCodeExpands) {
  for (const DeepCase& c : deep_cases(24)) {
    const Answer a = run_text(c.macro, c.text, c.args);
    EXPECT_EQ(a.status, VANTREL_OK) << c.name;
    // The attribute case expects an error of its own, so a count of 0 is asked only of the others.
    if (c.error.empty()) {
      EXPECT_EQ(a.error_reports, 0u) << c.name << ": " << a.first_string;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Size: flat inputs of about a million tokens

struct FlatCase {
  std::string_view name;
  uint32_t macro;
  std::string text;
};

std::vector<FlatCase> flat_cases() {
  constexpr size_t kBranches = 100000;
  std::string select;
  std::string join;
  std::string streams;
  std::string arms;
  // Round 7 adds `a7 = f7 => 7,` to the select, `f7, ` to the join, `s7, ` to the streams and `7
  // => 7,` to the match. A select branch is seven tokens, as `=>` counts as two, so 100,000 of
  // them make 700,000.
  for (size_t i = 0; i < kBranches; ++i) {
    const std::string n = std::to_string(i);
    select += "a" + n + " = f" + n + " => " + n + ",";
    join += "f" + n + ", ";
    streams += "s" + n + ", ";
    arms += n + " => " + n + ",";
  }
  return {
      {"binary chain", VANTREL_JOIN, "1" + repeat(" + 1", 500000)},
      {"method chain", VANTREL_JOIN, "x" + repeat(".f()", 333333)},
      {"tuple", VANTREL_JOIN, "(" + repeat("1, ", 500000) + ")"},
      {"match arms", VANTREL_JOIN, "match x {" + arms + "}"},
      {"statements", VANTREL_TEST, "async fn t() {" + repeat("a;", 500000) + "}"},
      {"select branches", VANTREL_SELECT, select},
      {"join futures", VANTREL_JOIN, join},
      {"try join futures", VANTREL_TRY_JOIN, join},
      {"streams", VANTREL_STREAM_SELECT, streams},
  };
}

TEST(LargeInput, AMillionTokensExpand) {
  for (const FlatCase& c : flat_cases()) {
    // No arguments are passed, so the test attribute gets an empty first stream.
    const Answer a = run_text(c.macro, c.text);
    ASSERT_EQ(a.status, VANTREL_OK) << c.name << ": " << a.message;
    EXPECT_TRUE(a.records_well_formed) << c.name;
    EXPECT_EQ(a.error_reports, 0u) << c.name << ": " << a.first_string;
  }
}

}  // namespace
}  // namespace vantrel
