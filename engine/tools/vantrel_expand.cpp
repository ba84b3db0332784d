// vantrel-expand: expands one macro invocation written as Rust source and prints the output.
//
//   vantrel-expand [--tokens] [--args TEXT] MACRO [FILE]
//
// `--macros` lists the macros of the engine's table. The input is read from FILE or standard
// input. Exit status 0 when the macro answered with
// tokens (an error report included), 2 with one line on standard error on bad usage, on input
// that does not lex or cannot be read, on output that cannot be written, when memory runs out,
// and on a defect of the engine.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expand.h"
#include "token/lexer.h"
#include "token/print.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace {

constexpr int kUsageError = 2;

// The usage text, with the macro names from the engine's table.
std::string usage_text() {
  std::string names;
  for (const vantrel::Macro& m : vantrel::macros()) {
    names += std::string(names.empty() ? "" : ", ") + std::string(m.name);
  }
  return "usage: vantrel-expand [--tokens] [--args TEXT] MACRO [FILE]\n"
         "       vantrel-expand --macros\n"
         "  MACRO: " +
         names +
         "\n"
         "  --tokens     print one token per line with its span instead of source text\n"
         "  --args TEXT  the attribute's argument tokens (attributes only)\n"
         "  --macros     list the macros, one `NAME function|attribute` a line\n"
         "The input is read as Rust source text, which has no invisible groups: the fragments a\n"
         "macro_rules! wrapper forwards arrive in invisible groups only from the compiler, so a\n"
         "forwarded fragment is given here as the tokens it holds.\n";
}

int usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "vantrel-expand: %s\n", problem);
  std::fputs(usage_text().c_str(), stderr);
  return kUsageError;
}

// A regular file is read into a string of its own size, so that the text costs its size once;
// a pipe grows the string as it comes.
bool read_all(std::FILE* f, std::string& out) {
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return std::ferror(f) == 0;
}

// Whether everything written to standard output reached it: a full device or a closed pipe
// shows in the stream's error flag, in the flush, or only when the stream is closed.
bool close_stdout() {
  const bool ok = std::ferror(stdout) == 0 && std::fflush(stdout) == 0;
  return std::fclose(stdout) == 0 && ok;
}

// Line breaks written as CR LF read as plain line breaks, as the compiler reads source files.
void normalize_line_breaks(std::string& text) {
  size_t w = 0;
  for (size_t r = 0; r < text.size(); ++r) {
    if (text[r] == '\r' && r + 1 < text.size() && text[r + 1] == '\n') continue;
    text[w++] = text[r];
  }
  text.resize(w);
}

struct Options {
  bool tokens = false;
  bool has_args = false;
  std::string_view args;
  bool list = false;
  const vantrel::Macro* macro = nullptr;
  const char* file = nullptr;
};

// Returns nullptr when the command line is understood, else what is wrong with it.
const char* parse_options(int argc, char** argv, Options& opt) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tokens") {
      opt.tokens = true;
    } else if (arg == "--macros") {
      opt.list = true;
    } else if (arg == "--args") {
      if (i + 1 >= argc) return "--args needs a text";
      opt.has_args = true;
      opt.args = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return "unknown option";
    } else if (positional == 0) {
      opt.macro = vantrel::find_macro(arg);
      if (opt.macro == nullptr) return "unknown macro";
      ++positional;
    } else if (positional == 1) {
      opt.file = argv[i];
      ++positional;
    } else {
      return "too many arguments";
    }
  }
  if (opt.list)
    return positional == 0 && !opt.tokens && !opt.has_args ? nullptr
                                                           : "--macros takes nothing else";
  if (opt.macro == nullptr) return "no macro named";
  if (opt.has_args && opt.macro->kind != vantrel::MacroKind::Attribute) {
    return "--args is for test_internal only";
  }
  return nullptr;
}

int write_failure() {
  std::fprintf(stderr, "vantrel-expand: cannot write the output: %s\n",
               errno != 0 ? std::strerror(errno) : "write error");
  return kUsageError;
}

