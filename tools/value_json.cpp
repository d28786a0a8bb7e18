// Canonical JSON forms of column values (see value_json.h).
//
// Dates follow the oracle's arithmetic exactly: milliseconds are
// round-half-up of (days - 25569) * 86400 * 1000 in double precision; for a
// negative day count the integer part is the day (towards zero) and the
// fraction the time of day without its sign, as Access reads it.
#include "value_json.h"

#include "jet/base/calendar.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jettool {

namespace {

const char* kHex = "0123456789abcdef";

void appendHex(std::string& s, const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        s.push_back(kHex[p[i] >> 4]);
        s.push_back(kHex[p[i] & 15]);
    }
}

// Shortest round-trip digits; NaN and infinities as JSON strings.
template <typename Floating>
std::string formatFloating(Floating x)
{
    if (std::isnan(x))
        return "\"NaN\"";
    if (std::isinf(x))
        return x > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    if (x == 0)
        return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// n in decimal, with leading zeros to at least `width` digits.
void appendPadded(std::string& s, uint64_t n, size_t width)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    const auto digits = static_cast<size_t>(r.ptr - buf);
    if (digits < width)
        s.append(width - digits, '0');
    s.append(buf, digits);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

} // namespace

std::string formatDouble(double d) { return formatFloating(d); }

// The oracle prints a Single as the first of 1..9 significant digits that
// reads back as the same float, each rounded half up from the float's exact
// value (so -266043.125 gives -266043.13 where the shortest-even rule of
// std::to_chars would give -266043.12).
std::string formatSingle(float f)
{
    if (std::isnan(f) || std::isinf(f) || f == 0)
        return formatFloating(f);
    const double exact = std::fabs(static_cast<double>(f));
    char digits[160];
    // glibc prints the exact decimal expansion of a double; a float needs at most ~110 digits.
    std::snprintf(digits, sizeof digits, "%.120e", exact);
    const char* e = std::strchr(digits, 'e');
    const int exponent = std::atoi(e + 1);
    std::string mantissa;
    for (const char* c = digits; c < e; ++c) {
        if (*c != '.')
            mantissa.push_back(*c);
    }
    for (int precision = 1; precision <= 9; ++precision) {
        std::string kept = mantissa.substr(0, static_cast<size_t>(precision));
        int exp10 = exponent;
        if (mantissa[static_cast<size_t>(precision)] >= '5') {
            int i = precision - 1;
            while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
                kept[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++kept[static_cast<size_t>(i)];
            } else {
                kept.insert(kept.begin(), '1');
                kept.pop_back();
                ++exp10;
            }
        }
        const std::string text = kept + "e" + std::to_string(exp10 - precision + 1);
        const double candidate = std::strtod(text.c_str(), nullptr);
        if (static_cast<float>(candidate) == std::fabs(f))
            return formatFloating(f < 0 ? -candidate : candidate);
    }
    return formatFloating(f);
}

std::string formatCurrency(int64_t scaled)
{
    const bool negative = scaled < 0;
    const uint64_t mag = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", static_cast<unsigned long long>(mag / 10000),
                  static_cast<unsigned long long>(mag % 10000));
    return buf;
}

std::string formatDecimal(const jet::Decimal& d, int scale)
{
    std::string digits;
    auto m = d.magnitude;
    while (m != 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    }
    while (digits.size() < static_cast<size_t>(scale) + 1)
        digits.push_back('0');
    std::string s = d.negative ? "-" : "";
    for (size_t i = digits.size(); i > 0; --i) {
        if (scale > 0 && i == static_cast<size_t>(scale))
            s.push_back('.');
        s.push_back(digits[i - 1]);
    }
    return s;
}

std::string formatDateTime(double days)
{
    constexpr int64_t kDayMs = 86400000;
    constexpr int64_t kEpochMs = -2209161600000; // 1899-12-30 in Unix milliseconds
    const double x = (days - 25569) * 86400 * 1000;
    double r = std::floor(x);
    if (x - r >= 0.5)
        r += 1;
    if (!std::isfinite(r) || std::fabs(r) > 8.64e15)
        return "Invalid Date";
    int64_t ms = static_cast<int64_t>(r) - kEpochMs;
    if (ms < 0) {
        const int64_t wholeDays = ms / kDayMs; // towards zero
        const int64_t rest = ms - wholeDays * kDayMs;
        ms = wholeDays * kDayMs + (rest < 0 ? -rest : rest);
    }
    const int64_t unixMs = kEpochMs + ms;
    const int64_t day = floorDiv(unixMs, kDayMs);
    int64_t msOfDay = unixMs - day * kDayMs;
    const jet::CivilDate date = jet::civilFromDays(day);
    const int64_t y = date.year;
    const unsigned mo = date.month, d = date.day;
    const int64_t hh = msOfDay / 3600000;
    msOfDay %= 3600000;
    const int64_t mi = msOfDay / 60000;
    msOfDay %= 60000;
    const int64_t ss = msOfDay / 1000;
    const int64_t milli = msOfDay % 1000;
    // Written digit by digit: the dump writes one of these for every date it holds.
    std::string s;
    s.reserve(32);
    if (y < 0)
        s.push_back('-');
    appendPadded(s, static_cast<uint64_t>(y < 0 ? -y : y), 4);
    s.push_back('-');
    appendPadded(s, mo, 2);
    s.push_back('-');
    appendPadded(s, d, 2);
    s.push_back(' ');
    appendPadded(s, static_cast<uint64_t>(hh), 2);
    s.push_back(':');
    appendPadded(s, static_cast<uint64_t>(mi), 2);
    s.push_back(':');
    appendPadded(s, static_cast<uint64_t>(ss), 2);
    if (milli != 0) {
        s.push_back('.');
        appendPadded(s, static_cast<uint64_t>(milli), 3);
    }
    return s;
}

std::string formatGuid(const jet::Guid& g)
{
    const auto& b = g.bytes;
    const uint8_t ordered[16] = {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6],
                                 b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
    std::string s;
    appendHex(s, ordered, 4);
    s.push_back('-');
    appendHex(s, ordered + 4, 2);
    s.push_back('-');
    appendHex(s, ordered + 6, 2);
    s.push_back('-');
    appendHex(s, ordered + 8, 2);
    s.push_back('-');
    appendHex(s, ordered + 10, 6);
    return s;
}

void writeValueJson(JsonWriter& out, const jet::Value& value, const jet::ColumnDef& column)
{
    struct Visitor {
        JsonWriter& out;
        const jet::ColumnDef& column;
        void operator()(const jet::Null&) { out.raw("null"); }
        void operator()(bool b) { out.raw(b ? "true" : "false"); }
        void operator()(int64_t i)
        {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, i);
            out.raw(std::string_view(buf, size_t(r.ptr - buf)));
        }
        void operator()(float f) { out.raw(formatSingle(f)); }
        void operator()(double d) { out.raw(formatDouble(d)); }
        void operator()(const jet::Currency& c) { out.string(formatCurrency(c.scaled)); }
        void operator()(const jet::Decimal& d) { out.string(formatDecimal(d, column.scale)); }
        void operator()(const jet::DateTime& t) { out.string(formatDateTime(t.days)); }
        void operator()(const std::string& s) { out.string(s); }
        void operator()(const jet::Bytes& b)
        {
            std::string s;
            s.reserve(b.size() * 2 + 2);
            s.push_back('"');
            appendHex(s, b.data(), b.size());
            s.push_back('"');
            out.raw(s);
        }
        void operator()(const jet::Guid& g) { out.string(formatGuid(g)); }
    };
    std::visit(Visitor{out, column}, value);
}

} // namespace jettool
