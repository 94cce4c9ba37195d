// CreateDemoDatabase: a realistic, deterministic payroll database.
//
// Two companies in two municipalities (with their street addresses and
// named departments), their unions and agreements, the banks, N employees
// (Portuguese names, CPF and PIS with valid check digits, bank data for
// some), salary histories,
// absences and leave, and for every employee the vacation of one accrual
// period paid in one to three installments, each its own receipt with its
// event lines: vacation pay and its constitutional third, averages and
// additionals, cash bonus (abono pecuniário) and its third placed before or
// after the vacation days, INSS and IRRF, court-ordered alimony and
// health-plan charges of holders and dependants.
//
// The first employees follow fixed profiles, so that every database, however
// small, shows the cases a receipt can have; later ones draw their profile at
// random. Everything comes from one small PRNG (SplitMix64) seeded with the
// seed, and dates and amounts are computed with integer day numbers and
// cents, so the same (employees, seed) gives the same file on every machine.
//
// The file is written under a temporary name in one transaction and linked
// to its final name only when complete; an existing file is never touched.
// Into PostgreSQL (a connection string instead of a file), the same rows go
// into an empty database in one transaction, with its own schema text
// (db/schema_pg.sql).
#include "app/receipt/demo_data.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/messages.h"
#include "platform/payroll/entitlement.h"
#include "platform/sql/connection.h"
#include "platform/sql/database.h"
#include "platform/sql/embedded_sql.h"
#include "platform/sql/sqlite_connection.h"

namespace nrw {
namespace embedded {
// db/schema_pg.sql, compiled into the host program by cmake/embed_sql.cmake
// (the demo is the only one that creates the tables on a server).
extern const char* const k_schema_pg_sql;
}  // namespace embedded
namespace {

// ------------------------------------------------------------------ dates
// Day numbers as TDateTime counts them (days since 30/12/1899), through the
// platform's calendar.

int MakeDay(int y, int m, int d) { return static_cast<int>(EncodeDate(y, m, d).value); }

int AddMonths(int day, int months) {
  return static_cast<int>(IncMonth(TDateTime(day), months).value);
}

int Weekday(int day) { return (day + 6) % 7; }  // 0 Sunday ... 6 Saturday

int NextMonday(int day) { return day + (8 - Weekday(day)) % 7; }

std::string Iso(int day) { return DateToISO(TDateTime(day)); }

// Easter Sunday of a year (the Gregorian computus).
int Easter(int y) {
  const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
  const int f = (b + 8) / 25, g = (b - f + 1) / 3;
  const int h = (19 * a + b - d - g + 15) % 30;
  const int i = c / 4, k = c % 4;
  const int l = (32 + 2 * e + 2 * i - h - k) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int month = (h + l - 7 * m + 114) / 31;
  const int day = (h + l - 7 * m + 114) % 31 + 1;
  return MakeDay(y, month, day);
}

// National holidays (Black Consciousness Day since 2024), with Good Friday,
// Corpus Christi and the São Paulo state holiday (9 July), for the years the
// demo's vacations and accrual periods can reach.
const std::set<int>& Holidays() {
  static const std::set<int> days = [] {
    std::set<int> s;
    for (int y = 2019; y <= 2030; ++y) {
      for (auto [m, d] : std::initializer_list<std::pair<int, int>>{
               {1, 1}, {4, 21}, {5, 1}, {7, 9}, {9, 7}, {10, 12}, {11, 2}, {11, 15},
               {12, 25}}) {
        s.insert(MakeDay(y, m, d));
      }
      if (y >= 2024) s.insert(MakeDay(y, 11, 20));
      s.insert(Easter(y) - 2);   // Good Friday
      s.insert(Easter(y) + 60);  // Corpus Christi
    }
    return s;
  }();
  return days;
}

// The first Monday from `day` on that a vacation may start: not on a holiday
// and not in the two days before one (CLT art. 134 §3; a Monday is never in
// the two days before the Sunday rest).
int FirstAllowedStart(int day) {
  int start = NextMonday(day);
  while (Holidays().count(start) || Holidays().count(start + 1) ||
         Holidays().count(start + 2)) {
    start = NextMonday(start + 1);
  }
  return start;
}

// ------------------------------------------------------------------ random

// SplitMix64: the same sequence on every platform and library.
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed) : state_(seed * 0x2545F4914F6CDD1DULL + 0x1234567ULL) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return n <= 1 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  int Between(int lo, int hi) { return lo + Below(hi - lo + 1); }
  bool Chance(int per_mille) { return Below(1000) < per_mille; }
  template <typename T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[static_cast<size_t>(Below(static_cast<int>(N)))];
  }

 private:
  uint64_t state_;
};

// ------------------------------------------------------------------ money

using Cents = int64_t;

Cents ToCents(double value) {
  return static_cast<Cents>(std::llround(value * 100.0 + std::copysign(1e-6, value)));
}
double FromCents(Cents c) { return static_cast<double>(c) / 100.0; }
Cents Share(Cents base, double factor) { return ToCents(FromCents(base) * factor); }

// INSS of employees, 2024 progressive table: amount and the rate of the top
// bracket reached.
std::pair<Cents, double> Inss(Cents base) {
  static constexpr std::array<std::pair<Cents, double>, 4> kBrackets{
      {{141200, 7.5}, {266668, 9.0}, {400003, 12.0}, {778602, 14.0}}};
  Cents lower = 0;
  double tax = 0, rate = 0;
  for (auto [upper, r] : kBrackets) {
    if (base <= lower) break;
    Cents slice = std::min(base, upper) - lower;
    tax += FromCents(slice) * r / 100.0;
    rate = r;
    lower = upper;
  }
  return {ToCents(tax), rate};
}

// IRRF, monthly table from February 2024: amount and rate.
std::pair<Cents, double> Irrf(Cents base) {
  struct Bracket {
    Cents upper;
    double rate;
    Cents deduction;
  };
  static constexpr std::array<Bracket, 5> kBrackets{{{225920, 0, 0},
                                                     {282665, 7.5, 16944},
                                                     {375105, 15.0, 38144},
                                                     {466468, 22.5, 66277},
                                                     {INT64_MAX, 27.5, 89600}}};
  for (const Bracket& b : kBrackets) {
    if (base <= b.upper) {
      if (b.rate == 0) return {0, 0};
      Cents tax = ToCents(FromCents(base) * b.rate / 100.0) - b.deduction;
      if (tax < 1000) return {0, 0};  // below R$ 10,00 nothing is withheld
      return {tax, b.rate};
    }
  }
  return {0, 0};
}

constexpr Cents kDeducaoDependenteIrrf = 18959;
constexpr Cents kSalarioMinimo = 141200;

// ------------------------------------------------------------------ tables

struct EventDef {
  int code;
  const char* descr;
  int type;
  const char* estrut;
  int mask;  // 1 hours, 2 days, 3 percentage, 4 decimal
};

