// Test harness for the report module: runs the real plug-in through its
// exports on a report object built by the platform.
//
//  - Plugin: the plug-in loaded once per test program with dlopen
//    (NRW_PLUGIN_PATH); Imprimir and ClassDll resolved by name.
//  - Row / MainData: the main data set built in code. Every column of the
//    main query has a sensible default, so a case states only what differs.
//  - RecordingSink: every printed band (a copy of its snapshot) and every page
//    end, in order; Trail() gives a compact picture ("8 9 10 12*22 11 |").
//    CursorProbe notes at every band how many statements the process has
//    prepared and how many data sets are alive; FailingSink raises at the
//    n-th band of a section. Both are added to a report for their own life.
//  - Seed*: rows of the payroll database that the module's lookups read, in
//    the case's database (support/test_db.h: the payroll schema, installed
//    as the run's default connection; Insert/Exec write behind its back).
//  - ForcedPayroll: payroll rules whose results a test sets (installed for
//    the life of a PayrollGuard), recording how the module called them.
//  - ModuleCase: one print request: database, payroll, definition, data set,
//    report object and sink together; Set() an option, Print(), then look at
//    the bands (BlockLines: the block lines as "R0|R1|R2|R3").
//
// Ownership: ModuleCase owns everything it builds; the report object sees the
// data set and the sink, which outlive it (members are destroyed in reverse
// order). Snapshots keep pointers into the definition, which the case keeps.
#pragma once

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "nrw/base_dll.h"
#include "nrw/data_services.h"
#include "nrw/datetime.h"
#include "nrw/exception.h"
#include "nrw/payroll.h"
#include "nrw/variant.h"
#include "platform/data/mem_data_set.h"
#include "platform/report/definition.h"
#include "platform/report/report.h"
#include "platform/sql/connection.h"
#include "support/test_db.h"

namespace module_test {

// ------------------------------------------------------------------ plug-in

class Plugin {
 public:
  // The plug-in of the build tree, loaded on first use and kept loaded.
  static Plugin& Get() {
    static Plugin plugin(NRW_PLUGIN_PATH);
    return plugin;
  }

  void Imprimir(void* report) const { imprimir_(report); }
  const nrw::TnrwBaseDllClass* ClassDll() const { return class_dll_(); }

 private:
  explicit Plugin(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
      throw std::runtime_error("cannot load plug-in " + path + ": " + dlerror());
    imprimir_ = reinterpret_cast<nrw::ImprimirFn>(dlsym(handle_, "Imprimir"));
    class_dll_ = reinterpret_cast<nrw::ClassDllFn>(dlsym(handle_, "ClassDll"));
    if (imprimir_ == nullptr || class_dll_ == nullptr)
      throw std::runtime_error("plug-in " + path + " lacks Imprimir or ClassDll");
  }

