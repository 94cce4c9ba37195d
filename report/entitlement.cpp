// Vacation entitlement: days of right, day balance, base salary.
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::CalcularDiasDireito(double& dias_direito, int& faltas) {
  dias_direito = 0;
  faltas = 0;
}

void TnzylORReciboFerias::CalcularSaldoDias(double) {}

void TnzylORReciboFerias::CarregarSalarioBase() {}

nrw::VariantArray TnzylORReciboFerias::ParametrosSalarioBase() { return {}; }

long double TnzylORReciboFerias::ArredondarDecimais(long double valor, int, int) {
  return valor;
}

void TnzylORReciboFerias::AbrirOuAtualizar(nrw::TDataSet*&, const std::string&,
                                           const nrw::VariantArray&, bool) {}

}  // namespace recibo
