// The bank-data text of a receipt, built from the current row of the main
// data set. The header keeps it in "R0" for the footer on every row; the
// beneficiary blocks, which write their line texts into the same "R0", put it
// back for the footer of a page they fill up. Reads the row only.
#pragma once

#include <string>

#include "nrw/data_set.h"

namespace recibo {

// "Banco: <bank> Agência: <branch>-<digit> Conta: <account>-<digit>" when the
// payment mode ("ModoPgto") is 3 (bank credit), empty text for any other
// mode. An empty digit keeps its hyphen.
inline std::string TextoDadosBancarios(nrw::TDataSet& ds) {
  if (ds.FieldByName("ModoPgto").AsInteger() != 3) return {};
  return "Banco: " + ds.FieldByName("CodigoBanco").AsString() +
         " Agência: " + ds.FieldByName("NumeroAgencia").AsString() + "-" +
         ds.FieldByName("DigitoAgencia").AsString() +
         " Conta: " + ds.FieldByName("NumeroConta").AsString() + "-" +
         ds.FieldByName("DigitoConta").AsString();
}

}  // namespace recibo
