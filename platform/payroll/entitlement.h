// Days of right and twelfths of a vacation accrual period.
//
// Days of right (CLT art. 130), by the unjustified absences of the accrual
// period:
//   up to 5 -> 30 days, 6 to 14 -> 24, 15 to 23 -> 18, 24 to 32 -> 12,
//   more than 32 -> 0 (no right). A negative count counts as none.
// DiasDirFerias gives that as r3, with r1 the days per twelfth at full right
// (2.5) and r2 the full right (30): twelfths x r3 x r1 / r2 is the
// proportional right. The standard rule depends on the absences only; the
// company, contract and start date it is given do not change it (the special
// table for part-time contracts, former art. 130-A, no longer applies).
//
// Twelfths (CountTwelfths, behind CalcularAvosFerias) of [start, end], whole
// days, both ends included:
//   - The period is cut into months. ContrPerAquis 1: months counted from the
//     start date of the period (10/03 to 09/04, 10/04 to 09/05, ...); any
//     other value: calendar months (10/03 to 31/03, April, ...).
//   - A complete month counts as one twelfth. A partial month (the first or
//     last piece, or a month that lost days to leave) counts when at least
//     DiasAvoFerias days of it were worked; 15 (CLT art. 146) when 0 or less
//     is given.
//   - Leave days (days of leave that take months out, o2 of
//     DiasAfastamento) are days not worked. Only their number is known, so
//     they are taken off the months from the last month backwards (an
//     ongoing leave runs up to the end of the period).
//   - Proportional (contract types whose ProporcCalculoFeriasDia is "1"):
//     complete months count one each; the days of all partial months are
//     added together, every 30 of them make one twelfth and a remainder of
//     at least DiasAvoFerias days one more.
//   - limit12: never more than 12 (a period longer than a year otherwise
//     yields its real count). An inverted period has no twelfths.
//   - The unjustified absences are not taken off here: they weigh on the
//     days of right (art. 130, DiasDirFerias) instead, so that the same
//     absence does not reduce the right twice. CalcularAvosFerias accepts
//     them (and the company, contract and reserved arguments) for the host's
//     signature only.
#pragma once

#include "nrw/export.h"
#include "nrw/datetime.h"

namespace nrw::payroll {

inline constexpr double kDiasPorAvo = 2.5;
inline constexpr int kDireitoIntegral = 30;
inline constexpr int kDiasAvoLegal = 15;

// r3 of DiasDirFerias: the art. 130 table.
NRW_EXPORT int DiasDireitoArt130(int absences);

NRW_EXPORT int CountTwelfths(TDateTime start, TDateTime end, int contr_per_aquis,
                  int dias_avo_ferias, bool proportional, int leave_days,
                  bool limit12);

}  // namespace nrw::payroll
