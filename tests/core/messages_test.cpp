// The messages' arguments, and the Portuguese catalogue against its English
// texts: every translation keeps the arguments, the line ends and the
// spacing at the ends that the program relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nrw/messages.h"

namespace nrw {
namespace {

// Without SetUpMessages the texts are the program's English ones.
TEST(Messages, FillArgumentsInAnyOrder) {
  // Each text is filled with the same two arguments, "a b.db" and "No such file". Only one digit
  // after the percent sign is read, so "%12" is the first argument followed by a 2. A number
  // without an argument stays as written.
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Cannot open '%1': %2", "Cannot open 'a b.db': No such file"},
      {"%2 before %1", "No such file before a b.db"},
      {"%1%1", "a b.dba b.db"},
      {"100%% of %1", "100% of a b.db"},
      {"%3 and %0 stay as they are", "%3 and %0 stay as they are"},
      {"%12: the first argument, then 2", "a b.db2: the first argument, then 2"},
      {"ends with %", "ends with %"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tr(c.text.c_str(), "a b.db", "No such file"), c.expected) << c.text;
  }
}

TEST(Messages, ArgumentsAreTextsOrWholeNumbers) {
  const std::string owned = "x";
  std::string_view view = "view";
  // A null pointer counts as an empty text, which leaves two blanks in a row between "view" and
  // -7. The last argument needs more than 32 bits.
  EXPECT_EQ(Tr("%1 %2 %3 %4 %5", owned, view, static_cast<const char*>(nullptr), -7, uint64_t{1} << 40),
            "x view  -7 1099511627776");
  EXPECT_EQ(Tr("no arguments: 100% as written"), "no arguments: 100% as written");
  // The third argument only chooses the form. It is not printed, so the count is passed again as
  // an argument for the placeholder.
  EXPECT_EQ(TrN("%1 fault", "%1 faults", 1, 1), "1 fault");
  // English uses the plural for zero. The Portuguese rule checked further down, n > 1, puts zero
  // with the singular, so the caller must leave the choice to TrN.
  EXPECT_EQ(TrN("%1 fault", "%1 faults", 0, 0), "0 faults");
  EXPECT_EQ(TrN("%1: %2 fault", "%1: %2 faults", 3, "f.json", 3), "f.json: 3 faults");
}

// One entry of a PO file.
struct Entry {
  // Zero means that nothing of the entry has been read yet, and ReadPo relies on this to drop
  // empty blocks.
  int line = 0;
  std::set<std::string> flags;
  // An empty msgid_plural marks a message without plural forms.
  std::string msgid, msgid_plural;
  // One text per form in file order. The number in "msgstr[1]" is not read, so the position here
  // is the form only when the file lists the forms in sequence.
  std::vector<std::string> msgstr;
};

// Takes the text between the first and the last character and resolves its escapes. \n and \t
// become the control characters, and any other escaped character stands for itself, which covers
// \" and \\.
std::string Unquote(const std::string& quoted, int line) {
  std::string out;
  // This expectation does not stop the function. The loop condition adds to i rather than
  // subtracting from the size, so an empty or one-character text simply gives an empty result.
  EXPECT_GE(quoted.size(), 2u) << "line " << line;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    // The character after the backslash must still lie before the closing quote, or the quote
    // itself would be taken as escaped.
    if (quoted[i] == '\\' && i + 2 < quoted.size()) {
      const char c = quoted[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

std::vector<Entry> ReadPo(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Entry> entries;
  Entry current;
  // The string that a following line starting with a quote continues. PO files split long texts
  // this way.
  std::string* target = nullptr;
  std::string line;
  int number = 0;
  // Ends an entry at a blank line. The pointer must be cleared along with the entry, since it may
  // point into the msgstr vector that the assignment has just replaced.
  auto flush = [&] {
    if (current.line != 0) entries.push_back(current);
    current = Entry();
    target = nullptr;
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) {
      flush();
    } else if (line.rfind("#,", 0) == 0) {
      // A flag line such as "#, fuzzy, c-format" is split at blanks, and each word loses its
      // trailing comma, so that the lookup of "fuzzy" matches.
      std::istringstream words(line.substr(2));
      std::string flag;
      while (words >> flag) current.flags.insert(flag.back() == ',' ? flag.substr(0, flag.size() - 1) : flag);
    } else if (line.rfind("#~", 0) == 0) {
      // The texts of an obsolete entry are not read. Its line number is set all the same, so that
      // flush keeps the entry. This branch must come before the one that skips all other comments.
      current.flags.insert("obsolete");
      if (current.line == 0) current.line = number;
    } else if (line[0] == '#') {
      continue;
    } else if (line[0] == '"') {
      if (target != nullptr) *target += Unquote(line, number);
    } else {
      const size_t space = line.find(' ');
      const std::string keyword = line.substr(0, space);
      const std::string value = Unquote(line.substr(space + 1), number);
      // The number of the first keyword line, not of the comments above it, is what the failure
      // messages show.
      if (current.line == 0) current.line = number;
      if (keyword == "msgid") {
        current.msgid = value;
        target = &current.msgid;
      } else if (keyword == "msgid_plural") {
        current.msgid_plural = value;
        target = &current.msgid_plural;
      } else if (keyword == "msgstr" || keyword.rfind("msgstr[", 0) == 0) {
        current.msgstr.push_back(value);
        // Taken anew after every push_back, which may move the strings already in the vector.
        target = &current.msgstr.back();
      } else {
        // A keyword not handled here, such as msgctxt, fails the test instead of being silently
        // left out.
        ADD_FAILURE() << path << ":" << number << ": unexpected line " << line;
      }
    }
  }
  // The last entry may end with the file and have no blank line after it.
  flush();
  return entries;
}

// Collects %1 to %9 as a set, so a translation may reorder or repeat its arguments but not lose
// one or add one. A doubled percent sign is skipped as a pair: "%%1" holds no argument.
std::set<std::string> Placeholders(const std::string& text) {
  std::set<std::string> distinct;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] == '%') {
      ++i;
    } else if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
      distinct.insert(text.substr(i, 2));
    }
  }
  return distinct;
}

