// The demo database: what a payroll operator expects to find in it, the
// consistency of its amounts, determinism and refusal to overwrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/receipt/demo_data.h"
#include "app/receipt/main_query.h"
#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "platform/sql/database.h"
#include "support/demo_suite.h"
#include "support/test_db.h"

namespace {

using nrw::test::SqliteFile;
using nrw::test::TempDir;
using nrw::test::TestDb;

// The demo database of 60 employees, seed 7, made once for the suite by the
// generator and inspected behind the platform's back.
class DemoDatabaseTest : public nrw::test::DemoSuite<60, 7, /*install=*/false> {
 protected:
  // Runs a query that gives a single number. Counts this small are exact in a double, so EXPECT_EQ
  // on them is exact too. Most checks count the rows that break a rule and expect 0, next to an
  // EXPECT_GT showing that rows of that kind exist.
  double Q(const std::string& sql) { return db_->Number(sql); }
};

TEST_F(DemoDatabaseTest, HasTwoCompaniesInDifferentMunicipalities) {
  EXPECT_EQ(Q("SELECT COUNT(*) FROM EMPRESA"), 2);
  // The join goes through each company's own municipality code, so 2 means that the companies lie
  // in different places, not just that the table has two names.
  EXPECT_EQ(Q("SELECT COUNT(DISTINCT M.NOMEMUNIC) FROM EMPRESA E JOIN MUNICIPIO M"
              " ON M.CODIGOMUNIC = E.CODIGOMUNIC"),
            2);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM EMPRESA WHERE NOMEEMPRESA = 'Metalúrgica Horizonte Ltda'"), 1);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM FUNCCONTR"), 60);
  EXPECT_GT(Q("SELECT MIN(n) FROM (SELECT COUNT(*) n FROM FUNCCONTR GROUP BY CODIGOEMPRESA)"), 10);
}

// The four conditions on a group work together. Receipts 1 and 2 that both say 2 installments
// pass. Receipts numbered 1 and 3 give n = 2 but hi = 3, and the vacation is counted as broken.
// Comparing both the least and the greatest NUMPARCELAS with n catches one receipt that disagrees
// with the others.
TEST_F(DemoDatabaseTest, VacationsAreSplitIntoNumberedInstallments) {
  // Every vacation: receipts 1..n, each saying n.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM (SELECT COUNT(*) n, MIN(SEQRECIBOFERIAS) lo,"
              " MAX(SEQRECIBOFERIAS) hi, MIN(NUMPARCELAS) p1, MAX(NUMPARCELAS) p2"
              " FROM RECIBOFERIAS GROUP BY CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIAL)"
              " WHERE NOT (lo = 1 AND hi = n AND p1 = n AND p2 = n)"),
            0);
  // Second and third installments must occur, or the numbering check above would only have seen
  // vacations taken in one piece.
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE SEQRECIBOFERIAS = 2"), 0);
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE SEQRECIBOFERIAS = 3"), 0);
  // Ranges hold the vacation and the bonus days, and never overlap.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE JULIANDAY(DATAFINALFERIAS) -"
              " JULIANDAY(DATAINICIALFERIAS) + 1 <> DIASFERIAS + DIASABONO"),
            0);
  // Pairs a contract's receipts once each, the lower sequence number as A. Since B has to start
  // after A ends, the installments also follow each other in date order. A receipt that starts the
  // day after the previous one ends passes.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS A JOIN RECIBOFERIAS B"
              " ON A.CODIGOEMPRESA = B.CODIGOEMPRESA AND A.CODIGOFUNCCONTR = B.CODIGOFUNCCONTR"
              " AND A.SEQRECIBOFERIAS < B.SEQRECIBOFERIAS"
              " WHERE B.DATAINICIALFERIAS <= A.DATAFINALFERIAS"),
            0);
  // Installments follow the law: one of at least 14 days, none under 5.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE DIASFERIAS > 0 AND DIASFERIAS < 5"), 0);
}

