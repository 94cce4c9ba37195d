/*
 * Answers the screen's company list and contract search from two lists held in memory. Companies
 * and FindContracts both take mutex_, let Refresh bring the lists up to date, and copy their
 * results out, so callers hold nothing that a later reading replaces. Names are folded once when
 * read, and a query is folded the same way, which reduces a search to plain substring tests.
 */
#include "app/serve/lookups.h"

#include <memory>
#include <sstream>
#include <utility>

#include "nrw/format_settings.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"

namespace nrw::app::serve {
namespace {

// The code as second sort key gives companies of the same name a fixed order.
constexpr const char* kCompaniesSql =
    "SELECT CODIGOEMPRESA, NOMEEMPRESA FROM EMPRESA ORDER BY NOMEEMPRESA, CODIGOEMPRESA";

// Refresh reads these columns by position, 0 to 4, so their order must match ContractMatch.
// Receipts are tied to a contract by company and contract number together. EXISTS leaves out
// contracts without receipts, so RECIBOS is at least 1, and the join leaves out contracts whose
// company has no row in EMPRESA.
constexpr const char* kContractsSql =
    "SELECT F.CODIGOEMPRESA, E.NOMEEMPRESA, F.CODIGOFUNCCONTR, F.NOMEFUNC,"
    "       (SELECT COUNT(*) FROM RECIBOFERIAS R"
    "         WHERE R.CODIGOEMPRESA = F.CODIGOEMPRESA"
    "           AND R.CODIGOFUNCCONTR = F.CODIGOFUNCCONTR) AS RECIBOS"
    "  FROM FUNCCONTR F JOIN EMPRESA E ON E.CODIGOEMPRESA = F.CODIGOEMPRESA"
    " WHERE EXISTS (SELECT 1 FROM RECIBOFERIAS R"
    "                WHERE R.CODIGOEMPRESA = F.CODIGOEMPRESA"
    "                  AND R.CODIGOFUNCCONTR = F.CODIGOFUNCCONTR)"
    " ORDER BY F.NOMEFUNC, F.CODIGOEMPRESA, F.CODIGOFUNCCONTR";

std::unique_ptr<MemDataSet> Run(Connection& db, const char* sql, const char* label) {
  std::unique_ptr<Statement> statement = db.Prepare(sql, label);
  statement->Bind({});
  return statement->Execute(-1);
}

// The base letter of a lower-case accented Latin letter (the second byte of
// its two-byte UTF-8 form after 0xC3), 0 for any other.
char BaseLetter(unsigned char second) {
  // The gaps between the ranges are characters without a single base letter here, such as 0xA6 (æ)
  // and 0xB7 (÷); they fall through to 0 and stay as they are.
  if (second >= 0xA0 && second <= 0xA5) return 'a';
  if (second == 0xA7) return 'c';
  if (second >= 0xA8 && second <= 0xAB) return 'e';
  if (second >= 0xAC && second <= 0xAF) return 'i';
  if (second == 0xB1) return 'n';
  if (second >= 0xB2 && second <= 0xB6) return 'o';
  if (second >= 0xB9 && second <= 0xBC) return 'u';
  if (second == 0xBD || second == 0xBF) return 'y';
  return 0;
}

bool IsDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

Lookups::Lookups(std::string db) : db_(std::move(db)) {}

// Lowers first because BaseLetter knows lower-case forms only. "joão" is 6A 6F C3 A3 6F in UTF-8;
// the pair C3 A3 becomes "a", giving "joao". Bytes outside such pairs are copied unchanged.
std::string Lookups::Folded(const std::string& text) {
  const std::string lower = AnsiLowerCase(text);
  std::string out;
  out.reserve(lower.size());
  for (size_t i = 0; i < lower.size(); ++i) {
    const auto c = static_cast<unsigned char>(lower[i]);
    if (c == 0xC3 && i + 1 < lower.size()) {
      if (char base = BaseLetter(static_cast<unsigned char>(lower[i + 1]))) {
        out += base;
        ++i;
        continue;
      }
    }
    out += lower[i];
  }
  return out;
}

void Lookups::Refresh() {
  // Stamped before the reading: if the file changes while it is read, the stored stamp is already
  // out of date and the next call reads again.
  const FileStamp now = StampOf(db_);
  if (loaded_ && now == stamp_) return;
  std::shared_ptr<Connection> db = OpenDatabase(db_, /*read_only=*/true);
  std::vector<Company> companies;
  for (auto ds = Run(*db, kCompaniesSql, "companies of the screen"); !ds->Eof(); ds->Next()) {
    // Leaves before a field is read when the result has no rows.
    if (ds->IsEmpty()) break;
    companies.push_back({ds->Fields(0).AsLargeInt(), ds->Fields(1).AsString()});
  }
  std::vector<Row> contracts;
  for (auto ds = Run(*db, kContractsSql, "contracts of the screen"); !ds->Eof(); ds->Next()) {
    if (ds->IsEmpty()) break;
    Row row;
    row.match = {ds->Fields(0).AsLargeInt(), ds->Fields(1).AsString(),
                 ds->Fields(2).AsLargeInt(), ds->Fields(3).AsString(),
                 ds->Fields(4).AsLargeInt()};
    row.folded = Folded(row.match.employee);
    contracts.push_back(std::move(row));
  }
  // Replaced only after both queries have succeeded. An exception above leaves the old lists,
  // stamp_ and loaded_ untouched, so the next call tries again.
  companies_ = std::move(companies);
  contracts_ = std::move(contracts);
  stamp_ = now;
  loaded_ = true;
}

std::vector<Company> Lookups::Companies() {
  std::lock_guard lock(mutex_);
  Refresh();
  return companies_;
}

std::vector<ContractMatch> Lookups::FindContracts(const std::string& query, size_t limit) {
  std::vector<std::string> words;
  std::istringstream in(Folded(Trim(query)));
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<ContractMatch> out;
  // An empty or blank query returns here, before the lock and any reading of the database.
  if (words.empty()) return out;
  // Only a single all-digit word can be a contract number; "12 34" is searched in the names alone.
  const bool number = words.size() == 1 && IsDigits(words[0]);
  std::lock_guard lock(mutex_);
  Refresh();
  for (const Row& row : contracts_) {
    // Compares the whole number: "12" finds contract 12 but not 120, and "012" does not find 12.
    bool match = number && std::to_string(row.match.contract) == words[0];
    if (!match) {
      match = true;
      // The words may stand in any order and inside longer ones: "silva jo" finds "João da Silva".
      for (const std::string& w : words) match = match && row.folded.find(w) != std::string::npos;
    }
    if (!match) continue;
    out.push_back(row.match);
    // contracts_ keeps the query's order, so stopping here leaves the first matches by name.
    if (out.size() >= limit) break;
  }
  return out;
}

}  // namespace nrw::app::serve