  void* handle_ = nullptr;
  nrw::ImprimirFn imprimir_ = nullptr;
  nrw::ClassDllFn class_dll_ = nullptr;
};

// ------------------------------------------------------------ main data set

inline nrw::Variant Date(int y, int m, int d) {
  return nrw::Variant(nrw::EncodeDate(y, m, d));
}

struct MainColumn {
  const char* name;
  nrw::FieldType type;
  std::function<nrw::Variant()> value;  // default of a row
};

// The default receipt of the column defaults below: company 1, contract 10,
// accrual period 01/07/2023-30/06/2024, vacation 01/07/2024-30/07/2024,
// installment 1.
constexpr int kEmpresa = 1;
constexpr int kContrato = 10;
inline const char* const kGrupo = "1-10-2024-07-01-1";

// Every column of the main query, in its order, with the values of an
// ordinary receipt: company 1, contract 10, 30 vacation days from 01/07/2024,
// first installment of one, an earning of 1.000,00.
inline const std::vector<MainColumn>& MainColumns() {
  using nrw::FieldType;
  using nrw::Variant;
  static const std::vector<MainColumn> columns = {
      {"Grupo", FieldType::Text, [] { return Variant("1-10-2024-07-01-1"); }},
      {"CodigoEmpresa", FieldType::Integer, [] { return Variant(1); }},
      {"NomeEmpresa", FieldType::Text, [] { return Variant("Comércio Andrade Ltda"); }},
      {"CNPJ", FieldType::Text, [] { return Variant("12.345.678/0001-90"); }},
      {"Nomemunic", FieldType::Text, [] { return Variant("Campinas"); }},
      {"CodigoFuncContr", FieldType::Integer, [] { return Variant(10); }},
      {"NomeFunc", FieldType::Text, [] { return Variant("Maria José da Silva"); }},
      {"NomeCargo", FieldType::Text, [] { return Variant("Assistente"); }},
      {"ClassifOrgan", FieldType::Text, [] { return Variant("01.02"); }},
      {"CodigoSind", FieldType::Integer, [] { return Variant(1); }},
      {"CodigoTipoContr", FieldType::Integer, [] { return Variant(1); }},
      {"ModoPgto", FieldType::Integer, [] { return Variant(1); }},
      {"CodigoBanco", FieldType::Text, [] { return Variant("341"); }},
      {"NumeroAgencia", FieldType::Text, [] { return Variant("12"); }},
      {"DigitoAgencia", FieldType::Text, [] { return Variant("5"); }},
      {"NumeroConta", FieldType::Text, [] { return Variant("987"); }},
      {"DigitoConta", FieldType::Text, [] { return Variant("0"); }},
      {"FolhaHoraDia", FieldType::Integer, [] { return Variant(0); }},
      {"TipoSalario", FieldType::Integer, [] { return Variant(1); }},
      {"DataInicial", FieldType::DateTime, [] { return Date(2023, 7, 1); }},
      {"DataFinal", FieldType::DateTime, [] { return Date(2024, 6, 30); }},
      {"DataInicialFerias", FieldType::DateTime, [] { return Date(2024, 7, 1); }},
      {"DataFinalFerias", FieldType::DateTime, [] { return Date(2024, 7, 30); }},
      {"DataAbono", FieldType::DateTime, [] { return Variant(); }},
      {"DataRetornoFerias", FieldType::DateTime, [] { return Date(2024, 7, 31); }},
      {"DataPgto", FieldType::DateTime, [] { return Date(2024, 6, 28); }},
      {"DiasFerias", FieldType::Float, [] { return Variant(30.0); }},
      {"DiasAbono", FieldType::Float, [] { return Variant(0.0); }},
      {"DiasFaltas", FieldType::Integer, [] { return Variant(0); }},
      {"SEQRECIBOFERIAS", FieldType::Integer, [] { return Variant(1); }},
      {"TOTALREGISTRO", FieldType::Integer, [] { return Variant(1); }},
      {"FormaCalculo", FieldType::Integer, [] { return Variant(1); }},
      {"CodigoEvento", FieldType::Integer, [] { return Variant(1001); }},
      {"DescrEvento", FieldType::Text, [] { return Variant("Férias"); }},
      {"TipoEvento", FieldType::Integer, [] { return Variant(1); }},
      {"CodigoEstrut", FieldType::Text, [] { return Variant("01.01.01"); }},
      {"CodigoProced", FieldType::Integer, [] { return Variant(0); }},
      {"TipoQuebraCaixa", FieldType::Integer, [] { return Variant(0); }},
      {"ReferEvento", FieldType::Float, [] { return Variant(30.0); }},
      {"ReferEvento_1", FieldType::Text, [] { return Variant(""); }},
      {"HoraCent", FieldType::Text, [] { return Variant(""); }},
      {"ValorEvento", FieldType::Float, [] { return Variant(1000.0); }},
  };
  return columns;
}

// One row: the columns that differ from the defaults.
struct Row {
  std::map<std::string, nrw::Variant> values;

