// Vacation entitlement of the receipt header: the absence count, the days of
// right of the accrual period less the days already paid, the day balance
// and the base salary. The five lookup cursors are opened by the first
// header of a print and run again with new values by every later one; the
// print driver frees them.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "report/recibo_ferias.h"

namespace recibo {
namespace {

constexpr int kEventoSalarioBase = 5002;
constexpr int kTipoSalarioBaseFuncSalario = 2;
constexpr int kTipoSalarioValorFixo = 5;

// Vacation and cash-bonus days of the same accrual period paid on the earlier
// installments (every receipt of the period whose vacation started before
// this one, whatever its sequence number).
constexpr const char* kSqlDiasPagos =
    "SELECT SUM(DIASFERIAS + DIASABONO) DIASPAGOS   FROM RECIBOFERIAS  WHERE "
    "CODIGOEMPRESA = :CodigoEmpresa    AND CODIGOFUNCCONTR = :CodigoFuncContr    "
    "AND DATAINICIAL = :DataInicial    AND DATAINICIALFERIAS < :DataInicialFerias ";

// Column values of a lookup's current row; an empty result reads as 0 or
// empty text, as a null column does.
int InteiroOuZero(nrw::TDataSet& cursor, const char* coluna) {
  return cursor.IsEmpty() ? 0 : cursor.FieldByName(coluna).AsInteger();
}
double RealOuZero(nrw::TDataSet& cursor, const char* coluna) {
  return cursor.IsEmpty() ? 0.0 : cursor.FieldByName(coluna).AsFloat();
}
std::string TextoOuVazio(nrw::TDataSet& cursor, const char* coluna) {
  return cursor.IsEmpty() ? std::string() : cursor.FieldByName(coluna).AsString();
}

}  // namespace

void TnzylORReciboFerias::AbrirOuAtualizar(nrw::SqlCursor& cursor,
                                           const std::string& statement,
                                           const nrw::VariantArray& valores,
                                           bool flag1) {
  if (!cursor)
    cursor = nrw::SqlCursor(
        nrw::ExecutarSQL(statement, valores, flag1, true, -1, "", nullptr, true));
  else
    nrw::RefreshSQL(cursor.Get(), valores, true);
}

void TnzylORReciboFerias::CalcularDiasDireito(double& dias_direito, int& faltas) {
  nrw::TDataSet& ds = *DataSet();
  const int empresa = ds.Fields(FColunas.ixCodigoEmpresa).AsInteger();
  const int contrato = ds.Fields(FColunas.ixCodigoFuncContr).AsInteger();
  const nrw::TDateTime inicio = ds.Fields(FColunas.ixDataInicial).AsDateTime();
  const nrw::TDateTime fim = ds.Fields(FColunas.ixDataFinal).AsDateTime();

  // Absences in the accrual period.
  int a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0;
  nrw::DiasAfastamento(empresa, contrato, inicio,
                       ds.FieldByName("DataFinal").AsVariant().AsDateTime(), false,
                       nrw::TDateTime(0.0), a1, a2, a3, a4, a5);
  faltas = a5;

  // An intern's recess is 30 days for a year of internship, proportional when
  // shorter, whatever the absences and leave: the absence table of the
  // employment contract does not apply. The absences still print.
  const bool estagiario =
      ds.Fields(FColunas.ixCODIGOTIPOCONTR).AsInteger() == kTipoContratoEstagiario;
  const int faltas_direito = estagiario ? 0 : faltas;
  if (estagiario) a2 = 0;

  double r1 = 0;
  int r2 = 0, r3 = 0;
  nrw::DiasDirFerias(empresa, contrato, faltas_direito, inicio, r1, r2, r3);

  AbrirOuAtualizar(FObjetos.cConvencao, "Convencao01",
                   {ds.Fields(FColunas.ixCodigoSind).AsVariant(),
                    ds.Fields(FColunas.ixDataInicialFerias).AsDateTime()},
                   true);
  AbrirOuAtualizar(FObjetos.cTipoContrato, "TipoContrato03",
                   {ds.Fields(FColunas.ixCODIGOTIPOCONTR).AsInteger()}, true);
  bool proporcional = TextoOuVazio(*FObjetos.cTipoContrato, "ProporcCalculoFeriasDia") == "1";

  // Absences up to the end of the vacation, but never past the end of the
  // accrual period: leave taken after it has no bearing on its twelfths.
  int b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
  nrw::DiasAfastamento(ds.Fields(FColunas.ixCodigoEmpresa).AsVariant().AsInteger(),
                       ds.Fields(FColunas.ixCodigoFuncContr).AsVariant().AsInteger(),
                       ds.Fields(FColunas.ixDataInicial).AsVariant().AsDateTime(),
                       ds.Fields(FColunas.ixDataFinalFerias).AsVariant().AsDateTime(), true, fim,
                       b1, b2, b3, b4, b5);

  const int contr_per_aquis = InteiroOuZero(*FObjetos.cConvencao, "ContrPerAquis");
  const int dias_avo_ferias = InteiroOuZero(*FObjetos.cConvencao, "DiasAvoFerias");

  // Twelfths times r3 is an integer product (32 bits, wrapping as the host's
  // integers do); r1 and r2 enter in floating point. A full right of 0 days
  // would divide by zero: an error, unless the count without absences below
  // replaces this value anyway.
  if (estagiario) b2 = b5 = 0;
  const int avos = nrw::CalcularAvosFerias(inicio, fim, contr_per_aquis, dias_avo_ferias,
                                           empresa, contrato, proporcional, b5, b2, true, 0);
  const auto avos_r3 = static_cast<int32_t>(static_cast<int64_t>(avos) * r3);
  if (r2 == 0 && faltas_direito != 0)
    // The English keeps "absences" for any number; a translation counts.
    throw nrw::Exception(nrw::TrN("Days of right of employee contract %1 of company %2: the "
                                  "payroll rules give a full right of 0 days for %3 absences",
                                  "Days of right of employee contract %1 of company %2: the "
                                  "payroll rules give a full right of 0 days for %3 absences",
                                  static_cast<uint64_t>(faltas < 0 ? 0 : faltas), contrato,
                                  empresa, faltas));
  double dias = r2 != 0 ? avos_r3 * r1 / r2 : 0.0;

  AbrirOuAtualizar(
      FObjetos.cDiasPagos, kSqlDiasPagos,
      {empresa, contrato, inicio, ds.Fields(FColunas.ixDataInicialFerias).AsDateTime()}, true);

  // Without absences the ratio r3 / r2 does not apply.
  if (faltas_direito == 0) {
    proporcional = TextoOuVazio(*FObjetos.cTipoContrato, "ProporcCalculoFeriasDia") == "1";
    dias = nrw::CalcularAvosFerias(inicio, fim, contr_per_aquis, dias_avo_ferias, empresa,
                                   contrato, proporcional, 0, a2, true, 0) *
           r1;
  }

  dias -= RealOuZero(*FObjetos.cDiasPagos, "DiasPagos");
  if (dias < 0) dias = 0;

  // A count just below a whole day (as the division can leave it) is rounded
  // up at the fifth decimal; every other count is cut down there.
  const double centesimos = std::nearbyint((dias - std::trunc(dias)) * 100);
  const int modo = centesimos >= 99 ? 0 : 1;
  dias = nrw::RoundValorTruncate(static_cast<double>(ArredondarDecimais(dias, 5, modo)), 2);

  RepParam("RDiasDireito", nrw::nFormatStr(kMascaraDias, nrw::Variant(nrw::FloatToStr(dias))));
  dias_direito = dias;
}

void TnzylORReciboFerias::CalcularSaldoDias(double dias_direito) {
  nrw::TDataSet& ds = *DataSet();
  const double saldo = dias_direito - ds.Fields(FColunas.ixDiasFerias).AsFloat() -
                       ds.Fields(FColunas.ixDiasAbono).AsFloat();
  RepParam("pDiasSaldo", saldo >= 0 ? saldo : 0.0);
}

nrw::VariantArray TnzylORReciboFerias::ParametrosSalarioBase() {
  nrw::TDataSet& ds = *DataSet();
  return {ds.Fields(FColunas.ixCodigoEmpresa).AsInteger(),
          ds.Fields(FColunas.ixCodigoFuncContr).AsInteger(),
          ds.Fields(FColunas.ixDataInicial).AsDateTime(),
          ds.Fields(FColunas.ixDataInicialFerias).AsDateTime(), kEventoSalarioBase};
}

void TnzylORReciboFerias::CarregarSalarioBase() {
  AbrirOuAtualizar(FObjetos.FCurSalarioBase, "FeriasEvento05", ParametrosSalarioBase(), false);
  FCabecalho.FSalarioBase = RealOuZero(*FObjetos.FCurSalarioBase, "SalarioBase");

  if (FOpcoes.FTipoSalarioBase != kTipoSalarioBaseFuncSalario) return;
  nrw::TDataSet& ds = *DataSet();
  AbrirOuAtualizar(FObjetos.FCurFuncSalario, "FuncSalario03",
                   {ds.Fields(FColunas.ixCodigoEmpresa).AsInteger(),
                    ds.Fields(FColunas.ixCodigoFuncContr).AsInteger(),
                    ds.Fields(FColunas.ixDataFinalFerias).AsDateTime()},
                   false);
  if (!FObjetos.FCurFuncSalario->IsEmpty() &&
      FObjetos.FCurFuncSalario->FieldByName("TipoSalario").AsInteger() == kTipoSalarioValorFixo)
    FCabecalho.FSalarioBase = FObjetos.FCurFuncSalario->FieldByName("ValorSal").AsFloat();
}

// valor rounded up (modo 0) or down (any other modo) at `casas` decimals. The
// scale is a single-precision power of ten and the scaled value a 32-bit
// integer, as in the host's routine; a scaled value outside that range
// (never a day count) is an error rather than a wrapped number.
long double TnzylORReciboFerias::ArredondarDecimais(long double valor, int casas, int modo) {
  const float escala = std::pow(10.0f, static_cast<float>(casas));
  const long double t = valor * escala;
  const long double inteiro = modo == 0 ? std::ceil(t) : std::floor(t);
  if (!(inteiro >= std::numeric_limits<int32_t>::min() &&
        inteiro <= std::numeric_limits<int32_t>::max()))
    throw nrw::ConvertError(
        nrw::Tr("Rounding of %1 at %2 decimals is outside the range of a 32-bit integer",
                std::to_string(static_cast<double>(valor)), casas));
  return static_cast<int32_t>(inteiro) / static_cast<long double>(escala);
}

}  // namespace recibo
