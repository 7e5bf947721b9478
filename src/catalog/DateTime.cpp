/*
 * Converts between calendar fields, whole days counted from 1899-12-30, and the catalogue's
 * date-time double, whose integer part is the day and whose fraction is the time of day.
 * daysFromCivil and civilFromDays do the calendar arithmetic. encodeDateTime and decodeDateTime
 * add and split the fraction in milliseconds. The Unix conversions pass through CalendarTime and
 * these two.
 */
#include "DateTime.h"

#include <cmath>

namespace ocat {

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr std::int64_t kEpochShift = 25569; // days from 1899-12-30 to 1970-01-01
} // namespace

// Days-from-civil and its inverse after Howard Hinnant's public-domain
// algorithms, shifted to count from 1899-12-30.
std::int64_t daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so January and February belong to the previous year and a leap
    // day ends the year. Example: 1899-12-30 yields 0.
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    // Floor division, so negative years fall into the right 400-year era of 146097 days.
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    auto yoe = static_cast<unsigned>(y - era * 400);
    auto mp = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
    unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + kEpochShift;
}

CalendarTime civilFromDays(std::int64_t days)
{
    std::int64_t z = days - kEpochShift + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    auto doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    CalendarTime t;
    // January and February are moved back into their own civil year.
    t.year = static_cast<int>(y + (m <= 2 ? 1 : 0));
    t.month = static_cast<int>(m);
    t.day = static_cast<int>(d);
    return t;
}

double encodeDateTime(const CalendarTime& t)
{
    double date = static_cast<double>(daysFromCivil(t.year, t.month, t.day));
    double time =
        (t.hour * 3600000.0 + t.minute * 60000.0 + t.second * 1000.0 + t.millisecond) / kMsPerDay;
    // Before 1899-12-30 the fraction counts away from zero, as the format has always stored it.
    return date >= 0 ? date + time : date - time;
}

std::optional<CalendarTime> decodeDateTime(double value)
{
    // 1 January 0001 and 31 December 9999 bound what the text forms can show.
    if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0)
        return std::nullopt;
    double whole = std::trunc(value);
    // fabs undoes the away-from-zero fraction. Decoding -1.5 gives day -1 and 43200000 ms, which
    // is 1899-12-29 at 12:00.
    auto ms = static_cast<std::int64_t>(std::round(std::fabs(value - whole) * kMsPerDay));
    auto days = static_cast<std::int64_t>(whole);
    // 0.9999999999 rounds to 86400000 ms, which becomes day 1 at 00:00.
    if (ms >= 86400000) { // rounding reached the next midnight
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    CalendarTime t = civilFromDays(days);
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.millisecond = static_cast<int>(ms % 1000);
    return t;
}

double dateTimeFromUnix(std::int64_t seconds, long nanoseconds)
{
    // Floor division: seconds -1 gives day -1 and secOfDay 86399, which is 23:59:59 on 1969-12-31.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t secOfDay = seconds - days * 86400;
    CalendarTime t = civilFromDays(days + kEpochShift);
    t.hour = static_cast<int>(secOfDay / 3600);
    t.minute = static_cast<int>(secOfDay / 60 % 60);
    t.second = static_cast<int>(secOfDay % 60);
    // Nanoseconds are truncated to whole milliseconds.
    t.millisecond = static_cast<int>(nanoseconds / 1000000);
    return encodeDateTime(t);
}

std::int64_t unixMillisFromDateTime(double value)
{
    auto t = decodeDateTime(value);
    if (!t)
        return 0;
    std::int64_t days = daysFromCivil(t->year, t->month, t->day) - kEpochShift;
    return days * 86400000 + t->hour * 3600000LL + t->minute * 60000LL + t->second * 1000LL +
           t->millisecond;
}

} // namespace ocat
