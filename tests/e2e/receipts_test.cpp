// What the printed receipts say, read off the pages as a clerk reads them:
// periods, return date and day counts agree with each other and with the
// earlier installments of the period; the totals and the net are the sums of
// the printed lines; choosing installments prints each chosen receipt as the
// full print does; a receipt missing a value it cannot do without is not
// printed at all. Demo databases of several sizes and seeds, printed by the
// real nrw-report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "support/site_queries.h"

namespace fs = std::filesystem;
using e2e::Report;
using e2e::Result;

namespace {

// One printed line: the texts at the same height, left to right, with the
// right edge of each.
struct Run {
  std::string text;
  double x = 0, right = 0;
};
using Row = std::vector<Run>;

struct Page {
  std::vector<Row> rows;
  std::vector<std::string> texts;  // every text of the page, band by band
};

// A receipt: its consecutive pages, which repeat the same header.
struct Receipt {
  std::vector<Page> pages;
  std::vector<std::string> header;  // the texts above the column titles
  std::vector<std::string> Texts() const {
    std::vector<std::string> all;
    for (const Page& p : pages) all.insert(all.end(), p.texts.begin(), p.texts.end());
    return all;
  }
  // The text after `label` in the header, or nothing.
  std::optional<std::string> After(const std::string& label, int skip = 0) const {
    for (size_t i = 0; i + 1 + skip < header.size(); ++i) {
      if (header[i] == label) return header[i + 1 + skip];
    }
    return std::nullopt;
  }
  std::string Key() const {
    std::string key;
    for (const auto& t : header) key += t + "|";
    return key;
  }
};

std::vector<Page> ReadPages(const std::string& path) {
  std::vector<Page> pages;
  std::istringstream in(e2e::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    nlohmann::json j = nlohmann::json::parse(line);
    std::map<long, Row> by_height;
    Page page;
    for (const auto& r : j.at("runs")) {
      const double x = r.at("x").get<double>();
      Run run{r.at("text").get<std::string>(), x, x + r.at("width").get<double>()};
      page.texts.push_back(run.text);
      by_height[std::lround(r.at("y").get<double>() * 10)].push_back(run);
    }
    for (auto& [y, row] : by_height) {
      std::sort(row.begin(), row.end(), [](const Run& a, const Run& b) { return a.x < b.x; });
      page.rows.push_back(std::move(row));
    }
    pages.push_back(std::move(page));
  }
  return pages;
}

// What the head of every page adds: its page number ("Página 2 de 3") and
// its copy's label ("1ª via — empregador").
bool IsPageMark(const std::string& t) {
  return t.rfind("Página ", 0) == 0 || t.find("ª via") != std::string::npos;
}

std::vector<Receipt> GroupReceipts(const std::vector<Page>& pages) {
  std::vector<Receipt> receipts;
  for (const Page& p : pages) {
    std::vector<std::string> header;
    // The receipt's own head; the disregarded days print on its first page only.
    for (const auto& t : p.texts) {
      if (t == "Código" || t == "Dias desconsiderados:") break;
      if (!IsPageMark(t)) header.push_back(t);
    }
    if (receipts.empty() || receipts.back().header != header) {
      receipts.push_back(Receipt{{}, header});
    }
    receipts.back().pages.push_back(p);
  }
  return receipts;
}

// "1.234,56" in cents; nothing for a text that is not an amount.
std::optional<long long> Cents(const std::string& text) {
  std::string digits;
  bool comma = false;
  int decimals = 0;
  for (char c : text) {
    if (c == ' ' || c == '.') continue;
    if (c == ',') {
      if (comma) return std::nullopt;
      comma = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    digits += c;
    if (comma) ++decimals;
  }
  if (!comma || decimals != 2 || digits.empty()) return std::nullopt;
  return std::stoll(digits);
}

// "dd/mm/yyyy" as a day number.
std::optional<int> Day(const std::string& text) {
  int d = 0, m = 0, y = 0;
  if (std::sscanf(text.c_str(), "%2d/%2d/%4d", &d, &m, &y) != 3) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                  std::chrono::day(d)};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

double Number(const std::string& text) {
  std::string t;
  for (char c : text) {
    if (c == '.') continue;
    t += c == ',' ? '.' : c;
  }
  return std::strtod(t.c_str(), nullptr);
}

// The sums a clerk makes: each column's lines, and the totals printed.
struct Sums {
  long long proventos = 0, descontos = 0;
  std::optional<long long> tot_proventos, tot_descontos, liquido;
};

Sums AddUp(const Receipt& r) {
  Sums s;
  double right_proventos = 0, right_descontos = 0;
  for (const Page& p : r.pages) {
    for (const Row& row : p.rows) {
      if (row.size() >= 2 && row[0].text == "Código") {
        for (const Run& run : row) {
          if (run.text == "Proventos") right_proventos = run.right;
          if (run.text == "Descontos") right_descontos = run.right;
        }
      }
    }
  }
  // Between the column titles and the totals every amount in a column is a
  // line of the receipt: an event's, or a beneficiary's under a block.
  for (const Page& p : r.pages) {
    bool lines = false;
    for (const Row& row : p.rows) {
      if (row.empty()) continue;
      auto column_amount = [&](double right) -> std::optional<long long> {
        for (const Run& run : row) {
          if (std::fabs(run.right - right) < 1.0) {
            if (auto c = Cents(run.text)) return c;
          }
        }
        return std::nullopt;
      };
      if (row[0].text == "Código") {
        lines = true;
        continue;
      }
      bool totals = false;
      for (size_t i = 0; i + 1 < row.size(); ++i) {
        if (row[i].text == "Totais") {
          totals = true;
          s.tot_proventos = column_amount(right_proventos);
          s.tot_descontos = column_amount(right_descontos);
        }
        if (row[i].text == "Líquido a receber") s.liquido = Cents(row[i + 1].text);
      }
      if (totals) lines = false;
      if (!lines) continue;
      if (auto c = column_amount(right_proventos)) s.proventos += *c;
      if (auto c = column_amount(right_descontos)) s.descontos += *c;
    }
  }
  return s;
}

struct Printed {
  Result result;
  std::vector<Receipt> receipts;
};

Printed Print(const std::string& db, const fs::path& dir, const std::string& name,
              std::vector<std::string> sets = {}) {
  const std::string pages = (dir / (name + ".jsonl")).string();
  std::vector<std::string> args = {"print", "--db", db, "--out", (dir / (name + ".pdf")).string(),
                                   "--pages", pages};
  for (const auto& s : sets) args.insert(args.end(), {"--set", s});
  Printed p{Report(args), {}};
  if (p.result.status == 0) p.receipts = GroupReceipts(ReadPages(pages));
  return p;
}

struct Demo {
  int employees;
  int seed;
};
// Seed 8 of 60 employees has a leave that takes months out of a period
// whose twelfths the agreement counts from the period's own start.
constexpr Demo kDemos[] = {{12, 1}, {40, 7}, {25, 3}, {60, 8}};

class ReceiptsTest : public ::testing::Test {
 protected:
  // A new demo database of d's size and seed, kept for the test.
  std::string MakeDemo(const Demo& d) {
    demos_.push_back(e2e::TestDb::Demo(
        {"--employees", std::to_string(d.employees), "--seed", std::to_string(d.seed)}));
    return demos_.back().path();
  }
  e2e::TempDir work_;
  std::list<e2e::TestDb> demos_;
};

// The header of every receipt agrees with itself and with the installments
// before it: the return is the day after the last vacation day, the vacation
// period holds the vacation days, the days of right are the full right less
// what the earlier installments of the period paid, and the balance is what
// remains. No receipt pays more days than are left, and the cash bonus is at
// most a third of the full right (CLT art. 143).
TEST_F(ReceiptsTest, PeriodsReturnDatesAndDaysOfRightAgree) {
  for (const Demo& d : kDemos) {
    SCOPED_TRACE(testing::Message() << d.employees << " employees, seed " << d.seed);
    const std::string db = MakeDemo(d);
    Printed p = Print(db, work_.path(), "all");
    ASSERT_EQ(p.result.status, 0) << p.result.err;
    ASSERT_FALSE(p.receipts.empty());
    int returns = 0, later_installments = 0;
    std::map<std::string, double> restante;  // contract and accrual period -> right left
    std::map<std::string, double> integral;  // ... -> the full right, of its first receipt
    for (const Receipt& r : p.receipts) {
      const std::string who = *r.After("Contrato:") + " " + *r.After("Período aquisitivo:") +
                              " " + r.After("Período de férias:").value_or("");
      SCOPED_TRACE(who);
      const std::string dias_label = r.After("Dias Férias") ? "Dias Férias" : "Dias Recesso";
      const double ferias = Number(*r.After(dias_label));
      const double abono = Number(r.After("Dias Abono").value_or("0"));
      const double direito = Number(*r.After("Dias Direito"));
      const double saldo = Number(*r.After("Saldo"));
      if (ferias > 0) {
        auto inicio = Day(*r.After("Período de férias:"));
        auto fim = Day(*r.After("Período de férias:", 2));
        ASSERT_TRUE(inicio && fim);
        EXPECT_EQ(*fim - *inicio + 1, std::lround(ferias)) << "vacation period and days";
        if (auto retorno = r.After("Data de retorno:")) {
          EXPECT_EQ(Day(*retorno), *fim + 1) << "return " << *retorno;
          ++returns;
        }
      } else {
        EXPECT_FALSE(r.After("Data de retorno:").has_value()) << "bonus alone has no return";
      }
      const std::string periodo =
          *r.After("Contrato:") + " " + *r.After("Período aquisitivo:");
      if (auto it = restante.find(periodo); it != restante.end()) {
        EXPECT_NEAR(direito, it->second, 0.005) << "right after the earlier installments";
        ++later_installments;
      }
      EXPECT_LE(ferias + abono, direito + 0.005) << "days paid beyond the right";
      const double pleno = integral.emplace(periodo, direito).first->second;
      EXPECT_LE(abono, pleno / 3 + 0.005) << "cash bonus over a third of " << pleno;
      EXPECT_NEAR(saldo, std::max(0.0, direito - ferias - abono), 0.005) << "balance";
      restante[periodo] = std::max(0.0, direito - ferias - abono);
    }
    EXPECT_GT(returns, 0);
    EXPECT_GT(later_installments, 0);
  }
}

// Every receipt of a print adds up as a clerk checks it: each total is the
// sum of the lines as printed, the net is earnings less deductions, and the
// declaration states that net.
void ExpectEveryReceiptAddsUp(const Printed& p) {
  ASSERT_EQ(p.result.status, 0) << p.result.err;
  ASSERT_FALSE(p.receipts.empty());
  for (const Receipt& r : p.receipts) {
    SCOPED_TRACE(*r.After("Contrato:") + " " + r.After("Período de férias:").value_or(""));
    const Sums s = AddUp(r);
    ASSERT_TRUE(s.tot_proventos && s.tot_descontos && s.liquido);
    EXPECT_EQ(*s.tot_proventos, s.proventos);
    EXPECT_EQ(*s.tot_descontos, s.descontos);
    EXPECT_EQ(*s.liquido, *s.tot_proventos - *s.tot_descontos);
    char valor[32];
    std::snprintf(valor, sizeof valor, "%lld,%02lld", *s.liquido / 100, *s.liquido % 100);
    std::string declaracao;
    for (const auto& t : r.pages.back().texts) declaracao += t + " ";
    std::string liquido = valor;  // thousands separated for the look-up
    for (int i = static_cast<int>(liquido.find(',')) - 3; i > 0; i -= 3) liquido.insert(i, ".");
    EXPECT_NE(declaracao.find("R$ " + liquido + ","), std::string::npos) << liquido;
  }
}

// Amounts stored with a fraction of a cent still add up to the cent.
TEST_F(ReceiptsTest, TotalsAndNetAreTheSumsOfThePrintedLines) {
  for (const Demo& d : {kDemos[0], kDemos[1]}) {
    SCOPED_TRACE(testing::Message() << d.employees << " employees, seed " << d.seed);
    const std::string db = MakeDemo(d);
    e2e::SqliteFile(db).Exec("UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = VALOREVENTO + 0.005"
                             " WHERE CODIGOEVENTO < 5000");
    ExpectEveryReceiptAddsUp(Print(db, work_.path(), "all"));
  }
}

// The blocks under alimony and health-plan events print their beneficiaries'
// amounts in place of the event's own: those lines still add up to the
// totals, under every breakdown, with nothing lost.
TEST_F(ReceiptsTest, BeneficiaryLinesAddUpToTheTotals) {
  const std::string db = MakeDemo(kDemos[1]);
  for (const auto& sets : std::vector<std::vector<std::string>>{
           {"pPensaoJudicial=1"},
           {"pPlanoSaude=2"},
           {"pPlanoSaude=3", "pPensaoJudicial=1"},
           {"pPlanoSaude=4", "pPensaoJudicial=1", "pDadosBancarios=1", "pDiaDesconsiderar=1"}}) {
    std::string label;
    for (const auto& s : sets) label += s + " ";
    SCOPED_TRACE(label);
    ExpectEveryReceiptAddsUp(Print(db, work_.path(), "blocos", sets));
  }
}

// Choosing installments never changes what a receipt shows, with or without
// the alimony beneficiaries.
TEST_F(ReceiptsTest, ChosenInstallmentsPrintAsInTheFullPrint) {
  for (const Demo& d : {kDemos[0], kDemos[1]}) {
    const std::string db = MakeDemo(d);
    for (const char* pensao : {"0", "1"}) {
      SCOPED_TRACE(testing::Message() << d.employees << " employees, seed " << d.seed
                                      << ", pPensaoJudicial=" << pensao);
      const std::string op = std::string("pPensaoJudicial=") + pensao;
      Printed all = Print(db, work_.path(), "all", {op});
      ASSERT_EQ(all.result.status, 0) << all.result.err;
      std::map<std::string, std::vector<std::string>> full;
      for (const Receipt& r : all.receipts) full[r.Key()] = r.Texts();
      size_t chosen = 0;
      for (const char* seq : {"1", "2", "3", "2-3"}) {
        Printed some = Print(db, work_.path(), "some", {op, std::string("pSeqRecibo=") + seq});
        ASSERT_EQ(some.result.status, 0) << some.result.err;
        for (const Receipt& r : some.receipts) {
          auto it = full.find(r.Key());
          ASSERT_NE(it, full.end()) << "pSeqRecibo=" << seq << ": a receipt not in the full print";
          EXPECT_EQ(r.Texts(), it->second) << "pSeqRecibo=" << seq << ": " << *r.After("Contrato:");
          ++chosen;
        }
      }
      EXPECT_GT(chosen, all.receipts.size());  // 1, 2 and 3 cover them all, 2-3 again
    }
  }
}

TEST_F(ReceiptsTest, AlimonyBeneficiariesPrintWhenAnInstallmentIsChosen) {
  const std::string db = MakeDemo(kDemos[0]);
  Printed p = Print(db, work_.path(), "one", {"pPensaoJudicial=1", "pSeqRecibo=1"});
  ASSERT_EQ(p.result.status, 0) << p.result.err;
  int beneficiarios = 0;
  for (const Receipt& r : p.receipts) {
    for (const auto& t : r.Texts()) {
      if (t.find("Ana Beatriz") != std::string::npos || t.find("Maria Luíza") != std::string::npos)
        ++beneficiarios;
    }
  }
  EXPECT_GT(beneficiarios, 0);
}

// The header of the receipt of `contrato` (its first installment).
const Receipt* First(const Printed& p, const std::string& contrato) {
  for (const Receipt& r : p.receipts) {
    if (r.After("Contrato:") == contrato) return &r;
  }
  return nullptr;
}

// An intern's recess is 30 days for a full year whatever the absences; leave
// taken after the accrual period does not change an employee's twelfths.
TEST_F(ReceiptsTest, InternsRecessAndLeaveAfterThePeriod) {
  const std::string db = MakeDemo(kDemos[0]);
  Printed before = Print(db, work_.path(), "before");
  ASSERT_EQ(before.result.status, 0) << before.result.err;
  // Eight absences for the intern (1003), inside the accrual period; a 50-day
  // leave for 1008 starting the day after its accrual period ends.
  std::string sql;
  for (int i = 0; i < 8; ++i) {
    sql += "INSERT INTO AFASTAMENTO VALUES (1, 1003, DATE('2023-02-06', '+" + std::to_string(i) +
           " days'), DATE('2023-02-06', '+" + std::to_string(i) + " days'), 1, 1);";
  }
  sql += "INSERT INTO AFASTAMENTO SELECT CODIGOEMPRESA, CODIGOFUNCCONTR, DATE(DATAFINAL, '+1 day'),"
         " DATE(DATAFINAL, '+50 days'), 2, 2 FROM RECIBOFERIAS"
         " WHERE CODIGOFUNCCONTR = 1008 AND SEQRECIBOFERIAS = 1;";
  e2e::SqliteFile(db).Exec(sql);
  Printed after = Print(db, work_.path(), "after");
  ASSERT_EQ(after.result.status, 0) << after.result.err;

  const Receipt* estagiario = First(after, "1003");
  ASSERT_NE(estagiario, nullptr);
  ASSERT_TRUE(estagiario->After("Dias Recesso").has_value());
  EXPECT_EQ(estagiario->After("Dias Direito"), "30,00");
  EXPECT_EQ(estagiario->After("Faltas"), "8,00");  // still shown

  const Receipt* antes = First(before, "1008");
  const Receipt* depois = First(after, "1008");
  ASSERT_TRUE(antes && depois);
  EXPECT_EQ(antes->After("Dias Direito"), "30,00");
  EXPECT_EQ(depois->After("Dias Direito"), antes->After("Dias Direito"));
}

// A value the receipt cannot do without ends the print before any output,
// naming the receipt and the column; an optional one stays optional.
TEST_F(ReceiptsTest, MissingRequiredValuesEndThePrintNamingTheReceipt) {
  const std::string db = MakeDemo(kDemos[0]);
  static const struct {
    const char* what;
    const char* sql;
    const char* column;
  } kCases[] = {
      {"empty payment date",
       "UPDATE RECIBOFERIAS SET DATAPGTO = '' WHERE CODIGOFUNCCONTR = 1005 AND SEQRECIBOFERIAS = 3",
       "installment 3: the required column 'DataPgto' is empty"},
      {"blank company name", "UPDATE EMPRESA SET NOMEEMPRESA = '  ' WHERE CODIGOEMPRESA = 2",
       "contract 1002, installment 1: the required column 'NomeEmpresa' is empty"},
      {"bonus days without their first day",
       "UPDATE RECIBOFERIAS SET DATAABONO = NULL WHERE CODIGOFUNCCONTR = 1001 AND DIASABONO > 0",
       "contract 1001, installment 1: the required column 'DataAbono' is empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = work_.path() / "copy.db";
    fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
    e2e::SqliteFile(copy.string()).Exec(c.sql);
    const fs::path pdf = work_.path() / "r.pdf";
    Result r = Report({"print", "--db", copy.string(), "--out", pdf.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.column), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Receipt of company "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(pdf));
  }
  // Without place and date on the receipt the payment date is not needed.
  const fs::path copy = work_.path() / "copy.db";
  fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
  e2e::SqliteFile(copy.string()).Exec(kCases[0].sql);
  Result r = Report({"print", "--db", copy.string(), "--out", (work_.path() / "r.pdf").string(),
                     "--set", "pImpLocalData=0"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// An amount beyond what the receipt's amount mask holds is an error naming
// the receipt and its line, not a message that says nothing of where.
TEST_F(ReceiptsTest, AnAmountTooLargeForTheReceiptNamesItsReceipt) {
  const std::string db = MakeDemo(kDemos[0]);
  e2e::SqliteFile(db).Exec("UPDATE RECIBOFERIASEVENTO SET VALOREVENTO = 123456789012.5 WHERE"
                           " CODIGOFUNCCONTR = 1005 AND CODIGOEVENTO = 101 AND SEQRECIBOFERIAS = 2");
  const fs::path pdf = work_.path() / "r.pdf";
  Result r = Report({"print", "--db", db, "--out", pdf.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Receipt of company 1, contract 1005, installment 2, "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("does not fit the mask"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(pdf));
}

// A simulation run closes a full page with the footer, masked totals and
// the continuation label, the simulation label where the declaration stands.
TEST_F(ReceiptsTest, SimulationPagesEndWithTheFooter) {
  const std::string db = MakeDemo(kDemos[0]);
  Printed p = Print(db, work_.path(), "sim", {"pSimulacao=1"});
  ASSERT_EQ(p.result.status, 0) << p.result.err;
  const Receipt* longo = nullptr;
  for (const Receipt& r : p.receipts) {
    if (r.pages.size() > 1) longo = &r;
  }
  ASSERT_NE(longo, nullptr);
  const auto& cheia = longo->pages.front().texts;
  auto has = [&cheia](const std::string& t) {
    return std::find(cheia.begin(), cheia.end(), t) != cheia.end();
  };
  EXPECT_TRUE(has("SIMULAÇÃO - SEM VALOR DE RECIBO"));
  EXPECT_TRUE(has("Continua na próxima página..."));
  EXPECT_TRUE(has("********"));
  EXPECT_TRUE(has("Assinatura do empregado"));
  for (const auto& t : cheia) EXPECT_EQ(t.find("Recebi da empresa"), std::string::npos) << t;
}

// The text printed right of `label` on the receipt's first page, or nothing.
std::optional<std::string> Beside(const Receipt& r, const std::string& label, int skip = 0) {
  for (const Row& row : r.pages.front().rows)
    for (size_t i = 0; i + 1 + skip < row.size(); ++i)
      if (row[i].text == label) return row[i + 1 + skip].text;
  return std::nullopt;
}

bool Shows(const Receipt& r, const std::string& text) {
  for (const Row& row : r.pages.front().rows)
    for (const Run& run : row)
      if (run.text == text) return true;
  return false;
}

// The header shows the employee's CPF, PIS and admission, the department's
// name beside its code, the company's address and, with the bank data, the
// bank's name beside its code: each as the database holds it.
TEST_F(ReceiptsTest, TheHeaderShowsTheEmployeeDepartmentAndBankFromTheDatabase) {
  const Demo d{12, 1};
  const std::string db = MakeDemo(d);
  e2e::TestDb& data = demos_.back();
  Printed bank = Print(db, work_.path(), "bank", {"pDadosBancarios=1"});
  ASSERT_EQ(bank.result.status, 0) << bank.result.err;
  ASSERT_GE(bank.receipts.size(), 12u);
  int checked = 0;
  for (const Receipt& r : bank.receipts) {
    const std::string contract = *r.After("Contrato:");
    SCOPED_TRACE(contract);
    const std::string where = " FROM FUNCCONTR WHERE CODIGOFUNCCONTR = " + contract;
    const std::string cpf = data.Text("SELECT CPF" + where);
    ASSERT_EQ(cpf.size(), 11u);
    EXPECT_EQ(Beside(r, "CPF:"), cpf.substr(0, 3) + "." + cpf.substr(3, 3) + "." +
                                     cpf.substr(6, 3) + "-" + cpf.substr(9, 2));
    const std::string pis = data.Text("SELECT PIS" + where);
    ASSERT_EQ(pis.size(), 11u);
    EXPECT_EQ(Beside(r, "PIS:"), pis.substr(0, 3) + "." + pis.substr(3, 5) + "." +
                                     pis.substr(8, 2) + "-" + pis.substr(10, 1));
    EXPECT_EQ(Beside(r, "Admissão:"),
              data.Text("SELECT STRFTIME('%d/%m/%Y', DATAADMISSAO)" + where));
    EXPECT_EQ(Beside(r, "Lotação:"), data.Text("SELECT CLASSIFORGAN" + where));
    EXPECT_EQ(Beside(r, "Lotação:", 1),
              data.Text("SELECT L.NOMEORGAN FROM FUNCCONTR F JOIN LOTACAO L ON L.CODIGOEMPRESA"
                        " = F.CODIGOEMPRESA AND L.CLASSIFORGAN = F.CLASSIFORGAN"
                        " WHERE F.CODIGOFUNCCONTR = " + contract));
    EXPECT_EQ(Beside(r, "Banco:"), data.Text("SELECT CODIGOBANCO" + where));
    EXPECT_EQ(Beside(r, "Banco:", 1),
              data.Text("SELECT B.NOMEBANCO FROM FUNCCONTR F JOIN BANCO B ON B.CODIGOBANCO ="
                        " F.CODIGOBANCO WHERE F.CODIGOFUNCCONTR = " + contract));
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(bank.receipts.size()));
  EXPECT_TRUE(Shows(bank.receipts.front(),
                    "Avenida dos Astronautas, 1450 - Jardim da Granja - São José dos Campos/SP"
                    " - CEP 12227-000"));

  // Without the bank data the header shows no bank.
  Printed plain = Print(db, work_.path(), "plain");
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  for (const Receipt& r : plain.receipts) {
    EXPECT_FALSE(Shows(r, "Banco:")) << *r.After("Contrato:");
    EXPECT_TRUE(Beside(r, "CPF:").has_value());
  }
}

// A site's main query written before the header showed CPF, PIS, admission,
// department, address and bank names still prints: those show empty.
TEST_F(ReceiptsTest, ASiteQueryWithoutTheHeaderColumnsPrintsThemEmpty) {
  const std::string db = MakeDemo({12, 1});
  const fs::path dir = work_.path() / "queries";
  fs::create_directories(dir);
  fs::copy_file(NRW_SOURCE_DIR "/db/catalogue.sql", dir / "catalogue.sql");
  std::string text = e2e::ReadFile(NRW_SOURCE_DIR "/db/main_query.sql");
  const std::string before = text;
  text = nrw::test::WithoutHeaderColumns(text);
  ASSERT_EQ(text.find("NOMEBANCO"), std::string::npos);
  ASSERT_EQ(text.find("CAB AS"), std::string::npos);
  ASSERT_EQ(text.find("F.DATAADMISSAO"), std::string::npos);
  ASSERT_EQ(text.find("F.PIS"), std::string::npos);
  ASSERT_EQ(text.find("PIS=TEXT"), std::string::npos);
  ASSERT_NE(text, before);
  std::ofstream(dir / "main_query.sql", std::ios::binary) << text;

  const std::string pages = (work_.path() / "site.jsonl").string();
  const Result r = Report({"print", "--db", db, "--queries", dir.string(), "--out",
                           (work_.path() / "site.pdf").string(), "--pages", pages, "--set",
                           "pDadosBancarios=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Receipt> receipts = GroupReceipts(ReadPages(pages));
  ASSERT_FALSE(receipts.empty());
  for (const Receipt& rec : receipts) {
    SCOPED_TRACE(*rec.After("Contrato:"));
    EXPECT_EQ(Beside(rec, "CPF:"), "PIS:");  // nothing between the labels
    EXPECT_FALSE(Beside(rec, "Admissão:").has_value());
    EXPECT_TRUE(Beside(rec, "Lotação:").has_value());  // the code still shows
    EXPECT_FALSE(Beside(rec, "Lotação:", 1).has_value());
    EXPECT_TRUE(Shows(rec, "Banco:"));
  }
}

}  // namespace
