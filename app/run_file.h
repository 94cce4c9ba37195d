// nrw-report run JOB.json: a print described by a run file, so that a
// recurring print (the month's receipts) is one command.
//
//   {
//     "database": "folha.db",
//     "report": "layouts/recibo_ferias.json",   (optional, as --report)
//     "plugin": "...",                          (optional, as --plugin)
//     "locale": "pt_BR", "strict": true,        (optional)
//     "options": {"pSeqRecibo": "1-3", "pQuantCopia": 2, "pDadosBancarios": true},
//     "outputs": {"out": "recibos.pdf", "split": "recibos/",
//                 "name": "{empresa}/{contrato}-{parcela}.pdf",
//                 "png": "png/", "dpi": 96, "trace": "recibos.jsonl",
//                 "pages": "pages.jsonl", "summary": "resumo.json"}
//   }
//
// The file is read as print reads its command line: "database" is --db,
// each option is a --set (text, a whole number, or true/false for 1/0), each
// output its flag. Any other key, a value of the wrong kind and an option
// the report definition does not declare are errors naming the key and the
// file. Relative paths (the database, the report, the plug-in and the
// outputs) are relative to the run file's folder, wherever it is run from;
// "-" stays standard output and a PostgreSQL connection text is left as it
// is. "--set NAME=VALUE" after the file adds an option or replaces the
// file's value of it; "--progress" shows the progress bar.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

namespace nrw::app {

// The print options of `run` with its arguments. Raises UsageError (exit 2)
// naming the file and the key for what the file gets wrong.
PrintOptions RunFileOptions(const std::vector<std::string>& args);

}  // namespace nrw::app