  Row& Set(const std::string& column, nrw::Variant value) {
    values[column] = std::move(value);
    return *this;
  }
};

// An event row of receipt grupo: code, event type (1, 2, 5 earnings; 3, 6
// deductions) and amount.
inline Row Evento(const std::string& grupo, int codigo, int tipo, double valor) {
  Row r;
  r.Set("Grupo", grupo).Set("CodigoEvento", codigo).Set("TipoEvento", tipo)
      .Set("ValorEvento", valor);
  r.Set("DescrEvento", "Evento " + std::to_string(codigo));
  return r;
}

// A total row of receipt grupo (5020 net, 5021/5022 earnings, 5023
// deductions).
inline Row Total(const std::string& grupo, int codigo, double valor) {
  Row r;
  r.Set("Grupo", grupo).Set("CodigoEvento", codigo).Set("TipoEvento", 0)
      .Set("ValorEvento", valor).Set("CodigoEstrut", "").Set("ReferEvento", 0.0);
  r.Set("DescrEvento", "Total " + std::to_string(codigo));
  return r;
}

// The main data set of a case: rows, and optionally columns dropped or
// renamed (to test the column map).
class MainData {
 public:
  MainData() = default;
  MainData(std::initializer_list<Row> rows) : rows_(rows) {}

  MainData& Add(Row row) {
    rows_.push_back(std::move(row));
    return *this;
  }
  // n earning lines of receipt grupo, codes 1001.. (type 1, 100,00 each).
  MainData& AddEventos(const std::string& grupo, int n, int primeiro = 1001) {
    for (int i = 0; i < n; ++i) Add(Evento(grupo, primeiro + i, 1, 100.0));
    return *this;
  }
  // The total rows of receipt grupo, as the main query gives them: earnings
  // (5021), deductions (5023), net (5020).
  MainData& AddTotais(const std::string& grupo, double proventos, double descontos) {
    Add(Total(grupo, 5020, proventos - descontos));
    Add(Total(grupo, 5021, proventos));
    Add(Total(grupo, 5023, descontos));
    return *this;
  }
  MainData& Without(const std::string& column) {
    dropped_.push_back(column);
    return *this;
  }
  MainData& Rename(const std::string& column, const std::string& as) {
    renamed_[column] = as;
    return *this;
  }
  size_t size() const { return rows_.size(); }

  std::unique_ptr<nrw::MemDataSet> Build() const {
    std::vector<const MainColumn*> used;
    std::vector<nrw::ColumnDef> defs;
    for (const MainColumn& c : MainColumns()) {
      if (std::find(dropped_.begin(), dropped_.end(), c.name) != dropped_.end())
        continue;
      auto it = renamed_.find(c.name);
      defs.push_back({it == renamed_.end() ? c.name : it->second, c.type});
      used.push_back(&c);
    }
    auto ds = std::make_unique<nrw::MemDataSet>(std::move(defs));
    ds->BeginLoad(rows_.size());
    for (const Row& row : rows_) {
      ds->AppendRow();
      for (size_t i = 0; i < used.size(); ++i) {
        auto it = row.values.find(used[i]->name);
        nrw::Variant v = it == row.values.end() ? used[i]->value() : it->second;
        ds->SetValue(static_cast<int>(i), v);
      }
    }
    ds->EndLoad();
    return ds;
  }

 private:
  std::vector<Row> rows_;
  std::vector<std::string> dropped_;
  std::map<std::string, std::string> renamed_;
};

// ------------------------------------------------------------- the bands

// What the report handed to its sinks, in order.
struct Printed {
  int page = 0;
  int section = 0;  // 0: the end of page `page`
  nrw::SectionSnapshot band;

