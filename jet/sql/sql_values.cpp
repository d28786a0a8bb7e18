// Literals to column values (see sql_values.h).
#include "jet/sql/sql_values.h"

#include "jet/errors.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace jet {
namespace {

__extension__ typedef unsigned __int128 Magnitude;

[[noreturn]] void mismatch(const sql::Literal& literal, const ColumnDef& column, const std::string& why)
{
    std::string shown;
    switch (literal.kind) {
    case sql::Literal::Kind::Text: shown = "'" + literal.text + "'"; break;
    case sql::Literal::Kind::Number: shown = literal.text; break;
    case sql::Literal::Kind::Date: shown = "date literal"; break;
    case sql::Literal::Kind::Boolean: shown = literal.boolean ? "TRUE" : "FALSE"; break;
    case sql::Literal::Kind::Null: shown = "NULL"; break;
    }
    throw ConstraintError("Data type mismatch: " + shown + " does not fit column '" + column.name + "' ("
                          + columnTypeName(column.type) + "): " + why);
}

// A number literal split into sign, digits and a decimal exponent:
// value = (negative ? -1 : 1) * digits * 10^exponent, digits without leading zeros.
struct DecimalNumber {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

DecimalNumber splitNumber(const std::string& text)
{
    DecimalNumber n;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        n.negative = text[i++] == '-';
    bool fraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            fraction = true;
        } else if (c == 'e' || c == 'E') {
            n.exponent += std::atoi(text.c_str() + i + 1);
            break;
        } else {
            n.digits += c;
            if (fraction)
                --n.exponent;
        }
    }
    // Trailing zeros move into the exponent, leading zeros go.
    while (!n.digits.empty() && n.digits.back() == '0') {
        n.digits.pop_back();
        ++n.exponent;
    }
    const size_t first = n.digits.find_first_not_of('0');
    n.digits = first == std::string::npos ? "" : n.digits.substr(first);
    if (n.digits.empty()) {
        n.exponent = 0;
        n.negative = false;
    }
    return n;
}

constexpr int kMaxDigits = 38;

// The number scaled by 10^scale as an exact integer, or false when it has
// more decimals than the scale allows or does not fit 128 bits.
bool scaledMagnitude(const DecimalNumber& n, int scale, Magnitude& out)
{
    out = 0;
    if (n.digits.empty())
        return true;
    const int shift = n.exponent + scale;
    if (shift < 0)
        return false;
    if (int(n.digits.size()) + shift > kMaxDigits)
        return false;
    for (char c : n.digits)
        out = out * 10 + unsigned(c - '0');
    for (int i = 0; i < shift; ++i)
        out *= 10;
    return true;
}

int64_t wholeNumber(const sql::Literal& literal, const ColumnDef& column, int64_t low, int64_t high)
{
    if (literal.kind == sql::Literal::Kind::Boolean)
        return literal.boolean ? -1 : 0;
    if (literal.kind != sql::Literal::Kind::Number)
        mismatch(literal, column, "a number is needed");
    const DecimalNumber n = splitNumber(literal.text);
    Magnitude magnitude = 0;
    if (!scaledMagnitude(n, 0, magnitude))
        mismatch(literal, column, "a whole number is needed");
    const Magnitude limit = n.negative ? static_cast<Magnitude>(-(low + 1)) + 1
                                               : static_cast<Magnitude>(high);
    if (magnitude > limit || (n.negative && low == 0 && magnitude > 0))
        mismatch(literal, column, "out of range " + std::to_string(low) + " to " + std::to_string(high));
    return n.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

double floatingNumber(const sql::Literal& literal, const ColumnDef& column)
{
    if (literal.kind == sql::Literal::Kind::Boolean)
        return literal.boolean ? -1.0 : 0.0;
    if (literal.kind != sql::Literal::Kind::Number)
        mismatch(literal, column, "a number is needed");
    const char* begin = literal.text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end != begin + literal.text.size() || !std::isfinite(v))
        mismatch(literal, column, "not a finite number");
    return v;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}: the first three groups are stored
