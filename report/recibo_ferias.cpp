// TnzylORReciboFerias: construction, version and the parameter hooks.
#include "report/recibo_ferias.h"

#include "report/bank_data.h"

namespace recibo {

TnzylORReciboFerias::TnzylORReciboFerias(nrw::TnrwReport* report)
    : nrw::TnrwBaseDll(report),
      MascEvento(std::make_unique<nrw::TzylOMascEvento>()) {}

TnzylORReciboFerias::~TnzylORReciboFerias() { MascEvento.reset(); }

// The literals are joined at compile time, so NRW_VERSION must be a string literal macro.
std::string TnzylORReciboFerias::Versao() { return "[versao: " NRW_VERSION "]"; }

// The parameter screen's events change nothing in this report.
void TnzylORReciboFerias::DoParamChange(nrw::TObject*, nrw::TnpqParamItem*) {}
void TnzylORReciboFerias::DoParamEnter(nrw::TObject*, nrw::TnpqParamItem*) {}
void TnzylORReciboFerias::DoParamExit(nrw::TObject*, nrw::TnpqParamItem*) {}

// Call it before printing the line. At a capacity of 23 with 23 lines counted, conta false breaks
// nothing, while conta true makes 24 and calls NovaPagina.
void TnzylORReciboFerias::ContarLinha(bool conta) {
  if (FPagina.Contar(conta)) NovaPagina();
}

void TnzylORReciboFerias::ContarLinhaBloco() {
  if (!FPagina.Contar(true)) return;
  // Must come before NovaPagina, and overwrites R0 only on a page break.
  RepParam("R0", FOpcoes.FDadosBancarios == tSim ? TextoDadosBancarios(*DataSet()) : std::string());
  NovaPagina();
}

}  // namespace recibo
