// Receipt header: bank-data text, periods, day counts, base salary.
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::ImprimirCabecalho() {}

void TnzylORReciboFerias::IniciarDias() {}

std::string TnzylORReciboFerias::TextoSalarioBase(double) { return {}; }

void TnzylORReciboFerias::PeriodoAbono() {}

std::string TnzylORReciboFerias::TextoDias(int) { return {}; }

}  // namespace recibo