// Codes used by the generator.
enum : int {
  kEvFerias = 101, kEvTercoFerias = 102, kEvAdiant13 = 120, kEvRecesso = 130,
  kEvHe50 = 105, kEvHe60 = 106, kEvHe100 = 107, kEvNoturno = 108, kEvNotReduzida = 109,
  kEvSobreaviso = 110, kEvDsrHe = 111, kEvComissoes = 112, kEvDsrComissoes = 113,
  kEvPremio = 114, kEvInsalubridade = 115, kEvPericulosidade = 116, kEvTercoMedias = 117,
  kEvAbono = 150, kEvTercoAbono = 151, kEvAbHe50 = 152, kEvAbHe100 = 153,
  kEvAbNoturno = 154, kEvAbComissoes = 155, kEvAbInsalubridade = 156, kEvAbTercoMedias = 157,
  kEvInss = 201, kEvIrrf = 202, kEvPensaoPerc = 211, kEvPensaoFixa = 212,
  kEvPlanoMensal = 301, kEvPlanoCopart = 302, kEvPlanoReembolso = 314,
  kEvBaseInss = 401, kEvBaseIrrf = 402, kEvSalarioBase = 5002,
};

const std::vector<EventDef>& Events() {
  static const std::vector<EventDef> events = {
      {kEvFerias, "Férias", 1, "10.01.01", 2},
      {kEvTercoFerias, "1/3 Constitucional de Férias", 1, "10.01.02", 4},
      {kEvHe50, "Média de Horas Extras 50% s/ Férias", 2, "10.03.01", 1},
      {kEvHe60, "Média de Horas Extras 60% s/ Férias", 2, "10.03.02", 1},
      {kEvHe100, "Média de Horas Extras 100% s/ Férias", 2, "10.03.03", 1},
      {kEvNoturno, "Média de Adicional Noturno s/ Férias", 2, "10.03.04", 1},
      {kEvNotReduzida, "Média de Hora Noturna Reduzida s/ Férias", 2, "10.03.05", 1},
      {kEvSobreaviso, "Média de Sobreaviso s/ Férias", 2, "10.03.06", 1},
      {kEvDsrHe, "Média de DSR s/ Horas Extras s/ Férias", 2, "10.03.07", 4},
      {kEvComissoes, "Média de Comissões s/ Férias", 2, "10.03.08", 4},
      {kEvDsrComissoes, "Média de DSR s/ Comissões s/ Férias", 2, "10.03.09", 4},
      {kEvPremio, "Média de Prêmio Produtividade s/ Férias", 2, "10.03.10", 4},
      {kEvInsalubridade, "Adicional de Insalubridade s/ Férias", 2, "10.03.11", 3},
      {kEvPericulosidade, "Adicional de Periculosidade s/ Férias", 2, "10.03.12", 3},
      {kEvTercoMedias, "1/3 Constitucional s/ Médias e Adicionais", 2, "10.03.13", 4},
      {kEvAdiant13, "Adiantamento do 13º Salário", 1, "10.05.01", 3},
      {kEvRecesso, "Recesso Remunerado de Estágio", 1, "10.06.01", 2},
      {kEvAbono, "Abono Pecuniário", 5, "10.02.01", 2},
      {kEvTercoAbono, "1/3 s/ Abono Pecuniário", 5, "10.02.02", 4},
      {kEvAbHe50, "Média de Horas Extras 50% s/ Abono", 5, "10.02.03", 1},
      {kEvAbHe100, "Média de Horas Extras 100% s/ Abono", 5, "10.02.04", 1},
      {kEvAbNoturno, "Média de Adicional Noturno s/ Abono", 5, "10.02.05", 1},
      {kEvAbComissoes, "Média de Comissões s/ Abono", 5, "10.02.06", 4},
      {kEvAbInsalubridade, "Adicional de Insalubridade s/ Abono", 5, "10.02.07", 3},
      {kEvAbTercoMedias, "1/3 s/ Médias do Abono", 5, "10.02.08", 4},
      {kEvInss, "INSS s/ Férias", 3, "20.01.01", 3},
      {kEvIrrf, "IRRF s/ Férias", 3, "20.01.02", 3},
      {kEvPensaoPerc, "Pensão Alimentícia s/ Férias (Percentual)", 6, "97.02.01", 3},
      {kEvPensaoFixa, "Pensão Alimentícia s/ Férias (Valor Fixo)", 6, "97.02.02", 4},
      {213, "Pensão Alimentícia s/ Abono Pecuniário", 6, "97.02.03", 3},
      {214, "Pensão Alimentícia s/ 13º Salário", 6, "97.02.04", 3},
      {215, "Pensão Alimentícia s/ 1/3 de Férias", 6, "97.02.05", 3},
      {kEvPlanoMensal, "Planos de Saúde e Odontológico - Mensalidade", 6, "97.09.01", 4},
      {kEvPlanoCopart, "Plano de Saúde - Coparticipação", 6, "97.09.02", 4},
      {303, "Plano de Saúde - Taxa de Inscrição", 6, "97.09.03", 4},
      {304, "Plano Odontológico - Mensalidade Agregados", 6, "97.09.04", 4},
      {305, "Plano Odontológico - Coparticipação Agregados", 6, "97.09.05", 4},
      {306, "Plano Odontológico - Taxa Agregados", 6, "97.09.06", 4},
      {307, "Plano de Saúde - Mensalidade Agregados", 6, "97.09.07", 4},
      {308, "Plano de Saúde - Coparticipação Agregados", 6, "97.09.08", 4},
      {309, "Plano de Saúde - Taxa Agregados", 6, "97.09.09", 4},
      {310, "Plano de Saúde - Mensalidade Complementar", 6, "97.09.10", 4},
      {311, "Plano de Saúde - Coparticipação Complementar", 6, "97.09.11", 4},
      {312, "Plano de Saúde - Taxa Complementar", 6, "97.09.12", 4},
      {313, "Plano de Saúde - Mensalidade Retroativa", 6, "97.09.13", 4},
      {kEvPlanoReembolso, "Reembolso de Plano de Saúde", 1, "97.09.14", 4},
      {kEvBaseInss, "Base de Cálculo do INSS s/ Férias", 4, "90.01.01", 4},
      {kEvBaseIrrf, "Base de Cálculo do IRRF s/ Férias", 4, "90.01.02", 4},
      {kEvSalarioBase, "Salário Base de Férias", 4, "90.02.01", 4},
  };
  return events;
}

const std::array<const char*, 40> kFirstNames = {
    "João", "José", "Antônio", "Márcio", "Luís", "Sebastião", "Fábio", "Cláudio",
    "Vinícius", "Débora", "Letícia", "Márcia", "Patrícia", "Cecília", "Lúcia", "Mônica",
    "Flávia", "Júlia", "Beatriz", "Conceição", "Inês", "Joaquim", "Otávio", "Rogério",
    "Sérgio", "Tânia", "Vitória", "André", "Caio", "Helena", "Raimundo", "Estêvão",
    "Valéria", "Simone", "Rafael", "Gabriela", "Thaís", "Célia", "Francisco", "Aline"};
const std::array<const char*, 12> kMiddleNames = {
    "Aparecida", "de Jesus", "Henrique", "Luíza", "Augusto", "Cristina",
    "Eduardo", "Fernanda", "Gonçalo", "Rosário", "Vítor", "Lúcio"};
const std::array<const char*, 32> kSurnames = {
    "Silva", "Santos", "Oliveira", "Souza", "Conceição", "Gonçalves", "Araújo", "Simões",
    "Magalhães", "Lopes", "Fernandes", "Ribeiro", "Brandão", "Assunção", "Damião", "Camargo",
    "Guimarães", "Falcão", "Bragança", "Peçanha", "Romão", "Nóbrega", "Galvão", "Sampaio",
    "Müller", "Estevão", "Pacheco", "Antunes", "Quintão", "Loureiro", "Patrício", "Viana"};

