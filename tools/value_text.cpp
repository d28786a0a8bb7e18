// Column values from their dump text forms (see value_text.h).
#include "value_text.h"

#include "jet/base/calendar.h"
#include "jet/errors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace jettool {

namespace {

constexpr double kSecondsPerDay = 86400.0;

[[noreturn]] void refuse(const jet::ColumnDef& column, std::string_view text, const char* what)
{
    throw jet::ConstraintError("column '" + column.name + "': '" + std::string(text) + "' is not " + what);
}

bool wholeNumber(std::string_view text, int64_t& out)
{
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

// "-12.3400" -> negative, digits "123400", decimals 4. False when malformed.
bool splitDecimal(std::string_view text, bool& negative, std::string& digits, size_t& decimals)
{
    negative = false;
    digits.clear();
    decimals = 0;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    bool point = false;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits.push_back(c);
            decimals += point ? 1 : 0;
            any = true;
        } else {
            return false;
        }
    }
    return any;
}

// The decimal text as an integer count of 10^-scale; false when it has more
// decimals than scale (other than zeros) or is too large.
bool scaledInteger(std::string_view text, unsigned scale, bool& negative, jet::UInt128& out)
{
    std::string digits;
    size_t decimals = 0;
    if (!splitDecimal(text, negative, digits, decimals))
        return false;
    while (decimals > scale) {
        if (digits.back() != '0')
            return false;
        digits.pop_back();
        --decimals;
    }
    digits.append(scale - decimals, '0');
    const jet::UInt128 limit = ~jet::UInt128(0) / 10 - 10;
    out = 0;
    for (char c : digits) {
        if (out > limit)
            return false;
        out = out * 10 + unsigned(c - '0');
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseHex(std::string_view text, jet::Bytes& out)
{
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

bool parseDate(std::string_view text, double& days)
{
    // YYYY-MM-DD HH:MM:SS[.mmm], or the date alone.
    auto number = [&](size_t at, size_t n, unsigned& v) {
        if (at + n > text.size())
            return false;
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + unsigned(text[i] - '0');
        }
        return true;
    };
    unsigned y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (!number(0, 4, y) || text.size() < 10 || text[4] != '-' || !number(5, 2, mo) || text[7] != '-' ||
        !number(8, 2, d))
        return false;
    if (text.size() > 10) {
        if (text.size() < 19 || text[10] != ' ' || !number(11, 2, h) || text[13] != ':' || !number(14, 2, mi) ||
            text[16] != ':' || !number(17, 2, s))
            return false;
        if (text.size() > 19 && (text.size() != 23 || text[19] != '.' || !number(20, 3, ms)))
            return false;
    }
    static const unsigned monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || h > 23 || mi > 59 || s > 59)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap)
        return false;
    days = daysFromCivil(y, mo, d, h, mi, s, ms);
    return true;
}

} // namespace

double daysFromCivil(int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                     unsigned second, unsigned millisecond)
{
    const int64_t n = jet::daysFromCivil(year, month, day) - jet::kAccessDayZero;
    const double t = (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / kSecondsPerDay;
    // Before day zero Access reads the integer part as the day and the
    // fraction, without its sign, as the time of day.
    return n >= 0 ? double(n) + t : double(n) - t;
}

jet::Value parseValueText(const jet::ColumnDef& column, std::string_view text)
{
    using jet::ColumnType;
    switch (column.type) {
    case ColumnType::Boolean:
        if (text == "true" || text == "1" || text == "-1")
            return true;
        if (text == "false" || text == "0")
            return false;
        refuse(column, text, "a yes/no value (true or false)");
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: {
        int64_t n;
        if (!wholeNumber(text, n))
            refuse(column, text, "a whole number");
        return n;
    }
    case ColumnType::Single:
    case ColumnType::Double: {
        double d;
        const char* end = text.data() + text.size();
        auto r = std::from_chars(text.data(), end, d);
        if (r.ec != std::errc() || r.ptr != end || text.empty())
            refuse(column, text, "a number");
        if (column.type == ColumnType::Single)
            return static_cast<float>(d);
        return d;
    }
    case ColumnType::Money: {
        bool negative;
        jet::UInt128 scaled;
        if (!scaledInteger(text, 4, negative, scaled) || scaled > jet::UInt128(std::numeric_limits<int64_t>::max()))
            refuse(column, text, "a currency amount");
        return jet::Currency{negative ? -static_cast<int64_t>(scaled) : static_cast<int64_t>(scaled)};
    }
    case ColumnType::Numeric: {
        jet::Decimal d;
        if (!scaledInteger(text, column.scale, d.negative, d.magnitude))
            refuse(column, text, "a decimal number of the column's scale");
        if (d.magnitude == 0)
            d.negative = false;
        return d;
    }
    case ColumnType::DateTime: {
        double days;
        if (!parseDate(text, days))
            refuse(column, text, "a date (YYYY-MM-DD HH:MM:SS)");
        return jet::DateTime{days};
    }
    case ColumnType::Binary:
    case ColumnType::Ole: {
        jet::Bytes b;
        if (!parseHex(text, b))
            refuse(column, text, "hexadecimal bytes");
        return b;
    }
    case ColumnType::Guid: {
        jet::Bytes b;
        std::string hex;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '-' && (i == 8 || i == 13 || i == 18 || i == 23)))
                hex.push_back(text[i]);
        if (text.size() != 36 || !parseHex(hex, b) || b.size() != 16)
            refuse(column, text, "a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)");
        // The first three groups are stored little-endian.
        jet::Guid g;
        const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (int i = 0; i < 16; ++i)
            g.bytes[size_t(order[i])] = b[size_t(i)];
        return g;
    }
    case ColumnType::Text:
    case ColumnType::Memo:
        return std::string(text);
    }
    refuse(column, text, "a value of a known type");
}

} // namespace jettool
