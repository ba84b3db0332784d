// The template compiler: what it rejects, how it splits punctuation, and that the checked-in
// tables are what the templates compile to.
#include "template_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quote/quote.h"
#include "test_util.h"
#include "token/rust_punct.h"

namespace vantrel {
namespace {

std::string compile_error(std::string_view text) {
  tmplc::Family out;
  tmplc::CompileError error;
  if (tmplc::compile_file(text, out, error)) return "accepted";
  return error.message;
}

TEST(TemplateCompiler, RejectsMalformedTemplatesWithTheirPosition) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      // Balance: every group closes in the template, and in the region, that opened it.
      {"template t()\n{ f(x) ", "2:1: t: `{` is never closed"},
      {"template t()\nf(x))", "2:5: t: `)` closes a group that the template did not open"},
      {"template t()\n} {", "2:1: t: `}` closes a group that the template did not open"},
      {"template t()\n( ]", "2:3: t: `]` closes `(`"},
      {"template t(x*)\n{ $( $x } )*", "2:9: t: `}` closes a group that the template did not open"},
      {"template t(x*)\n$( { $x )* }", "2:4: t: `{` must close inside its `$( )` region"},
      {"template t(x*)\n$( $x", "2:1: t: `$(` region is never closed"},
      // Operators: a run of punctuation that is no operator, nor two that Rust writes together.
      {"template t()\na === b", "2:3: t: unknown operator `===`"},
      {"template t()\na =< b", "2:3: t: unknown operator `=<`"},
      {"template t()\na +% b", "2:3: t: unknown operator `+%`"},
      {"template t()\nx::<T>::y.. ;", "accepted"},
      // Parameters.
      {"template t()\n$x", "2:1: t: no parameter named `x`"},
      {"template t(x*)\nf($x)", "2:3: t: `$x` is a sequence: use it inside `$( )`"},
      {"template t(x*, y*)\n$( $( $x )* $y )*",
       "2:4: t: a repetition must use a sequence parameter"},
      {"template t(x?)\n$x", "2:1: t: `$x` may be absent: use it inside `$?x( )`"},
      {"template t(x?)\n$?x($x) $!x(none)", "accepted"},
      {"template t(x)\n$?x(a)", "2:1: t: `x` is always present"},
      {"template t(x?)\n$( a )*", "2:1: t: a repetition must use a sequence parameter"},
      {"template t(x, y)\n$x", "1:1: t: parameter `y` is not used"},
      {"template t(x*)\n$@x(a)",
       "2:1: t: a span `$@x` must be a parameter `x: span`, or a sequence of them inside `$( )`"},
      {"template t(x: span)\n$x", "2:1: t: `$x` is a span: give it to `$@x( )`"},
      // Types, records and trees.
      {"template t(x: list)\n$x", "1:1: `x`: no type or record named `list`"},
      {"template t(x?: bool)\n$x", "1:1: `x` cannot be optional: only values can"},
      {"template t(b: bool)\n$?b(yes) else (no) $b", "accepted"},
      {"template t(x?)\n$!x(none) else ($x)", "accepted"},
      {"template t(x?)\n$!x($x)", "2:5: t: `$x` may be absent: use it inside `$?x( )`"},
      {"record r(a)\nbody", "2:1: r: a record has no body"},
      {"record r(a, me: r)\ntemplate t(x: r)\n$x",
       "1:1: `r` holds itself: a record of its own type goes in a sequence"},
      {"record r(a)\ntemplate t(x: r)\n$x",
       "3:1: t: `$x` is a record: write it with `$TEMPLATE(x)`"},
      {"record r(a)\ntemplate t(x*: r)\n$($a)*\ntemplate u: r\n$a", "accepted"},
      {"record r(a)\nrecord q(a)\ntemplate t(x*: r, y*: q)\n$($a)*",
       "4:3: t: `a` names a field of more than one sequence of records"},
      {"record r(a, c*: r)\ntemplate t(x: r)\n$u(x)\ntemplate u: r\n$a $($u(c)),*", "accepted"},
      {"record r(a)\nrecord q(a)\ntemplate t(x: r)\n$u(x)\ntemplate u: q\n$a",
       "4:1: t: `x` holds no record that template `u` takes"},
      {"template t: nothing\na", "1:1: no record named `nothing`"},
      {"template t(x*)\n$($x) , , *",
       "2:1: t: a repetition ends in `*` or in one operator and `*`"},
      {"template t()\n$", "2:1: t: `$` must be followed by a name, `(`, `?`, `!` or `@`"},
      {"template t()\n// nothing", "1:1: t: the template is empty"},
      {"template t(x, x)\n$x", "1:1: parameter `x` is declared twice"},
      {"template t()\na\ntemplate t()\nb", "3:1: `t` is declared twice"},
      {"template t()\n\"open", "2:1: t: string literal is never closed"},
      {"template t()\n12u8", "2:1: t: integer suffixes are not supported"},
      {"no declaration", "1:1: no `template NAME(...)` declaration"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compile_error(c.text), c.error) << c.text;
  }
}

