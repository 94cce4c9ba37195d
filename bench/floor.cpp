// The floor of a print: the report's main query and its per-receipt lookups
// (convention, contract kind, days already paid, base salary, and the
// absences up to the end of the accrual period and of the vacation) run
// directly against the database, with no report, every row visited once.
// The benchmark divides the print time by this one.
//
//   nrw-bench-floor DB
// Prints: rows receipts seconds
#include <chrono>
#include <cstdio>
#include <string>

#include "nrw/data_services.h"
#include "nrw/payroll.h"
#include "app/receipt/main_query.h"
#include "platform/sql/database.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nrw-bench-floor DB\n");
    return 2;
  }
  try {
    auto start = std::chrono::steady_clock::now();
    nrw::SetDefaultConnection(nrw::OpenDatabase(argv[1], true));
    auto main = nrw::OpenMainQuery({});
    std::string filter = nrw::FilterInterval({"C.CodigoEmpresa"}, "", {nrw::TnpqTypeInclusionExV::tieInclude}, false, 0);
    std::string pensao = nrw::PegarSQL("PensaoJud05");
    pensao.replace(pensao.find("%s"), 2, filter);
    nrw::TDataSet* cur_pensao = nrw::ExecutarSQL(pensao, {}, true, false, -1, "", nullptr, true);
    const char* kDiasPagos =
        "SELECT SUM(DIASFERIAS + DIASABONO) DIASPAGOS   FROM RECIBOFERIAS  WHERE CODIGOEMPRESA = "
        ":CodigoEmpresa    AND CODIGOFUNCCONTR = :CodigoFuncContr    AND DATAINICIAL = "
        ":DataInicial    AND DATAINICIALFERIAS < :DataInicialFerias ";
    nrw::TDataSet* c_conv = nullptr;
    nrw::TDataSet* c_tipo = nullptr;
    nrw::TDataSet* c_pagos = nullptr;
    nrw::TDataSet* c_sal = nullptr;
    auto run = [](nrw::TDataSet*& c, const std::string& stmt, const nrw::VariantArray& v, bool f1) {
      if (c == nullptr) c = nrw::ExecutarSQL(stmt, v, f1, true, -1, "", nullptr, true);
      else nrw::RefreshSQL(c, v, true);
    };
    nrw::TDataSet& ds = *main;
    int ix_grupo = ds.FieldByName("Grupo").Index();
    int ix_emp = ds.FieldByName("CodigoEmpresa").Index();
    int ix_func = ds.FieldByName("CodigoFuncContr").Index();
    int ix_ini = ds.FieldByName("DataInicial").Index();
    int ix_ini_fer = ds.FieldByName("DataInicialFerias").Index();
    int ix_fim = ds.FieldByName("DataFinal").Index();
    int ix_fim_fer = ds.FieldByName("DataFinalFerias").Index();
    int ix_sind = ds.FieldByName("CodigoSind").Index();
    int ix_tipo = ds.FieldByName("CodigoTipoContr").Index();
    int ix_valor = ds.FieldByName("ValorEvento").Index();
    long rows = 0, receipts = 0;
    double sum = 0;
    std::string grupo;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      ++rows;
      sum += ds.Fields(ix_valor).AsFloat();
      std::string g = ds.Fields(ix_grupo).AsString();
      if (g == grupo) continue;
      grupo = g;
      ++receipts;
      int emp = ds.Fields(ix_emp).AsInteger(), func = ds.Fields(ix_func).AsInteger();
      nrw::TDateTime ini = ds.Fields(ix_ini).AsDateTime();
      nrw::TDateTime ini_fer = ds.Fields(ix_ini_fer).AsDateTime();
      run(c_conv, "Convencao01", {ds.Fields(ix_sind).AsVariant(), ini_fer}, true);
      run(c_tipo, "TipoContrato03", {ds.Fields(ix_tipo).AsInteger()}, true);
      run(c_pagos, kDiasPagos, {emp, func, ini, ini_fer}, true);
      run(c_sal, "FeriasEvento05", {emp, func, ini, ini_fer, 5002}, false);
      int a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0;
      for (int ix_end : {ix_fim, ix_fim_fer}) {
        nrw::DiasAfastamento(emp, func, ini, ds.Fields(ix_end).AsDateTime(), false,
                             nrw::TDateTime(0.0), a1, a2, a3, a4, a5);
        sum += a5;
      }
    }
    for (nrw::TDataSet** c : {&c_conv, &c_tipo, &c_pagos, &c_sal, &cur_pensao}) nrw::DestruirSQL(*c);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %ld %.3f\n", rows, receipts, secs);
    return sum < 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nrw-bench-floor: %s\n", e.what());
    return 1;
  }
}
