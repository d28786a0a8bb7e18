// Jet date/time values as "YYYY-MM-DD HH:MM:SS[.mmm]" and back.
//
// Days are converted through whole milliseconds: a value reads as its
// nearest millisecond, and a text is stored as the double nearest to its
// exact value (one division of the whole millisecond count), so a value that
// was written that way reads back and sets back unchanged.
#include "data/date_text.h"

#include "data/scalar_text.h"

#include "jet/base/calendar.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace data {

namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;
constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int kFirstYear = 100;     // Access's range of dates
constexpr int kLastYear = 9999;
// Beyond this many days from the epoch a value is no calendar date we show
// as one (Access's range is about -657434 to 2958465).
constexpr double kMaxShownDays = 1e7;

// A cursor over the text for the small grammar below.
struct Reader {
    std::string_view s;
    size_t i = 0;
    bool done() const { return i == s.size(); }
    bool take(char c)
    {
        if (i < s.size() && s[i] == c) { ++i; return true; }
        return false;
    }
    // 1..maxDigits decimal digits (exactly `exact` when non-zero).
    bool number(int& out, size_t minDigits, size_t maxDigits)
    {
        size_t n = 0;
        int v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < maxDigits) {
            v = v * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        out = v;
        return n >= minDigits;
    }
};

// HH:MM[:SS[.f{1,3}]] as milliseconds of the day.
bool readTime(Reader& r, int64_t& ms)
{
    int h = 0, mi = 0, sec = 0, frac = 0;
    if (!r.number(h, 1, 2) || !r.take(':') || !r.number(mi, 2, 2))
        return false;
    if (r.take(':')) {
        if (!r.number(sec, 2, 2))
            return false;
        if (r.take('.')) {
            const size_t start = r.i;
            if (!r.number(frac, 1, 3))
                return false;
            for (size_t digits = r.i - start; digits < 3; ++digits)
                frac *= 10;
        }
    }
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    ms = ((static_cast<int64_t>(h) * 60 + mi) * 60 + sec) * kMillisecondsPerSecond + frac;
    return true;
}

// YYYY-MM-DD as days since 1899-12-30.
bool readDate(Reader& r, int64_t& days)
{
    int y = 0, m = 0, d = 0;
    if (!r.number(y, 4, 4) || !r.take('-') || !r.number(m, 1, 2) || !r.take('-') || !r.number(d, 1, 2))
        return false;
    if (y < kFirstYear || y > kLastYear || m < 1 || m > 12 || d < 1
        || static_cast<unsigned>(d) > jet::daysInMonth(y, static_cast<unsigned>(m)))
        return false;
    days = jet::daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - jet::kAccessDayZero;
    return true;
}

} // namespace

std::string dateTimeText(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > kMaxShownDays)
        return shortestText(value);
    double wholePart = std::trunc(value);
    int64_t day = static_cast<int64_t>(wholePart);
    int64_t ms = std::llround(std::fabs(value - wholePart) * static_cast<double>(kMillisecondsPerDay));
    if (ms >= kMillisecondsPerDay) {
        ms -= kMillisecondsPerDay;
        day += 1;  // the time reached the next calendar day
    }
    const jet::CivilDate date = jet::civilFromDays(day + jet::kAccessDayZero);
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month,
                          date.day);
    std::string out(buffer, static_cast<size_t>(n));
    if (ms != 0) {
        const int64_t seconds = ms / kMillisecondsPerSecond;
        n = std::snprintf(buffer, sizeof buffer, " %02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                          static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
        out.append(buffer, static_cast<size_t>(n));
        if (ms % kMillisecondsPerSecond != 0) {
            n = std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(ms % kMillisecondsPerSecond));
            out.append(buffer, static_cast<size_t>(n));
        }
    }
    return out;
}

std::optional<double> parseDateTimeText(std::string_view text)
{
    const std::string trimmed = trimBlanks(text);
    Reader r{trimmed};
    int64_t day = 0;
    int64_t ms = 0;
    const bool hasTime = trimmed.find(':') != std::string::npos;
    const bool hasDate = trimmed.size() > 4 && trimmed[4] == '-';
    if (hasDate) {
        if (!readDate(r, day))
            return std::nullopt;
        if (hasTime && !(r.take(' ') && readTime(r, ms)))
            return std::nullopt;
    } else if (!hasTime || !readTime(r, ms)) {
        return std::nullopt;
    }
    if (!r.done())
        return std::nullopt;
    // Before the epoch the fraction counts away from zero (see date_text.h).
    const int64_t total = day >= 0 ? day * kMillisecondsPerDay + ms : day * kMillisecondsPerDay - ms;
    return static_cast<double>(total) / static_cast<double>(kMillisecondsPerDay);
}

} // namespace data
