// The platform library exports only what its headers mark NRW_EXPORT: the
// host contract (host/include/nrw) and what the host program uses. Each
// defined dynamic symbol of libnrwplatform.so in namespace nrw must belong to
// a marked class or function (its own name or an enclosing class's); the
// areas' insides (the SQL text scanner, the fonts, the PDF writer...) are
// hidden. The standard library's own symbols are not the check's business.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/gtest_extra.h"

namespace {

namespace fs = std::filesystem;

// Names that follow NRW_EXPORT in the headers of the contract and the
// platform: "class NRW_EXPORT X", "NRW_EXPORT T F(", "extern NRW_EXPORT
// const char* const k".
std::set<std::string> MarkedNames(const fs::path& root) {
  static const std::regex kClass(R"((?:class|struct)\s+NRW_EXPORT\s+(\w+))");
  static const std::regex kFunction(R"(NRW_EXPORT\s+[^;{(]*?(\w+)\s*\()");
  static const std::regex kObject(R"(NRW_EXPORT\s+const\s+char\s*\*\s*const\s+(\w+)\s*;)");
  std::set<std::string> names;
  for (const char* dir : {"host/include", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      if (entry.path().extension() != ".h") continue;
      const std::string text = nrw::test::ReadFile(entry.path());
      for (const std::regex* rx : {&kClass, &kFunction, &kObject}) {
        for (std::sregex_iterator it(text.begin(), text.end(), *rx), end; it != end; ++it) {
          names.insert((*it)[1]);
        }
      }
    }
  }
  return names;
}

std::vector<std::string> DynamicSymbols(const std::string& library) {
  const std::string command = "nm -DC --defined-only " + nrw::test::Quote(library);
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::vector<std::string> symbols;
  if (pipe == nullptr) return symbols;
  char line[8192];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // "<address> <kind> <name>"
    const size_t kind = text.find(' ');
    if (kind == std::string::npos || kind + 3 > text.size()) continue;
    symbols.push_back(text.substr(kind + 3));
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return symbols;
}

// The nrw name a symbol belongs to, without what nm puts before it ("vtable
// for ", "non-virtual thunk to ") and without its parameters; empty for a
// symbol outside namespace nrw.
std::string NrwName(std::string symbol) {
  for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ",
                             "non-virtual thunk to ", "virtual thunk to ",
                             "guard variable for "}) {
    if (symbol.rfind(prefix, 0) == 0) symbol.erase(0, std::string(prefix).size());
  }
  if (symbol.rfind("nrw::", 0) != 0) return "";
  const size_t paren = symbol.find('(');
  if (paren != std::string::npos) symbol.erase(paren);
  return symbol;
}

bool BelongsToMarked(const std::string& name, const std::set<std::string>& marked) {
  static const std::regex kComponent(R"(~?(\w+))");
  std::stringstream parts(name);
  std::string part;
  // Components are separated by "::"; read them one ':' at a time.
  while (std::getline(parts, part, ':')) {
    std::smatch m;
    if (std::regex_search(part, m, kComponent) && marked.count(m[1]) != 0) return true;
  }
  return false;
}

TEST(Exports, TheLibraryExportsOnlyWhatTheHeadersMark) {
  const std::set<std::string> marked = MarkedNames(NRW_SOURCE_DIR);
  ASSERT_TRUE(marked.count("TnrwReport") && marked.count("Variant") && marked.count("OpenDatabase"))
      << "the header scan found no marks";
  const std::vector<std::string> symbols = DynamicSymbols(NRW_PLATFORM_LIBRARY);
  size_t nrw_symbols = 0;
  std::string unmarked;
  for (const std::string& symbol : symbols) {
    const std::string name = NrwName(symbol);
    if (name.empty()) continue;
    ++nrw_symbols;
    if (!BelongsToMarked(name, marked)) unmarked += "  " + symbol + "\n";
  }
  EXPECT_GT(nrw_symbols, 0u) << "nm listed no symbol of namespace nrw";
  EXPECT_EQ(unmarked, "") << "exported but not marked NRW_EXPORT:\n" << unmarked;
}

TEST(Exports, TheInsidesOfTheAreasAreHidden) {
  // Functions the host program does not call, one per area, that a build
  // without hidden visibility would export.
  const std::vector<std::string> symbols = DynamicSymbols(NRW_PLATFORM_LIBRARY);
  for (const char* inside : {"nrw::sql::ScanParameters(", "nrw::render::PdfWriter::",
                             "nrw::core::ParseMask(", "nrw::payroll::LookupEventMask("}) {
    for (const std::string& symbol : symbols) {
      EXPECT_EQ(symbol.find(inside), std::string::npos) << symbol;
    }
  }
}

TEST(Exports, NamesOfSymbolsAreReadAsTheyBelong) {
  const std::set<std::string> marked = {"TnrwReport", "OpenDatabase"};
  EXPECT_TRUE(BelongsToMarked(NrwName("vtable for nrw::TnrwReport"), marked));
  EXPECT_TRUE(BelongsToMarked(NrwName("nrw::TnrwReport::~TnrwReport()"), marked));
  EXPECT_TRUE(BelongsToMarked(
      NrwName("nrw::OpenDatabase(std::__cxx11::basic_string<char> const&, bool)"), marked));
  EXPECT_FALSE(BelongsToMarked(NrwName("nrw::sql::ScanParameters(std::string_view)"), marked));
  EXPECT_EQ(NrwName("typeinfo for std::bad_variant_access"), "");
}

}  // namespace