int lex_failure(const char* what, const vantrel::LexError& err) {
  std::fprintf(stderr, "vantrel-expand: %s: %s\n", what, err.message.c_str());
  return kUsageError;
}

// Decodes, prints and writes the output a slice of records at a time: an expansion can be many
// times larger than its input (join writes dozens of tokens per future), and holding its records
// and its text whole besides its bytes would cost several times the bytes again. 0 when all is
// written, kUsageError when the records are malformed (reported here), -1 when a write fails.
int print_output(std::span<const uint8_t> bytes, const vantrel::LexedSource& src, bool tokens) {
  constexpr size_t kSlice = size_t{1} << 14;
  vantrel::OutCursor at;
  vantrel::PrintState state;
  std::vector<vantrel::OutRecord> records;
  std::string printed;
  bool ok = true;
  bool written = true;
  do {
    printed.clear();
    ok = vantrel::decode_output_part(bytes, at, kSlice, records) &&
         (tokens ? vantrel::print_tokens_part(records, src.buffer, vantrel::lexed_span_namer(src),
                                              state, printed)
                 : vantrel::print_source_part(records, src.buffer, state, printed));
    if (ok && at.pos == bytes.size()) {
      ok = at.depth == 0 && state.open.empty();
      if (!tokens) printed += '\n';
    }
    if (ok) written = std::fwrite(printed.data(), 1, printed.size(), stdout) == printed.size();
  } while (ok && written && at.pos < bytes.size());
  if (!ok) {
    std::fputs("vantrel-expand: engine defect: malformed output records\n", stderr);
    return kUsageError;
  }
  return written ? 0 : -1;
}

int run(int argc, char** argv) {
  Options opt;
  if (const char* problem = parse_options(argc, argv, opt)) return usage(problem);
  if (opt.list) {
    for (const vantrel::Macro& m : vantrel::macros()) {
      std::printf("%.*s %s\n", static_cast<int>(m.name.size()), m.name.data(),
                  m.kind == vantrel::MacroKind::Attribute ? "attribute" : "function");
    }
    return close_stdout() ? 0 : write_failure();
  }

  std::string text;
  const bool from_stdin = opt.file == nullptr || std::strcmp(opt.file, "-") == 0;
  std::FILE* f = from_stdin ? stdin : std::fopen(opt.file, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "vantrel-expand: cannot open %s: %s\n", opt.file, std::strerror(errno));
    return kUsageError;
  }
  const bool read = read_all(f, text);
  if (!from_stdin) std::fclose(f);
  if (!read) {
    std::fprintf(stderr, "vantrel-expand: cannot read %s\n",
                 from_stdin ? "standard input" : opt.file);
    return kUsageError;
  }
  normalize_line_breaks(text);
  std::string args(opt.args);
  normalize_line_breaks(args);

  // The attribute takes its arguments as the first stream and the item as the second.
  vantrel::LexedSource src;
  vantrel::LexError err;
  if (opt.macro->kind == vantrel::MacroKind::Attribute) {
    if (!vantrel::lex(args, src, err)) return lex_failure("in --args", err);
    if (!vantrel::lex_more(text, src, err)) return lex_failure("in the input", err);
  } else if (!vantrel::lex(text, src, err)) {
    return lex_failure("in the input", err);
  }

  vantrel_output answer{};
  {
    // The encoded input is the engine's to read only while it expands.
    const std::vector<uint8_t> input = vantrel::encode_input(src.buffer);
    answer = vantrel_expand(opt.macro->id, input.data(), input.size());
  }
  int status = 0;
  if (answer.status != VANTREL_OK) {
    std::fprintf(stderr, "vantrel-expand: engine defect: %.*s\n", static_cast<int>(answer.len),
                 reinterpret_cast<const char*>(answer.data));
    status = kUsageError;
  } else {
    status = print_output({answer.data, answer.len}, src, opt.tokens);
  }
  vantrel_output_free(&answer);
  if (status == kUsageError) return status;
  if (status != 0 || !close_stdout()) return write_failure();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out anywhere (the text, the tokens, the output) ends the run with one line,
  // not an abort.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("vantrel-expand: out of memory\n", stderr);
    return kUsageError;
  }
}