const std::array<const char*, 10> kCargosMetal = {
    "Torneiro Mecânico", "Soldador", "Operador de Prensa", "Caldeireiro",
    "Inspetor de Qualidade", "Eletricista de Manutenção", "Ajudante Geral",
    "Técnico de Segurança do Trabalho", "Analista de Planejamento", "Encarregado de Produção"};
const std::array<const char*, 10> kCargosComercio = {
    "Operador de Caixa", "Repositor", "Açougueiro", "Padeiro", "Vendedor",
    "Fiscal de Loja", "Gerente de Seção", "Auxiliar Administrativo", "Conferente",
    "Assistente de Recursos Humanos"};

const std::array<const char*, 5> kBancos = {"001", "104", "237", "341", "033"};
const std::array<const char*, 5> kNomesBancos = {
    "Banco do Brasil S.A.", "Caixa Econômica Federal", "Banco Bradesco S.A.",
    "Itaú Unibanco S.A.", "Banco Santander (Brasil) S.A."};

// Departments: "CC.SS.UUU" names its company's section SS and unit UUU.
const std::array<const char*, 4> kSecoesMetal = {"Usinagem", "Montagem", "Manutenção",
                                                 "Administrativo"};
const std::array<const char*, 4> kSecoesComercio = {"Loja Centro", "Loja Jardim Paulista",
                                                    "Distribuição", "Administrativo"};
const std::array<const char*, 12> kUnidades = {
    "Recebimento", "Expedição", "Almoxarifado", "Compras", "Financeiro", "Pessoal",
    "Contabilidade", "Vendas", "Logística", "Segurança", "Qualidade", "Planejamento"};

