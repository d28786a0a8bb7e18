// Proleptic Gregorian calendar arithmetic: a date as a count of days since
// 1970-01-01 and back (H. Hinnant's civil-date algorithms), Access's day
// zero, and a day and time of day as the days Access stores. Valid for every
// year an int64_t day count can name; month 1..12, day 1..31.
//
// The one calendar of the code: no other month table or epoch constant.
#pragma once

#include <cstdint>
#include <ctime>

namespace jet {

struct CivilDate {
    int64_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;
};

constexpr int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    const int64_t y = year - (month <= 2);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr CivilDate civilFromDays(int64_t days)
{
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilDate date;
    date.day = doy - (153 * mp + 2) / 5 + 1;
    date.month = mp < 10 ? mp + 3 : mp - 9;
    date.year = static_cast<int64_t>(yoe) + era * 400 + (date.month <= 2);
    return date;
}

constexpr bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

//! Days in the month (1..12) of the year.
constexpr unsigned daysInMonth(int64_t year, unsigned month)
{
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Access's day zero, 1899-12-30, checked against this arithmetic below.
inline constexpr int64_t kAccessDayZero = daysFromCivil(1899, 12, 30);
static_assert(kAccessDayZero == -25569);
static_assert(civilFromDays(kAccessDayZero).year == 1899 && civilFromDays(kAccessDayZero).month == 12
              && civilFromDays(kAccessDayZero).day == 30);
//! 1970-01-01 in Access's days.
inline constexpr int64_t kUnixEpochDays = -kAccessDayZero;

inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kMillisecondsPerDay = 86'400'000;

// Access keeps the time of day as a fraction counted away from day zero:
// before it the whole part is the day and the fraction, without its sign,
// the time (1899-12-29 06:00 is -1.25). `day` counts from day zero.

//! A day and seconds into it (SQL literals, import): the fraction added.
constexpr double accessDays(int64_t day, double secondsOfDay)
{
    const double fraction = secondsOfDay / static_cast<double>(kSecondsPerDay);
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

//! A day and whole milliseconds into it as the double nearest to the exact
//! value: one division of the whole count (the data layer's dates, which
//! thereby read back unchanged).
constexpr double accessDaysExact(int64_t day, int64_t millisecondsOfDay)
{
    const int64_t total = day >= 0 ? day * kMillisecondsPerDay + millisecondsOfDay
                                   : day * kMillisecondsPerDay - millisecondsOfDay;
    return static_cast<double>(total) / static_cast<double>(kMillisecondsPerDay);
}

//! The local wall clock now, as seconds since 1970-01-01 00:00 of that
//! clock (Access stores local times, without a zone).
inline int64_t localClockSeconds()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int64_t>(timegm(&local));
}

//! Seconds since 1970 as Access days, the whole day and the time of day
//! apart (the catalog dates a statement sets).
constexpr double accessDaysOfSeconds(int64_t seconds)
{
    const int64_t days = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const double fraction = static_cast<double>(seconds - days * kSecondsPerDay) / static_cast<double>(kSecondsPerDay);
    return static_cast<double>(days + kUnixEpochDays) + fraction;
}

//! The same in one division (the dates a new file is created with; the
//! last bit may differ from accessDaysOfSeconds, and files written before
//! carry it).
constexpr double accessDaysOfSecondsInOneDivision(int64_t seconds)
{
    return static_cast<double>(kUnixEpochDays) + static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
}

} // namespace jet