// DATAABONO is the first bonus day. For a range starting 1 July with 20 vacation days and 10 bonus
// days, it is 1 July when the bonus comes first and 21 July when it comes last. Both arrangements
// must occur in the data.
TEST_F(DemoDatabaseTest, CashBonusComesBeforeOrAfterTheVacationDays) {
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE DIASABONO > 0 AND DIASFERIAS > 0"
              " AND DATAABONO = DATAINICIALFERIAS"),
            0);
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE DIASABONO > 0 AND DIASFERIAS > 0"
              " AND DATAABONO = DATE(DATAINICIALFERIAS, '+' || CAST(DIASFERIAS AS INTEGER) || ' days')"),
            0);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE DIASABONO > 10"), 0);
  // Each side of <> is 0 or 1, so this counts disagreement in both directions: bonus days without
  // a date, and a date without bonus days.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE (DIASABONO > 0) <> (DATAABONO IS NOT NULL)"),
            0);
}

// The right is summed over all of a contract's receipts, because one installment alone holds only
// part of it. The minimum of 24 says that no contract in the group has less and that at least one
// has exactly that. Contracts with an AFASTAMENTO row of CONTAFERIAS 2 are kept out of this sum.
TEST_F(DemoDatabaseTest, HasAnInternAndAbsencesThatReduceTheRight) {
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIAS R JOIN FUNCCONTR F"
              " ON F.CODIGOEMPRESA = R.CODIGOEMPRESA AND F.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR"
              " WHERE F.CODIGOTIPOCONTR = 5"),
            0);
  // 6 to 14 absences: 24 days of right in all the vacation's receipts.
  EXPECT_EQ(Q("SELECT MIN(d) FROM (SELECT SUM(DIASFERIAS + DIASABONO) d FROM RECIBOFERIAS"
              " R WHERE DIASFALTAS BETWEEN 6 AND 14 AND NOT EXISTS (SELECT 1 FROM AFASTAMENTO A"
              " WHERE A.CODIGOEMPRESA = R.CODIGOEMPRESA AND A.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR"
              " AND A.CONTAFERIAS = 2) GROUP BY CODIGOEMPRESA, CODIGOFUNCCONTR)"),
            24);
  // DIASFALTAS must equal the number of AFASTAMENTO rows with CONTAFERIAS 1, so each such row
  // counts as one absence whatever else it holds. A contract without these rows must have 0.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS R WHERE DIASFALTAS <> (SELECT COUNT(*) FROM"
              " AFASTAMENTO A WHERE A.CODIGOEMPRESA = R.CODIGOEMPRESA AND A.CODIGOFUNCCONTR ="
              " R.CODIGOFUNCCONTR AND A.CONTAFERIAS = 1)"),
            0);
  // Shows that the contracts excluded from the sum above do exist.
  EXPECT_GT(Q("SELECT COUNT(*) FROM AFASTAMENTO WHERE CONTAFERIAS = 2"), 0);
}

TEST_F(DemoDatabaseTest, HasAReceiptLongerThanOnePage) {
  // Counts the event lines of each receipt, limited to the listed event types, and takes the
  // longest: it needs at least 24 lines. The same query is run on a 12-employee database further
  // down.
  EXPECT_GT(Q("SELECT MAX(n) FROM (SELECT COUNT(*) n FROM RECIBOFERIASEVENTO E JOIN EVENTO V"
              " ON V.CODIGOEVENTO = E.CODIGOEVENTO WHERE V.TIPOEVENTO IN (1, 2, 3, 5, 6)"
              " GROUP BY E.CODIGOEMPRESA, E.CODIGOFUNCCONTR, E.DATAINICIALFERIAS,"
              " E.SEQRECIBOFERIAS)"),
            23);
}