// little-endian, the last two as written (the GUID layout of the file).
Guid parseGuid(const sql::Literal& literal, const ColumnDef& column)
{
    std::string hex;
    std::string text = literal.text;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        mismatch(literal, column, "a GUID is written {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
    for (char c : text) {
        if (c != '-')
            hex += c;
    }
    std::array<uint8_t, 16> written{};
    for (size_t i = 0; i < 16; ++i) {
        const int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            mismatch(literal, column, "not a hexadecimal GUID");
        written[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    Guid g;
    static constexpr size_t kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < 16; ++i)
        g.bytes[i] = written[kOrder[i]];
    return g;
}

constexpr int kCurrencyScale = 4;

} // namespace

Value literalToValue(const sql::Literal& literal, const ColumnDef& column)
{
    using Kind = sql::Literal::Kind;
    if (literal.kind == Kind::Null)
        return Null{};
    switch (column.type) {
    case ColumnType::Boolean:
        if (literal.kind == Kind::Boolean)
            return literal.boolean;
        if (literal.kind == Kind::Number)
            return !splitNumber(literal.text).digits.empty();
        mismatch(literal, column, "TRUE, FALSE or a number is needed");
    case ColumnType::Byte:
        return wholeNumber(literal, column, 0, std::numeric_limits<uint8_t>::max());
    case ColumnType::Integer:
        return wholeNumber(literal, column, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    case ColumnType::Long:
        return wholeNumber(literal, column, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case ColumnType::Single: {
        const double v = floatingNumber(literal, column);
        if (std::fabs(v) > std::numeric_limits<float>::max())
            mismatch(literal, column, "out of the range of a Single");
        return static_cast<float>(v);
    }
    case ColumnType::Double:
        return floatingNumber(literal, column);
    case ColumnType::Money: {
        if (literal.kind == Kind::Boolean)
            return Currency{literal.boolean ? -10000 : 0};
        if (literal.kind != Kind::Number)
            mismatch(literal, column, "a number is needed");
        const DecimalNumber n = splitNumber(literal.text);
        Magnitude m = 0;
        if (!scaledMagnitude(n, kCurrencyScale, m))
            mismatch(literal, column, "Currency keeps at most four decimals");
        if (m > static_cast<Magnitude>(std::numeric_limits<int64_t>::max()))
            mismatch(literal, column, "out of the range of Currency");
        const int64_t scaled = static_cast<int64_t>(m);
        return Currency{n.negative ? -scaled : scaled};
    }
    case ColumnType::Numeric: {
        if (literal.kind == Kind::Boolean)
            mismatch(literal, column, "a number is needed");
        if (literal.kind != Kind::Number)
            mismatch(literal, column, "a number is needed");
        const DecimalNumber n = splitNumber(literal.text);
        Magnitude m = 0;
        if (!scaledMagnitude(n, column.scale, m))
            mismatch(literal, column, "more decimals than the column's scale " + std::to_string(column.scale));
        Magnitude limit = 1;
        for (int i = 0; i < column.precision; ++i)
            limit *= 10;
        if (m >= limit)
            mismatch(literal, column, "more digits than the column's precision " + std::to_string(column.precision));
        return Decimal{n.negative, m};
    }
    case ColumnType::DateTime:
        if (literal.kind == Kind::Date)
            return DateTime{literal.days};
        mismatch(literal, column, "a #date# is needed");
    case ColumnType::Text:
    case ColumnType::Memo:
        if (literal.kind == Kind::Text)
            return literal.text;
        if (literal.kind == Kind::Number)
            return literal.text;   // Jet stores a number given for a text column as its digits
        mismatch(literal, column, "a 'text' is needed");
    case ColumnType::Guid:
        if (literal.kind == Kind::Text)
            return parseGuid(literal, column);
        mismatch(literal, column, "a GUID in '{...}' is needed");
    case ColumnType::Binary:
    case ColumnType::Ole:
        break;
    }
    mismatch(literal, column, "binary columns take no literals");
}

} // namespace jet
