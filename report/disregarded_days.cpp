// Disregarded days list of the receipt header.
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::ImprimirDiasDesconsiderar() {}

}  // namespace recibo
