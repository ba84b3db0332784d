// The parser against real code: every file of two releases of the Rust standard library (Rust
// 1.63's `library/` and the current toolchain's, read back from its rustdoc source pages) is lexed
// and parsed as a file; its items must tile it without gaps, and each must re-parse alone.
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

// The rustdoc source pages of the toolchain that runs the tests: `rustc --print sysroot` names
// it, and the default profile installs the standard library's sources there as HTML.
std::optional<fs::path> find_source_pages() {
  FILE* pipe = popen("rustc --print sysroot 2>/dev/null", "r");
  if (pipe == nullptr) return std::nullopt;
  std::string sysroot;
  char chunk[256];
  while (fgets(chunk, sizeof chunk, pipe) != nullptr) sysroot += chunk;
  pclose(pipe);
  while (!sysroot.empty() && (sysroot.back() == '\n' || sysroot.back() == '\r')) sysroot.pop_back();
  if (sysroot.empty()) return std::nullopt;
  const fs::path pages = fs::path(sysroot) / "share/doc/rust/html/src";
  std::error_code ec;
  if (!fs::is_directory(pages / "core", ec)) return std::nullopt;
  return pages;
}

// Appends the character an HTML entity (`&lt;`, `&#39;`, `&#x27;`) stands for; rustdoc writes
// only these and ASCII numeric references.
void append_entity(std::string_view entity, std::string& out) {
  if (entity == "lt") return out.push_back('<');
  if (entity == "gt") return out.push_back('>');
  if (entity == "amp") return out.push_back('&');
  if (entity == "quot") return out.push_back('"');
  if (entity == "apos") return out.push_back('\'');
  if (entity.size() > 1 && entity[0] == '#') {
    const bool hex = entity[1] == 'x' || entity[1] == 'X';
    const std::string digits(entity.substr(hex ? 2 : 1));
    const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
    if (code < 0x80) return out.push_back(static_cast<char>(code));
  }
  out.append("&").append(entity).append(";");
}

// The source text of a rustdoc source page: the text of its `<pre class="rust"><code>` block,
// without the markup, the line-number anchors (`data-nosnippet`) and the entities.
std::string source_of_page(std::string_view page) {
  constexpr std::string_view kOpen = "<pre class=\"rust\"><code>";
  const size_t begin = page.find(kOpen);
  if (begin == std::string_view::npos) return {};
  const size_t end = page.find("</code></pre>", begin);
  const std::string_view code = page.substr(begin + kOpen.size(), end - begin - kOpen.size());
  std::string out;
  out.reserve(code.size());
  for (size_t i = 0; i < code.size();) {
    if (code[i] == '<') {
      const size_t close = code.find('>', i);
      const std::string_view tag = code.substr(i, close - i);
      i = close + 1;
      // A line number is the text of an anchor marked `data-nosnippet`: drop it whole.
      if (tag.find("data-nosnippet") != std::string_view::npos) i = code.find("</a>", i) + 4;
      continue;
    }
    if (code[i] == '&') {
      const size_t semi = code.find(';', i);
      append_entity(code.substr(i + 1, semi - i - 1), out);
      i = semi + 1;
      continue;
    }
    out.push_back(code[i++]);
  }
  return out;
}

// What became of one file: nothing when it parsed and its items tile it exactly.
struct Problem {
  uint32_t line = 0;
  std::string message;
};

Problem at(const LexedSource& src, const Diag& error) {
  return {span_pos(src, error.start).line, std::string(error.message)};
}

std::optional<Problem> check_file(const std::string& text) {
  LexedSource src;
  LexError lex_error;
  if (!lex(text, src, lex_error)) return Problem{lex_error.pos.line, lex_error.message};
  const Range stream = src.buffer.streams[0];
  syntax::Parser p(src.buffer, stream);
  Vec<Range> attrs;
  Vec<syntax::Item> items;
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
    const Optional<syntax::Item> again = syntax::parse_item(alone);
    if (!again) return at(src, *alone.error);
    if (!alone.at_end() || again->kind != item.kind) return Problem{line, "re-parses differently"};
  }
  if (end != stream.end) return Problem{0, "the items stop before the end of the file"};
  return std::nullopt;
}

// The sources of one corpus, as (name below its root, text) pairs.
struct Source {
  std::string name;
  std::string text;
};

// Parses every source; each must parse completely. Prints the corpus's figures.
void check_corpus(std::string_view label, const std::vector<Source>& sources) {
  const auto started = std::chrono::steady_clock::now();
  size_t accepted = 0;
  size_t bytes = 0;
  for (const Source& source : sources) {
    bytes += source.text.size();
    const std::optional<Problem> problem = check_file(source.text);
    EXPECT_FALSE(problem) << label << ": " << source.name << ":" << problem->line << ": "
                          << problem->message;
    if (!problem) ++accepted;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::printf("[ corpus   ] %.*s: %zu of %zu files accepted, %.1f MB, %lld ms\n",
              static_cast<int>(label.size()), label.data(), accepted, sources.size(),
              static_cast<double>(bytes) / 1e6, static_cast<long long>(ms));
}

TEST(Corpus, Rust163LibraryParses) {
  const std::optional<fs::path> library = find_library();
  if (!library) GTEST_SKIP() << "rust-src is not installed: no /usr/src/rustc-*/library";
  std::vector<Source> sources;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(*library)) {
    if (e.is_regular_file() && e.path().extension() == ".rs") {
      sources.push_back({fs::relative(e.path(), *library).generic_string(), read_file(e.path())});
    }
  }
  std::sort(sources.begin(), sources.end(),
            [](const Source& a, const Source& b) { return a.name < b.name; });
  ASSERT_GT(sources.size(), 1000u) << "too few sources under " << *library;
  check_corpus(library->string(), sources);
}

TEST(Corpus, SourcePagesAreReadBack) {
  struct Case {
    std::string_view page;
    std::string_view text;
  };
  for (
      const Case& c : std::initializer_list<Case>{
          {R"(<pre class="rust"><code><a href=#1 id=1 data-nosnippet>1</a><span class="kw">fn </span>f() {}
<a href=#2 id=2 data-nosnippet>2</a></code></pre>)",
           "fn f() {}\n"},
          {R"(x<pre class="rust"><code><a href=#1 id=1 data-nosnippet>1</a>a &lt;&lt; b &amp;&amp; &quot;&#39;&#x27;&quot; <a href="../x.html">Link</a></code></pre>)",
           "a << b && \"''\" Link"},
          {"no code here", ""},
      }) {
    EXPECT_EQ(source_of_page(c.page), c.text) << c.page;
  }
}

TEST(Corpus, CurrentLibraryParses) {
  const std::optional<fs::path> pages = find_source_pages();
  if (!pages) GTEST_SKIP() << "no rustdoc source pages under `rustc --print sysroot`";
  std::vector<Source> sources;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(*pages)) {
    if (e.is_regular_file() && e.path().extension() == ".html") {
      sources.push_back(
          {fs::relative(e.path(), *pages).generic_string(), source_of_page(read_file(e.path()))});
    }
  }
  std::sort(sources.begin(), sources.end(),
            [](const Source& a, const Source& b) { return a.name < b.name; });
  ASSERT_GT(sources.size(), 500u) << "too few source pages under " << *pages;
  for (const Source& s : sources) EXPECT_FALSE(s.text.empty()) << s.name << " holds no code";
  check_corpus(pages->string(), sources);
}

}  // namespace
}  // namespace vantrel