  bool IsPageEnd() const { return section == 0; }
  // A variable's or parameter's text as the band showed it; "<none>" when
  // the name was not set at all.
  std::string Var(const std::string& name) const {
    const std::string* v = band.FindVar(name);
    return v ? *v : "<none>";
  }
  bool Enabled(const std::string& object) const {
    const nrw::ObjectState* o = band.FindObject(object);
    if (o == nullptr) throw std::runtime_error("no object " + object);
    return o->enabled;
  }
  std::string Caption(const std::string& object) const {
    const nrw::ObjectState* o = band.FindObject(object);
    if (o == nullptr) throw std::runtime_error("no object " + object);
    return o->caption;
  }
};

class RecordingSink : public nrw::PageSink {
 public:
  void OnSection(const nrw::SectionSnapshot& band) override {
    events_.push_back({band.page, band.section, band});
  }
  void OnEndPage(int page) override { events_.push_back({page, 0, {}}); }
  void Commit() override { ++commits_; }
  void Abort() override { ++aborts_; }

  const std::vector<Printed>& Events() const { return events_; }
  // The bands of one section, in order.
  std::vector<const Printed*> Bands(int section) const {
    std::vector<const Printed*> out;
    for (const Printed& e : events_)
      if (e.section == section) out.push_back(&e);
    return out;
  }
  // Number of bands of a section.
  int Count(int section) const { return static_cast<int>(Bands(section).size()); }
  int PagesEnded() const { return Count(0); }

  // Sections in print order, "|" for a page end, a run of one section written
  // once with its length: "8 9 10*3 12*20 11 |".
  std::string Trail() const {
    std::ostringstream out;
    for (size_t i = 0; i < events_.size();) {
      size_t j = i;
      while (j < events_.size() && events_[j].section == events_[i].section &&
             events_[i].section != 0)
        ++j;
      if (out.tellp() > 0) out << ' ';
      if (events_[i].section == 0) {
        out << '|';
        ++i;
        continue;
      }
      out << events_[i].section;
      if (j - i > 1) out << '*' << (j - i);
      i = j;
    }
    return out.str();
  }

  int commits() const { return commits_; }
  int aborts() const { return aborts_; }

 private:
  std::vector<Printed> events_;
  int commits_ = 0;
  int aborts_ = 0;
};

// Base of the sinks below: attached to a report for the sink's life.
class AttachedSink : public nrw::PageSink {
 public:
  explicit AttachedSink(nrw::TnrwReport& report) : report_(report) { report_.AddSink(this); }
  ~AttachedSink() override { report_.RemoveSink(this); }
  AttachedSink(const AttachedSink&) = delete;
  AttachedSink& operator=(const AttachedSink&) = delete;
  void OnEndPage(int) override {}
  void Commit() override {}
  void Abort() override {}

 private:
  nrw::TnrwReport& report_;
};

class CursorProbe : public AttachedSink {
 public:
  struct Probe {
    int section;
    int64_t prepared;
    int live;
  };
  using AttachedSink::AttachedSink;
  void OnSection(const nrw::SectionSnapshot& band) override {
    probes_.push_back({band.section, nrw::sql::PrepareCount(), nrw::LiveDataSetCount()});
  }
  // The probes taken at the bands of one section, in order.
  std::vector<Probe> At(int section) const {
    std::vector<Probe> out;
    for (const Probe& p : probes_)
      if (p.section == section) out.push_back(p);
    return out;
  }
  const std::vector<Probe>& probes() const { return probes_; }

 private:
  std::vector<Probe> probes_;
};

class FailingSink : public AttachedSink {
 public:
  FailingSink(nrw::TnrwReport& report, int section, int nth, std::string message)
      : AttachedSink(report), section_(section), nth_(nth), message_(std::move(message)) {}
  void OnSection(const nrw::SectionSnapshot& band) override {
    if (band.section == section_ && ++seen_ == nth_) throw nrw::ReportError(message_);
  }

