// The screen's form is the report definition's: a field per declared
// parameter with its label, kind, allowed values and their meanings; a
// value is refused with the very message print gives for it; companies and
// contracts are found by name in the database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "serve/serve_fixture.h"

using serve_test::json;

namespace {

// Adds nothing of its own: the running server, the database path, the work folder and Print come
// from the base.
class ServeFormTest : public serve_test::ServeTest<ServeFormTest> {};

// Builds the text as the page must spell it, for use in searches of the HTML. Going character by
// character keeps the ampersand of one replacement from being escaped again; UTF-8 bytes pass
// unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else if (c == '\'') out += "&#39;";
    else out += c;
  }
  return out;
}

// The HTML of the field of parameter name: from its div to the next one.
std::string FieldHtml(const std::string& page, const std::string& name) {
  // The closing quote is part of the search, so a name that merely begins with this one does not
  // match.
  const auto at = page.find("<div class=\"campo\" data-name=\"" + name + "\"");
  if (at == std::string::npos) return std::string();
  // For the last field the second find returns npos; the length is then larger than what remains,
  // and substr stops at the end of the page.
  return page.substr(at, page.find("<div class=\"campo\"", at + 1) - at);
}

TEST_F(ServeFormTest, HasAFieldForEveryDeclaredParameter) {
  // The expectations are read from the definition itself, so a parameter added there is checked
  // without a change here.
  std::ifstream in(NRW_SOURCE_DIR "/layouts/recibo_ferias.json");
  const json definition = json::parse(in);
  auto r = server_->Client()->Get("/");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const std::string& page = r->body;
  int fields = 0;
  for (const json& p : definition["parameters"]) {
    const std::string name = p["name"];
    // Absent keys have fallbacks the page must share: kind is text, the label is the name, and the
    // default is empty.
    const std::string kind = p.value("kind", "text");
    const std::string field = FieldHtml(page, name);
    ASSERT_FALSE(field.empty()) << name;
    ++fields;
    EXPECT_NE(field.find("data-kind=\"" + kind + "\""), std::string::npos) << name;
    EXPECT_NE(field.find(Escaped(p.value("label", name))), std::string::npos) << name;
    EXPECT_NE(field.find("data-default=\"" + Escaped(p.value("default", "")) + "\""),
              std::string::npos)
        << name;
    if (kind == "choice") {
      for (const json& c : p["choices"]) {
        const std::string value = c["value"];
        const std::string meaning = c["meaning"];
        // The whole option is matched, with "selected" only on the default value. The escaped
        // bytes are the UTF-8 dash between value and meaning.
        EXPECT_NE(field.find("<option value=\"" + value + "\"" +
                             (value == p["default"] ? " selected" : "") + ">" + value +
                             " \xE2\x80\x94 " + Escaped(meaning) + "</option>"),
                  std::string::npos)
            << name << " " << value;
      }
    }
    if (kind == "date") {
      EXPECT_NE(field.find("type=\"date\""), std::string::npos) << name;
    }
    if (kind == "boolean") {
      EXPECT_NE(field.find("type=\"checkbox\""), std::string::npos) << name;
    }
    // Limits a reader can use are shown (not those of the whole int range).
    if (p.contains("min") && p.contains("max") && kind == "integer" &&
        p["max"].get<long long>() < 1000000000) {
      // With a min of 1 and a max of 10 the field must contain "de 1 a 10".
      EXPECT_NE(field.find("de " + std::to_string(p["min"].get<long long>()) + " a " +
                           std::to_string(p["max"].get<long long>())),
                std::string::npos)
          << name;
    }
  }
  EXPECT_EQ(fields, static_cast<int>(definition["parameters"].size()));
  EXPECT_NE(FieldHtml(page, "pCodigoEmpresa").find("data-picker=\"empresas\""), std::string::npos);
  EXPECT_NE(FieldHtml(page, "pCodigoFuncContr").find("data-picker=\"contratos\""), std::string::npos);
}