// Shows the white space at both ends between brackets, so that a mismatch can be read in the
// failure message: " a\n" gives a blank before the bar and a line end after it. A text of white
// space only is counted on both sides.
std::string Ends(const std::string& text) {
  auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
  std::string lead, trail;
  for (size_t i = 0; i < text.size() && is_space(text[i]); ++i) lead += text[i];
  for (size_t i = text.size(); i > 0 && is_space(text[i - 1]); --i) trail.insert(trail.begin(), text[i - 1]);
  return "[" + lead + "|" + trail + "]";
}

TEST(MessageCatalogue, TranslationsKeepArgumentsAndEnds) {
  const std::string path = std::string(NRW_SOURCE_DIR) + "/po/pt_BR.po";
  const std::vector<Entry> entries = ReadPo(path);
  ASSERT_FALSE(entries.empty());
  ASSERT_TRUE(entries.front().msgid.empty()) << "the header comes first";
  EXPECT_NE(entries.front().msgstr.at(0).find("charset=UTF-8"), std::string::npos);
  // Two forms, the first for 0 and 1. The loop below depends on this when it pairs form 0 with the
  // singular.
  EXPECT_NE(entries.front().msgstr.at(0).find("Plural-Forms: nplurals=2; plural=(n > 1);"),
            std::string::npos);
  std::set<std::string> seen;
  for (size_t i = 1; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::string where = path + ":" + std::to_string(e.line);
    // Skipped before the check for duplicates, so an obsolete entry may repeat the msgid of a live
    // one.
    if (e.flags.count("obsolete")) continue;
    EXPECT_TRUE(seen.insert(e.msgid).second) << where << ": twice: " << e.msgid;
    EXPECT_EQ(e.flags.count("fuzzy"), 0u) << where << ": a guessed translation: " << e.msgid;
    ASSERT_FALSE(e.msgstr.empty()) << where;
    for (size_t form = 0; form < e.msgstr.size(); ++form) {
      const std::string& text = e.msgstr[form];
      if (text.empty()) continue;  // the catalogue check names those
      // The first form is compared with the singular and later ones with the plural, because the
      // two English texts may differ in their arguments.
      const std::string& english = form == 0 || e.msgid_plural.empty() ? e.msgid : e.msgid_plural;
      EXPECT_EQ(Placeholders(text), Placeholders(english)) << where << ": " << english;
      EXPECT_EQ(Ends(text), Ends(english)) << where << ": " << english;
      // Only whether there is a line end at all is compared, so a translation may break a long
      // message into a different number of lines.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n') == 0,
                std::count(english.begin(), english.end(), '\n') == 0)
          << where << ": a one-line message became several, or the other way: " << english;
    }
  }
}

}  // namespace
}  // namespace nrw
