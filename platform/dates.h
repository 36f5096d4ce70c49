// Dates as the run-time library holds them: days since 1899-12-30, time as the fraction.
// Portable (dates.cpp); only EncodeDate and EncodeDateTime throw.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace sys {

// A file time counts 100-ns ticks from 1601-01-01 UTC; a TDateTime counts days from its zero,
// 1899-12-30 (checked against the calendar in dates.cpp).
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr int64_t kSecondsFrom1601To1899 = 9'435'312'000; // to the TDateTime's zero

using TDateTime = double;

struct TFormatSettings {
  char16_t DateSeparator = u'/';
  UString ShortDateFormat = u"m/d/yyyy";
};
extern TFormatSettings FormatSettings;

// Reads a date in FormatSettings' short form; EConvertError-like failure gives nullopt.
std::optional<TDateTime> TryStrToDate(std::u16string_view text);
// Throw EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);

// A file time (100-ns ticks since 1601) as DOS date-time; nullopt outside 1980..2107.
std::optional<uint32_t> FileTimeToDosDateTime(uint64_t fileTime);
TDateTime FileDateToDateTime(uint32_t dosDateTime);

} // namespace sys
