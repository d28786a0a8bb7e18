// Whole numbers, floating point, exact decimals and GUIDs as text.
#include "data/scalar_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace data {

namespace {

// Line breaks do not count as blanks, so a text ending in one is refused by the parsers here.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hexadecimal digit; callers test for a negative result.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds the letters A to Z only, independent of locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The parts of a decimal number text: sign, digits before and after the
// point, exponent. Nullopt when the text is not of that form.
struct NumberParts {
    bool negative = false;
    // Views into the text passed to splitNumber(), which must outlive them. One of the two may be
    // empty, as in "5." or ".5".
    std::string_view whole;
    std::string_view fraction;
    long exponent = 0;
};

// Keeps the exponent within 999999 either way, so neither its accumulation nor the sums made with
// it overflow a long.
constexpr long kMaxExponentDigits = 6;

// Expects blanks to be trimmed already, since a blank anywhere makes the text fail.
std::optional<NumberParts> splitNumber(std::string_view s)
{
    NumberParts p;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        p.negative = s[i] == '-';
        ++i;
    }
    const size_t wholeStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    p.whole = s.substr(wholeStart, i - wholeStart);
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t fractionStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        p.fraction = s.substr(fractionStart, i - fractionStart);
    }
    // A sign or a point alone is not a number.
    if (p.whole.empty() && p.fraction.empty())
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            ++i;
        }
        const size_t expStart = i;
        long e = 0;
        while (i < s.size() && isDigit(s[i])) {
            if (static_cast<long>(i - expStart) < kMaxExponentDigits)
                e = e * 10 + (s[i] - '0');
            ++i;
        }
        // Refuses an exponent without digits, such as "1e" or "1e+".
        if (i == expStart)
            return std::nullopt;
        p.exponent = negativeExponent ? -e : e;
    }
    if (i != s.size())
        return std::nullopt;
    return p;
}

bool isSpecialNumber(std::string_view s)
{
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-'))
        body.remove_prefix(1);
    return equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity") || equalsIgnoringCase(body, "nan");
}

// The form is checked here first, because from_chars would stop at the first character it cannot
// use and also knows spellings such as "nan(1)" that are not wanted.
template <typename T> std::optional<T> parseFloating(std::string_view text)
{
    const std::string trimmed = trimBlanks(text);
    std::string_view s = trimmed;
    if (!splitNumber(s) && !isSpecialNumber(s))
        return std::nullopt;
    // from_chars does not accept a leading plus. A second sign cannot follow it, as the check
    // above has refused that.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A number out of range for T also ends here: "1e999" gives nullopt for a double, not
    // infinity.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// to_chars without a precision writes the fewest digits that read back as the same value, and
// ignores the locale. The buffer is ample for a float or double.
template <typename T> std::string shortest(T value)
{
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc())
        return {};
    return std::string(buffer.data(), end);
}

// The largest, 10^38 - 1, is below 2^128, which is about 3.4 * 10^38.
constexpr unsigned kMaxDigits128 = 38;  // every 38-digit number fits 128 bits

} // namespace