 private:
  int section_, nth_;
  std::string message_;
  int seen_ = 0;
};

// ------------------------------------------------------------- database

using nrw::test::TestDb;

// A vacation receipt of the default employee's accrual period.
inline void SeedRecibo(TestDb& db, nrw::Variant inicio_ferias, int seq, double dias_ferias,
                       double dias_abono, double salario = 0, int contrato = kContrato,
                       nrw::Variant inicio_periodo = Date(2023, 7, 1)) {
  db.Insert("RECIBOFERIAS", {{"CODIGOEMPRESA", kEmpresa},
                             {"CODIGOFUNCCONTR", contrato},
                             {"DATAINICIAL", inicio_periodo},
                             {"DATAFINAL", Date(2024, 6, 30)},
                             {"DATAINICIALFERIAS", inicio_ferias},
                             {"DATAFINALFERIAS", inicio_ferias},
                             {"DIASFERIAS", dias_ferias},
                             {"DIASABONO", dias_abono},
                             {"SEQRECIBOFERIAS", seq},
                             {"DATAPGTO", Date(2024, 6, 28)},
                             {"SALARIOBASE", salario}});
}

// An alimony of the default employee, and a beneficiary's amount on the
// vacation starting 01/07/2024 stored under sequence seq_recibo.
inline void SeedPensao(TestDb& db, int seq_pensao, const std::string& nome,
                       const std::string& estrutura, int tipo_pgto, double perc,
                       int contrato = kContrato) {
  db.Insert("PENSAOJUDICIAL", {{"CODIGOEMPRESA", kEmpresa},
                               {"CODIGOFUNCCONTR", contrato},
                               {"SEQPENSAO", seq_pensao},
                               {"NOMEBENEF", nome},
                               {"CODIGOESTRUT", estrutura},
                               {"TIPOPGTO", tipo_pgto},
                               {"PERCVALOR", perc}});
}
inline void SeedBeneficio(TestDb& db, int seq_pensao, int seq_recibo, double valor,
                          int contrato = kContrato,
                          nrw::Variant inicio_ferias = Date(2024, 7, 1)) {
  db.Insert("PENSAOBENEF", {{"CODIGOEMPRESA", kEmpresa},
                            {"CODIGOFUNCCONTR", contrato},
                            {"DATAINICIALFERIAS", inicio_ferias},
                            {"SEQRECIBOFERIAS", seq_recibo},
                            {"SEQPENSAO", seq_pensao},
                            {"VALOR", valor}});
}

// A health-plan charge of a vacation range.
struct Cobranca {
  int operadora;
  int tipo_despesa;
  int tipo_beneficiario;
  std::string seq;
  std::string nome;
  double valor;
  int contrato = kContrato;
  nrw::Variant inicio = Date(2024, 7, 1);
  nrw::Variant fim = Date(2024, 7, 30);
  int dias = 30;
};
inline void SeedOperadora(TestDb& db, int codigo, const std::string& nome) {
  db.Insert("OPERADORAPLANO", {{"CODIGOOUTEMP", codigo}, {"NOMEOUTEMP", nome}});
}
inline void SeedCobranca(TestDb& db, const Cobranca& c) {
  db.Insert("PLANOSAUDECOBRANCA", {{"CODIGOEMPRESA", kEmpresa},
                                   {"CODIGOFUNCCONTR", c.contrato},
                                   {"DATAINICIALFERIAS", c.inicio},
                                   {"DATAFINALFERIAS", c.fim},
                                   {"SEQRECIBOFERIAS", 1},
                                   {"CODIGOOUTEMP", c.operadora},
                                   {"TIPODESPESA", c.tipo_despesa},
                                   {"TIPOBENEFICIARIO", c.tipo_beneficiario},
                                   {"SEQ", c.seq},
                                   {"NOMEBENEF", c.nome},
                                   {"DIASFERIAS", c.dias},
                                   {"VALOR", c.valor}});
}

// ------------------------------------------------------------- payroll

// Payroll rules with results set by the test. Defaults: no absences, 2.5 days
// a twelfth, full right 30 and 30 days, 12 twelfths, references not in days;
// the reference texts show which service made them ("ex:30", "dias:30").
class ForcedPayroll : public nrw::PayrollRules {
 public:
  int afastamento[5] = {0, 0, 0, 0, 0};  // o1..o5 of DiasAfastamento
  double dias_por_avo = 2.5;             // r1 of DiasDirFerias
  int direito_pleno = 30;                // r2
  int dias_direito = 30;                 // r3
  int avos = 12;                         // CalcularAvosFerias
  int folha_hora_dia = 0;                // PegarFolhaHoraDia
  std::function<std::string(double reference)> refer_event_ex =
      [](double r) { return "ex:" + nrw::FloatToStr(r); };
  std::function<std::string(double reference)> refer_event_mask =
      [](double r) { return "dias:" + nrw::FloatToStr(r); };