TEST_F(DemoDatabaseTest, AlimonyIsStoredUnderTheSequencePlusOneAndAddsUp) {
  EXPECT_GT(Q("SELECT COUNT(*) FROM PENSAOJUDICIAL WHERE TIPOPGTO = 1"), 0);
  EXPECT_GT(Q("SELECT COUNT(*) FROM PENSAOJUDICIAL WHERE TIPOPGTO = 2"), 0);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM PENSAOBENEF B WHERE NOT EXISTS (SELECT 1 FROM RECIBOFERIAS R"
              " WHERE R.CODIGOEMPRESA = B.CODIGOEMPRESA AND R.CODIGOFUNCCONTR = B.CODIGOFUNCCONTR"
              " AND R.DATAINICIALFERIAS = B.DATAINICIALFERIAS"
              " AND R.SEQRECIBOFERIAS = B.SEQRECIBOFERIAS - 1)"),
            0);
  // The alimony event of a receipt is the sum of its beneficiaries.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIASEVENTO E JOIN EVENTO V"
              " ON V.CODIGOEVENTO = E.CODIGOEVENTO WHERE V.CODIGOESTRUT LIKE '97.02.%'"
              " AND ABS(E.VALOREVENTO - (SELECT TOTAL(B.VALOR) FROM PENSAOBENEF B"
              "  JOIN PENSAOJUDICIAL P ON P.CODIGOEMPRESA = B.CODIGOEMPRESA"
              "  AND P.CODIGOFUNCCONTR = B.CODIGOFUNCCONTR AND P.SEQPENSAO = B.SEQPENSAO"
              "  WHERE B.CODIGOEMPRESA = E.CODIGOEMPRESA AND B.CODIGOFUNCCONTR = E.CODIGOFUNCCONTR"
              "  AND B.DATAINICIALFERIAS = E.DATAINICIALFERIAS"
              "  AND B.SEQRECIBOFERIAS = E.SEQRECIBOFERIAS + 1"
              "  AND P.CODIGOESTRUT = V.CODIGOESTRUT)) > 0.005"),
            0);
  // At least one alimony event must exist for the comparison of sums to mean something.
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIASEVENTO E JOIN EVENTO V"
              " ON V.CODIGOEVENTO = E.CODIGOEVENTO WHERE V.CODIGOESTRUT LIKE '97.02.%'"),
            0);
}

TEST_F(DemoDatabaseTest, HealthPlanChargesOfHoldersAndDependantsAddUp) {
  EXPECT_EQ(Q("SELECT COUNT(DISTINCT CODIGOOUTEMP) FROM PLANOSAUDECOBRANCA"), 2);
  EXPECT_GT(Q("SELECT COUNT(*) FROM PLANOSAUDECOBRANCA WHERE TIPOBENEFICIARIO = 1"), 0);
  // Type 1 is the holder and higher values are dependants; both must be charged.
  EXPECT_GT(Q("SELECT COUNT(*) FROM PLANOSAUDECOBRANCA WHERE TIPOBENEFICIARIO > 1"), 0);
  // Charges match their receipt's range, and each health-plan event is the
  // sum of the charges of its expense type.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM PLANOSAUDECOBRANCA C WHERE NOT EXISTS (SELECT 1 FROM"
              " RECIBOFERIAS R WHERE R.CODIGOEMPRESA = C.CODIGOEMPRESA AND R.CODIGOFUNCCONTR ="
              " C.CODIGOFUNCCONTR AND R.DATAINICIALFERIAS = C.DATAINICIALFERIAS AND"
              " R.DATAFINALFERIAS = C.DATAFINALFERIAS AND R.SEQRECIBOFERIAS = C.SEQRECIBOFERIAS)"),
            0);
  // The expense type is worked out from the last two digits of the event's structure code.
  // '97.09.13' and '97.09.14' are types 4 and 5; the others cycle through 1, 2 and 3, so
  // '97.09.05' gives (5 - 1) % 3 + 1 = 2. The CASE must stay in step with the codes the generator
  // uses. TOTAL makes an event without charges compare as 0.0 instead of NULL.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIASEVENTO E JOIN EVENTO V"
              " ON V.CODIGOEVENTO = E.CODIGOEVENTO WHERE V.CODIGOESTRUT LIKE '97.09.%'"
              " AND ABS(E.VALOREVENTO - (SELECT TOTAL(C.VALOR) FROM PLANOSAUDECOBRANCA C"
              "  WHERE C.CODIGOEMPRESA = E.CODIGOEMPRESA AND C.CODIGOFUNCCONTR = E.CODIGOFUNCCONTR"
              "  AND C.DATAINICIALFERIAS = E.DATAINICIALFERIAS"
              "  AND C.SEQRECIBOFERIAS = E.SEQRECIBOFERIAS"
              "  AND C.TIPODESPESA = CASE V.CODIGOESTRUT WHEN '97.09.13' THEN 4"
              "   WHEN '97.09.14' THEN 5"
              "   ELSE (CAST(SUBSTR(V.CODIGOESTRUT, 7, 2) AS INTEGER) - 1) % 3 + 1 END)) > 0.005"),
            0);
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIASEVENTO E JOIN EVENTO V"
              " ON V.CODIGOEVENTO = E.CODIGOEVENTO WHERE V.CODIGOESTRUT LIKE '97.09.%'"),
            0);
}

