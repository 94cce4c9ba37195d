// Lookup cursors of the beneficiary blocks: alimony and health plan.
#include "report/recibo_ferias.h"

namespace recibo {

std::string TnzylORReciboFerias::ListaEmpresas() { return {}; }

void TnzylORReciboFerias::CarregarPensaoJudicial() {}

void TnzylORReciboFerias::CarregarPlanoSaude() {}

}  // namespace recibo