  // How the module called the services.
  int calls_refer_event_ex = 0;
  int calls_refer_event_mask = 0;
  std::vector<std::pair<int, int>> folha_hora_dia_args;
  struct MaskCall {
    std::string companies, contracts;
    nrw::TDateTime date;
    int company, contract, event;
    nrw::TDateTime period_end;
    int procedure, cash_break_kind;
    double reference;
    std::string structure, reference_1, kind, hours_cent;
    bool owner_null, b1, b2, b3;
    double d1, d2;
    bool b4;
  };
  std::vector<MaskCall> mask_calls;
  struct ExCall {
    int company, contract, event;
    double reference;
    bool with_mask;
  };
  std::vector<ExCall> ex_calls;
  struct AvosCall {
    int contr_per_aquis, dias_avo_ferias;
    bool proportional;
    int absences, leave_days;
  };
  std::vector<AvosCall> avos_calls;

  void DiasAfastamento(int, int, nrw::TDateTime, nrw::TDateTime, bool,
                       nrw::TDateTime, int& o1, int& o2, int& o3, int& o4,
                       int& o5) override {
    o1 = afastamento[0]; o2 = afastamento[1]; o3 = afastamento[2];
    o4 = afastamento[3]; o5 = afastamento[4];
  }
  void DiasDirFerias(int, int, int, nrw::TDateTime, double& r1, int& r2,
                     int& r3) override {
    r1 = dias_por_avo; r2 = direito_pleno; r3 = dias_direito;
  }
  int CalcularAvosFerias(nrw::TDateTime, nrw::TDateTime, int contr_per_aquis,
                         int dias_avo_ferias, int, int, bool proportional, int absences,
                         int leave_days, bool, int) override {
    avos_calls.push_back({contr_per_aquis, dias_avo_ferias, proportional, absences, leave_days});
    return avos;
  }
  int PegarFolhaHoraDia(int sheet_kind, int salary_kind) override {
    folha_hora_dia_args.emplace_back(sheet_kind, salary_kind);
    return folha_hora_dia;
  }
  std::string GetReferEventEx(int company, int contract, int event,
                              double reference, bool with_mask) override {
    ++calls_refer_event_ex;
    ex_calls.push_back({company, contract, event, reference, with_mask});
    return refer_event_ex(reference);
  }
  std::string GetReferEventMask(
      const std::string& companies, const std::string& contracts,
      nrw::TDateTime date, int company, int contract, int event,
      nrw::TDateTime period_end, int procedure, int cash_break_kind,
      double reference, const std::string& structure,
      const std::string& reference_1, const std::string& kind,
      const std::string& hours_cent, nrw::TObject* owner, bool b1, bool b2,
      bool b3, double d1, double d2, bool b4) override {
    ++calls_refer_event_mask;
    mask_calls.push_back({companies, contracts, date, company, contract, event,
                          period_end, procedure, cash_break_kind, reference,
                          structure, reference_1, kind, hours_cent,
                          owner == nullptr, b1, b2, b3, d1, d2, b4});
    return refer_event_mask(reference);
  }
};

// Installs a ForcedPayroll for its life; the standard rules come back after.
class PayrollGuard {
 public:
  PayrollGuard() {
    auto rules = std::make_unique<ForcedPayroll>();
    rules_ = rules.get();
    nrw::SetPayrollRules(std::move(rules));
  }
  ~PayrollGuard() { nrw::SetPayrollRules(nullptr); }
  PayrollGuard(const PayrollGuard&) = delete;
  PayrollGuard& operator=(const PayrollGuard&) = delete;