TEST_F(DemoDatabaseTest, BankDataAndDisregardedDays) {
  EXPECT_GT(Q("SELECT COUNT(*) FROM FUNCCONTR WHERE MODOPGTO = 3"), 0);
  EXPECT_GT(Q("SELECT COUNT(*) FROM FUNCCONTR WHERE MODOPGTO <> 3"), 0);
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIASDIASDESCON"), 0);
  // The days are kept under sequence 2 throughout, the number the report's own statement asks for
  // in tests/db/catalogue_test.cpp.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIASDIASDESCON WHERE SEQRECIBOFERIAS <> 2"), 0);
  // The receipt is found by company, contract and vacation start, without its sequence number. The
  // day must lie within the receipt's range, both ends included.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIASDIASDESCON D WHERE NOT EXISTS (SELECT 1 FROM"
              " RECIBOFERIAS R WHERE R.CODIGOEMPRESA = D.CODIGOEMPRESA AND R.CODIGOFUNCCONTR ="
              " D.CODIGOFUNCCONTR AND R.DATAINICIALFERIAS = D.DATAINICIALFERIAS"
              " AND D.DATA BETWEEN R.DATAINICIALFERIAS AND R.DATAFINALFERIAS)"),
            0);
}

TEST_F(DemoDatabaseTest, TheMainQueryTotalsEveryReceipt) {
  // The suite is set up without installing its database, so this test installs it for
  // OpenMainQuery and takes it out again below. The suite shares one database, and the other tests
  // expect it as it was.
  db_->Install(true);
  auto ds = nrw::OpenMainQuery({});
  // Group, then event code, then amount. Only codes from 5000 up are kept, which leaves the
  // ordinary event lines out.
  std::map<std::string, std::map<int, double>> totals;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    const int code = ds->FieldByName("CodigoEvento").AsInteger();
    if (code >= 5000) {
      totals[ds->FieldByName("Grupo").AsString()][code] = ds->FieldByName("ValorEvento").AsFloat();
    }
  }
  db_->Uninstall();
  // One group per receipt: a receipt that the query loses, or two that fall into the same group,
  // would make the numbers differ.
  EXPECT_EQ(static_cast<double>(totals.size()), Q("SELECT COUNT(*) FROM RECIBOFERIAS"));
  for (const auto& [grupo, t] : totals) {
    // Exactly four codes, 5020 to 5023. An ASSERT, because at() below throws when a code is
    // absent.
    ASSERT_EQ(t.size(), 4u) << grupo;
    EXPECT_GT(t.at(5020), 0) << grupo;
    // For example, 5021 = 2500, 5022 = 800 and 5023 = 300 require 5020 = 3000, to within half a
    // cent.
    EXPECT_NEAR(t.at(5020), t.at(5021) + t.at(5022) - t.at(5023), 0.005) << grupo;
  }
}

