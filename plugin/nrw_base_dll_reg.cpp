// nrwBaseDllReg: the registration unit of the report module. It holds the
// class reference FClassDll, assigned when the library is loaded, and the two
// exports the host resolves by name (C linkage, the only visible symbols):
//   Imprimir(report)  prints the report on a live host report object;
//   ClassDll()        the registered class (version without an instance).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "nrw/base_dll.h"
#include "nrw/exception.h"
#include "report/recibo_ferias.h"

namespace {

// The class reference of TnzylORReciboFerias: answers its name and version
// and creates instances through the virtual constructor.
class TnzylORReciboFeriasClass final : public nrw::TnrwBaseDllClass {
 public:
  constexpr TnzylORReciboFeriasClass() = default;
  const char* ClassName() const override { return "TnzylORReciboFerias"; }
  std::string Versao() const override {
    return recibo::TnzylORReciboFerias::Versao();
  }
  std::unique_ptr<nrw::TnrwBaseDll> Create(nrw::TnrwReport* report) const override {
    return std::make_unique<recibo::TnzylORReciboFerias>(report);
  }
};

const TnzylORReciboFeriasClass kReciboFeriasClass;

// Null until the library's initialisation below; never changed afterwards.
const nrw::TnrwBaseDllClass* FClassDll = nullptr;

// Library initialisation: registers the report class.
struct NrwBaseDllReg {
  NrwBaseDllReg() { FClassDll = &kReciboFeriasClass; }
} nrwBaseDllReg;

// The address as the host shows it: at least eight upper-case hex digits,
// zero-padded; a wider address keeps all its digits.
std::string TextoEndereco(const void* p) {
  char buf[2 * sizeof(uintptr_t) + 1];
  std::snprintf(buf, sizeof buf, "%08" PRIXPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Imprimir(void* report) {
  // The pointer is only compared with the live report objects, never read.
  if (!nrw::IsLiveReport(report))
    throw nrw::Exception("Erro: Endereço: " + TextoEndereco(report) +  // fixed text: the module's own
                         " nao é de relatório.");
  if (FClassDll == nullptr) throw nrw::Exception("FClassDll está nil.");  // fixed text
  // The instance is freed whether the print returns or raises.
  std::unique_ptr<nrw::TnrwBaseDll> instancia =
      FClassDll->Create(static_cast<nrw::TnrwReport*>(report));
  instancia->ImprimirInterno();
}

extern "C" __attribute__((visibility("default")))
const nrw::TnrwBaseDllClass* ClassDll() {
  return FClassDll;
}
