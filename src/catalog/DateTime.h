#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace ocat {

// The catalogue's date-time: days since 30 December 1899, the time of day as
// the fraction. Days are counted on the proleptic Gregorian calendar.
inline constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a date-time

struct CalendarTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Whole days from 1899-12-30 to the given civil date (may be negative).
std::int64_t daysFromCivil(int year, int month, int day);
CalendarTime civilFromDays(std::int64_t days);

// Encodes calendar fields as date + time fraction (milliseconds kept).
double encodeDateTime(const CalendarTime& t);
// Decodes a stored value to calendar fields, milliseconds rounded; nullopt
// when the value is not a finite date between years 1 and 9999.
std::optional<CalendarTime> decodeDateTime(double value);

// A Unix time stamp (UTC) turned into the catalogue's value, milliseconds kept.
double dateTimeFromUnix(std::int64_t seconds, long nanoseconds = 0);
// And back, to whole milliseconds since the Unix epoch.
std::int64_t unixMillisFromDateTime(double value);

} // namespace ocat
