// Absences and leave of an employee contract (table AFASTAMENTO).
//
// Each record has a kind (TIPOAFAST) and an effect on the vacation
// (CONTAFERIAS). DiasAfastamento counts, for the days of [start, end] (whole
// days, both ends included), clipping every record to the range:
//   o1  leave days: days covered by a record of any kind other than an
//       unjustified absence (sick, accident, maternity and other leave);
//   o2  days of leave that take months out of the twelfths (effect 2:
//       sick or accident leave beyond what the law keeps as time worked);
//   o3  sick-leave days (kind 2);
//   o4  accident-leave days (kind 3);
//   o5  absence days (effect 1): the unjustified absences that reduce the
//       days of right by CLT art. 130.
// A day covered by two records of the same count counts once. A record
// without an end date runs to the end of the range. When flag is true, date
// is a cut-off: days after it are not counted (the report passes false).
#pragma once

#include <optional>
#include <vector>

#include "nrw/datetime.h"

namespace nrw::payroll {

// The absences of a contract that touch a range (the host's check of a
// database runs the same text).
inline constexpr const char* kAbsenceSql =
    "SELECT DATAINICIO, DATAFIM, TIPOAFAST, CONTAFERIAS"
    "  FROM AFASTAMENTO"
    " WHERE CODIGOEMPRESA = :CodigoEmpresa"
    "   AND CODIGOFUNCCONTR = :CodigoFuncContr"
    "   AND DATAINICIO <= :Fim"
    "   AND (DATAFIM IS NULL OR DATAFIM >= :Inicio)"
    " ORDER BY DATAINICIO";

enum AbsenceKind {
  kFaltaInjustificada = 1,
  kAuxilioDoenca = 2,
  kAcidenteTrabalho = 3,
  kLicencaMaternidade = 4,
  kOutroAfastamento = 5,
};

enum AbsenceEffect {
  kSemEfeito = 0,
  kContaFalta = 1,       // each day is an absence (CLT art. 130)
  kReduzAvos = 2,        // the days take months out of the twelfths
};

struct AbsenceRecord {
  TDateTime start;
  std::optional<TDateTime> end;  // none: still open
  int kind = kFaltaInjustificada;
  int effect = kSemEfeito;
};

struct AbsenceDays {
  int leave = 0;        // o1
  int twelfths = 0;     // o2
  int sick = 0;         // o3
  int accident = 0;     // o4
  int absences = 0;     // o5
};

// The counts above for records already read. An empty or inverted range
// counts nothing.
AbsenceDays CountAbsenceDays(const std::vector<AbsenceRecord>& records,
                             TDateTime start, TDateTime end);

// The records of a contract that touch [start, end], from the default
// connection.
std::vector<AbsenceRecord> LoadAbsences(int company, int contract,
                                        TDateTime start, TDateTime end);

}  // namespace nrw::payroll
