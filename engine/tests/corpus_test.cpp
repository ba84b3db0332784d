// The parser against real code: every file of the Rust standard library's sources is lexed and
// parsed as a file; its items must tile it without gaps, and each must re-parse alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parser.h"
#include "token/lexer.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Files that use syntax only a nightly compiler accepts: the line where the parse stops and the
// feature found there. A listed file must still stop at that line, so that neither a fix that
// makes it parse nor a fault earlier in it goes unnoticed.
struct Exclusion {
  std::string_view path;  // below `library/`
  uint32_t line;
  std::string_view feature;
};

constexpr Exclusion kUnstable[] = {
    {"alloc/src/alloc.rs", 334, "`~const` bounds"},
    {"alloc/src/borrow.rs", 333, "`impl const`"},
    {"alloc/src/boxed.rs", 232, "`box` syntax"},
    {"alloc/src/collections/binary_heap.rs", 1675, "`default fn` (specialization)"},
    {"alloc/src/collections/btree/set_val.rs", 19, "`default fn` (specialization)"},
    {"alloc/src/collections/linked_list.rs", 1865, "`default fn` (specialization)"},
    {"alloc/src/collections/vec_deque/spec_extend.rs", 17, "`default fn` (specialization)"},
    {"alloc/src/ffi/c_str.rs", 267, "`default fn` (specialization)"},
    {"alloc/src/rc.rs", 315, "negative impls"},
    {"alloc/src/slice.rs", 191, "`default fn` (specialization)"},
    {"alloc/src/string.rs", 2216, "`impl const`"},
    {"alloc/src/sync.rs", 1314, "`default fn` (specialization)"},
    {"alloc/src/vec/in_place_collect.rs", 154, "`default fn` (specialization)"},
    {"alloc/src/vec/mod.rs", 2473, "`default fn` (specialization)"},
    {"alloc/src/vec/spec_extend.rs", 17, "`default fn` (specialization)"},
    {"alloc/src/vec/spec_from_elem.rs", 13, "`default fn` (specialization)"},
    {"alloc/src/vec/spec_from_iter.rs", 32, "`default fn` (specialization)"},
    {"alloc/src/vec/spec_from_iter_nested.rs", 20, "`default fn` (specialization)"},
    {"alloc/tests/boxed.rs", 64, "`impl const`"},
    {"core/src/array/equality.rs", 139, "`default fn` (specialization)"},
    {"core/src/array/mod.rs", 138, "`impl const`"},
    {"core/src/bool.rs", 20, "`~const` bounds"},
    {"core/src/borrow.rs", 209, "`impl const`"},
    {"core/src/cell.rs", 257, "negative impls"},
    {"core/src/cell/once.rs", 278, "`impl const`"},
    {"core/src/char/convert.rs", 31, "`impl const`"},
    {"core/src/clone.rs", 135, "`~const` bounds"},
    {"core/src/cmp.rs", 240, "`macro` items (decl_macro)"},
    {"core/src/convert/mod.rs", 486, "`impl const`"},
    {"core/src/default.rs", 185, "`macro` items (decl_macro)"},
    {"core/src/fmt/mod.rs", 697, "`macro` items (decl_macro)"},
    {"core/src/future/join.rs", 48, "`macro` items (decl_macro)"},
    {"core/src/future/mod.rs", 81, "negative impls"},
    {"core/src/hash/mod.rs", 253, "`macro` items (decl_macro)"},
    {"core/src/intrinsics.rs", 2373, "`~const` bounds"},
    {"core/src/iter/adapters/chain.rs", 111, "`try` blocks"},
    {"core/src/iter/adapters/cycle.rs", 73, "`try` blocks"},
    {"core/src/iter/adapters/filter.rs", 44, "`try` blocks"},
    {"core/src/iter/adapters/filter_map.rs", 48, "`try` blocks"},
    {"core/src/iter/adapters/flatten.rs", 323, "`try` blocks"},
    {"core/src/iter/adapters/fuse.rs", 283, "`default fn` (specialization)"},
    {"core/src/iter/adapters/map_while.rs", 62, "`try` blocks"},
    {"core/src/iter/adapters/mod.rs", 196, "`try` blocks"},
    {"core/src/iter/adapters/peekable.rs", 97, "`try` blocks"},
    {"core/src/iter/adapters/scan.rs", 67, "`try` blocks"},
    {"core/src/iter/adapters/skip.rs", 98, "`try` blocks"},
    {"core/src/iter/adapters/skip_while.rs", 78, "`try` blocks"},
    {"core/src/iter/adapters/step_by.rs", 124, "`try` blocks"},
    {"core/src/iter/adapters/take.rs", 94, "`try` blocks"},
    {"core/src/iter/adapters/take_while.rs", 83, "`try` blocks"},
    {"core/src/iter/adapters/zip.rs", 209, "`default fn` (specialization)"},
    {"core/src/iter/range.rs", 536, "`default fn` (specialization)"},
    {"core/src/iter/sources/empty.rs", 90, "`impl const`"},
    {"core/src/iter/traits/collect.rs", 266, "`~const` bounds"},
    {"core/src/iter/traits/double_ended.rs", 231, "`try` blocks"},
    {"core/src/iter/traits/iterator.rs", 2196, "`try` blocks"},
    {"core/src/lib.rs", 388, "`macro` items (decl_macro)"},
    {"core/src/macros/mod.rs", 144, "`macro` items (decl_macro)"},
    {"core/src/marker.rs", 38, "`auto trait`"},
    {"core/src/mem/manually_drop.rs", 150, "`impl const`"},
    {"core/src/num/dec2flt/mod.rs", 243, "`if let` guards"},
    {"core/src/num/error.rs", 33, "`impl const`"},
    {"core/src/ops/bit.rs", 73, "`impl const`"},
    {"core/src/ops/deref.rs", 80, "`impl const`"},
    {"core/src/option.rs", 798, "`~const` bounds"},
    {"core/src/panic.rs", 23, "`macro` items (decl_macro)"},
    {"core/src/panic/unwind_safe.rs", 90, "`auto trait`"},
    {"core/src/pin.rs", 1087, "`macro` items (decl_macro)"},
    {"core/src/ptr/const_ptr.rs", 1402, "`~const` bounds"},
    {"core/src/ptr/metadata.rs", 77, "trait aliases"},
    {"core/src/ptr/mod.rs", 1962, "`macro` items (decl_macro)"},
    {"core/src/ptr/mut_ptr.rs", 1788, "`~const` bounds"},
    {"core/src/ptr/non_null.rs", 59, "negative impls"},
    {"core/src/ptr/unique.rs", 143, "`impl const`"},
    {"core/src/result.rs", 639, "`~const` bounds"},
    {"core/src/slice/cmp.rs", 68, "`default fn` (specialization)"},
    {"core/src/slice/index.rs", 10, "`impl const`"},
    {"core/src/slice/mod.rs", 341, "`~const` bounds"},
    {"core/src/slice/specialize.rs", 6, "`default fn` (specialization)"},
    {"core/src/str/mod.rs", 439, "`~const` bounds"},
    {"core/src/str/traits.rs", 57, "`impl const`"},
    {"core/src/sync/atomic.rs", 151, "`impl const`"},
    {"core/src/task/poll.rs", 245, "`impl const`"},
    {"core/src/task/ready.rs", 58, "`macro` items (decl_macro)"},
    {"core/tests/cmp.rs", 225, "`impl const`"},
    {"core/tests/iter/adapters/step_by.rs", 228, "`default fn` (specialization)"},
    {"portable-simd/crates/core_simd/src/swizzle.rs", 44, "`macro` items (decl_macro)"},
    {"proc_macro/src/lib.rs", 78, "negative impls"},
    {"rtstartup/rsbegin.rs", 25, "`auto trait`"},
    {"rtstartup/rsend.rs", 17, "`auto trait`"},
    {"std/src/env.rs", 796, "negative impls"},
    {"std/src/error.rs", 1584, "`box` syntax"},
    {"std/src/io/copy.rs", 84, "`default fn` (specialization)"},
    {"std/src/io/error.rs", 118, "`macro` items (decl_macro)"},
    {"std/src/io/mod.rs", 2715, "`default fn` (specialization)"},
    {"std/src/panic.rs", 17, "`macro` items (decl_macro)"},
    {"std/src/sync/mpsc/blocking.rs", 25, "negative impls"},
    {"std/src/sync/mpsc/mod.rs", 353, "negative impls"},
    {"std/src/sync/mpsc/mpsc_queue.rs", 56, "`box` syntax"},
    {"std/src/sync/mpsc/spsc_queue.rs", 63, "`box` syntax"},
    {"std/src/sync/mutex.rs", 201, "negative impls"},
    {"std/src/sync/once_lock.rs", 402, "`impl const`"},
    {"std/src/sync/rwlock.rs", 108, "negative impls"},
    {"std/src/sys/hermit/args.rs", 30, "negative impls"},
    {"std/src/sys/hermit/os.rs", 115, "negative impls"},
    {"std/src/sys/hermit/thread.rs", 29, "`box` syntax"},
    {"std/src/sys/hermit/thread_local_dtor.rs", 18, "`box` syntax"},
    {"std/src/sys/sgx/waitqueue/spin_mutex.rs", 25, "negative impls"},
    {"std/src/sys/solid/os.rs", 87, "negative impls"},
    {"std/src/sys/solid/thread_local_dtor.rs", 18, "`box` syntax"},
    {"std/src/sys/unix/args.rs", 26, "negative impls"},
    {"std/src/sys/unix/kernel_copy.rs", 142, "`default fn` (specialization)"},
    {"std/src/sys/unix/kernel_copy/tests.rs", 17, "`try` blocks"},
    {"std/src/sys/unix/os.rs", 478, "negative impls"},
    {"std/src/sys/unix/thread.rs", 52, "`box` syntax"},
    {"std/src/sys/unix/thread_local_dtor.rs", 73, "`box` syntax"},
    {"std/src/sys/unix/weak.rs", 33, "`macro` items (decl_macro)"},
    {"std/src/sys/wasi/args.rs", 12, "negative impls"},
    {"std/src/sys/wasi/os.rs", 134, "negative impls"},
    {"std/src/sys/windows/thread.rs", 25, "`box` syntax"},
    {"std/src/sys_common/remutex.rs", 74, "negative impls"},
    {"std/src/sys_common/thread_local_dtor.rs", 33, "`box` syntax"},
    {"std/src/thread/local.rs", 1104, "`box` syntax"},
};

