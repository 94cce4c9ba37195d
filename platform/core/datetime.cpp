// Civil dates on the proleptic Gregorian calendar; day 0 is 30/12/1899.
// A value splits into its day (floor of the value) and its time of day,
// rounded to the millisecond; a time that rounds up to 24:00 belongs to the
// next day, so DateOf, DecodeDate and DecodeTime always agree.
#include "nrw/datetime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "nrw/exception.h"
#include "nrw/messages.h"
#include "nrw/variant.h"
#include "platform/core/day_split.h"
#include "platform/core/zero_pad.h"

namespace nrw {

namespace {

// Days from 1970-01-01 of a civil date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Counts years from March, so the leap day falls at the end of its year and moves no other
  // month: 29 February has month index 11 and doy 337 + 28 = 365. January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Taking out the leap days first keeps the division by 365 right at the end of an era: day
  // 146096 gives 145999 / 365 = 399, where 146096 / 365 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::string Two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

}  // namespace

namespace core {

DaySplit SplitDay(TDateTime d) {
  // The bound also keeps the product below at about 2.6e14, far inside int64_t, so llround cannot
  // overflow. NaN and infinity are stopped before it.
  if (!std::isfinite(d.value) || std::fabs(d.value) > 3.0e6) {
    throw ConvertError(nrw::Tr("%1 is not a valid date value", FloatToStr(d.value)));
  }
  // Rounds the whole value before the split, so a time just short of midnight carries into the
  // day: 0.9999999999 becomes 86400000 ms, which is day 1 and ms 0.
  const int64_t total = std::llround(d.value * kMsPerDay);
  int64_t day = total / kMsPerDay;
  int64_t ms = total % kMsPerDay;
  // Division truncates towards zero, so a negative total has to be moved down to the floor: -0.25
  // gives day 0 and -21600000 ms, corrected to day -1 and 64800000 ms, which is 18:00.
  if (ms < 0) {
    ms += kMsPerDay;
    --day;
  }
  return {day, ms};
}

TDateTime JoinDay(int64_t day, int64_t ms) {
  return TDateTime(static_cast<double>(day) + static_cast<double>(ms) / kMsPerDay);
}

}  // namespace core

bool IsValidDate(int year, int month, int day) {
  // The month is tested before DaysInMonth is called, because that function throws for a month
  // outside 1 to 12 and this one must only answer false.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) {
    throw ConvertError(nrw::Tr("Invalid month %1 (1 to 12)", month));
  }
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) {
    throw ConvertError(nrw::Tr("Invalid date: day %1, month %2, year %3", day, month, year));
  }
  return TDateTime(static_cast<double>(DaysFromCivil(year, month, day) - kEpochOffset));
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    throw ConvertError(
        nrw::Tr("Invalid time: %1:%2:%3.%4", Two(hour), Two(minute), Two(second), millisecond));
  }
  const TDateTime date = EncodeDate(year, month, day);
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return core::JoinDay(static_cast<int64_t>(date.value), ms);
}

void DecodeDate(TDateTime d, int& year, int& month, int& day) {
  CivilFromDays(core::SplitDay(d).day + kEpochOffset, year, month, day);
}

void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& millisecond) {
  int64_t ms = core::SplitDay(d).ms;
  millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  second = static_cast<int>(ms % 60);
  ms /= 60;
  minute = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

TDateTime DateOf(TDateTime d) {
  return TDateTime(static_cast<double>(core::SplitDay(d).day));
}

TDateTime EndOfTheMonth(TDateTime d) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  return EncodeDateTime(y, m, DaysInMonth(y, m), 23, 59, 59, 999);
}

TDateTime IncDay(TDateTime d, int days) {
  // Moves the whole day and leaves the millisecond count alone, so the time of day is kept; days
  // may be negative.
  const core::DaySplit s = core::SplitDay(d);
  return core::JoinDay(s.day + days, s.ms);
}

