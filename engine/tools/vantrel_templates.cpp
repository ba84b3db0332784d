// vantrel-templates: compiles every template source file (`*.tmpl`) under a directory into the
// table header beside it (`join.tmpl` -> `join_templates.h`).
//
//   vantrel-templates [--check] DIR
//
// With --check nothing is written: the tool lists the tables that differ from what their
// templates compile to, with the command that regenerates them. Exit status 0 when every table is
// (or now is) up to date, 1 on a template error or a stale table, 2 on bad usage.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "template_compiler.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: vantrel-templates [--check] DIR\n"
    "  compiles every DIR/**/NAME.tmpl into DIR/**/NAME_templates.h\n"
    "  --check  write nothing; list the tables that differ from their templates\n"
    "  regenerate the engine's tables: cmake --build target/engine --target templates\n";

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--check") {
      check = true;
    } else if (dir == nullptr && !arg.starts_with("-")) {
      dir = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (dir == nullptr) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<fs::path> sources;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".tmpl") sources.push_back(entry.path());
  }
  if (ec) {
    std::fprintf(stderr, "vantrel-templates: cannot read %s: %s\n", dir, ec.message().c_str());
    return 2;
  }
  std::sort(sources.begin(), sources.end());
  int status = 0;
  std::vector<std::string> names;
  for (const fs::path& source : sources) {
    std::string text;
    if (!read_file(source, text)) {
      std::fprintf(stderr, "vantrel-templates: cannot read %s\n", source.c_str());
      return 1;
    }
    vantrel::tmplc::Family family;
    vantrel::tmplc::CompileError error;
    if (!vantrel::tmplc::compile_file(text, family, error)) {
      std::fprintf(stderr, "%s:%s\n", source.c_str(), error.message.c_str());
      status = 1;
      continue;
    }
    // The tables of all files share one namespace.
    for (const vantrel::tmplc::Compiled& t : family.entries) {
      if (std::find(names.begin(), names.end(), t.name) != names.end()) {
        std::fprintf(stderr, "%s: `%s` is declared in another file too\n", source.c_str(),
                     t.name.c_str());
        status = 1;
      }
      names.push_back(t.name);
    }
    const fs::path table = source.parent_path() / (source.stem().string() + "_templates.h");
    const std::string want = vantrel::tmplc::write_tables(source.filename().string(), text, family);
    std::string have;
    if (read_file(table, have) && have == want) continue;
    if (check) {
      std::fprintf(stderr, "vantrel-templates: %s is stale: regenerate the tables with `%s`\n",
                   table.c_str(), std::string(vantrel::tmplc::kRegenerate).c_str());
      status = 1;
      continue;
    }
    std::ofstream out(table, std::ios::binary);
    out << want;
    if (!out) {
      std::fprintf(stderr, "vantrel-templates: cannot write %s\n", table.c_str());
      return 1;
    }
    std::printf("wrote %s\n", table.c_str());
  }
  return status;
}