// Debian's `rust-src` package installs the sources as /usr/src/rustc-<version>/library.
std::optional<fs::path> find_library() {
  std::error_code ec;
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/src", ec)) {
    const bool rustc = e.path().filename().string().starts_with("rustc-");
    if (rustc && fs::is_directory(e.path() / "library")) found.push_back(e.path() / "library");
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.back();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What became of one file: nothing when it parsed and its items tile it exactly.
struct Problem {
  uint32_t line = 0;
  std::string message;
};

Problem at(const LexedSource& src, const Diag& error) {
  return {span_pos(src, error.start).line, error.message};
}

std::optional<Problem> check_file(const std::string& text) {
  LexedSource src;
  LexError lex_error;
  if (!lex(text, src, lex_error)) return Problem{lex_error.pos.line, lex_error.message};
  const Range stream = src.buffer.streams[0];
  syntax::Parser p(src.buffer, stream);
  std::vector<Range> attrs;
  std::vector<syntax::Item> items;
  if (!syntax::parse_file(p, &attrs, &items)) return at(src, *p.error);
  uint32_t end = stream.begin;
  for (const Range& attr : attrs) {
    if (attr.begin != end) return Problem{0, "inner attributes are not contiguous"};
    end = attr.end;
  }
  for (const syntax::Item& item : items) {
    const uint32_t line = span_pos(src, src.buffer.span(item.range.begin)).line;
    if (item.range.begin != end) return Problem{line, "a gap or an overlap before this item"};
    end = item.range.end;
    // Written back, the range must be exactly one item of the same kind.
    syntax::Parser alone(src.buffer, item.range);
    const std::optional<syntax::Item> again = syntax::parse_item(alone);
    if (!again) return at(src, *alone.error);
    if (!alone.at_end() || again->kind != item.kind) return Problem{line, "re-parses differently"};
  }
  if (end != stream.end) return Problem{0, "the items stop before the end of the file"};
  return std::nullopt;
}

TEST(Corpus, StandardLibraryParses) {
  const std::optional<fs::path> library = find_library();
  if (!library) GTEST_SKIP() << "rust-src is not installed: no /usr/src/rustc-*/library";
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(*library)) {
    if (e.is_regular_file() && e.path().extension() == ".rs") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 1000u) << "too few sources under " << *library;

  const auto started = std::chrono::steady_clock::now();
  size_t accepted = 0;
  size_t excluded = 0;
  for (const fs::path& file : files) {
    const std::string rel = fs::relative(file, *library).generic_string();
    const std::optional<Problem> problem = check_file(read_file(file));
    const auto exclusion = std::find_if(std::begin(kUnstable), std::end(kUnstable),
                                        [&](const Exclusion& x) { return x.path == rel; });
    if (exclusion == std::end(kUnstable)) {
      EXPECT_FALSE(problem) << rel << ":" << problem->line << ": " << problem->message;
      if (!problem) ++accepted;
      continue;
    }
    ++excluded;
    if (!problem) {
      ADD_FAILURE() << rel << " parses now: drop its exclusion (" << exclusion->feature << ")";
    } else {
      EXPECT_EQ(problem->line, exclusion->line)
          << rel << " stops before its " << exclusion->feature << ": " << problem->message;
    }
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  EXPECT_EQ(excluded, std::size(kUnstable)) << "an excluded file is missing from the sources";
  const double share = 100.0 * static_cast<double>(accepted) / static_cast<double>(files.size());
  std::printf("[ corpus   ] %s: %zu of %zu files accepted (%.1f%%), %zu unstable, %lld ms\n",
              library->string().c_str(), accepted, files.size(), share, excluded,
              static_cast<long long>(ms));
  RecordProperty("accepted", static_cast<int>(accepted));
  RecordProperty("files", static_cast<int>(files.size()));
}

}  // namespace
}  // namespace vantrel