TDateTime IncMonth(TDateTime d, int months) {
  int y, m, day;
  DecodeDate(d, y, m, day);
  // Months are counted from January of year 0 in 64 bits, so a large step cannot overflow.
  // 2023-01-31 plus 1 gives index 24277, which is year 2023 and month 2.
  const int64_t index = static_cast<int64_t>(y) * 12 + (m - 1) + months;
  const int64_t ny = index >= 0 ? index / 12 : (index - 11) / 12;
  const int nm = static_cast<int>(index - ny * 12) + 1;
  if (ny < 1 || ny > 9999) throw ConvertError(nrw::Tr("IncMonth: the date leaves the years 1 to 9999"));
  const int year = static_cast<int>(ny);
  // A day the target month lacks becomes its last day, such as 31 January to 28 February, so going
  // back a month does not restore the 31st.
  const int nd = day < DaysInMonth(year, nm) ? day : DaysInMonth(year, nm);
  return core::JoinDay(static_cast<int64_t>(EncodeDate(year, nm, nd).value),
                       core::SplitDay(d).ms);
}

std::string DateToISO(TDateTime d) {
  int y, m, day, h, n, s, ms;
  DecodeDate(d, y, m, day);
  DecodeTime(d, h, n, s, ms);
  // "yyyy-mm-dd", then " hh:nn:ss" and ".zzz" only when there is a time.
  std::string out;
  out.reserve(23);
  core::AppendZeroPadded(out, y, 4);
  out += '-';
  core::AppendZeroPadded(out, m, 2);
  out += '-';
  core::AppendZeroPadded(out, day, 2);
  if (h == 0 && n == 0 && s == 0 && ms == 0) return out;
  out += ' ';
  core::AppendZeroPadded(out, h, 2);
  out += ':';
  core::AppendZeroPadded(out, n, 2);
  out += ':';
  core::AppendZeroPadded(out, s, 2);
  if (ms == 0) return out;
  out += '.';
  core::AppendZeroPadded(out, ms, 3);
  return out;
}

namespace {

// Reads exactly `count` digits at pos.
bool Digits(const std::string& t, size_t& pos, size_t count, int& out) {
  if (pos + count > t.size()) return false;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = t[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // pos and out change only after every digit has passed, so a failed read leaves both as they
  // were.
  pos += count;
  out = v;
  return true;
}

bool Expect(const std::string& t, size_t& pos, char c) {
  if (pos >= t.size() || t[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

// Answers false for bad text instead of throwing, and writes out only on success. The whole text
// must be used up: after the date may come hh:nn, then optional seconds, then an optional
// fraction, and anything left over is refused.
bool TryISOToDate(const std::string& text, TDateTime& out) {
  size_t pos = 0;
  int y, m, d;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, m) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d) || !IsValidDate(y, m, d)) {
    return false;
  }
  int h = 0, n = 0, s = 0, ms = 0;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    ++pos;
    if (!Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, n)) {
      return false;
    }
    if (pos < text.size()) {
      if (!Expect(text, pos, ':') || !Digits(text, pos, 2, s)) return false;
      if (pos < text.size()) {
        // Fraction of a second: one or more digits, rounded to milliseconds.
        if (!Expect(text, pos, '.') || pos == text.size()) return false;
        // The first digit counts hundreds of milliseconds, the next tens: .1234 adds up to 123.4
        // and rounds to 123.
        double scale = 100.0, frac = 0.0;
        for (; pos < text.size(); ++pos, scale /= 10.0) {
          if (text[pos] < '0' || text[pos] > '9') return false;
          frac += (text[pos] - '0') * scale;
        }
        // A fraction such as .9996 rounds to 1000 here; the sum passed to JoinDay takes it as a
        // full second, so 23:59:59.9996 becomes midnight of the next day.
        ms = static_cast<int>(std::lround(frac));
      }
    }
    if (h > 23 || n > 59 || s > 59) return false;
  }
  const int64_t day = static_cast<int64_t>(EncodeDate(y, m, d).value);
  out = core::JoinDay(day, ((h * 60LL + n) * 60 + s) * 1000 + ms);
  return true;
}

}  // namespace nrw