// The token form of a template that takes no arguments.
std::string tokens_of(std::string_view body) {
  tmplc::Family compiled;
  tmplc::CompileError error;
  const std::string text = "template t()\n" + std::string(body);
  if (!tmplc::compile_file(text, compiled, error)) return error.message;
  const LexedSource src = test::lex_text("");
  quote::Out out(src.buffer);
  struct Empty {};
  out.emit(compiled.shape<Empty>("t"), Empty{});
  const Vec<uint8_t> bytes = std::move(out).finish();
  std::vector<OutRecord> records;  // point into `bytes`
  std::string printed;
  EXPECT_TRUE(decode_output(bytes, records));
  EXPECT_TRUE(print_tokens(records, src.buffer, lexed_span_namer(src), printed));
  return printed;
}

// Each operator of Rust comes out as its characters, all but the last Joint; runs of two
// operators split where Rust would write them together.
TEST(TemplateCompiler, PunctuationSplitsLongestFirstOverRustsOperators) {
  struct Case {
    std::string_view text;
    std::string_view spacing;  // J or A per punctuation character
  };
  const Case cases[] = {
      {"<<=", "JJA"},
      {">>=", "JJA"},
      {"...", "JJA"},
      {"..=", "JJA"},
      {"::", "JA"},
      {"->", "JA"},
      {"=>", "JA"},
      {"==", "JA"},
      {"!=", "JA"},
      {"<=", "JA"},
      {">=", "JA"},
      {"&&", "JA"},
      {"||", "JA"},
      {"+=", "JA"},
      {"-=", "JA"},
      {"*=", "JA"},
      {"/=", "JA"},
      {"%=", "JA"},
      {"^=", "JA"},
      {"&=", "JA"},
      {"|=", "JA"},
      {"<<", "JA"},
      {">>", "JA"},
      {"..", "JA"},
      {"<-", "JA"},
      {"#", "A"},
      {"?", "A"},
      {"~", "A"},
      {"@", "A"},
      {";", "A"},
      // Two operators written together: each keeps its own spacing.
      {">|", "AA"},
      {"<&", "AA"},
      {">,", "AA"},
      {">>,", "JAA"},
      {"=&", "AA"},
      {"&&*", "JAA"},
      {",!", "AA"},
      {"<::", "AJA"},
  };
  for (const Case& c : cases) {
    std::string spacing;
    std::istringstream lines(tokens_of(c.text));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("punct "))
        spacing += line.find(" joint ") != std::string::npos ? 'J' : 'A';
    }
    EXPECT_EQ(spacing, c.spacing) << c.text;
  }
  EXPECT_EQ(tokens_of("Context<'_>| a.0"),
            "ident Context call\npunct < alone call\npunct ' joint call\nident _ call\n"
            "punct > alone call\npunct | alone call\nident a call\npunct . alone call\n"
            "literal 0 call\n");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tables under src/ are what their templates compile to now; regenerate them with
// `cmake --build target/engine --target templates`.
TEST(TemplateCompiler, CheckedInTablesAreUpToDate) {
  size_t sources = 0;
  std::vector<std::string> names;  // the tables of all files share one namespace
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VANTREL_SOURCE_DIR)) {
    if (entry.path().extension() != ".tmpl") continue;
    ++sources;
    tmplc::Family templates;
    tmplc::CompileError error;
    const std::string text = read_file(entry.path());
    ASSERT_TRUE(tmplc::compile_file(text, templates, error))
        << entry.path() << ":" << error.message;
    for (const tmplc::Compiled& t : templates.entries) {
      EXPECT_EQ(std::find(names.begin(), names.end(), t.name), names.end()) << t.name;
      names.push_back(t.name);
    }
    const std::filesystem::path table =
        entry.path().parent_path() / (entry.path().stem().string() + "_templates.h");
    EXPECT_EQ(read_file(table),
              tmplc::write_tables(entry.path().filename().string(), text, templates))
        << table << " is stale: run `cmake --build target/engine --target templates`";
  }
  EXPECT_GT(sources, 0u);
}

// The editor test's lexer of Rust (tests/ide/rustlex.py) reads punctuation from its own copy of
// the characters the project's lexer and the template compiler share (token/rust_punct.h).
TEST(TemplateCompiler, EditorTestLexerHasTheSharedPunctuation) {
  const std::string py = read_file(VANTREL_IDE_LEXER);
  constexpr std::string_view kStart = "OP_CHARS = set(\"";
  const size_t at = py.find(kStart);
  ASSERT_NE(at, std::string::npos) << "no OP_CHARS in " << VANTREL_IDE_LEXER;
  const size_t from = at + kStart.size();
  std::string theirs = py.substr(from, py.find('"', from) - from);
  std::string ours;
  for (char c : rust::kPunctChars) {
    if (c != '\'') ours += c;  // the quote starts a lifetime or a literal there
  }
  std::sort(theirs.begin(), theirs.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(theirs, ours) << "OP_CHARS in tests/ide/rustlex.py differs from token/rust_punct.h";
}

}  // namespace
}  // namespace vantrel