// No vacation starts on a holiday or in the two days before one or before
// the Sunday rest (CLT art. 134 §3). The first day of rest is the range start,
// or the day after the cash-bonus days when those come first.
TEST_F(DemoDatabaseTest, VacationsStartOnDaysTheLawAllows) {
  // Opening of a query, ended by a blank so that a SELECT can be joined to it. H lists the
  // holidays and S the first day of rest of each receipt that has vacation days. A range starting
  // 2024-07-01 with 10 bonus days first gives 2024-07-11. Receipts made up of bonus days alone
  // have no rest to start and are left out.
  const std::string feriados =
      "WITH H(D) AS (VALUES"
      " ('2024-01-01'), ('2024-03-29'), ('2024-04-21'), ('2024-05-01'), ('2024-05-30'),"
      " ('2024-07-09'), ('2024-09-07'), ('2024-10-12'), ('2024-11-02'), ('2024-11-15'),"
      " ('2024-11-20'), ('2024-12-25'),"
      " ('2025-01-01'), ('2025-04-18'), ('2025-04-21'), ('2025-05-01'), ('2025-06-19'),"
      " ('2025-07-09'), ('2025-09-07'), ('2025-10-12'), ('2025-11-02'), ('2025-11-15'),"
      " ('2025-11-20'), ('2025-12-25'),"
      " ('2026-01-01'), ('2026-04-03'), ('2026-04-21'), ('2026-05-01'), ('2026-06-04'),"
      " ('2026-07-09'), ('2026-09-07'), ('2026-10-12'), ('2026-11-02'), ('2026-11-15'),"
      " ('2026-11-20'), ('2026-12-25')),"
      " S AS (SELECT CASE WHEN DIASABONO > 0 AND DATAABONO = DATAINICIALFERIAS"
      "   THEN DATE(DATAINICIALFERIAS, '+' || CAST(DIASABONO AS INTEGER) || ' days')"
      "   ELSE DATAINICIALFERIAS END AS INICIO FROM RECIBOFERIAS WHERE DIASFERIAS > 0) ";
  // The comparison itself is the result, 1 when true. It guards the list: data reaching into 2027
  // would pass unchecked against holidays nobody listed, so the list and this date have to move
  // together.
  EXPECT_EQ(Q("SELECT MAX(DATAFINALFERIAS) < '2027-01-01' FROM RECIBOFERIAS"), 1)
      << "the holidays listed here end in 2026";
  // In STRFTIME's %w Sunday is '0', so '5' and '6' are Friday and Saturday.
  EXPECT_EQ(Q(feriados + "SELECT COUNT(*) FROM S WHERE STRFTIME('%w', INICIO) IN ('5', '6')"), 0)
      << "a start in the two days before the Sunday rest";
  // Looks forward from the start: that day and the two after it must not be holidays. The holiday
  // of 2024-05-01 thus rules out starts on 29 and 30 April and on 1 May.
  EXPECT_EQ(Q(feriados + "SELECT COUNT(*) FROM S WHERE EXISTS (SELECT 1 FROM H WHERE H.D IN"
                         " (INICIO, DATE(INICIO, '+1 day'), DATE(INICIO, '+2 days')))"),
            0)
      << "a start on a holiday or in the two days before one";
  EXPECT_GT(Q("SELECT COUNT(*) FROM RECIBOFERIAS WHERE DIASFERIAS > 0 AND DIASABONO > 0"
              " AND DATAABONO = DATAINICIALFERIAS"),
            0)
      << "rests that start after bonus days worked first are looked at too";
}

// A dependant has one name on every installment's health-plan charges.
TEST_F(DemoDatabaseTest, DependantsKeepTheirNamesAcrossInstallments) {
  // One row per dependant, keyed by company, contract, plan operator and SEQ, with the number of
  // different names and of installments. SEQ '00' is the holder and is left out.
  const std::string grupos =
      "SELECT CODIGOEMPRESA, CODIGOFUNCCONTR, CODIGOOUTEMP, SEQ,"
      " COUNT(DISTINCT NOMEBENEF) NOMES, COUNT(DISTINCT SEQRECIBOFERIAS) PARCELAS"
      " FROM PLANOSAUDECOBRANCA WHERE SEQ <> '00' GROUP BY 1, 2, 3, 4";
  // Some dependant must be charged in more than one installment, or the name check below would
  // have nothing to compare.
  EXPECT_GT(Q("SELECT COUNT(*) FROM (" + grupos + ") WHERE PARCELAS > 1"), 0);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM (" + grupos + ") WHERE NOMES > 1"), 0);
}

