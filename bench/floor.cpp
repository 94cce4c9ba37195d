// The floor of a print: the statements a print with the default options
// runs, straight on SQLite, with no report. The texts are the print's own
// (the queries folder's main query and catalogue, the module's and the
// platform's fixed texts, from the table every print is checked against:
// app/receipt/report_queries.h); the main query and the statements that
// take no values run once, the per-receipt lookups once per receipt with
// the values the report binds (app/receipt/lookup_prefetch.cpp), the
// absences twice. Every row is stepped through and every cell read (as its
// stored type), then dropped: nothing is kept, one thread. The database is
// opened read-only with the print's page cache. The benchmark divides the
// print with no output by this program, both timed as whole processes.
//
//   nrw-bench-floor DB QUERIES_DIR
// Prints: rows receipts seconds (rows and receipts of the main query as the
// report reads them: with a text whose receipts' totals are made while it is
// read, its lines and each receipt's totals rows; the seconds of the work
// after start, for information).
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/receipt/main_query.h"
#include "app/receipt/receipt_totals.h"
#include "app/receipt/report_queries.h"

namespace {

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

struct Stmt {
  sqlite3_stmt* st = nullptr;
  std::string name;
  Stmt(sqlite3* db, const std::string& sql, std::string label) : name(std::move(label)) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
      throw std::runtime_error("statement '" + name + "': " + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(st); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
};

// A value as the print binds it: an integer or a text (dates are ISO text).
struct Value {
  bool is_int = false;
  int64_t i = 0;
  std::string text;
};
Value Int(int64_t v) { return {true, v, {}}; }
Value Text(std::string v) { return {false, 0, std::move(v)}; }

// Steps through every row, reading every cell; returns the rows.
uint64_t g_sink = 0;
long Drain(sqlite3_stmt* st) {
  long rows = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    ++rows;
    const int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: g_sink += static_cast<uint64_t>(sqlite3_column_int64(st, c)); break;
        case SQLITE_FLOAT: g_sink += static_cast<uint64_t>(sqlite3_column_double(st, c)); break;
        case SQLITE_NULL: break;
        default:
          g_sink += sqlite3_column_text(st, c)[0];
          g_sink += static_cast<uint64_t>(sqlite3_column_bytes(st, c));
      }
    }
  }
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(st)));
  return rows;
}

void Run(Stmt& s, const std::vector<Value>& values) {
  sqlite3_reset(s.st);
  if (sqlite3_bind_parameter_count(s.st) != static_cast<int>(values.size()))
    throw std::runtime_error("statement '" + s.name + "' takes " +
                             std::to_string(sqlite3_bind_parameter_count(s.st)) + " values, " +
                             std::to_string(values.size()) + " given");
  for (size_t k = 0; k < values.size(); ++k) {
    const int at = static_cast<int>(k) + 1;
    if (values[k].is_int) sqlite3_bind_int64(s.st, at, values[k].i);
    else sqlite3_bind_text(s.st, at, values[k].text.data(), static_cast<int>(values[k].text.size()), SQLITE_STATIC);
  }
  Drain(s.st);
}

// The receipt's values, from the main query's first row of it.
struct Receipt {
  int64_t company = 0, contract = 0, contract_type = 0, union_code = 0;
  std::string start, end, vacation_start, vacation_end;  // ISO dates
};

std::string Day(const std::string& iso) { return iso.substr(0, 10); }

