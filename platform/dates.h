// Dates as the run-time library holds them: days since 1899-12-30, time as the fraction.
// Portable (dates.cpp); only EncodeDate and EncodeDateTime throw.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"

namespace sys {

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
