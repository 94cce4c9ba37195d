// The messages of the receipt side, of the report module and of the parameter
// screen's command in the user's language: English under an English (or C)
// locale, Portuguese under pt_BR, for the same fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace fs = std::filesystem;
using e2e::Result;

namespace {

// nrw-report with the locale variables set to locale (and no other).
Result ReportIn(const std::string& locale, const std::vector<std::string>& args) {
  // LANGUAGE, LC_ALL and LC_MESSAGES all take precedence over LANG for messages. Left in the
  // environment, any of them could decide the language in place of the locale under test.
  std::string cmd = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=" + locale + " " +
                    e2e::Quote(NRW_REPORT_BIN);
  // Quoting each argument keeps the shell from touching values such as "{nada}.pdf".
  for (const auto& a : args) cmd += " " + e2e::Quote(a);
  return e2e::Shell(cmd);
}

class ReceiptMessagesTest : public e2e::DemoDbTest<ReceiptMessagesTest> {};

TEST_F(ReceiptMessagesTest, EachFaultSpeaksTheLanguageOfTheLocale) {
  // A receipt whose employee has no name: the report module refuses it.
  nrw::test::TestDb nameless = nrw::test::TestDb::Demo();
  // The name is emptied in a database of its own, so the cases that use db_ still print from whole
  // data. MIN picks a single contract of company 1.
  nameless.Exec("UPDATE FUNCCONTR SET NOMEFUNC = '' WHERE CODIGOEMPRESA = 1 AND "
                "CODIGOFUNCCONTR = (SELECT MIN(CODIGOFUNCCONTR) FROM FUNCCONTR "
                "WHERE CODIGOEMPRESA = 1)");
  const std::string out = work_ / "r.pdf";
  const std::string split = work_ / "split";
  const std::string missing = work_ / "no-such-folder";
  // Status 2 goes with option values that are refused, 1 with faults met while doing the work. The
  // messages are fragments, so that each language is matched without repeating the whole text.
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string english;
    std::string portuguese;
  } kCases[] = {
      {"demo-db over a file", {"demo-db", db_}, 1, "File '" + db_ + "' already exists",
       "O arquivo '" + db_ + "' já existe"},
      {"an unknown field of --name",
       {"print", "--db", db_, "--split", split, "--name", "{nada}.pdf"}, 2,
       "File name template '{nada}.pdf': unknown field {nada} (the fields are",
       "Modelo de nome de arquivo '{nada}.pdf': campo desconhecido {nada} (os campos são"},
      {"two receipts with one file name",
       {"print", "--db", db_, "--split", split, "--name", "{empresa}.pdf"}, 1,
       "would both be written to '1.pdf'; add fields that tell them apart",
       "seriam ambos gravados em '1.pdf'; acrescente campos que os diferenciem"},
      {"an empty required column, found by the report module",
       {"print", "--db", nameless.path(), "--out", out}, 1,
       ": the required column 'NomeFunc' is empty; nothing was printed",
       ": a coluna obrigatória 'NomeFunc' está vazia; nada foi impresso"},
      {"a queries folder that is not there",
       {"check-db", "--db", db_, "--queries", missing}, 1,
       "Queries folder '" + missing + "' not found",
       "Pasta de consultas '" + missing + "' não encontrada"},
      {"a port out of range", {"serve", "--db", db_, "--port", "70000"}, 2,
       "--port: expected a whole number from 0 to 65535 (0: a free port), got '70000'",
       "--port: esperado um número inteiro de 0 a 65535 (0: uma porta livre), recebido '70000'"},
  };
  for (const Case& c : kCases) {
    // The same command runs once per language, so the fault must still be there the second time:
    // the demo-db case, for one, needs the existing file left in place.
    for (const bool portuguese : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (portuguese ? " (pt_BR)" : " (C)"));
      const Result r = ReportIn(portuguese ? "pt_BR.UTF-8" : "C.UTF-8", c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      const std::string& wanted = portuguese ? c.portuguese : c.english;
      // The other language's text must be absent as well, which catches a message printed in both.
      const std::string& other = portuguese ? c.english : c.portuguese;
      EXPECT_NE(r.err.find(wanted), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(other), std::string::npos) << r.err;
    }
    // Only one case names this file, and its fault must be found before any output is written.
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(ReceiptMessagesTest, ServeUsageIsTranslatedWithItsOptionNames) {
  const Result english = ReportIn("C.UTF-8", {"serve", "--help"});
  const Result portuguese = ReportIn("pt_BR.UTF-8", {"serve", "--help"});
  ASSERT_EQ(english.status, 0) << english.err;
  ASSERT_EQ(portuguese.status, 0) << portuguese.err;
  // rfind with position 0 matches only at the very start, so nothing may be printed before the
  // usage line.
  EXPECT_EQ(english.out.rfind("usage: nrw-report serve --db FILE [--port N] [--bind ADDR]\n", 0), 0u)
      << english.out;
  EXPECT_EQ(portuguese.out.rfind("uso: nrw-report serve --db ARQUIVO", 0), 0u) << portuguese.out;
  // The same options in both, each line within 80 columns.
  for (const char* option : {"--db", "--port", "--bind", "--plugin", "--report"}) {
    // The newline and two spaces tie the option to the start of its line, and the space after it
    // keeps a longer name from matching. Placeholders are translated, as FILE to ARQUIVO, but
    // option names are not.
    EXPECT_NE(english.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_NE(portuguese.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  for (const std::string& line : e2e::Lines(portuguese.out)) {
    size_t columns = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "ç" is C3 A7, where C3
    // counts and A7 does not, so it takes one column.
    for (unsigned char ch : line) columns += (ch & 0xC0) != 0x80;  // UTF-8 characters
    EXPECT_LE(columns, 80u) << line;
  }
}

}  // namespace