// Check digits as the registries compute them (modulo 11), independently of
// the generator.
bool ValidCpf(const std::string& cpf) {
  // Length and digits come first, since the sums below index up to the eleventh character and
  // subtract '0' from each.
  if (cpf.size() != 11 || !std::all_of(cpf.begin(), cpf.end(), ::isdigit)) return false;
  // The first pass checks the tenth digit over nine digits with weights 10 down to 2; the second
  // checks the eleventh over ten digits, the first check digit included, with weights 11 down to
  // 2. For 52998224725 the first sum is 295, remainder 9, digit 2; the second is 347, remainder 6,
  // digit 5.
  for (int n = 9; n <= 10; ++n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += (cpf[i] - '0') * (n + 1 - i);
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so they stand for 0.
    const int digit = sum % 11 < 2 ? 0 : 11 - sum % 11;
    if (cpf[n] - '0' != digit) return false;
  }
  return true;
}

bool ValidPis(const std::string& pis) {
  if (pis.size() != 11 || !std::all_of(pis.begin(), pis.end(), ::isdigit)) return false;
  // One weight for each of the first ten digits; the eleventh is the check digit. For 12056412545
  // the sum is 149, the remainder 6 and the digit 11 - 6 = 5.
  const int weights[10] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += (pis[i] - '0') * weights[i];
  // The same rule for remainders 0 and 1 as in ValidCpf, tested on the difference instead of on
  // the remainder.
  const int digit = 11 - sum % 11 >= 10 ? 0 : 11 - sum % 11;
  return pis[10] - '0' == digit;
}

// Tests the checkers themselves: a right number, one with its last digit off by one, and one a
// digit short. A checker that accepted everything would make the next test pass for nothing.
TEST(DemoCheckDigits, TheCheckersKnowValidAndInvalidNumbers) {
  EXPECT_TRUE(ValidCpf("52998224725"));
  EXPECT_FALSE(ValidCpf("52998224726"));
  EXPECT_FALSE(ValidCpf("5299822472"));
  EXPECT_TRUE(ValidPis("12056412545"));
  EXPECT_FALSE(ValidPis("12056412546"));
}

TEST_F(DemoDatabaseTest, EveryEmployeeHasACpfAndAPisWithValidCheckDigits) {
  const std::vector<std::string> cpfs = db_->Column("SELECT CPF FROM FUNCCONTR");
  const std::vector<std::string> pis = db_->Column("SELECT PIS FROM FUNCCONTR");
  // The sizes are asserted because the loops below would pass over an empty column.
  ASSERT_EQ(cpfs.size(), 60u);
  ASSERT_EQ(pis.size(), 60u);
  for (const std::string& c : cpfs) EXPECT_TRUE(ValidCpf(c)) << c;
  for (const std::string& p : pis) EXPECT_TRUE(ValidPis(p)) << p;
  // Sixty different values for sixty contracts: no number is used twice, and none is NULL, as
  // COUNT(DISTINCT) skips NULL.
  EXPECT_EQ(Q("SELECT COUNT(DISTINCT CPF) FROM FUNCCONTR"), 60);
  EXPECT_EQ(Q("SELECT COUNT(DISTINCT PIS) FROM FUNCCONTR"), 60);
}