  ForcedPayroll& rules() const { return *rules_; }

 private:
  ForcedPayroll* rules_;  // owned by the platform
};

// ------------------------------------------------------------- definition

inline std::string FixtureDefinitionPath() {
  return std::string(NRW_SOURCE_DIR) + "/tests/support/fixture_definition.json";
}

// The fixture definition as JSON, for a case that needs to change it.
inline nlohmann::json FixtureDefinitionJson() {
  std::ifstream in(FixtureDefinitionPath());
  if (!in) throw std::runtime_error("cannot read " + FixtureDefinitionPath());
  return nlohmann::json::parse(in);
}

// Removes a parameter from a definition.
inline void DropParameter(nlohmann::json& def, const std::string& name) {
  auto& params = def.at("parameters");
  for (auto it = params.begin(); it != params.end(); ++it)
    if (it->at("name") == name) {
      params.erase(it);
      return;
    }
  throw std::runtime_error("no parameter " + name + " in the definition");
}

// ------------------------------------------------------------- one print

class ModuleCase {
 public:
  explicit ModuleCase(const MainData& rows)
      : ModuleCase(rows, nrw::LoadDefinition(FixtureDefinitionPath())) {}
  ModuleCase(const MainData& rows, const nlohmann::json& definition)
      : ModuleCase(rows, nrw::ParseDefinition(definition.dump(), "case definition")) {}

  ModuleCase(const MainData& rows, std::shared_ptr<const nrw::ReportDefinition> def)
      : definition_(std::move(def)),
        data_(rows.Build()),
        report_(std::make_unique<nrw::TnrwReport>(definition_, data_.get())) {
    report_->AddSink(&sink_);
    report_->SetProgressCallback([this](int current, int total) {
      progress_.emplace_back(current, total);
      return stop_at_ > 0 && static_cast<int>(progress_.size()) == stop_at_;
    });
  }
  ~ModuleCase() {
    if (report_) report_->RemoveSink(&sink_);
  }

  // An option, a report variable or a parameter, as the host would set it.
  ModuleCase& Set(const std::string& name, const std::string& value) {
    report_->SetValue(name, value);
    return *this;
  }
  std::string Get(const std::string& name) const { return report_->GetValue(name); }
  // The n-th call of the progress report (1-based) asks the module to stop.
  ModuleCase& StopAtProgress(int n) {
    stop_at_ = n;
    return *this;
  }

  void Print() { Plugin::Get().Imprimir(report_.get()); }

  nrw::TnrwReport& report() { return *report_; }
  nrw::MemDataSet& data() { return *data_; }
  TestDb& db() { return db_; }
  ForcedPayroll& payroll() { return payroll_.rules(); }
  const RecordingSink& sink() const { return sink_; }
  std::string Trail() const { return sink_.Trail(); }
  const std::vector<std::pair<int, int>>& progress() const { return progress_; }

 private:
  TestDb db_ = TestDb::Payroll().Installed();
  PayrollGuard payroll_;
  RecordingSink sink_;
  std::shared_ptr<const nrw::ReportDefinition> definition_;
  std::unique_ptr<nrw::MemDataSet> data_;
  std::unique_ptr<nrw::TnrwReport> report_;
  std::vector<std::pair<int, int>> progress_;
  int stop_at_ = 0;
};

// The block lines (section 13) of a print as "R0|R1|R2|R3" texts.
inline std::vector<std::string> BlockLines(const ModuleCase& c) {
  std::vector<std::string> out;
  for (const Printed* p : c.sink().Bands(13))
    out.push_back(p->Var("R0") + "|" + p->Var("R1") + "|" + p->Var("R2") + "|" + p->Var("R3"));
  return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

}  // namespace module_test
