#include "platform/payroll/entitlement.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace nrw::payroll {
namespace {

long DayNumber(TDateTime d) { return static_cast<long>(std::floor(d.value)); }

struct MonthPiece {
  long days = 0;
  bool complete = false;
};

std::vector<MonthPiece> CalendarMonths(long first, long last) {
  std::vector<MonthPiece> pieces;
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
  return pieces;
}

std::vector<MonthPiece> MonthsFromStart(long first, long last) {
  std::vector<MonthPiece> pieces;
  const TDateTime origin(static_cast<double>(first));
  for (int i = 0;; ++i) {
    long piece_first = DayNumber(IncMonth(origin, i));
    if (piece_first > last) break;
    long piece_end = DayNumber(IncMonth(origin, i + 1)) - 1;
    long piece_last = std::min(piece_end, last);
    pieces.push_back({piece_last - piece_first + 1, piece_end <= last});
  }
  return pieces;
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

  std::vector<MonthPiece> pieces =
      contr_per_aquis == 1 ? MonthsFromStart(first, last) : CalendarMonths(first, last);

  long leave = std::max(leave_days, 0);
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
    twelfths += partial_days / 30;
    if (partial_days % 30 >= threshold) ++twelfths;
  }
  if (limit12) twelfths = std::min(twelfths, 12L);
  return static_cast<int>(twelfths);
}

}  // namespace nrw::payroll
