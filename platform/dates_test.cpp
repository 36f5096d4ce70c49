/*
 * Checks day numbers, date texts and the two file-time conversions against known values. Later
 * cases compute expected results with EncodeDate and EncodeDateTime, so an error in the encoding
 * shows up there as well. FileTime and Dos build ticks and packed values from calendar fields,
 * which lets a case name a moment instead of a number. The parsing cases change the process-wide
 * FormatSettings, and DotDates puts them back.
 */
#include "platform/dates.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace {

// The settings that the run sets for the whole process, restored afterwards.
class DotDates : public ::testing::Test {
protected:
  // The copy is made before the body overwrites the settings. GoogleTest builds a new fixture for
  // each test, so a test may change them further without affecting the next.
  DotDates() : saved_(sys::FormatSettings) {
    sys::FormatSettings.DateSeparator = u'.';
    sys::FormatSettings.ShortDateFormat = u"dd.mm.yyyy";
  }
  ~DotDates() override { sys::FormatSettings = saved_; }

private:
  sys::TFormatSettings saved_;
};

TEST(EncodeDate, DaysSince18991230) {
  EXPECT_EQ(sys::EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(sys::EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(sys::EncodeDate(1900, 2, 1), 33);
  EXPECT_EQ(sys::EncodeDate(1900, 3, 1), 61); // 1900 has no 29 February
  EXPECT_EQ(sys::EncodeDate(2000, 1, 1), 36526);
  EXPECT_EQ(sys::EncodeDate(1, 1, 1), -693593);
  // 18 hours are 0.75 of a day. On a negative day the fraction is subtracted, so 06:00 on day -1
  // gives -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(sys::EncodeDateTime(2000, 1, 1, 18, 0, 0), 36526.75);
  // Before the epoch the time still counts forward from midnight.
  EXPECT_DOUBLE_EQ(sys::EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
  EXPECT_THROW(sys::EncodeDate(1900, 2, 29), sys::EConvertError);
  EXPECT_THROW(sys::EncodeDate(2000, 13, 1), sys::EConvertError);
  EXPECT_THROW(sys::EncodeDateTime(2000, 1, 1, 24, 0, 0), sys::EConvertError);
}

TEST_F(DotDates, ReadsDayMonthYearWhateverTheLocale) {
  struct Case {
    const char16_t* text;
    std::optional<sys::TDateTime> date;
  };
  // 01.02.1900 must be 1 February, 33; read month first it would be 2 January, 3. The year 05
  // means 2005, while a five-digit year is refused, not cut short.
  const Case cases[] = {
      {u"01.01.1900", 2},
      {u"01.02.1900", 33},
      {u"1.2.1900", 33},
      {u" 01.02.1900 ", 33},
      {u"29.02.2000", sys::EncodeDate(2000, 2, 29)},
      {u"01.01.05", sys::EncodeDate(2005, 1, 1)},
      {u"29.02.1900", std::nullopt},
      {u"01.13.1900", std::nullopt},
      {u"00.01.1900", std::nullopt},
      {u"01/02/1900", std::nullopt},
      {u"01-02-1900", std::nullopt},
      {u"01.02.1900x", std::nullopt},
      {u"01.02.", std::nullopt},
      {u"01..1900", std::nullopt},
      {u"", std::nullopt},
      {u"01.02.19000", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys::TryStrToDate(c.text), c.date) << sys::ToUtf8(c.text);
}

TEST_F(DotDates, OrderComesFromTheFormat) {
  sys::FormatSettings.ShortDateFormat = u"yyyy.mm.dd";
  EXPECT_EQ(sys::TryStrToDate(u"1900.02.01"), 33);
  sys::FormatSettings.ShortDateFormat = u"m/d/yyyy";
  sys::FormatSettings.DateSeparator = u'/';
  EXPECT_EQ(sys::TryStrToDate(u"2/1/1900"), 33);
  EXPECT_EQ(sys::TryStrToDate(u"01.02.1900"), std::nullopt);
}

// 100-ns ticks since 1601 of a UTC moment.
uint64_t FileTime(int year, int month, int day, int hour, int minute, int second) {
  // The difference must not be negative, since it is cast to unsigned below: years from 1601 on
  // only. 1980-01-01 gives 138426 days.
  const double days = sys::EncodeDate(year, month, day) - sys::EncodeDate(1601, 1, 1);
  return (static_cast<uint64_t>(days) * 86400 + hour * 3600 + minute * 60 + second) * 10'000'000;
}

uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  // The year has the top seven bits, hence 1980 to 1980 + 127 = 2107. It is cast before the shift
  // so that large years do not run into a sign bit.
  return static_cast<uint32_t>(year - 1980) << 25 | month << 21 | day << 16 | hour << 11 |
         minute << 5 | second / 2;
}

TEST(FileTimeToDosDateTime, RangeAndTwoSecondSteps) {
  EXPECT_EQ(FileTime(1980, 1, 1, 0, 0, 0), 119600064000000000u);
  EXPECT_EQ(sys::FileTimeToDosDateTime(119600064000000000u), 0x00210000u);
  EXPECT_EQ(sys::FileTimeToDosDateTime(119600064000000000u - 1), std::nullopt);
  // The last tick before 13:45:32 must round down: 31 / 2 stores 15, which reads back as 30
  // seconds.
  EXPECT_EQ(sys::FileTimeToDosDateTime(FileTime(2020, 6, 15, 13, 45, 31) + 9'999'999),
            Dos(2020, 6, 15, 13, 45, 30));
  EXPECT_EQ(sys::FileTimeToDosDateTime(FileTime(2107, 12, 31, 23, 59, 59)),
            Dos(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(sys::FileTimeToDosDateTime(FileTime(2108, 1, 1, 0, 0, 0)), std::nullopt);
  EXPECT_EQ(sys::FileTimeToDosDateTime(0), std::nullopt);
  EXPECT_EQ(sys::FileTimeToDosDateTime(UINT64_MAX), std::nullopt);
}

TEST(FileDateToDateTime, InverseOfTheDosFields) {
  EXPECT_DOUBLE_EQ(sys::FileDateToDateTime(Dos(2020, 6, 15, 13, 45, 30)),
                   sys::EncodeDateTime(2020, 6, 15, 13, 45, 30));
  EXPECT_DOUBLE_EQ(sys::FileDateToDateTime(0x00210000u), sys::EncodeDate(1980, 1, 1));
  // Later file times never give earlier dates.
  double previous = 0;
  // Clocks in the European Union go back on this day at 01:00 UTC, so local time with a changing
  // offset would repeat an hour there. Steps of seven minutes exceed the two-second resolution, so
  // each date must be strictly greater.
  for (uint64_t t = FileTime(2023, 10, 29, 0, 0, 0); t < FileTime(2023, 10, 30, 0, 0, 0);
       t += 7 * 60 * 10'000'000ull) {
    const double now = sys::FileDateToDateTime(*sys::FileTimeToDosDateTime(t));
    EXPECT_GT(now, previous);
    previous = now;
  }
  EXPECT_THROW(sys::FileDateToDateTime(0), sys::EConvertError); // month 0
}

} // namespace
