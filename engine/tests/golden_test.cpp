// Golden expansions: every file under tests/golden/ lists inputs and the expansion each must give,
// so a change of any template shows up as a diff of these files.
//
//   # comment lines at the head of the file
//   == MACRO [--tokens] [--args TEXT]
//   input lines (line 1 is the first line after the header)
//   --
//   the expansion: source form laid out one statement a line, or with --tokens the token form
//
// Run with VANTREL_UPDATE_GOLDEN=1 to write the expansions the engine gives now into the files
// instead of comparing; review the result as a diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "expand.h"
#include "test_util.h"

namespace vantrel {
namespace {

struct Case {
  std::string header;  // the `==` line as written
  std::string input;
  std::string expansion;
};

struct GoldenFile {
  std::string head;  // comment lines before the first case
  std::vector<Case> cases;
};

GoldenFile read_golden(const std::filesystem::path& path) {
  std::ifstream in(path);
  GoldenFile file;
  Case* current = nullptr;
  bool in_output = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("== ")) {
      current = &file.cases.emplace_back();
      current->header = line;
      in_output = false;
    } else if (current == nullptr) {
      file.head += line + "\n";
    } else if (!in_output && line == "--") {
      in_output = true;
    } else if (in_output) {
      current->expansion += line + "\n";
    } else {
      current->input += line + "\n";
    }
  }
  // The input is its lines without the last line break; a blank line ends an expansion.
  for (Case& c : file.cases) {
    if (c.input.ends_with('\n')) c.input.pop_back();
    while (c.expansion.ends_with("\n\n")) c.expansion.pop_back();
  }
  return file;
}

// The source form laid out for reading: a line break after `{` and `;`, a closing `}` at the
// start of a line, two blanks of indentation per open brace. String literals stay as printed.
std::string lay_out(std::string_view source) {
  std::vector<std::string_view> words;
  size_t start = 0;
  bool in_literal = false;
  for (size_t i = 0; i <= source.size(); ++i) {
    if (i == source.size() || (!in_literal && source[i] == ' ')) {
      if (i > start) words.push_back(source.substr(start, i - start));
      start = i + 1;
    } else if (source[i] == '"') {
      size_t backslashes = 0;
      while (backslashes < i && source[i - 1 - backslashes] == '\\') ++backslashes;
      if (!in_literal || backslashes % 2 == 0) in_literal = !in_literal;
    }
  }
  std::string out;
  std::string line;
  int depth = 0;
  auto end_line = [&] {
    if (line.empty()) return;
    out += std::string(2 * static_cast<size_t>(depth), ' ') + line + "\n";
    line.clear();
  };
  for (std::string_view w : words) {
    if (w == "}") {
      end_line();
      --depth;
    }
    if (!line.empty()) line += ' ';
    line += w;
    if (w == "{") {
      end_line();
      ++depth;
    } else if (w == ";") {
      end_line();
    }
  }
  end_line();
  return out;
}

// The expansion of one case in the form its header asks for.
std::string expand_case(const Case& c) {
  std::istringstream words(c.header.substr(3));
  std::string name, word;
  words >> name;
  bool tokens = false;
  std::string args;
  while (words >> word) {
    if (word == "--tokens") {
      tokens = true;
    } else if (word == "--args") {
      std::getline(words, args);
      args.erase(0, args.find_first_not_of(' '));
    } else {
      throw std::runtime_error("unknown option " + word + " in " + c.header);
    }
  }
  if (const Macro* m = find_macro(name)) {
    const test::Expansion e = test::expand(m->id, c.input, args);
    return tokens ? e.tokens : lay_out(e.source);
  }
  throw std::runtime_error("unknown macro in " + c.header);
}

void write_golden(const std::filesystem::path& path, const GoldenFile& file) {
  std::ofstream out(path);
  out << file.head;
  for (size_t i = 0; i < file.cases.size(); ++i) {
    const Case& c = file.cases[i];
    out << (i > 0 ? "\n" : "") << c.header << "\n" << c.input << "\n--\n" << c.expansion;
  }
}

TEST(Golden, ExpansionsMatchTheGoldenFiles) {
  const bool update = std::getenv("VANTREL_UPDATE_GOLDEN") != nullptr;
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VANTREL_GOLDEN_DIR)) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    GoldenFile file = read_golden(entry.path());
    EXPECT_FALSE(file.cases.empty()) << entry.path();
    for (Case& c : file.cases) {
      const std::string got = expand_case(c);
      if (update) {
        c.expansion = got;
      } else {
        EXPECT_EQ(got, c.expansion) << entry.path().filename().string() << ": " << c.header << "\n"
                                    << c.input;
      }
    }
    if (update) write_golden(entry.path(), file);
  }
  EXPECT_GT(files, 0u) << "no golden files in " << VANTREL_GOLDEN_DIR;
}

TEST(Golden, LayoutBreaksOnlyOutsideLiterals) {
  EXPECT_EQ(lay_out("{ a ; f ( \"x ; { y\" ) } ;"), "{\n  a ;\n  f ( \"x ; { y\" )\n} ;\n");
  EXPECT_EQ(lay_out("a ( \"q\\\" ;\" ) ; b"), "a ( \"q\\\" ;\" ) ;\nb\n");
  EXPECT_EQ(lay_out("if c { } else { x }"), "if c {\n} else {\n  x\n}\n");
}

}  // namespace
}  // namespace vantrel
