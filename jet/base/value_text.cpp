// The text forms of column values (see value_text.h).
#include "jet/base/value_text.h"

#include "jet/base/calendar.h"
#include "jet/base/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace jet {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// n in decimal, with leading zeros to at least `width` digits.
void appendPadded(std::string& s, uint64_t n, size_t width)
{
    // The longest uint64_t has 20 digits, so the conversion cannot run out of room. std::to_chars
    // writes no terminating zero; the length comes from the pointer it returns.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    const auto digits = static_cast<size_t>(r.ptr - buf);
    // The width is a minimum: 7 at width 3 gives "007", while 12345 at width 4 is written in full.
    if (digits < width)
        s.append(width - digits, '0');
    s.append(buf, digits);
}

} // namespace

std::string trimBlanks(std::string_view text)
{
    // The range [b, e) shrinks from both ends. Text of blanks alone ends with b equal to e and
    // gives an empty string.
    size_t b = 0;
    size_t e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// --- hexadecimal ------------------------------------------------------------

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendHex(std::string& out, const uint8_t* bytes, size_t count)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
}

// Text of odd length is refused before out is touched, but a bad digit is found on the way, when
// out already holds the bytes before it. Empty text succeeds with no bytes.
bool parseHexBytes(std::string_view text, Bytes& out)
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

// --- whole and floating-point numbers ---------------------------------------

