// Alimony beneficiaries block under an alimony event.
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::ImprimirPensaoJudicial() {}

std::string TnzylORReciboFerias::TextoBeneficiarioPensao() { return {}; }

}  // namespace recibo