// Each bad value goes first to the command line, whose error text then serves as the expected
// message for both the check and the job request. The wording is therefore not repeated here and
// may change freely, as long as print and server change together.
TEST_F(ServeFormTest, RefusesAValueWithTheMessagePrintGives) {
  const std::pair<const char*, const char*> cases[] = {
      {"pQuantCopia", "abc"},          {"pQuantCopia", "11"},
      {"pCodigoEmpresa", "5-1"},       {"pCodigoFuncContr", "1;2"},
      {"pImpLocalData", "7"},          {"pImprimeAbono", "sim"},
      {"pDataInicialFerias", "31/02/2024"}, {"pNItens", "500"},
      {"pCodigoGrupoProc", "-1"},
  };
  for (const auto& [name, value] : cases) {
    e2e::Result cli = Print({"--set", std::string(name) + "=" + value, "--out", work_ / "x.pdf"});
    ASSERT_EQ(cli.status, 1) << name << "=" << value;
    ASSERT_EQ(cli.err.rfind("nrw-report: ", 0), 0u) << cli.err;
    // The prefix is 12 characters long, so the length less 13 drops it and the final newline. The
    // check of the prefix above must come first, since substr throws when its start lies beyond
    // the end.
    const std::string message = cli.err.substr(12, cli.err.size() - 13);  // no prefix, no newline

    // pSeqRecibo is sent with a good value, so the single error expected below also shows that
    // only the bad parameter is reported.
    auto r = server_->Post("/api/check", {{"values", {{name, value}, {"pSeqRecibo", "1"}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << name << "=" << value;
    const json errors = json::parse(r->body)["errors"];
    EXPECT_EQ(errors.value(name, ""), message) << name << "=" << value;
    EXPECT_EQ(errors.size(), 1u) << errors.dump();

    // The job request is refused by itself with the same message; it does not depend on a check
    // having been made before.
    auto job = server_->Post("/api/jobs", {{"kind", "pdf"}, {"values", {{name, value}}}});
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, 422) << name << "=" << value;
    EXPECT_EQ(json::parse(job->body)["errors"].value(name, ""), message);
  }
}

TEST_F(ServeFormTest, AcceptsWhatPrintAccepts) {
  // Covers the looser spellings: spaces around a number, a list with a range, dates in ISO and in
  // day/month/year form, a name in lower case, and an empty value.
  auto r = server_->Post("/api/check", {{"values",
                                         {{"pQuantCopia", " 2 "},
                                          {"pCodigoEmpresa", "1, 2-3"},
                                          {"pDataInicialFerias", "2024-07-01"},
                                          {"pDataFinalFerias", "31/12/2024"},
                                          {"pImpLocalData", "2"},
                                          {"pcodigofunccontr", ""}}}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json::parse(r->body)["errors"], json::object());
}

// Reads the expected rows straight from the database, every column as text, without going through
// the server. It opens read-only so that the data being served stays as it is. A query that cannot
// be prepared gives no rows, which is why callers assert on the result before using it.
std::vector<std::vector<std::string>> Rows(const std::string& db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
      }
      rows.push_back(row);
    }
  }
  // The statement must be finalized before the close, which otherwise refuses with SQLITE_BUSY.
  // Finalizing a null statement does nothing, so a failed prepare can take this path too.
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

TEST_F(ServeFormTest, ListsTheCompaniesOfTheDatabaseByName) {
  auto r = server_->Get("/api/companies");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json expected = json::array();
  for (const auto& row : Rows(db_, "SELECT CODIGOEMPRESA, NOMEEMPRESA FROM EMPRESA ORDER BY NOMEEMPRESA")) {
    // The code is turned back into a number because the JSON comparison tells 5 from "5". Arrays
    // also compare in order, so the server must sort by name as the query does.
    expected.push_back({{"code", std::stoll(row[0])}, {"name", row[1]}});
  }
  // Without this, an empty answer would match a query that found nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(json::parse(r->body)["companies"], expected);
}

TEST_F(ServeFormTest, FindsContractsByTheEmployeesNameWithoutAccentsOrCase) {
  // A name with an accent in the demo database, searched for without it.
  const auto named = Rows(db_,
                          "SELECT F.CODIGOFUNCCONTR, F.NOMEFUNC FROM FUNCCONTR F WHERE F.NOMEFUNC "
                          "LIKE 'Jo%o %' AND EXISTS (SELECT 1 FROM RECIBOFERIAS R WHERE "
                          "R.CODIGOFUNCCONTR = F.CODIGOFUNCCONTR AND R.CODIGOEMPRESA = "
                          "F.CODIGOEMPRESA) ORDER BY F.NOMEFUNC LIMIT 1");
  ASSERT_EQ(named.size(), 1u);
  const std::string full = named[0][1];
  // The % of LIKE stands for any run of characters, so this confirms that the name really holds
  // the accented letter (C3 A3 in UTF-8) that the search leaves out.
  ASSERT_EQ(full.rfind("Jo\xC3\xA3o ", 0), 0u) << full;
  // Takes the second word: in "João Silva Souza" the spaces are at bytes 5 and 11, so 5 bytes from
  // 6 give "Silva". With no second space the length is huge and substr runs to the end.
  const std::string surname = full.substr(full.find(' ') + 1, full.find(' ', full.find(' ') + 1) - full.find(' ') - 1);
  // The first name is sent in capitals and without its accent; the space between the words has to
  // be encoded to travel in a URL.
  auto r = server_->Get("/api/contracts?q=" + httplib::detail::encode_query_param("JOAO " + surname));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const json found = json::parse(r->body)["contracts"];
  ASSERT_FALSE(found.empty());
  bool has = false;
  // Every contract returned must match both words and have a receipt, while the one picked from
  // the database has to be among them, by full name and number.
  for (const json& c : found) {
    const std::string employee = c["employee"];
    EXPECT_EQ(employee.rfind("Jo\xC3\xA3o ", 0), 0u) << employee;
    EXPECT_NE(employee.find(surname), std::string::npos) << employee;
    EXPECT_GE(c["receipts"].get<int>(), 1);
    has = has || (employee == full && std::to_string(c["contract"].get<long long>()) == named[0][0]);
  }
  EXPECT_TRUE(has) << found.dump();

  auto by_number = server_->Get("/api/contracts?q=" + named[0][0]);
  ASSERT_TRUE(by_number);
  EXPECT_NE(by_number->body.find("\"contract\":" + named[0][0]), std::string::npos) << by_number->body;
  auto nothing = server_->Get("/api/contracts?q=zzzz");
  ASSERT_TRUE(nothing);
  // No match is an empty array, not a missing key or null.
  EXPECT_EQ(json::parse(nothing->body)["contracts"], json::array());
}

}  // namespace