std::optional<int64_t> parseIntegerText(std::string_view s)
{
    // Only leading blanks are skipped; a blank after the digits is refused below as a bad digit.
    size_t i = 0;
    while (i < s.size() && isBlank(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // The sign comes before the base prefix, so "-$10" is -16. The forms "$ff", "xff" and "0xff"
    // all mean 255, and a prefix with no digit after it is refused.
    unsigned base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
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
        // Tested before the multiplication, so that the magnitude never wraps. For a positive
        // number at 922337203685477580, a further 7 still fits, but with 8 the quotient is
        // 922337203685477579 and the text is refused. Hexadecimal text has the same limit: sixteen
        // F digits are refused, not read as -1.
        if (magnitude > (limit - static_cast<uint64_t>(d)) / base)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<uint64_t>(d);
    }
    // The magnitude 2^63 has no positive int64_t to negate, so the minimum is returned directly.
    if (negative)
        return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

namespace {

bool isSpecialNumber(std::string_view s)
{
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-'))
        body.remove_prefix(1);
    return namesEqual(body, "inf") || namesEqual(body, "infinity") || namesEqual(body, "nan");
}

// The grammar is checked here first, because std::from_chars alone would also take forms such as
// "nan(1)". What passes is a plain decimal with an optional exponent, or one of the special names.
template <typename T> std::optional<T> parseFloating(std::string_view text)
{
    const std::string trimmed = trimBlanks(text);
    std::string_view s = trimmed;
    if (!splitDecimalText(s, Exponent::Allowed) && !isSpecialNumber(s))
        return std::nullopt;
    // std::from_chars accepts a minus sign but no plus sign.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A number out of the type's range, such as "1e999", sets the error code and is refused rather
    // than turned into infinity.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

template <typename T> std::string shortest(T value)
{
    // Without a format or precision, std::to_chars writes the fewest digits that read back as the
    // same value of type T. The type therefore matters: 0.1f gives "0.1", but the same number
    // widened to double gives "0.10000000149011612".
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc())
        return {};
    return std::string(buffer.data(), end);
}

} // namespace

std::optional<double> parseDoubleText(std::string_view text) { return parseFloating<double>(text); }
std::optional<float> parseFloatText(std::string_view text) { return parseFloating<float>(text); }
std::string shortestText(double value) { return shortest(value); }
std::string shortestText(float value) { return shortest(value); }

// Looks for the fewest significant digits that, rounded half up from the exact value, still read
// back as f. The number found is then written as a double, with the sign put back.
std::string singleTextHalfUp(float f)
{
    // Infinity, NaN and zero have no significant digits to search through.
    if (!std::isfinite(f) || f == 0)
        return shortest(f);
    const double exact = std::fabs(static_cast<double>(f));
    char digits[160];
    // glibc prints the exact decimal expansion of a double; a float needs at most ~110 digits.
    std::snprintf(digits, sizeof digits, "%.120e", exact);
    const char* e = std::strchr(digits, 'e');
    const int exponent = std::atoi(e + 1);
    // The digits without the point: the first stands at 10^exponent, and each one after it is
    // worth a tenth of the one before.
    std::string mantissa;
    for (const char* c = digits; c < e; ++c) {
        if (*c != '.')
            mantissa.push_back(*c);
    }
    // Nine significant digits are enough to tell any two floats apart.
    for (int precision = 1; precision <= 9; ++precision) {
        std::string kept = mantissa.substr(0, static_cast<size_t>(precision));
        int exp10 = exponent;
        // The expansion is exact, so this one digit decides the rounding: 5 or more means at least
        // half.
        if (mantissa[static_cast<size_t>(precision)] >= '5') {
            int i = precision - 1;
            while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
                kept[static_cast<size_t>(i--)] = '0';
            if (i >= 0) {
                ++kept[static_cast<size_t>(i)];
            } else {
                // Every kept digit was a 9 and the carry ran off the front. At precision 1, 9.96
                // starts as "9", turns to "0", then "10", and is cut to "1" with the exponent
                // raised from 0 to 1, which is 10.
                kept.insert(kept.begin(), '1');
                kept.pop_back();
                ++exp10;
            }
        }
        // The kept digits are written as a whole number, so the exponent drops by precision - 1:
        // "996" with exponent 0 becomes "996e-2", or 9.96.
        const std::string text = kept + "e" + std::to_string(exp10 - precision + 1);
        const double candidate = std::strtod(text.c_str(), nullptr);
        if (static_cast<float>(candidate) == std::fabs(f))
            return shortest(f < 0 ? -candidate : candidate);
    }
    return shortest(f);
}

// --- exact decimals -----------------------------------------------------------

namespace {

// Exponents are read up to this magnitude and held there: far beyond any
// 38-digit number at any scale, so the result is the same.
constexpr long kExponentCeiling = 999'999;

} // namespace

// Splits text into sign, whole digits, fraction digits and exponent without working out a value,
// so no digit is lost. "-12.50e3" gives negative, "12", "50" and 3. Blanks are not skipped.
std::optional<DecimalText> splitDecimalText(std::string_view s, Exponent exponent)
{
    DecimalText p;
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
    // One side of the point may be empty, as in "5." or ".5", but not both.
    if (p.whole.empty() && p.fraction.empty())
        return std::nullopt;
    if (exponent == Exponent::Allowed && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            ++i;
        }
        const size_t expStart = i;
        // Digits past the ceiling are still consumed, so a long exponent does not fail the
        // end-of-text test below, and e cannot overflow.
        long e = 0;
        for (; i < s.size() && isDigit(s[i]); ++i)
            e = std::min(e * 10 + (s[i] - '0'), kExponentCeiling);
        if (i == expStart)
            return std::nullopt;
        p.exponent = negativeExponent ? -e : e;
    }
    // This also refuses an exponent when the caller does not allow one, since its letter is then
    // left unread.
    if (i != s.size())
        return std::nullopt;
    return p;
}

std::optional<ScaledDecimal> scaleDecimal(const DecimalText& number, unsigned scale, Rounding rounding)
{
    // All digits in one string; the point of the scaled number sits after
    // `point` of them (possibly before the first or past the last).
    std::string digits(number.whole);
    digits.append(number.fraction);
    // For "12.345" at scale 2 the digits are "12345" and the point is 2 + 0 + 2 = 4: 1234 is kept,
    // and the 5 after it rounds it to 1235 when rounding is asked for. An exponent moves the point
    // the same way.
    const long point = static_cast<long>(number.whole.size()) + number.exponent + static_cast<long>(scale);
    ScaledDecimal out;
    out.negative = number.negative;
    size_t firstSignificant = 0;
    while (firstSignificant < digits.size() && digits[firstSignificant] == '0') ++firstSignificant;
    if (firstSignificant == digits.size()) {
        // Zero never carries a sign, so "-0.00" comes out as plain zero.
        out.negative = false;
        return out;  // zero, whatever its exponent
    }
    // Digits past the point are cut: refused when exact, else the first rounds.
    const size_t kept = static_cast<size_t>(std::clamp(point, 0L, static_cast<long>(digits.size())));
    // Zeros past the point lose nothing, so an exact "1.50" fits scale 1 while "1.55" does not.
    if (rounding == Rounding::Exact && digits.find_first_not_of('0', kept) != std::string::npos)
        return std::nullopt;
    // Leading zeros do not count towards the limit. The test comes before the loop, which could
    // otherwise run close to a million turns for a large exponent. Overflow is reported in the
    // result, apart from the nullopt that means the number does not fit exactly.
    if (point - static_cast<long>(firstSignificant) > static_cast<long>(kMaxScaledDigits)) {
        out.overflow = true;
        return out;
    }
    // Places beyond the last digit count as zeros: "1e3" at scale 0 has the point at 4 and gives
    // 1000.
    UInt128 magnitude = 0;
    for (long i = 0; i < point; ++i) {
        const int d = static_cast<size_t>(i) < digits.size() ? digits[static_cast<size_t>(i)] - '0' : 0;
        magnitude = magnitude * 10 + static_cast<unsigned>(d);
    }
    // The sign is kept apart, so adding one to the magnitude moves away from zero: -2.5 at scale 0
    // gives -3. With a negative point the first place cut is an implied zero, and nothing is
    // rounded up.
    if (rounding == Rounding::HalfAwayFromZero && point >= 0 && static_cast<size_t>(point) < digits.size()
        && digits[static_cast<size_t>(point)] >= '5')
        ++magnitude;
    out.magnitude = magnitude;
    // A small negative number can round to nothing, as -0.4 does at scale 0, and must lose its
    // sign too.
    if (magnitude == 0)
        out.negative = false;
    return out;
}

// Blanks around the number are allowed and surplus decimals are rounded. A number that is too
// large still gives a result, so the caller must look at its overflow flag.
std::optional<ScaledDecimal> parseScaledDecimal(std::string_view text, unsigned scale)
{
    const std::string trimmed = trimBlanks(text);
    const std::optional<DecimalText> number = splitDecimalText(trimmed, Exponent::Allowed);
    if (!number)
        return std::nullopt;
    return scaleDecimal(*number, scale, Rounding::HalfAwayFromZero);
}

// The strict counterpart of parseScaledDecimal: blanks, digits that would be cut and overflow all
// give nullopt, so a result returned from here has overflow unset.
std::optional<ScaledDecimal> parseExactDecimal(std::string_view text, unsigned scale, Exponent exponent)
{
    const std::optional<DecimalText> number = splitDecimalText(text, exponent);
    if (!number)
        return std::nullopt;
    const std::optional<ScaledDecimal> scaled = scaleDecimal(*number, scale, Rounding::Exact);
    if (!scaled || scaled->overflow)
        return std::nullopt;
    return scaled;
}

// An exponent of 0 gives 1. The caller keeps the exponent small enough for the power to fit in
// UInt128.
UInt128 powerOfTen(unsigned exponent)
{
    UInt128 p = 1;
    for (unsigned i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

std::string currencyText(int64_t scaled, DecimalForm form)
{
    const bool negative = scaled < 0;
    // Negated as an unsigned number, because the most negative int64_t has no positive
    // counterpart; it gives 2^63 here.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    return decimalText(negative, magnitude, kCurrencyScale, form);
}

std::string decimalText(bool negative, UInt128 magnitude, unsigned scale, DecimalForm form)
{
    std::string digits;
    for (UInt128 m = magnitude; m != 0; m /= 10)
        digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    // Pads so that at least one digit stands before the point: 5 at scale 2 becomes "500", least
    // significant first, and is written "0.05". Zero produces no digits in the loop above and gets
    // them all here.
    if (digits.size() <= scale)
        digits.append(scale + 1 - digits.size(), '0');
    size_t decimals = scale;  // digits holds them first, least significant first
    if (form == DecimalForm::Shortest) {
        // Trailing zeros of the fraction are at the front of digits. The count stops at decimals,
        // so zeros of the whole part stay: 1500 at scale 2 loses two digits and is written "15",
        // without a point.
        size_t zeros = 0;
        while (zeros < decimals && digits[zeros] == '0') ++zeros;
        digits.erase(0, zeros);
        decimals -= zeros;
    }
    // The shortest form drops the sign of zero, while the full-scale form writes it if the caller
    // passes one.
    std::string out = negative && (form == DecimalForm::FullScale || magnitude != 0) ? "-" : "";
    for (size_t i = digits.size(); i > 0; --i) {
        if (i == decimals)
            out.push_back('.');
        out.push_back(digits[i - 1]);
    }
    return out;
}

// --- GUIDs --------------------------------------------------------------------

namespace {

// Byte positions of the text's hexadecimal pairs, in text order: the first
// three groups are little-endian numbers, the last two plain bytes.
constexpr std::array<int, 16> kGuidTextOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// Sixteen pairs of hexadecimal digits and four dashes, without braces.
constexpr size_t kGuidTextSize = 36;

// Pairs are counted from 0 in text order, so the dashes follow the 4th, 6th, 8th and 10th pair,
// which gives groups of 8, 4, 4, 4 and 12 digits.
bool guidDashAfterPair(size_t pair) { return pair == 3 || pair == 5 || pair == 7 || pair == 9; }

} // namespace

std::string guidText(const Guid& guid, GuidForm form)
{
    const char* hex = form == GuidForm::Braced ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(kGuidTextSize + 2);
    if (form == GuidForm::Braced)
        out.push_back('{');
    for (size_t i = 0; i < kGuidTextOrder.size(); ++i) {
        // The loop runs in text order and looks up where each byte is stored: stored bytes 33 22
        // 11 00 begin the text as "00112233".
        const uint8_t b = guid.bytes[static_cast<size_t>(kGuidTextOrder[i])];
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
        if (guidDashAfterPair(i))
            out.push_back('-');
    }
    if (form == GuidForm::Braced)
        out.push_back('}');
    return out;
}

std::optional<Guid> parseGuidText(std::string_view s, GuidForm form, GuidTextFault* fault)
{
    // The reason is stored only if the caller asked for it, and is left untouched on success.
    auto refuse = [&](GuidTextFault why) {
        if (fault)
            *fault = why;
        return std::nullopt;
    };
    // Braces are optional in the braced form: text without them goes on to the same layout test.
    // In the other form they make the text too long and it is refused.
    if (form == GuidForm::Braced && s.size() == kGuidTextSize + 2 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, kGuidTextSize);
    // The length is tested first, which keeps the fixed positions here and in the loop below
    // within the text.
    if (s.size() != kGuidTextSize || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        return refuse(GuidTextFault::Layout);
    Guid g;
    size_t pos = 0;
    for (size_t i = 0; i < kGuidTextOrder.size(); ++i) {
        const int hi = hexDigit(s[pos]);
        const int lo = hexDigit(s[pos + 1]);
        if (hi < 0 || lo < 0)
            return refuse(GuidTextFault::Digit);
        g.bytes[static_cast<size_t>(kGuidTextOrder[i])] = static_cast<uint8_t>(hi * 16 + lo);
        // Steps over the two digits, and over the dash where one follows: after the pair at 6 the
        // next one starts at 9.
        pos += guidDashAfterPair(i) ? 3 : 2;
    }
    return g;
}

// --- date/times -----------------------------------------------------------------

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int kFirstYear = 100;     // Access's range of dates
constexpr int kLastYear = 9999;
// Beyond this many days from day zero a value is no calendar date the data
// layer shows as one (Access's range is about -657434 to 2958465).
constexpr double kMaxShownDays = 1e7;

// "YYYY-MM-DD" and, unless it is left out, " HH:MM:SS[.mmm]". A negative
// year has its sign before `yearWidth` digits.
void appendCivilDateTime(std::string& s, const CivilDate& date, int64_t msOfDay, size_t yearWidth, bool withTime)
{
    // The sign is written separately so that the padding falls after it: year -5 at width 3 gives
    // "-005".
    if (date.year < 0)
        s.push_back('-');
    appendPadded(s, static_cast<uint64_t>(date.year < 0 ? -date.year : date.year), yearWidth);
    s.push_back('-');
    appendPadded(s, date.month, 2);
    s.push_back('-');
    appendPadded(s, date.day, 2);
    if (!withTime)
        return;
    // The time of day must not be negative, since its parts are cast to unsigned below.
    const int64_t seconds = msOfDay / kMillisecondsPerSecond;
    s.push_back(' ');
    appendPadded(s, static_cast<uint64_t>(seconds / 3600), 2);
    s.push_back(':');
    appendPadded(s, static_cast<uint64_t>(seconds / 60 % 60), 2);
    s.push_back(':');
    appendPadded(s, static_cast<uint64_t>(seconds % 60), 2);
    // Milliseconds appear only when there are some: 1500 ends in "01.500", 1000 in "01".
    if (msOfDay % kMillisecondsPerSecond != 0) {
        s.push_back('.');
        appendPadded(s, static_cast<uint64_t>(msOfDay % kMillisecondsPerSecond), 3);
    }
}

// Rounds towards minus infinity where plain division rounds towards zero: one millisecond before
// midnight of day 0 belongs to day -1, not to day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A cursor over the text for the data layer's grammar below.
struct Reader {
    std::string_view s;
    size_t i = 0;
    bool done() const { return i == s.size(); }
    bool take(char c)
    {
        if (i < s.size() && s[i] == c) { ++i; return true; }
        return false;
    }
    // minDigits..maxDigits decimal digits.
    bool number(int& out, size_t minDigits, size_t maxDigits)
    {
        // Stops after maxDigits even if more digits follow, and leaves them for the next step to
        // refuse: hours "123" read as 12, and then the colon is missing. The result is set even
        // when there are too few digits.
        size_t n = 0;
        int v = 0;
        while (i < s.size() && isDigit(s[i]) && n < maxDigits) {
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
            // Scales a short fraction to milliseconds: ".5" is 500 and ".05" is 50.
            for (size_t digits = r.i - start; digits < 3; ++digits)
                frac *= 10;
        }
    }
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    ms = ((static_cast<int64_t>(h) * 60 + mi) * 60 + sec) * kMillisecondsPerSecond + frac;
    return true;
}

bool isCivilDate(int64_t year, unsigned month, unsigned day)
{
    // The month is tested first, so daysInMonth is asked only about months 1 to 12.
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// YYYY-M[M]-D[D] as days since day zero.
bool readDate(Reader& r, int64_t& days)
{
    int y = 0, m = 0, d = 0;
    if (!r.number(y, 4, 4) || !r.take('-') || !r.number(m, 1, 2) || !r.take('-') || !r.number(d, 1, 2))
        return false;
    // The ranges are checked before the conversion, so a date such as February 30 is refused
    // rather than carried into March.
    if (y < kFirstYear || y > kLastYear || !isCivilDate(y, static_cast<unsigned>(m), static_cast<unsigned>(d)))
        return false;
    days = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kAccessDayZero;
    return true;
}

} // namespace

std::string dateTimeText(double value)
{
    // Such values are shown as plain numbers. The test also keeps the conversion to int64_t below
    // within range.
    if (!std::isfinite(value) || std::fabs(value) > kMaxShownDays)
        return shortestText(value);
    const double wholePart = std::trunc(value);
    int64_t day = static_cast<int64_t>(wholePart);
    // The fraction counts forward from midnight even for days before day zero, hence the absolute
    // value: -1.25 is day -1 at 06:00.
    int64_t ms = std::llround(std::fabs(value - wholePart) * static_cast<double>(kMillisecondsPerDay));
    // A fraction just short of a full day can round up to 24 hours, as with 1.9999999999, which
    // becomes midnight of day 2.
    if (ms >= kMillisecondsPerDay) {
        ms -= kMillisecondsPerDay;
        day += 1;  // the time reached the next calendar day
    }
    std::string out;
    // The year as printf's %04 writes it: a negative one has three digits after its sign.
    const CivilDate date = civilFromDays(day + kAccessDayZero);
    appendCivilDateTime(out, date, ms, date.year < 0 ? 3 : 4, ms != 0);
    return out;
}

std::optional<double> parseDateTimeText(std::string_view text)
{
    const std::string trimmed = trimBlanks(text);
    // The reader holds a view of trimmed, which therefore has to outlive it.
    Reader r{trimmed};
    int64_t day = 0;
    int64_t ms = 0;
    // The form is chosen by appearance: a colon anywhere means there is a time, and a dash after
    // four characters means there is a date. A time alone belongs to day 0.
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
    // Anything left over, even after a valid date and time, makes the whole text invalid.
    if (!r.done())
        return std::nullopt;
    return accessDaysExact(day, ms);
}

std::string dumpDateTimeText(double days)
{
    constexpr int64_t kEpochMs = kAccessDayZero * kMillisecondsPerDay; // day zero in Unix milliseconds
    // Two multiplications, in this order, as the reference does: one by
    // 86400000 rounds differently.
    const double x = (days - static_cast<double>(kUnixEpochDays)) * 86400 * 1000;
    // Halves go up to the greater number: -2.5 becomes -2, where std::round would give -3.
    double r = std::floor(x);
    if (x - r >= 0.5)
        r += 1;
    // Infinity and NaN pass through the rounding above and are caught here, before the conversion
    // to int64_t.
    if (!std::isfinite(r) || std::fabs(r) > 8.64e15)
        return "Invalid Date";
    int64_t ms = static_cast<int64_t>(r) - kEpochMs;
    // Before day zero the part beyond whole days is turned round, so that it counts forward from
    // midnight as in dateTimeText: -1.25 days is -108000000 ms, split into -1 day and -21600000,
    // and becomes -64800000, day -1 at 06:00.
    if (ms < 0) {
        const int64_t wholeDays = ms / kMillisecondsPerDay; // towards zero
        const int64_t rest = ms - wholeDays * kMillisecondsPerDay;
        ms = wholeDays * kMillisecondsPerDay + (rest < 0 ? -rest : rest);
    }
    const int64_t unixMs = kEpochMs + ms;
    // Floor division keeps the time of day from 0 up for dates before the Unix epoch too: -1 ms is
    // day -1 with 86399999 ms left.
    const int64_t day = floorDiv(unixMs, kMillisecondsPerDay);
    // Written digit by digit: the dump writes one of these for every date it holds.
    std::string s;
    s.reserve(32);
    // Unlike in dateTimeText, the time is written even at midnight.
    appendCivilDateTime(s, civilFromDays(day), unixMs - day * kMillisecondsPerDay, 4, true);
    return s;
}

// Reads by fixed positions, without trimming or optional digits, the layout that dumpDateTimeText
// writes for years 0 to 9999; a date alone is also taken.
std::optional<double> parseDumpDateTimeText(std::string_view text)
{
    auto number = [&](size_t at, size_t n, unsigned& v) {
        if (at + n > text.size())
            return false;
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (!isDigit(text[i]))
                return false;
            v = v * 10 + unsigned(text[i] - '0');
        }
        return true;
    };
    unsigned y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    // The length test stands before the first direct look at a separator, so short text is refused
    // without reading past its end.
    if (!number(0, 4, y) || text.size() < 10 || text[4] != '-' || !number(5, 2, mo) || text[7] != '-'
        || !number(8, 2, d))
        return std::nullopt;
    // Beyond the bare date of 10 characters only two lengths pass: 19 with seconds, and 23 with
    // three digits of milliseconds.
    if (text.size() > 10) {
        if (text.size() < 19 || text[10] != ' ' || !number(11, 2, h) || text[13] != ':' || !number(14, 2, mi)
            || text[16] != ':' || !number(17, 2, s))
            return std::nullopt;
        if (text.size() > 19 && (text.size() != 23 || text[19] != '.' || !number(20, 3, ms)))
            return std::nullopt;
    }
    if (!isCivilDate(y, mo, d) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const int64_t day = daysFromCivil(y, mo, d) - kAccessDayZero;
    // The time goes in as seconds with a fraction: 12:00:00.500 is 43200.5.
    return accessDays(day, h * 3600.0 + mi * 60.0 + s + ms / 1000.0);
}

} // namespace jet