// The per-receipt lookups with the values the report binds.
using Binder = void (*)(const Receipt&, std::vector<std::vector<Value>>&);
const std::map<std::string, Binder>& Binders() {
  static const std::map<std::string, Binder> binders = {
      {"Convencao01", [](const Receipt& r, std::vector<std::vector<Value>>& out) {
         out.push_back({Int(r.union_code), Text(r.vacation_start)});
       }},
      {"TipoContrato03", [](const Receipt& r, std::vector<std::vector<Value>>& out) {
         out.push_back({Int(r.contract_type)});
       }},
      {"FeriasEvento05", [](const Receipt& r, std::vector<std::vector<Value>>& out) {
         out.push_back({Int(r.company), Int(r.contract), Text(r.start), Text(r.vacation_start), Int(5002)});
       }},
      {"days already paid", [](const Receipt& r, std::vector<std::vector<Value>>& out) {
         out.push_back({Int(r.company), Int(r.contract), Text(r.start), Text(r.vacation_start)});
       }},
      // Up to the end of the accrual period, then up to the end of the
      // vacation but not past the period's end.
      {"AFASTAMENTO", [](const Receipt& r, std::vector<std::vector<Value>>& out) {
         for (const std::string& end : {r.end, r.vacation_end < r.end ? r.vacation_end : r.end}) {
           if (Day(end) >= Day(r.start))
             out.push_back({Int(r.company), Int(r.contract), Text(Day(end)), Text(Day(r.start))});
         }
       }},
  };
  return binders;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nrw-bench-floor DB QUERIES_DIR\n");
    return 2;
  }
  try {
    auto started = std::chrono::steady_clock::now();
    const nrw::QueriesFolder folder = nrw::QueriesFolder::Read(argv[2]);
    Db db;
    if (sqlite3_open_v2(argv[1], &db.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("cannot open ") + argv[1]);
    sqlite3_exec(db.db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);

    std::unique_ptr<Stmt> main_query;
    std::vector<std::unique_ptr<Stmt>> once;
    std::vector<std::pair<std::unique_ptr<Stmt>, Binder>> per_receipt;
    for (const nrw::ReportStatement& s : nrw::ReportStatements()) {
      if (!s.runs.Always()) continue;  // not under the default options
      std::string text = s.fixed_text;
      if (s.origin != nrw::QueryOrigin::kFixed) {
        const auto located = folder.Text(s, nrw::Dialect::kSqlite);
        if (!located) throw std::runtime_error("the queries folder lacks '" + s.name + "'");
        text = located->text;
      }
      if (s.origin == nrw::QueryOrigin::kMainQuery) {
        main_query = std::make_unique<Stmt>(db.db, nrw::MainQueryWithFilter(text, ""), s.name);
      } else if (s.contract.parameters.empty()) {
        once.push_back(std::make_unique<Stmt>(db.db, nrw::WithFilter(s, text, {}, false), s.name));
      } else {
        auto b = Binders().find(s.name);
        if (b == Binders().end())
          throw std::runtime_error("the floor does not know the values of '" + s.name + "'");
        per_receipt.emplace_back(std::make_unique<Stmt>(db.db, text, s.name), b->second);
      }
    }
    if (!main_query) throw std::runtime_error("no main query");
    for (auto& s : once) Run(*s, {});

    sqlite3_stmt* m = main_query->st;
    std::map<std::string, int> col;
    for (int c = 0; c < sqlite3_column_count(m); ++c) col[sqlite3_column_name(m, c)] = c;
    auto at = [&](const char* name) {
      auto f = col.find(name);
      if (f == col.end()) throw std::runtime_error(std::string("main query lacks ") + name);
      return f->second;
    };
    // A text giving its lines alone: the print adds each receipt's totals
    // rows as it reads them (app/receipt/receipt_totals.h).
    const bool totals_while_read = col.count(nrw::kRoundedAmountColumn) != 0;
    const int ix_codigo = totals_while_read ? at("CodigoEvento") : -1;
    const int ix_grupo = at("Grupo"), ix_emp = at("CodigoEmpresa"), ix_func = at("CodigoFuncContr"),
              ix_ini = at("DataInicial"), ix_fim = at("DataFinal"),
              ix_ini_fer = at("DataInicialFerias"), ix_fim_fer = at("DataFinalFerias"),
              ix_sind = at("CodigoSind"), ix_tipo = at("CodigoTipoContr");
    auto text = [m](int c) {
      const unsigned char* t = sqlite3_column_text(m, c);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    long rows = 0, receipts = 0;
    std::string grupo;
    std::vector<std::vector<Value>> sets;
    int rc;
    while ((rc = sqlite3_step(m)) == SQLITE_ROW) {
      if (ix_codigo < 0 || sqlite3_column_type(m, ix_codigo) != SQLITE_NULL) ++rows;
      const int n = sqlite3_column_count(m);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(m, c) == SQLITE_TEXT) g_sink += static_cast<uint64_t>(sqlite3_column_bytes(m, c));
        else g_sink += static_cast<uint64_t>(sqlite3_column_int64(m, c));
      }
      std::string g = text(ix_grupo);
      if (g == grupo) continue;
      grupo = std::move(g);
      ++receipts;
      if (totals_while_read) rows += nrw::kReceiptTotalRows;
      Receipt r;
      r.company = sqlite3_column_int64(m, ix_emp);
      r.contract = sqlite3_column_int64(m, ix_func);
      r.union_code = sqlite3_column_int64(m, ix_sind);
      r.contract_type = sqlite3_column_int64(m, ix_tipo);
      r.start = text(ix_ini);
      r.end = text(ix_fim);
      r.vacation_start = text(ix_ini_fer);
      r.vacation_end = text(ix_fim_fer);
      for (auto& [stmt, bind] : per_receipt) {
        sets.clear();
        bind(r, sets);
        for (const auto& values : sets) Run(*stmt, values);
      }
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.db));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%ld %ld %.3f\n", rows, receipts, secs);
    return g_sink == 0xFFFFFFFFFFFFFFFFull ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrw-bench-floor: %s\n", e.what());
    return 1;
  }
}
