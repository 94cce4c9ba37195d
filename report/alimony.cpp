// Alimony beneficiaries block: under an alimony event, one block line
// (section 13) per beneficiary of that alimony on this receipt, from the
// range of the alimony cursor that belongs to the receipt and the event.
#include <exception>
#include <string>

#include "nrw/format_settings.h"
#include "report/recibo_ferias.h"

namespace recibo {
namespace {

// The range of the alimony cursor for one walk. Encerrar cancels it at the
// walk's end, where a failure of the cancel is reported; a walk that ends
// with an exception has the range cancelled here, that exception going on.
class RangeDoBloco {
 public:
  RangeDoBloco(nrw::TnClientDataSet& cds, const nrw::VariantArray& chave) : cds_(cds) {
    cds_.SetRange(chave, chave);
  }
  RangeDoBloco(const RangeDoBloco&) = delete;
  RangeDoBloco& operator=(const RangeDoBloco&) = delete;
  ~RangeDoBloco() {
    if (aberto_) {
      try {
        cds_.CancelRange();
      } catch (...) {
        // The exception that ended the walk is the one reported.
      }
    }
  }
  void Encerrar() {
    aberto_ = false;
    cds_.CancelRange();
  }

 private:
  nrw::TnClientDataSet& cds_;
  bool aberto_ = true;
};

}  // namespace

void TnzylORReciboFerias::ImprimirPensaoJudicial() {
  nrw::TDataSet& ds = *DataSet();
  const std::string codigo = ds.Fields(FColunas.ixCodigoEstrut).AsString();
  if (!EventoPensaoJudicial(codigo)) return;

  LimparLinhaBloco();
  // The beneficiaries of a receipt are stored under the next sequence number.
  const nrw::VariantArray chave{ds.Fields(FColunas.ixCodigoEmpresa).AsInteger(),
                                ds.Fields(FColunas.ixCodigoFuncContr).AsInteger(), codigo,
                                ds.Fields(FColunas.ixDataInicialFerias).AsString(),
                                ds.Fields(FColunas.ixSeqReciboFerias).AsInteger() + 1};
  RangeDoBloco range(nrw::CDS(FObjetos.FcurPensaoJudicial.Get()), chave);

  nrw::TDataSet& cursor = *FObjetos.FcurPensaoJudicial;
  nrw::TnpqPowerParam& params = PowerQuery()->GetParams();
  while (!cursor.Eof()) {
    const std::string linha = TextoBeneficiarioPensao();
    params.SetValues("R1", cursor.FieldByName("TIPOPGTO").AsInteger() == 1
                               ? cursor.FieldByName("PERCVALOR").AsString() + "%"
                               : std::string("Vlr fixo"));
    RepParam(FEvento.FProventos ? "R2" : "R3",
             nrw::FormatFloat(kFormatoValor, cursor.FieldByName("Valor").AsFloat()));
    ContarLinhaBloco();
    params.SetValues("R0", linha);
    RepPrintSection(13);
    cursor.Next();
  }
  range.Encerrar();
}

std::string TnzylORReciboFerias::TextoBeneficiarioPensao() {
  return std::to_string(FObjetos.FcurPensaoJudicial->RecNo()) + " - " +
         FObjetos.FcurPensaoJudicial->FieldByName("NomeBenef").AsString();
}

}  // namespace recibo
