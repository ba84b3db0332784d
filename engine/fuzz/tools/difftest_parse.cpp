// vantrel-difftest: the engine's side of the differential test against rustc's parser
// (scripts/difftest). It reads Rust source files from standard input, each ended by a NUL byte,
// parses each as a whole file (inner attributes, then items) and writes one line per file:
// `ok`, or `err L:C message` for the parser's error, or `lex message` for input that does not lex.
// The files are the same wrappers that rustc is given, so that both parse the very same text.
#include <cstdio>
#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "token/lexer.h"

namespace {

std::string check(std::string_view text) {
  vantrel::LexedSource src;
  vantrel::LexError err;
  if (!vantrel::lex(text, src, err)) return "lex " + err.message;
  vantrel::syntax::Parser p(src.buffer, src.buffer.streams[0]);
  vantrel::Vec<vantrel::Range> attrs;
  vantrel::Vec<vantrel::syntax::Item> items;
  if (vantrel::syntax::parse_file(p, &attrs, &items) && p.at_end()) return "ok";
  if (!p.error) return "err 0:0 leftover tokens";
  const vantrel::SourcePos at = vantrel::span_pos(src, p.error->start);
  return "err " + std::to_string(at.line) + ":" + std::to_string(at.column) + " " +
         std::string(p.error->message.view());
}

}  // namespace

int main() {
  std::string text;
  int c = 0;
  while ((c = std::getchar()) != EOF) {
    if (c != 0) {
      text.push_back(static_cast<char>(c));
      continue;
    }
    std::string line = check(text);
    for (char& ch : line) {
      if (ch == '\n') ch = ' ';
    }
    std::puts(line.c_str());
    text.clear();
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 2;
}