// Returns a copy, which callers keep in a local while they hold views into it.
std::string trimBlanks(std::string_view text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Skips leading blanks but not trailing ones, which fail as non-digits. The sign comes before the
// base prefix, so "-$10" is -16.
std::optional<int64_t> parseIntegerText(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Nothing left after sign and prefix: "", "-" and "0x" are no numbers.
    if (i == s.size())
        return std::nullopt;
    // Accumulate the magnitude in 64 unsigned bits; -2^63 is the one negative
    // number whose magnitude is beyond int64.
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const int d = base == 16 ? hexDigit(s[i]) : (isDigit(s[i]) ? s[i] - '0' : -1);
        if (d < 0)
            return std::nullopt;
        // Tests before multiplying, so magnitude never wraps. With the positive limit
        // 9223372036854775807 and 922337203685477580 read so far, a final 7 passes, while 8 lowers
        // the quotient to ...579 and is refused.
        if (magnitude > (limit - static_cast<uint64_t>(d)) / base)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<uint64_t>(d);
    }
    // The minimum is returned by name because 2^63 does not fit int64 and so could not be
    // converted and then negated.
    if (negative)
        return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

std::optional<double> parseDoubleText(std::string_view text) { return parseFloating<double>(text); }
std::optional<float> parseFloatText(std::string_view text) { return parseFloating<float>(text); }
std::string shortestText(double value) { return shortest(value); }
std::string shortestText(float value) { return shortest(value); }

// 10^38 is the largest power that 128 bits hold, so the exponent must not exceed 38.
Uint128 powerOfTen(unsigned exponent)
{
    Uint128 p = 1;
    for (unsigned i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// Works on the digits as text, so no binary rounding creeps in. Nullopt means the text is no
// number; a number too large comes back with overflow set instead.
std::optional<ScaledDecimal> parseScaledDecimal(std::string_view text, unsigned scale)
{
    const std::string trimmed = trimBlanks(text);
    const std::optional<NumberParts> p = splitNumber(trimmed);
    if (!p)
        return std::nullopt;
    // All digits in one string; the point sits after `point` of them.
    std::string digits(p->whole);
    digits.append(p->fraction);
    // Scale and exponent both just shift the point. "12.345" at scale 2 gives the digits 12345
    // with point 4: 1234 is taken, the following 5 rounds up, and the result is 1235.
    const long point = static_cast<long>(p->whole.size()) + p->exponent + static_cast<long>(scale);
    ScaledDecimal out;
    out.negative = p->negative;
    // Digits up to `point` form the scaled whole number; the next one rounds.
    size_t firstSignificant = 0;
    while (firstSignificant < digits.size() && digits[firstSignificant] == '0') ++firstSignificant;
    // Comes before the overflow test, so that "0e500" is zero and not too large.
    if (firstSignificant == digits.size()) {
        out.negative = false;
        return out;  // zero, whatever its exponent
    }
    // The difference is the count of digits the scaled number will have, leading zeros left out.
    if (point - static_cast<long>(firstSignificant) > static_cast<long>(kMaxDigits128)) {
        out.overflow = true;
        return out;
    }
    Uint128 magnitude = 0;
    // Positions past the last digit count as 0, so "5" at scale 2 becomes 500. A point of zero or
    // less skips the loop.
    for (long i = 0; i < point; ++i) {
        const int d = (i >= 0 && static_cast<size_t>(i) < digits.size()) ? digits[static_cast<size_t>(i)] - '0' : 0;
        magnitude = magnitude * 10 + static_cast<unsigned>(d);
    }
    // Rounds halves away from zero, as the sign is kept apart. A negative point means the value is
    // below a tenth of a unit, so nothing rounds. Even 38 nines rounded up to 10^38 still fit.
    if (point >= 0 && static_cast<size_t>(point) < digits.size() && digits[static_cast<size_t>(point)] >= '5')
        ++magnitude;
    out.magnitude = magnitude;
    // A small negative number may round to nothing; zero carries no minus sign.
    if (magnitude == 0)
        out.negative = false;
    return out;
}

std::string scaledText(bool negative, Uint128 magnitude, unsigned scale)
{
    std::string digits;
    for (Uint128 m = magnitude; m != 0; m /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    // Pads to at least one digit before the point. Magnitude 5 at scale 2 becomes "005" and then
    // "0.05"; zero, which yields no digits above, becomes "0".
    if (digits.size() <= scale)
        digits.insert(digits.begin(), scale + 1 - digits.size(), '0');
    std::string whole = digits.substr(0, digits.size() - scale);
    std::string fraction = digits.substr(digits.size() - scale);
    // Strips zeros from the fraction alone, so 1500 at scale 2 is "15" while 100 at scale 0 stays
    // "100".
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out = (negative && magnitude != 0) ? "-" : "";
    out += whole;
    if (!fraction.empty())
        out += "." + fraction;
    return out;
}

namespace {

// Byte positions of the text's hexadecimal pairs, in text order: the first
// three groups are little-endian numbers, the last two plain bytes.
constexpr std::array<int, 16> kGuidTextOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Pairs count from 0, which gives groups of 8, 4, 4, 4 and 12 digits.
constexpr std::array<int, 4> kGuidDashAfterPair = {3, 5, 7, 9};

} // namespace

// Writes uppercase in braces. Stored bytes 04 03 02 01 at the front come out as "{01020304-".
std::string guidText(const jet::Guid& guid)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "{";
    for (size_t i = 0; i < kGuidTextOrder.size(); ++i) {
        const uint8_t b = guid.bytes[static_cast<size_t>(kGuidTextOrder[i])];
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
        for (int dash : kGuidDashAfterPair)
            if (static_cast<int>(i) == dash) out.push_back('-');
    }
    out.push_back('}');
    return out;
}

// Reverses guidText() through the same two tables. Either letter case is taken and the braces may
// be left out, but the dashes are required.
std::optional<jet::Guid> parseGuidText(std::string_view text)
{
    std::string trimmed = trimBlanks(text);
    std::string_view s = trimmed;
    if (!s.empty() && s.front() == '{') {
        // An opening brace needs its closing one. This also refuses a lone "{", so the size is at
        // least 2 in the subtraction below.
        if (s.back() != '}')
            return std::nullopt;
        s = s.substr(1, s.size() - 2);
    }
    jet::Guid g;
    size_t pos = 0;
    for (size_t i = 0; i < kGuidTextOrder.size(); ++i) {
        if (pos + 2 > s.size())
            return std::nullopt;
        const int hi = hexDigit(s[pos]);
        const int lo = hexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        g.bytes[static_cast<size_t>(kGuidTextOrder[i])] = static_cast<uint8_t>(hi * 16 + lo);
        pos += 2;
        for (int dash : kGuidDashAfterPair) {
            if (static_cast<int>(i) == dash) {
                if (pos >= s.size() || s[pos] != '-')
                    return std::nullopt;
                ++pos;
            }
        }
    }
    // Anything after the sixteenth pair, including a closing brace without an opening one, makes
    // the text invalid.
    if (pos != s.size())
        return std::nullopt;
    return g;
}

} // namespace data