// The header's other facts: admission before every accrual period (the
// first one starts on the admission day), a named department for every
// code, a named bank for every bank code, a street address for each company.
TEST_F(DemoDatabaseTest, AdmissionDepartmentsBanksAndAddressesAreThere) {
  EXPECT_EQ(Q("SELECT COUNT(*) FROM FUNCCONTR WHERE DATAADMISSAO IS NULL"), 0);
  // Only an admission later than the start of the period is wrong; the same day is allowed.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RECIBOFERIAS R JOIN FUNCCONTR F"
              " ON F.CODIGOEMPRESA = R.CODIGOEMPRESA AND F.CODIGOFUNCCONTR = R.CODIGOFUNCCONTR"
              " WHERE F.DATAADMISSAO > R.DATAINICIAL"),
            0);
  // The LEFT JOIN keeps a contract whose department code has no row, with a NULL name, so a
  // missing department and an unnamed one are both counted.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM FUNCCONTR F LEFT JOIN LOTACAO L"
              " ON L.CODIGOEMPRESA = F.CODIGOEMPRESA AND L.CLASSIFORGAN = F.CLASSIFORGAN"
              " WHERE L.NOMEORGAN IS NULL OR L.NOMEORGAN = ''"),
            0);
  EXPECT_GT(Q("SELECT COUNT(DISTINCT L.NOMEORGAN) FROM FUNCCONTR F JOIN LOTACAO L"
              " ON L.CODIGOEMPRESA = F.CODIGOEMPRESA AND L.CLASSIFORGAN = F.CLASSIFORGAN"),
            10);
  // Holds for every contract, whatever its MODOPGTO: a code without a bank row comes out of the
  // LEFT JOIN with a NULL name and is counted.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM FUNCCONTR F LEFT JOIN BANCO B"
              " ON B.CODIGOBANCO = F.CODIGOBANCO WHERE B.NOMEBANCO IS NULL"),
            0);
  EXPECT_EQ(db_->Text("SELECT NOMEBANCO FROM BANCO WHERE CODIGOBANCO = '001'"),
            "Banco do Brasil S.A.");
  // Both companies must pass all the conditions. A length of 8 means the CEP is stored without its
  // hyphen.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM EMPRESA WHERE ENDERECO <> '' AND NUMERO <> ''"
              " AND BAIRRO <> '' AND LENGTH(CEP) = 8"),
            2);
}

TEST(DemoDatabase, IsTheSameForTheSameSeed) {
  TempDir dir;
  // Twelve employees each time; a and b share the seed, and c differs in nothing but the seed.
  nrw::CreateDemoDatabase(dir / "a.db", 12, 42);
  nrw::CreateDemoDatabase(dir / "b.db", 12, 42);
  nrw::CreateDemoDatabase(dir / "c.db", 12, 43);
  SqliteFile a(dir / "a.db", true), b(dir / "b.db", true), c(dir / "c.db", true);
  // The dumps are compared rather than the files. The third one has to differ, which shows that
  // the seed is really used.
  const std::string dump_a = a.Dump();
  EXPECT_EQ(dump_a, b.Dump());
  EXPECT_NE(dump_a, c.Dump());
  // The default size already shows a receipt longer than a page.
  EXPECT_GT(a.Number("SELECT MAX(n) FROM (SELECT COUNT(*) n FROM RECIBOFERIASEVENTO E JOIN"
                     " EVENTO V ON V.CODIGOEVENTO = E.CODIGOEVENTO WHERE V.TIPOEVENTO IN"
                     " (1, 2, 3, 5, 6) GROUP BY E.CODIGOEMPRESA, E.CODIGOFUNCCONTR,"
                     " E.DATAINICIALFERIAS, E.SEQRECIBOFERIAS)"),
            23);
  // Nothing but the three databases is left in the folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3);
}

// The file in the way is not even a database: its presence alone must stop the generator, which
// has to leave its content untouched.
TEST(DemoDatabase, RefusesToOverwriteAFile) {
  TempDir dir;
  const std::string path = dir / "existing.db";
  {
    // The inner scope closes the stream, so the text is on disk before the generator looks at the
    // path.
    std::ofstream out(path);
    out << "keep me";
  }
  EXPECT_THROW_MSG(nrw::CreateDemoDatabase(path, 12, 1), nrw::DatabaseError,
                   "File '" + path + "' already exists");
  std::ifstream in(path);
  // The parentheses around the first iterator are needed: without them the line would declare a
  // function.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // The refusal must not leave a file of the generator's own next to the existing one.
  EXPECT_EQ(files, 1);
}

TEST(DemoDatabase, RejectsANonPositiveSize) {
  TempDir dir;
  EXPECT_THROW_MSG(nrw::CreateDemoDatabase(dir / "x.db", 0, 1), nrw::Exception,
                   "Demo database: the number of employees must be at least 1 (got 0)");
  // The size has to be rejected before the file is created, so a failed call leaves nothing that
  // would block the next one with the "already exists" error.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.db"));
}

}  // namespace
