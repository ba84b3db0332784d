// encode-seeds: turns lex_expand seeds into input buffers, the seeds of the decode fuzz target.
//
//   encode-seeds IN_DIR OUT_DIR
//
// Each file of IN_DIR (a macro selector byte, then source text; NUL splits the test
// attribute's arguments from its item) that lexes becomes one file of OUT_DIR holding the
// buffer the bridge would send for it, under the same name.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "token/lexer.h"
#include "token/wire_records.h"
#include "vantrel/engine.h"

namespace {

constexpr int kUsageError = 2;

bool lex_seed(std::string_view seed, vantrel::LexedSource& src) {
  vantrel::LexError err;
  if (seed.empty()) return false;
  const std::string_view text = seed.substr(1);
  if (static_cast<unsigned char>(seed[0]) % 6 != VANTREL_TEST) return vantrel::lex(text, src, err);
  const size_t split = text.find('\0');
  const std::string_view args = split == std::string_view::npos ? "" : text.substr(0, split);
  const std::string_view item = split == std::string_view::npos ? text : text.substr(split + 1);
  return vantrel::lex(args, src, err) && vantrel::lex_more(item, src, err);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: encode-seeds IN_DIR OUT_DIR\n", stderr);
    return kUsageError;
  }
  namespace fs = std::filesystem;
  fs::create_directories(argv[2]);
  int written = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    vantrel::LexedSource src;
    if (!lex_seed(seed, src)) continue;
    const std::vector<uint8_t> bytes = vantrel::encode_input(src.buffer);
    std::ofstream out(fs::path(argv[2]) / entry.path().filename(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ++written;
  }
  std::printf("%d buffers written to %s\n", written, argv[2]);
  return 0;
}
