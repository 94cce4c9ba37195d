// Support for the behaviour tests of the receipt header, the entitlement, the
// disregarded days, the lookup cursors and the beneficiary blocks, on top of
// tests/support/module_harness.h:
//  - Seed*: rows of the payroll database that those steps read;
//  - EntitlementPayroll: forced payroll rules that also record how the
//    entitlement called the twelfths service (installed over the case's);
//  - CursorProbe: a sink that notes, at every band, how many statements the
//    process has prepared and how many data sets are alive;
//  - FailingSink: a sink that raises at the n-th band of a section.
// Sinks are added to the case's report for their own life and removed after.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nrw/data_services.h"
#include "nrw/exception.h"
#include "nrw/utils.h"
#include "platform/sql/connection.h"
#include "support/module_harness.h"

namespace module_blocks {

using module_test::Date;
using module_test::Evento;
using module_test::MainData;
using module_test::ModuleCase;
using module_test::Printed;
using module_test::Row;
using module_test::TempDatabase;
using module_test::Total;

// The harness's default receipt: company 1, contract 10, accrual period
// 01/07/2023-30/06/2024, vacation 01/07/2024-30/07/2024, installment 1.
constexpr int kEmpresa = 1;
constexpr int kContrato = 10;
inline const char* const kGrupo = "1-10-2024-07-01-1";

// The header's base-salary text of an amount: the amount mask's text, used
// as it comes (with its leading blanks).
inline std::string TextoSalario(double valor) {
  return nrw::nFormatStr("TR(11,2);AR;ED;FSM,JD;MP(99.999.999.99Z,ZZ)", nrw::Variant(valor));
}

// ------------------------------------------------------------ database rows

// A vacation receipt of the default employee's accrual period.
inline void SeedRecibo(TempDatabase& db, nrw::Variant inicio_ferias, int seq,
                       double dias_ferias, double dias_abono, double salario = 0,
                       int contrato = kContrato,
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
inline void SeedPensao(TempDatabase& db, int seq_pensao, const std::string& nome,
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
inline void SeedBeneficio(TempDatabase& db, int seq_pensao, int seq_recibo, double valor,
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
inline void SeedOperadora(TempDatabase& db, int codigo, const std::string& nome) {
  db.Insert("OPERADORAPLANO", {{"CODIGOOUTEMP", codigo}, {"NOMEOUTEMP", nome}});
}
inline void SeedCobranca(TempDatabase& db, const Cobranca& c) {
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

// ------------------------------------------------------------ payroll rules

// Forced payroll rules that record the arguments of every twelfths call.
class EntitlementPayroll : public module_test::ForcedPayroll {
 public:
  struct AvosCall {
    int contr_per_aquis, dias_avo_ferias;
    bool proportional;
    int absences, leave_days;
  };
  std::vector<AvosCall> avos_calls;

  int CalcularAvosFerias(nrw::TDateTime, nrw::TDateTime, int contr_per_aquis,
                         int dias_avo_ferias, int, int, bool proportional, int absences,
                         int leave_days, bool, int) override {
    avos_calls.push_back({contr_per_aquis, dias_avo_ferias, proportional, absences, leave_days});
    return avos;
  }
};

// Installs EntitlementPayroll in place of the case's forced rules (the case's
// own ForcedPayroll is gone afterwards: use the returned rules only). The
// case's guard puts the standard rules back when it ends.
inline EntitlementPayroll& InstallEntitlementPayroll() {
  auto rules = std::make_unique<EntitlementPayroll>();
  EntitlementPayroll& ref = *rules;
  nrw::SetPayrollRules(std::move(rules));
  return ref;
}

// ------------------------------------------------------------ sinks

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

}  // namespace module_blocks
