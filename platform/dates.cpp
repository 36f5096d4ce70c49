/*
 * Converts between date text, calendar fields, TDateTime day counts, file times and packed DOS
 * times. The conversions meet in day numbers counted from 1970-01-01, which the two epoch
 * constants shift to 1899-12-30 or 1601-01-01. TryStrToDate reads the global FormatSettings on
 * each call, so a change there takes effect at the next parse. It reports bad text by an empty
 * result, while the encoding functions throw EConvertError.
 */
#include "platform/dates.h"

#include <chrono>

#include "platform/exceptions.h"

namespace sys {

TFormatSettings FormatSettings;

namespace {

constexpr int kTwoDigitYearCenturyWindow = 50;

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, and back.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so that a leap day falls at the year's end and shifts no later month.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March is month 0 here; (153 * m + 2) / 5 gives the days before a month: 31 for April (m = 1),
  // 61 for May (m = 2).
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

constexpr Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On day 1460, the leap day closing year 3,
  // (1460 - 1) / 365 gives 3, where a plain division would give 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

constexpr int64_t kDelphiEpoch = DaysFromCivil(1899, 12, 30);
constexpr int64_t kFileTimeEpoch = DaysFromCivil(1601, 1, 1);
// Ties the calendar arithmetic to the constants used elsewhere: a slip in either stops the build.
static_assert(-kFileTimeEpoch * kSecondsPerDay == kSecondsFrom1601To1970);
static_assert((kDelphiEpoch - kFileTimeEpoch) * kSecondsPerDay == kSecondsFrom1601To1899);

int CurrentYear() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The year in UTC, not in local time.
  return static_cast<int>(
      CivilFromDays(std::chrono::duration_cast<std::chrono::hours>(now).count() / 24).year);
}

enum class DateOrder { MDY, DMY, YMD };

// As the run-time library decides it: by the first of the letters d, m, y in the format.
DateOrder OrderOf(std::u16string_view format) {
  for (char16_t c : format) {
    switch (c) {
    case u'd':
    case u'D':
      return DateOrder::DMY;
    case u'm':
    case u'M':
      return DateOrder::MDY;
    case u'y':
    case u'Y':
      return DateOrder::YMD;
    default:
      break;
    }
  }
  return DateOrder::MDY;
}

struct Scanner {
  std::u16string_view s;
  size_t i = 0;

  void SkipBlanks() {
    while (i < s.size() && s[i] == u' ')
      ++i;
  }
  // Up to four digits; their value and how many there were.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
      // A fifth digit fails the whole number instead of being left for the next field; this also
      // keeps `value` within 9999.
      if (++digits > 4)
        return false;
      value = value * 10 + (s[i] - u'0');
      ++i;
    }
    return digits > 0;
  }
  // On a mismatch it consumes nothing but blanks, which lets TryStrToDate probe for an optional
  // year.
  bool Char(char16_t c) {
    SkipBlanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
};

} // namespace

std::optional<TDateTime> TryStrToDate(std::u16string_view text) {
  const char16_t separator = FormatSettings.DateSeparator;
  Scanner scan{text};
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!scan.Number(n1, l1) || !scan.Char(separator) || !scan.Number(n2, l2))
    return std::nullopt;
  // A second separator makes the year mandatory: "1/2" parses, "1/2/" does not.
  const bool hasYear = scan.Char(separator);
  if (hasYear && !scan.Number(n3, l3))
    return std::nullopt;
  scan.SkipBlanks();
  if (scan.i != text.size())
    return std::nullopt;

  int year, month, day, yearDigits;
  const DateOrder order = OrderOf(FormatSettings.ShortDateFormat);
  // Without a year, a year-first format reads the two numbers as month and day, like MDY.
  if (!hasYear) {
    year = CurrentYear();
    yearDigits = 4;
    if (order == DateOrder::DMY) {
      day = n1;
      month = n2;
    } else {
      month = n1;
      day = n2;
    }
  } else if (order == DateOrder::DMY) {
    day = n1, month = n2, year = n3, yearDigits = l3;
  } else if (order == DateOrder::MDY) {
    month = n1, day = n2, year = n3, yearDigits = l3;
  } else {
    year = n1, month = n2, day = n3, yearDigits = l1;
  }
  // The digit count matters: "0026" stays year 26, while "26" gets a century. With 2026 as the
  // current year the window starts at 1976, so 76 becomes 1976 and 75 becomes 2075.
  if (year <= 99 && yearDigits <= 2) {
    const int centuryBase = CurrentYear() - kTwoDigitYearCenturyWindow;
    year += centuryBase / 100 * 100;
    if (year < centuryBase)
      year += 100;
  }
  // Checked here so that EncodeDate cannot throw on text that merely looks like a date.
  if (!IsValidDate(year, month, day))
    return std::nullopt;
  return EncodeDate(year, month, day);
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day))
    throw EConvertError(u"Invalid argument to date encode");
  // 1899-12-30 gives 0 and 1900-01-01 gives 2; earlier dates are negative.
  return static_cast<double>(DaysFromCivil(year, month, day) - kDelphiEpoch);
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  const TDateTime date = EncodeDate(year, month, day);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    throw EConvertError(u"Invalid argument to time encode");
  // For 1899-12-29 at 06:00 the day is -1 and the time 0.25, which gives -1.25.
  const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
  // Before the epoch the fraction still counts forward from midnight.
  return date < 0 ? date - time : date + time;
}

std::optional<uint32_t> FileTimeToDosDateTime(uint64_t fileTime) {
  const uint64_t seconds = fileTime / kTicksPerSecond;
  const auto days = static_cast<int64_t>(seconds / kSecondsPerDay);
  const auto secondOfDay = static_cast<uint32_t>(seconds % kSecondsPerDay);
  const Civil date = CivilFromDays(kFileTimeEpoch + days);
  // The packed year has seven bits counted from 1980, so 2107 is the last that fits.
  if (date.year < 1980 || date.year > 2107)
    return std::nullopt;
  const uint32_t hour = secondOfDay / 3600;
  const uint32_t minute = secondOfDay / 60 % 60;
  const uint32_t second = secondOfDay % 60;
  // Seconds are halved to fit five bits: 13 is stored as 6 and read back as 12.
  return static_cast<uint32_t>(date.year - 1980) << 25 | static_cast<uint32_t>(date.month) << 21 |
         static_cast<uint32_t>(date.day) << 16 | hour << 11 | minute << 5 | second / 2;
}

// Fields are not checked here; a zero month or day, or a seconds field of 30 or 31, makes
// EncodeDateTime throw.
TDateTime FileDateToDateTime(uint32_t dosDateTime) {
  const int year = static_cast<int>(dosDateTime >> 25) + 1980;
  const int month = static_cast<int>(dosDateTime >> 21 & 0xF);
  const int day = static_cast<int>(dosDateTime >> 16 & 0x1F);
  const int hour = static_cast<int>(dosDateTime >> 11 & 0x1F);
  const int minute = static_cast<int>(dosDateTime >> 5 & 0x3F);
  const int second = static_cast<int>(dosDateTime & 0x1F) * 2;
  return EncodeDateTime(year, month, day, hour, minute, second);
}

} // namespace sys