std::string CnpjWithDigits(const std::string& twelve) {
  auto digit = [](const std::string& digits, const std::vector<int>& weights) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * weights[i];
    int r = sum % 11;
    return static_cast<char>('0' + (r < 2 ? 0 : 11 - r));
  };
  std::string d = twelve;
  d += digit(d, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
  d += digit(d, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
  return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
         "-" + d.substr(12, 2);
}

// A CPF: nine digits and its two check digits (modulo 11, weights 10..2
// and 11..2), without punctuation.
std::string CpfWithDigits(const std::string& nine) {
  std::string d = nine;
  for (int round = 0; round < 2; ++round) {
    int sum = 0;
    const int top = static_cast<int>(d.size()) + 1;
    for (size_t i = 0; i < d.size(); ++i) sum += (d[i] - '0') * (top - static_cast<int>(i));
    const int r = sum % 11;
    d += static_cast<char>('0' + (r < 2 ? 0 : 11 - r));
  }
  return d;
}

// A PIS: ten digits and its check digit (modulo 11, weights 3298765432).
std::string PisWithDigit(const std::string& ten) {
  static const int kWeights[10] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (size_t i = 0; i < 10; ++i) sum += (ten[i] - '0') * kWeights[i];
  const int r = 11 - sum % 11;
  return ten + static_cast<char>('0' + (r >= 10 ? 0 : r));
}

std::string Digits(DemoRandom& rng, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('0' + (i == 0 ? rng.Between(1, 9) : rng.Below(10)));
  return s;
}

// ------------------------------------------------------------------ profiles

// The unions' collective agreements (CONVENCAO): the day of a twelfth and how
// the months of the accrual period are cut, from the day each takes effect.
// The receipt reads the one in force on the day its vacation starts.
struct Agreement {
  int sind;
  int from;
  int dias_avo;
  int contr_per_aquis;
};

const std::vector<Agreement>& Agreements() {
  static const std::vector<Agreement> agreements = {
      {1, MakeDay(2022, 9, 1), 15, 0},
      {1, MakeDay(2023, 9, 1), 14, 1},
      {2, MakeDay(2023, 5, 1), 15, 0},
      {2, MakeDay(2024, 5, 1), 15, 0},
  };
  return agreements;
}

// The agreement of a union in force on a day; none before the first.
const Agreement* AgreementAt(int sind, int day) {
  const Agreement* found = nullptr;
  for (const Agreement& a : Agreements())
    if (a.sind == sind && a.from <= day && (!found || a.from > found->from)) found = &a;
  return found;
}

enum class AbonoPlace { kNone, kBefore, kAfter, kOwnReceipt };
enum class Pensao { kNone, kPercent, kFixed };

struct Employee {
  int company = 1;
  int contract = 0;
  std::string name, cargo, classif;
  std::string cpf, pis;  // digits only
  int sind = 1;
  int tipo_contr = 1;
  int admission = 0;
  int modo_pgto = 1;
  std::string banco, agencia, dig_agencia, conta, dig_conta;
  int folha_hora_dia = 0;
  int tipo_salario = 1;
  double horas_mes = 220;
  Cents salary = 0;  // monthly (hourly workers: their rate times HORASMES)

  // Profile of the vacation.
  int installments = 2;  // wished; the days of right may allow fewer
  AbonoPlace abono = AbonoPlace::kNone;
  int averages = 0;  // 0 none, 1 some, 2 all (a long receipt)
  bool insalubridade = false, periculosidade = false, comissoes = false;
  bool adiant13 = false;
  int faltas = 0;        // unjustified absence days in the accrual period
  int licenca_avos = 0;  // leave days that take months out of the twelfths
  bool maternidade = false, acidente = false;
  bool plano = false, odonto = false, copart = false, reembolso = false;
  int dependentes = 0;
  std::vector<std::string> nomes_dependentes;  // one name each, on every receipt
  Pensao pensao = Pensao::kNone;
  bool sabados_descon = false;
  int forma_calculo = 1;
};

void DrawIdentity(Employee& e, DemoRandom& rng, int index) {
  e.contract = 1001 + index;
  e.name = std::string(rng.Pick(kFirstNames)) + " ";
  if (rng.Chance(450)) e.name += std::string(rng.Pick(kMiddleNames)) + " ";
  // One draw per statement: the order of operands is not fixed by the language.
  e.name += rng.Pick(kSurnames);
  e.name += " ";
  e.name += rng.Pick(kSurnames);
  e.sind = e.company;
  e.cargo = e.company == 1 ? rng.Pick(kCargosMetal) : rng.Pick(kCargosComercio);
  char classif[32];
  const int section = rng.Between(1, 4);
  const int unit = rng.Between(1, 12);
  std::snprintf(classif, sizeof classif, "%02d.%02d.%03d", e.company, section, unit);
  e.classif = classif;
  e.admission = MakeDay(2015, 1, 5) + rng.Below(8 * 365);
  e.banco = rng.Pick(kBancos);
  e.agencia = Digits(rng, 4);
  int d = rng.Below(12);
  e.dig_agencia = d == 10 ? "X" : d == 11 ? "" : std::string(1, static_cast<char>('0' + d));
  e.conta = Digits(rng, rng.Between(5, 8));
  e.dig_conta = std::string(1, static_cast<char>('0' + rng.Below(10)));
  e.modo_pgto = rng.Chance(650) ? 3 : rng.Chance(500) ? 1 : 2;
  const int reais = rng.Between(1900, 9800);
  e.salary = ToCents(reais + rng.Below(100) / 100.0);
}

void DrawProfile(Employee& e, DemoRandom& rng) {
  int kind = rng.Below(1000);
  e.tipo_contr = kind < 850 ? 1 : kind < 930 ? 2 : kind < 980 ? 3 : 5;
  if (e.tipo_contr == 5) {
    e.salary = ToCents(rng.Between(1100, 1800));
    e.horas_mes = 150;
    e.admission = MakeDay(2022, 2, 1) + rng.Below(400);
    return;
  }
  if (e.tipo_contr == 3) e.horas_mes = rng.Chance(500) ? 150 : 130;
  if (e.company == 1 && rng.Chance(300)) e.tipo_salario = 2;
  if (e.company == 2 && rng.Chance(100)) e.tipo_salario = 5, e.comissoes = true;
  e.folha_hora_dia = e.tipo_salario == 2 ? (rng.Chance(700) ? 1 : 0) : (rng.Chance(100) ? 1 : 0);
  e.installments = rng.Chance(450) ? 3 : 2;
  int ab = rng.Below(1000);
  e.abono = ab < 170 ? AbonoPlace::kBefore : ab < 340 ? AbonoPlace::kAfter
            : ab < 360 ? AbonoPlace::kOwnReceipt : AbonoPlace::kNone;
  e.averages = rng.Chance(50) ? 2 : rng.Chance(400) ? 1 : 0;
  e.insalubridade = e.company == 1 && rng.Chance(250);
  e.periculosidade = e.company == 1 && !e.insalubridade && rng.Chance(100);
  e.adiant13 = rng.Chance(200);
  int f = rng.Below(1000);
  e.faltas = f < 200 ? rng.Between(1, 5) : f < 250 ? rng.Between(6, 14) : f < 270
             ? rng.Between(15, 23) : f < 280 ? rng.Between(24, 32) : f < 283 ? 35 : 0;
  e.licenca_avos = rng.Chance(20) ? rng.Between(31, 100) : 0;
  e.maternidade = rng.Chance(20);
  e.acidente = rng.Chance(10);
  e.plano = rng.Chance(500);
  e.odonto = e.plano && rng.Chance(300);
  e.copart = e.plano && rng.Chance(300);
  e.reembolso = e.plano && rng.Chance(30);
  e.dependentes = e.plano ? rng.Below(4) : 0;
  e.pensao = rng.Chance(40) ? Pensao::kPercent : rng.Chance(30) ? Pensao::kFixed : Pensao::kNone;
  e.sabados_descon = e.company == 1 && rng.Chance(300);
  e.forma_calculo = rng.Chance(30) ? 2 : 1;
}

// The fixed profiles of the first employees (even: company 1, odd: 2).
constexpr int kFixedProfiles = 12;

void ApplyFixedProfile(Employee& e, int index) {
  switch (index) {
    case 0:  // the long receipt: every average, cash bonus first, both plans
      e.modo_pgto = 3, e.installments = 2, e.abono = AbonoPlace::kBefore;
      e.averages = 2, e.insalubridade = true, e.adiant13 = true;
      e.plano = e.odonto = e.copart = true, e.dependentes = 2;
      e.pensao = Pensao::kPercent;
      break;
    case 1:  // cash bonus after the vacation days, alimony by percentage
      e.modo_pgto = 1, e.installments = 2, e.abono = AbonoPlace::kAfter;
      e.pensao = Pensao::kPercent, e.averages = 1;
      break;
    case 2:  // the intern's recess
      e.tipo_contr = 5, e.modo_pgto = 3, e.installments = 2;
      e.salary = 145000, e.horas_mes = 150, e.admission = MakeDay(2022, 8, 1);
      break;
    case 3:  // absences that reduce the right, fixed alimony, plan with dependants
      e.faltas = 8, e.installments = 2, e.pensao = Pensao::kFixed;
      e.plano = e.copart = true, e.dependentes = 3, e.modo_pgto = 3;
      break;
    case 4:  // hourly worker shown in days, three installments, Saturdays disregarded
      e.tipo_salario = 2, e.folha_hora_dia = 1, e.installments = 3;
      e.averages = 1, e.sabados_descon = true, e.plano = e.odonto = true, e.modo_pgto = 2;
      break;
    case 5:  // variable pay, commissions, cash bonus first
      e.tipo_salario = 5, e.comissoes = true, e.abono = AbonoPlace::kBefore;
      e.modo_pgto = 3, e.reembolso = e.plano = true;
      break;
    case 6:  // sick leave that takes months out of the twelfths
      e.licenca_avos = 70, e.modo_pgto = 3, e.installments = 2;
      break;
    case 7:  // a few absences (full right), maternity leave
      e.faltas = 3, e.maternidade = true, e.installments = 2;
      break;
    case 8:  // three installments, salary not shown, disregarded Saturdays
      e.installments = 3, e.forma_calculo = 2, e.sabados_descon = true;
      e.periculosidade = true, e.modo_pgto = 3;
      break;
    case 9:  // cash bonus paid on a receipt of its own
      e.abono = AbonoPlace::kOwnReceipt, e.installments = 2, e.modo_pgto = 3;
      break;
    case 10:  // many absences: 18 days, one receipt
      e.faltas = 17, e.acidente = true, e.installments = 1;
      break;
    case 11:  // part-time contract counted proportionally
      e.tipo_contr = 3, e.horas_mes = 130, e.installments = 2;
      e.plano = true, e.dependentes = 1;
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ writer

class DemoWriter {
 public:
  explicit DemoWriter(Connection& db) : db_(db) {
    funccontr_ = db.Prepare(
        "INSERT INTO FUNCCONTR (CODIGOEMPRESA, CODIGOFUNCCONTR, NOMEFUNC, NOMECARGO,"
        " CLASSIFORGAN, CODIGOSIND, CODIGOTIPOCONTR, DATAADMISSAO, MODOPGTO, CODIGOBANCO,"
        " NUMEROAGENCIA, DIGITOAGENCIA, NUMEROCONTA, DIGITOCONTA, FOLHAHORADIA, TIPOSALARIO,"
        " HORASMES, CPF, PIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "demo FUNCCONTR");
    salario_ = db.Prepare(
        "INSERT INTO FUNCSALARIO (CODIGOEMPRESA, CODIGOFUNCCONTR, DATASALARIO, TIPOSALARIO,"
        " VALORSAL) VALUES (?, ?, ?, ?, ?)",
        "demo FUNCSALARIO");
    afast_ = db.Prepare(
        "INSERT INTO AFASTAMENTO (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIO, DATAFIM,"
        " TIPOAFAST, CONTAFERIAS) VALUES (?, ?, ?, ?, ?, ?)",
        "demo AFASTAMENTO");
    recibo_ = db.Prepare(
        "INSERT INTO RECIBOFERIAS (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIAL, DATAFINAL,"
        " DATAINICIALFERIAS, DATAFINALFERIAS, DIASFERIAS, DIASABONO, DATAABONO,"
        " SEQRECIBOFERIAS, NUMPARCELAS, DATAPGTO, FORMACALCULO, SALARIOBASE, DIASFALTAS)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "demo RECIBOFERIAS");
    linha_ = db.Prepare(
        "INSERT INTO RECIBOFERIASEVENTO (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIALFERIAS,"
        " SEQRECIBOFERIAS, CODIGOEVENTO, REFEREVENTO, REFEREVENTO_1, VALOREVENTO)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        "demo RECIBOFERIASEVENTO");
    descon_ = db.Prepare(
        "INSERT INTO RECIBOFERIASDIASDESCON (CODIGOEMPRESA, CODIGOFUNCCONTR,"
        " DATAINICIALFERIAS, SEQRECIBOFERIAS, DATA) VALUES (?, ?, ?, ?, ?)",
        "demo RECIBOFERIASDIASDESCON");
    pensao_ = db.Prepare(
        "INSERT INTO PENSAOJUDICIAL (CODIGOEMPRESA, CODIGOFUNCCONTR, SEQPENSAO, NOMEBENEF,"
        " CODIGOESTRUT, TIPOPGTO, PERCVALOR, VALORFIXO) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        "demo PENSAOJUDICIAL");
    pensao_benef_ = db.Prepare(
        "INSERT INTO PENSAOBENEF (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIALFERIAS,"
        " SEQRECIBOFERIAS, SEQPENSAO, VALOR) VALUES (?, ?, ?, ?, ?, ?)",
        "demo PENSAOBENEF");
    plano_ = db.Prepare(
        "INSERT INTO PLANOSAUDECOBRANCA (CODIGOEMPRESA, CODIGOFUNCCONTR, DATAINICIALFERIAS,"
        " DATAFINALFERIAS, SEQRECIBOFERIAS, CODIGOOUTEMP, TIPODESPESA, TIPOBENEFICIARIO, SEQ,"
        " NOMEBENEF, DIASFERIAS, VALOR) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "demo PLANOSAUDECOBRANCA");
  }

  void WriteReferenceData() {
    db_.ExecuteScript(
        "INSERT INTO MUNICIPIO VALUES (3549904, 'São José dos Campos', 'SP');"
        "INSERT INTO MUNICIPIO VALUES (3543402, 'Ribeirão Preto', 'SP');");
    auto empresa = db_.Prepare(
        "INSERT INTO EMPRESA (CODIGOEMPRESA, NOMEEMPRESA, CNPJ, CODIGOMUNIC, ENDERECO, NUMERO,"
        " BAIRRO, CEP) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        "demo EMPRESA");
    Run(*empresa, {1, "Metalúrgica Horizonte Ltda", CnpjWithDigits("482736150001"), 3549904,
                   "Avenida dos Astronautas", "1450", "Jardim da Granja", "12227000"});
    Run(*empresa, {2, "Comércio de Alimentos Boa Safra S.A.", CnpjWithDigits("073915280001"),
                   3543402, "Rua Amador Bueno", "328", "Centro", "14010070"});
    auto lotacao = db_.Prepare(
        "INSERT INTO LOTACAO (CODIGOEMPRESA, CLASSIFORGAN, NOMEORGAN) VALUES (?, ?, ?)",
        "demo LOTACAO");
    for (int company = 1; company <= 2; ++company) {
      const auto& secoes = company == 1 ? kSecoesMetal : kSecoesComercio;
      for (size_t section = 0; section < secoes.size(); ++section) {
        for (size_t unit = 0; unit < kUnidades.size(); ++unit) {
          char code[32];
          std::snprintf(code, sizeof code, "%02d.%02d.%03d", company,
                        static_cast<int>(section) + 1, static_cast<int>(unit) + 1);
          Run(*lotacao, {company, code,
                         std::string(secoes[section]) + " - " + kUnidades[unit]});
        }
      }
    }
    auto banco = db_.Prepare("INSERT INTO BANCO (CODIGOBANCO, NOMEBANCO) VALUES (?, ?)",
                             "demo BANCO");
    for (size_t b = 0; b < kBancos.size(); ++b) Run(*banco, {kBancos[b], kNomesBancos[b]});
    db_.ExecuteScript(
        "INSERT INTO GRUPOCALCULO VALUES (1, 'Grupo Horizonte e Boa Safra');"
        "INSERT INTO GRUPOCALCULO VALUES (2, 'Indústria');"
        "INSERT INTO GRUPOCALCULOEMPRESA VALUES (1, 1);"
        "INSERT INTO GRUPOCALCULOEMPRESA VALUES (1, 2);"
        "INSERT INTO GRUPOCALCULOEMPRESA VALUES (2, 1);"
        "INSERT INTO SINDICATO VALUES (1, 'Sindicato dos Metalúrgicos de São José dos Campos e Região');"
        "INSERT INTO SINDICATO VALUES (2, 'Sindicato dos Empregados no Comércio de Ribeirão Preto');"
        "INSERT INTO TIPOCONTRATO VALUES (1, 'Prazo indeterminado', '0');"
        "INSERT INTO TIPOCONTRATO VALUES (2, 'Prazo determinado', '0');"
        "INSERT INTO TIPOCONTRATO VALUES (3, 'Tempo parcial', '1');"
        "INSERT INTO TIPOCONTRATO VALUES (4, 'Intermitente', '1');"
        "INSERT INTO TIPOCONTRATO VALUES (5, 'Estágio', '0');"
        "INSERT INTO OPERADORAPLANO VALUES (101, 'Saúde Vale Operadora de Planos Ltda');"
        "INSERT INTO OPERADORAPLANO VALUES (102, 'OdontoMais Assistência Odontológica S.A.');");
    auto convencao = db_.Prepare(
        "INSERT INTO CONVENCAO (CODIGOSIND, DATAVIGENCIA, DIASAVOFERIAS, CONTRPERAQUIS,"
        " DIASPORAVO) VALUES (?, ?, ?, ?, ?)",
        "demo CONVENCAO");
    for (const Agreement& a : Agreements())
      Run(*convencao, {a.sind, Iso(a.from), a.dias_avo, a.contr_per_aquis, payroll::kDiasPorAvo});
    auto evento = db_.Prepare(
        "INSERT INTO EVENTO (CODIGOEVENTO, DESCREVENTO, TIPOEVENTO, CODIGOESTRUT, MASCARAREFER,"
        " CODIGOPROCED, TIPOQUEBRACAIXA, HORACENT) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        "demo EVENTO");
    for (const EventDef& ev : Events()) {
      Run(*evento, {ev.code, ev.descr, ev.type, ev.estrut, ev.mask, ev.code / 100, 0, "S"});
    }
  }

  void WriteEmployee(const Employee& e, DemoRandom& rng);

 private:
  struct Line {
    int code;
    double ref;
    std::string ref1;
    Cents value;
  };
  struct Receipt {
    int start = 0, end = 0;  // vacation range, cash-bonus days included
    int dias = 0, abono = 0, data_abono = 0;  // data_abono 0: no bonus
    int seq = 1;
  };

  static void Run(Statement& s, const VariantArray& values) {
    s.Bind(values);
    s.Run();
  }

  void WriteReceipt(const Employee& e, DemoRandom& rng, int acq_start, int acq_end,
                    const Receipt& r, int parcelas, Cents salary);

  Connection& db_;
  std::unique_ptr<Statement> funccontr_, salario_, afast_, recibo_, linha_, descon_, pensao_,
      pensao_benef_, plano_;
};

// Splits the vacation days: the first part at least 14 days, the others at
// least 5 (CLT art. 134, paragraph 1); fewer parts when the days do not allow.
std::vector<int> SplitDays(int days, int wished, DemoRandom& rng) {
  int parts = std::max(1, wished);
  while (parts > 1 && days < 14 + 5 * (parts - 1)) --parts;
  std::vector<int> out;
  if (parts == 1) return {days};
  int rest_min = 5 * (parts - 1);
  int first = std::min(days - rest_min, 14 + rng.Below(3));
  out.push_back(first);
  int left = days - first;
  for (int i = 1; i < parts; ++i) {
    int remaining_parts = parts - i;
    int part = remaining_parts == 1 ? left : std::max(5, left / remaining_parts);
    out.push_back(part);
    left -= part;
  }
  return out;
}

void DemoWriter::WriteEmployee(const Employee& e, DemoRandom& rng) {
  const int emp = e.company, func = e.contract;
  Run(*funccontr_,
      {emp, func, e.name, e.cargo, e.classif, e.sind, e.tipo_contr, Iso(e.admission),
       e.modo_pgto, e.banco, e.agencia, e.dig_agencia, e.conta, e.dig_conta, e.folha_hora_dia,
       e.tipo_salario, e.horas_mes, e.cpf, e.pis});

  // Salary history: admission salary, then the raises of the union's base dates.
  const int raise_day = e.company == 1 ? MakeDay(2023, 9, 1) : MakeDay(2023, 5, 1);
  Cents salary = e.salary;
  auto salary_value = [&](Cents monthly) {
    return e.tipo_salario == 2 ? FromCents(monthly) / e.horas_mes : FromCents(monthly);
  };
  if (e.admission < raise_day) {
    Cents before = ToCents(FromCents(salary) / 1.055);
    Run(*salario_, {emp, func, Iso(e.admission), e.tipo_salario,
                    std::round(salary_value(before) * 100) / 100});
    Run(*salario_, {emp, func, Iso(raise_day), e.tipo_salario,
                    std::round(salary_value(salary) * 100) / 100});
  } else {
    Run(*salario_, {emp, func, Iso(e.admission), e.tipo_salario,
                    std::round(salary_value(salary) * 100) / 100});
  }

  // The accrual period: the latest complete year of service ending by 31/03/2024.
  int years = 0;
  while (AddMonths(e.admission, 12 * (years + 2)) - 1 <= MakeDay(2024, 3, 31)) ++years;
  const int acq_start = AddMonths(e.admission, 12 * years);
  const int acq_end = AddMonths(e.admission, 12 * (years + 1)) - 1;

  // Absences and leave inside the accrual period.
  std::set<int> falta_days;
  while (static_cast<int>(falta_days.size()) < e.faltas) {
    int d = acq_start + rng.Below(acq_end - acq_start + 1);
    if (Weekday(d) != 0 && Weekday(d) != 6) falta_days.insert(d);
  }
  for (int d : falta_days) Run(*afast_, {emp, func, Iso(d), Iso(d), 1, 1});
  if (e.licenca_avos > 0) {
    int start = acq_end - e.licenca_avos - 20;
    Run(*afast_, {emp, func, Iso(start), Iso(start + e.licenca_avos - 1), 2, 2});
  }
  if (e.maternidade) {
    int start = acq_start + 60;
    Run(*afast_, {emp, func, Iso(start), Iso(start + 119), 4, 0});
  }
  if (e.acidente) {
    int start = acq_start + 200;
    Run(*afast_, {emp, func, Iso(start), Iso(start + 19), 3, 0});
  }

  // Days of right: twelfths of the period by the rule of the agreement in
  // force when the vacation starts (the receipt reads it on that day), art. 130.
  // Every installment starts on or after the first day a vacation of this
  // period may start, and no agreement of the table changes its rule after it.
  const int first_start = std::max(acq_end + 1, MakeDay(2024, 4, 1));
  const Agreement* agreement = AgreementAt(e.sind, first_start);
  const int contr_per_aquis = agreement ? agreement->contr_per_aquis : 0;
  const int dias_avo = agreement ? agreement->dias_avo : 0;
  const bool proportional = e.tipo_contr == 3 || e.tipo_contr == 4;
  const int twelfths = payroll::CountTwelfths(
      TDateTime(acq_start), TDateTime(acq_end), contr_per_aquis, dias_avo,
      proportional, e.tipo_contr == 5 ? 0 : e.licenca_avos, true);
  // An intern's recess is not reduced by absences or leave.
  const int r3 = e.tipo_contr == 5 ? 30 : payroll::DiasDireitoArt130(e.faltas);
  const int right = static_cast<int>(twelfths * r3 * payroll::kDiasPorAvo / 30.0);
  if (right <= 0) return;  // no vacation to pay

  int abono = e.abono == AbonoPlace::kNone || e.tipo_contr == 5 ? 0 : right / 3;
  std::vector<int> parts = SplitDays(right - abono, e.installments, rng);

  // Installments: each on a Monday a vacation may start on, the next one two
  // to four months later.
  std::vector<Receipt> receipts;
  int start = FirstAllowedStart(first_start + rng.Below(120));
  if (e.abono == AbonoPlace::kOwnReceipt && abono > 0) {
    Receipt r;
    r.start = start;
    r.end = start + abono - 1;
    r.abono = abono;
    r.data_abono = start;
    receipts.push_back(r);
    start = FirstAllowedStart(start + abono + rng.Between(20, 40));
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    Receipt r;
    r.start = start;
    r.dias = parts[i];
    if (i == 0 && abono > 0 && e.abono != AbonoPlace::kOwnReceipt) {
      r.abono = abono;
      if (e.abono == AbonoPlace::kBefore) {
        // The bonus days are worked first: the rest itself starts after them,
        // on a day it may start on.
        r.start = FirstAllowedStart(start + abono) - abono;
        r.data_abono = r.start;
      } else {
        r.data_abono = start + r.dias;
      }
    }
    r.end = r.start + r.dias + r.abono - 1;
    receipts.push_back(r);
    start = FirstAllowedStart(r.end + rng.Between(55, 110));
  }
  const int parcelas = static_cast<int>(receipts.size());
  for (int i = 0; i < parcelas; ++i) {
    receipts[static_cast<size_t>(i)].seq = i + 1;
    WriteReceipt(e, rng, acq_start, acq_end, receipts[static_cast<size_t>(i)], parcelas, salary);
  }

  // Court-ordered alimony: the beneficiaries, once per contract.
  if (e.pensao == Pensao::kPercent) {
    Run(*pensao_, {emp, func, 1, std::string("Ana Beatriz ") + rng.Pick(kSurnames), "97.02.01",
                   1, 15.0, 0.0});
    Run(*pensao_, {emp, func, 2, std::string("Pedro Henrique ") + rng.Pick(kSurnames),
                   "97.02.01", 1, 12.5, 0.0});
  } else if (e.pensao == Pensao::kFixed) {
    Run(*pensao_, {emp, func, 1, std::string("Maria Luíza ") + rng.Pick(kSurnames), "97.02.02",
                   2, 0.0, 480.0});
  }
}

void DemoWriter::WriteReceipt(const Employee& e, DemoRandom& rng, int acq_start, int acq_end,
                              const Receipt& r, int parcelas, Cents salary) {
  const int emp = e.company, func = e.contract;
  const std::string ini_fer = Iso(r.start);
  const bool intern = e.tipo_contr == 5;
  const double hourly = FromCents(salary) / e.horas_mes;
  std::vector<Line> lines;
  auto add = [&lines](int code, double ref, Cents value, std::string ref1 = {}) {
    if (value != 0) lines.push_back({code, std::round(ref * 100) / 100, std::move(ref1), value});
  };

  // Averages of the last twelve months (hours a month, amounts a month).
  const double he50 = e.averages ? 6 + rng.Below(2400) / 100.0 : 0;
  const double he100 = e.averages ? rng.Below(1200) / 100.0 : 0;
  const double noturno = e.averages == 2 ? 20 + rng.Below(4000) / 100.0 : 0;
  const double he60 = e.averages == 2 ? 4 + rng.Below(800) / 100.0 : 0;
  const double sobreaviso = e.averages == 2 ? 10 + rng.Below(2000) / 100.0 : 0;
  const Cents comissoes = e.comissoes ? ToCents(800 + rng.Below(250000) / 100.0) : 0;
  const Cents premio = e.averages == 2 ? ToCents(150 + rng.Below(30000) / 100.0) : 0;

  // Vacation days and their averages.
  Cents prov1 = 0, medias = 0;
  if (r.dias > 0) {
    const double f = r.dias / 30.0;
    Cents ferias = Share(salary, f);
    add(intern ? kEvRecesso : kEvFerias, r.dias, ferias);
    prov1 += ferias;
    auto media = [&](int code, double hours, double factor) {
      Cents v = ToCents(hours * f * hourly * factor);
      add(code, hours * f, v, "12");
      medias += v;
    };
    if (!intern) {
      media(kEvHe50, he50, 1.5);
      media(kEvHe60, he60, 1.6);
      media(kEvHe100, he100, 2.0);
      media(kEvNoturno, noturno, 0.2);
      media(kEvNotReduzida, noturno * 0.142857, 0.2);
      media(kEvSobreaviso, sobreaviso, 1.0 / 3.0);
      if (e.averages) {
        Cents dsr = Share(ToCents((he50 * 1.5 + he60 * 1.6 + he100 * 2.0) * f * hourly), 0.2);
        add(kEvDsrHe, 0, dsr);
        medias += dsr;
      }
      if (comissoes) {
        Cents c = Share(comissoes, f);
        add(kEvComissoes, 0, c, "12");
        Cents dsr = Share(c, 0.2);
        add(kEvDsrComissoes, 0, dsr);
        medias += c + dsr;
      }
      if (premio) {
        Cents p = Share(premio, f);
        add(kEvPremio, 0, p, "12");
        medias += p;
      }
      if (e.insalubridade) {
        Cents v = Share(kSalarioMinimo, 0.2 * f);
        add(kEvInsalubridade, 20, v);
        medias += v;
      }
      if (e.periculosidade) {
        Cents v = Share(salary, 0.3 * f);
        add(kEvPericulosidade, 30, v);
        medias += v;
      }
      Cents terco = ToCents(FromCents(ferias) / 3.0);
      add(kEvTercoFerias, 0, terco);
      prov1 += terco;
      Cents terco_medias = ToCents(FromCents(medias) / 3.0);
      add(kEvTercoMedias, 0, terco_medias);
      prov1 += medias + terco_medias;
    }
  }

  // Cash bonus: the sold days, their third and their averages (exempt).
  Cents prov2 = 0;
  if (r.abono > 0) {
    const double f = r.abono / 30.0;
    Cents abono = Share(salary, f);
    add(kEvAbono, r.abono, abono);
    Cents medias_ab = 0;
    auto media = [&](int code, double hours, double factor) {
      Cents v = ToCents(hours * f * hourly * factor);
      add(code, hours * f, v, "12");
      medias_ab += v;
    };
    media(kEvAbHe50, he50, 1.5);
    media(kEvAbHe100, he100, 2.0);
    media(kEvAbNoturno, noturno, 0.2);
    if (comissoes) {
      Cents c = Share(comissoes, f);
      add(kEvAbComissoes, 0, c, "12");
      medias_ab += c;
    }
    if (e.insalubridade) {
      Cents v = Share(kSalarioMinimo, 0.2 * f);
      add(kEvAbInsalubridade, 20, v);
      medias_ab += v;
    }
    Cents terco = ToCents(FromCents(abono) / 3.0);
    add(kEvTercoAbono, 0, terco);
    Cents terco_medias = ToCents(FromCents(medias_ab) / 3.0);
    add(kEvAbTercoMedias, 0, terco_medias);
    prov2 = abono + terco + medias_ab + terco_medias;
  }

  // Advance of the 13th salary with the first installment (no INSS or IRRF now).
  Cents adiant = 0;
  if (e.adiant13 && r.seq == 1 && r.dias > 0) {
    adiant = Share(salary, 0.5);
    add(kEvAdiant13, 50, adiant);
  }

  // Health-plan charges of the receipt, by operator and beneficiary.
  Cents plano_mensal = 0, plano_copart = 0, plano_reembolso = 0;
  if (e.plano && r.dias > 0) {
    const double f = r.dias / 30.0;
    const std::string fim_fer = Iso(r.end);
    auto charge = [&](int operadora, int tipo_despesa, int tipo_benef, const std::string& seq,
                      const std::string& nome, double monthly) {
      Cents v = ToCents(monthly * f);
      Run(*plano_, {emp, func, ini_fer, fim_fer, r.seq, operadora, tipo_despesa, tipo_benef,
                    seq, nome, r.dias, FromCents(v)});
      return v;
    };
    static const std::array<const char*, 3> kDependentes = {"Cônjuge", "Filho(a)", "Filho(a)"};
    plano_mensal += charge(101, 1, 1, "00", e.name, 189.90);
    for (int d = 0; d < e.dependentes; ++d) {
      char seq[12];  // any int fits
      std::snprintf(seq, sizeof seq, "%02d", d + 1);
      std::string nome = e.nomes_dependentes[static_cast<size_t>(d)];
      nome += std::string(" (") + kDependentes[static_cast<size_t>(d)] + ")";
      plano_mensal += charge(101, 1, d == 0 ? 2 : 3, seq, nome, d == 0 ? 159.40 : 98.70);
      if (e.odonto && d == 0) plano_mensal += charge(102, 1, 2, seq, nome, 32.50);
    }
    if (e.odonto) plano_mensal += charge(102, 1, 1, "00", e.name, 39.90);
    if (e.copart) plano_copart += charge(101, 2, 1, "00", e.name, 45.00 + rng.Below(9000) / 100.0);
    if (e.reembolso) plano_reembolso += charge(101, 5, 1, "00", e.name, 120.00);
  }
  add(kEvPlanoMensal, 0, plano_mensal);
  add(kEvPlanoCopart, 0, plano_copart);
  add(kEvPlanoReembolso, 0, plano_reembolso);
  prov1 += plano_reembolso + adiant;

  // INSS on the vacation pay (not on the cash bonus nor the 13th advance).
  Cents base_inss = prov1 - adiant - plano_reembolso;
  Cents inss = 0;
  if (!intern && base_inss > 0) {
    auto [v, rate] = Inss(base_inss);
    inss = v;
    add(kEvInss, rate, inss);
    add(kEvBaseInss, 0, base_inss);
  }

  // Alimony on what is left after INSS, stored under the receipt's sequence + 1.
  Cents pensao = 0;
  if (e.pensao != Pensao::kNone && r.dias > 0) {
    const Cents base = prov1 - adiant - plano_reembolso + prov2 - inss;
    if (e.pensao == Pensao::kPercent) {
      Cents p1 = Share(base, 0.15), p2 = Share(base, 0.125);
      Run(*pensao_benef_, {emp, func, ini_fer, r.seq + 1, 1, FromCents(p1)});
      Run(*pensao_benef_, {emp, func, ini_fer, r.seq + 1, 2, FromCents(p2)});
      pensao = p1 + p2;
      add(kEvPensaoPerc, 27.5, pensao);
    } else {
      pensao = 48000;
      Run(*pensao_benef_, {emp, func, ini_fer, r.seq + 1, 1, FromCents(pensao)});
      add(kEvPensaoFixa, 0, pensao);
    }
  }

  // IRRF on the vacation pay less INSS, alimony and dependants.
  if (base_inss > 0) {
    Cents base_irrf = base_inss - inss - pensao - kDeducaoDependenteIrrf * e.dependentes;
    auto [v, rate] = Irrf(base_irrf);
    add(kEvIrrf, rate, v);
    if (base_irrf > 0) add(kEvBaseIrrf, 0, base_irrf);
  }
  add(kEvSalarioBase, 0, salary);

  // Days disregarded for the vacation (under sequence 2): holidays in the
  // range and, where Saturdays are compensated during the week, Saturdays.
  for (int d = r.start; d <= r.end; ++d) {
    if (Holidays().count(d) || (e.sabados_descon && Weekday(d) == 6)) {
      Run(*descon_, {emp, func, ini_fer, 2, Iso(d)});
    }
  }

  Run(*recibo_, {emp, func, Iso(acq_start), Iso(acq_end), ini_fer, Iso(r.end),
                 static_cast<double>(r.dias), static_cast<double>(r.abono),
                 r.data_abono ? Variant(Iso(r.data_abono)) : Variant(), r.seq, parcelas,
                 Iso(r.start - 3), e.forma_calculo, FromCents(salary), e.faltas});
  for (const Line& l : lines) {
    Run(*linha_, {emp, func, ini_fer, r.seq, l.code, l.ref,
                  l.ref1.empty() ? Variant() : Variant(l.ref1), FromCents(l.value)});
  }
}

// The rows of the demo: reference data, then the employees one by one.
void WriteDemoData(Connection& db, int employees, unsigned seed) {
  DemoWriter writer(db);
  writer.WriteReferenceData();
  DemoRandom rng(seed);
  // CPF and PIS come from a stream of their own, so that the other values
  // of a seed stay what they were before the header showed them.
  DemoRandom ids(static_cast<uint64_t>(seed) ^ 0xC0FFEE11ULL);
  for (int i = 0; i < employees; ++i) {
    Employee e;
    e.cpf = CpfWithDigits(Digits(ids, 9));
    e.pis = PisWithDigit("1" + Digits(ids, 9));
    // The fixed profiles alternate between the two companies.
    e.company = i < kFixedProfiles ? 1 + i % 2 : rng.Chance(550) ? 1 : 2;
    DrawIdentity(e, rng, i);
    if (i < kFixedProfiles) {
      ApplyFixedProfile(e, i);
    } else {
      DrawProfile(e, rng);
    }
    for (int d = 0; d < e.dependentes; ++d) {
      e.nomes_dependentes.push_back(std::string(rng.Pick(kFirstNames)) + " " +
                                    rng.Pick(kSurnames));
    }
    writer.WriteEmployee(e, rng);
  }
}

// The demo in a PostgreSQL database: refused when its schema already holds
// tables (nothing is changed), else the schema and the rows in one
// transaction, so a failure leaves the database as it was.
std::string CreateDemoOnServer(const std::string& target, int employees, unsigned seed) {
  std::shared_ptr<Connection> db = OpenDatabase(target, /*read_only=*/false);
  db->ExecuteScript("BEGIN");
  {
    auto schema = db->Prepare("SELECT current_schema() AS S", "demo schema");
    schema->Bind({});
    auto found = schema->Execute(-1);
    if (found->IsEmpty() || found->Fields(0).IsNull())
      throw DatabaseError(Tr("PostgreSQL database '%1' has no schema to create the demo tables "
                             "in (see its search_path)",
                             db->Name()));
    const std::string name = found->Fields(0).AsString();
    auto tables = db->Prepare(
        "SELECT C.RELNAME AS T FROM PG_CLASS C JOIN PG_NAMESPACE N ON N.OID = C.RELNAMESPACE"
        " WHERE N.NSPNAME = :Schema AND C.RELKIND IN ('r', 'p', 'v', 'm', 'f')"
        " ORDER BY C.RELNAME",
        "demo tables");
    tables->Bind({name});
    auto list = tables->Execute(-1);
    if (!list->IsEmpty()) {
      std::string names;
      int shown = 0;
      for (list->First(); !list->Eof(); list->Next()) {
        if (++shown > 5) {
          names += ", ...";
          break;
        }
        names += (names.empty() ? "" : ", ") + list->Fields(0).AsString();
      }
      // The English keeps "table(s)" for any number; a translation counts.
      throw DatabaseError(
          TrN("PostgreSQL database '%1' already has %2 table(s) in schema '%3' (%4): demo-db "
              "writes only into an empty database; nothing was changed",
              "PostgreSQL database '%1' already has %2 table(s) in schema '%3' (%4): demo-db "
              "writes only into an empty database; nothing was changed",
              static_cast<uint64_t>(list->RecordCount()), db->Name(), list->RecordCount(), name,
              names));
    }
  }
  db->ExecuteScript(embedded::k_schema_pg_sql);
  WriteDemoData(*db, employees, seed);
  db->ExecuteScript("COMMIT");
  db->ExecuteScript("ANALYZE");
  return db->Name();
}

// Removes the temporary file (and SQLite's side files) unless released.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (path_.empty()) return;
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::filesystem::remove(path_ + suffix, ec);
    }
  }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

std::string CreateDemoDatabase(const std::string& path, int employees, unsigned seed) {
  if (employees < 1) {
    throw Exception(
        Tr("Demo database: the number of employees must be at least 1 (got %1)", employees));
  }
  if (IsServerDatabase(path)) return CreateDemoOnServer(path, employees, seed);
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || std::filesystem::is_symlink(path, ec)) {
    throw DatabaseError(Tr("File '%1' already exists", path));
  }
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  TempFileGuard guard(temp);
  {
    std::shared_ptr<Connection> db = sql::OpenSqliteDatabase(temp, sql::SqliteOpenMode::kCreate);
    db->ExecuteScript("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF;");
    db->ExecuteScript(embedded::k_schema_sql);
    db->ExecuteScript("BEGIN");
    WriteDemoData(*db, employees, seed);
    db->ExecuteScript("COMMIT");
    db->ExecuteScript("ANALYZE");
  }
  // link() never replaces an existing file: a file created meanwhile wins.
  if (::link(temp.c_str(), path.c_str()) != 0) {
    if (errno == EEXIST) throw DatabaseError(Tr("File '%1' already exists", path));
    throw DatabaseError(Tr("Cannot create '%1': %2", path, std::strerror(errno)));
  }
  // The temporary name goes with the guard.
  return path;
}

}  // namespace nrw
