// The macro table: the bridge crate (src/lib.rs) declares the engine's macros, in the table's
// order, with the table's identifiers and kinds, and uses the wire format's tag values.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "expand.h"
#include "token/wire_records.h"

namespace vantrel {
namespace {

std::string bridge_source() {
  std::ifstream in(VANTREL_BRIDGE_SOURCE);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of `const NAME: TYPE = VALUE;` in the bridge, or -1.
long constant(const std::string& source, const std::string& name) {
  const std::regex decl("const " + name + R"(: u(8|32) = (\d+);)");
  std::smatch m;
  return std::regex_search(source, m, decl) ? std::stol(m[2]) : -1;
}

TEST(MacroTable, BridgeDeclaresEveryMacroWithTheTablesIdAndKind) {
  const std::string source = bridge_source();
  ASSERT_FALSE(source.empty()) << VANTREL_BRIDGE_SOURCE;
  // #[proc_macro] or #[proc_macro_attribute], `pub fn NAME(`, and the identifier it expands with.
  const std::regex entry(
      R"(#\[(proc_macro|proc_macro_attribute)\]\s*pub fn (\w+)\([^)]*\)[^{]*\{\s*expand\((\w+),)");
  size_t row = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), entry);
       it != std::sregex_iterator(); ++it, ++row) {
    const std::smatch& m = *it;
    ASSERT_LT(row, macros().size()) << "the bridge declares more macros than the table: " << m[2];
    const Macro& want = macros()[row];
    EXPECT_EQ(m[2].str(), want.name) << "row " << row;
    EXPECT_EQ(m[1].str() == "proc_macro_attribute", want.kind == MacroKind::Attribute) << want.name;
    EXPECT_EQ(constant(source, m[3].str()), static_cast<long>(want.id)) << want.name;
  }
  EXPECT_EQ(row, macros().size());
}

TEST(MacroTable, BridgeUsesTheWireTags) {
  const std::string source = bridge_source();
  struct Tag {
    const char* name;
    uint8_t value;
  };
  const Tag tags[] = {
      {"IN_IDENT", static_cast<uint8_t>(InTag::Ident)},
      {"IN_PUNCT", static_cast<uint8_t>(InTag::Punct)},
      {"IN_LITERAL", static_cast<uint8_t>(InTag::Literal)},
      {"IN_OPEN", static_cast<uint8_t>(InTag::Open)},
      {"IN_CLOSE", static_cast<uint8_t>(InTag::Close)},
      {"IN_END", static_cast<uint8_t>(InTag::End)},
      {"OUT_IDENT", static_cast<uint8_t>(OutTag::Ident)},
      {"OUT_PUNCT", static_cast<uint8_t>(OutTag::Punct)},
      {"OUT_LITERAL", static_cast<uint8_t>(OutTag::Literal)},
      {"OUT_STRING", static_cast<uint8_t>(OutTag::String)},
      {"OUT_INTEGER", static_cast<uint8_t>(OutTag::Integer)},
      {"OUT_OPEN", static_cast<uint8_t>(OutTag::Open)},
      {"OUT_CLOSE", static_cast<uint8_t>(OutTag::Close)},
      {"OUT_TREE", static_cast<uint8_t>(OutTag::Tree)},
  };
  for (const Tag& t : tags) EXPECT_EQ(constant(source, t.name), t.value) << t.name;
}

TEST(MacroTable, NamesFindTheirRows) {
  for (const Macro& m : macros()) EXPECT_EQ(find_macro(m.name), &m);
  EXPECT_EQ(find_macro("join"), nullptr);
}

}  // namespace
}  // namespace vantrel
