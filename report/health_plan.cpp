// Health-plan breakdown under a health-plan event.
#include "report/recibo_ferias.h"

namespace recibo {

void TnzylORReciboFerias::ImprimirPlanoSaude() {}

void TnzylORReciboFerias::ConfigurarQuebraPlanoSaude() {}

void TnzylORReciboFerias::LimparLinhaBloco() {}

void TnzylORReciboFerias::InicioQuebraPlanoSaude(const std::string&) {}

void TnzylORReciboFerias::FimQuebraPlanoSaude(const nrw::TnDoubleArray&) {}

void TnzylORReciboFerias::ImprimirLinhaPlanoSaude(const std::string&,
                                                  const std::string&,
                                                  const nrw::TnDoubleArray&) {}

std::string TnzylORReciboFerias::TextoOperadora() { return {}; }

std::string TnzylORReciboFerias::TextoTitularDependente() { return {}; }

std::string TnzylORReciboFerias::TextoBeneficiario() { return {}; }

}  // namespace recibo
