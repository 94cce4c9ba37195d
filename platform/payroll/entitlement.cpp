/*
 * Counts vacation twelfths by cutting an inclusive range of whole days into month pieces, taking
 * leave off those pieces, and then scoring what is left of each one. CalendarMonths and
 * MonthsFromStart are the two ways of cutting; both append pieces in date order without gaps,
 * which the backward walk over the leave relies on. The table of days of right stands apart and
 * shares nothing with this path.
 */
#include "platform/payroll/entitlement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace nrw::payroll {
namespace {

long DayNumber(TDateTime d) { return static_cast<long>(std::floor(d.value)); }

struct MonthPiece {
  long days = 0;
  bool complete = false;
};

// A piece is complete only if it touches both ends of its month: 10/03 to 20/04 gives 22 days and
// 20 days, both partial.
void CalendarMonths(long first, long last, std::vector<MonthPiece>& pieces) {
  long cursor = first;
  while (cursor <= last) {
    int y = 0, m = 0, d = 0;
    DecodeDate(TDateTime(static_cast<double>(cursor)), y, m, d);
    long month_first = cursor - (d - 1);
    long month_last = month_first + DaysInMonth(y, m) - 1;
    long piece_last = std::min(month_last, last);
    pieces.push_back({piece_last - cursor + 1, cursor == month_first && piece_last == month_last});
    cursor = piece_last + 1;
  }
}

// The day of IncMonth(origin, months) for origin, a whole day, on day d of
// month m of year y: the same day `months` later, or that month's last.
long MonthsLater(TDateTime origin, int y, int m, int d, int months) {
  const int64_t index = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  // Rounds down for a negative index too, so the month remainder below stays within 0 to 11; plain
  // division would round towards zero.
  const int64_t ny = index >= 0 ? index / 12 : (index - 11) / 12;
  if (ny < 1 || ny > 9999) return DayNumber(IncMonth(origin, months));  // raises as it does
  const int year = static_cast<int>(ny);
  const int month = static_cast<int>(index - ny * 12) + 1;
  return DayNumber(EncodeDate(year, month, std::min(d, DaysInMonth(year, month))));
}

// Month i runs from IncMonth(origin, i) to the day before IncMonth(origin,
// i + 1), which is where month i + 1 starts.
void MonthsFromStart(long first, long last, std::vector<MonthPiece>& pieces) {
  const TDateTime origin(static_cast<double>(first));
  int y = 0, m = 0, d = 0;
  DecodeDate(origin, y, m, d);
  long piece_first = MonthsLater(origin, y, m, d, 0);
  for (int i = 0; piece_first <= last; ++i) {
    // Each boundary is reckoned from the origin, not from the boundary before it: a start on 31/01
    // gives 28/02 and then 31/03, where chained steps would stay on day 28.
    const long next_first = MonthsLater(origin, y, m, d, i + 1);
    long piece_end = next_first - 1;
    long piece_last = std::min(piece_end, last);
    pieces.push_back({piece_last - piece_first + 1, piece_end <= last});
    piece_first = next_first;
  }
}

}  // namespace

int DiasDireitoArt130(int absences) {
  if (absences <= 5) return 30;
  if (absences <= 14) return 24;
  if (absences <= 23) return 18;
  if (absences <= 32) return 12;
  return 0;
}

int CountTwelfths(TDateTime start, TDateTime end, int contr_per_aquis,
                  int dias_avo_ferias, bool proportional, int leave_days,
                  bool limit12) {
  const long first = DayNumber(start);
  const long last = DayNumber(end);
  if (last < first) return 0;
  const long threshold = dias_avo_ferias > 0 ? dias_avo_ferias : kDiasAvoLegal;

  // The pieces of the thread's last count, kept for their room.
  thread_local std::vector<MonthPiece> pieces;
  pieces.clear();
  if (contr_per_aquis == 1)
    MonthsFromStart(first, last, pieces);
  else
    CalendarMonths(first, last, pieces);

  long leave = std::max(leave_days, 0);
  // With pieces of 31, 30 and 12 days and 20 days of leave, the last piece drops to 0 and the
  // middle one to 22. Leave beyond the whole period is ignored.
  for (auto it = pieces.rbegin(); it != pieces.rend() && leave > 0; ++it) {
    long taken = std::min(leave, it->days);
    if (taken > 0) {
      it->days -= taken;
      it->complete = false;
      leave -= taken;
    }
  }

  long twelfths = 0;
  long partial_days = 0;
  for (const MonthPiece& p : pieces) {
    if (p.complete) {
      ++twelfths;
    } else if (proportional) {
      partial_days += p.days;
    } else if (p.days >= threshold) {
      ++twelfths;
    }
  }
  if (proportional) {
    // Partial pieces of 22 and 20 days pool to 42: one twelfth, and the remainder of 12 misses a
    // threshold of 15. Judged singly, both pieces would have counted.
    twelfths += partial_days / 30;
    if (partial_days % 30 >= threshold) ++twelfths;
  }
  if (limit12) twelfths = std::min(twelfths, 12L);
  return static_cast<int>(twelfths);
}

}  // namespace nrw::payroll
