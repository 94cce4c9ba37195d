// The file of each receipt of a split print (--split): a receipt starts with
// its header band (section 8) and is named from the main data set's row at
// that moment, from its key columns CodigoEmpresa, CodigoFuncContr,
// DataInicialFerias and SEQRECIBOFERIAS, with safe characters only:
//
//   recibo-ferias-emp001-contr000123-2024-07-01-parc1.pdf
//
// (company and contract zero-padded to 3 and 6 digits, the vacation start as
// yyyy-mm-dd, the installment as it is; any character outside [A-Za-z0-9._-]
// of a non-numeric value becomes "_"). A key column missing from the data
// set raises ReportError naming the column.
#pragma once

#include <string>

#include "nrw/data_set.h"
#include "platform/render/split_pdf_sink.h"

namespace nrw::receipt {

// The file name of the receipt on the data set's current row.
std::string SplitFileName(TDataSet& row);

// The naming a SplitPdfSink of receipts is given.
render::SplitNaming SplitNaming();

}  // namespace nrw::receipt
