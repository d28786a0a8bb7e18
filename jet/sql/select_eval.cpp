// Values compared as a SELECT compares them (see select_eval.h).
#include "jet/sql/select_eval.h"

#include "jet/base/text.h"
#include "jet/base/value_text.h"
#include "jet/errors.h"
#include "jet/text_collation.h"

#include <algorithm>
#include <cstring>

namespace jet::sql {
namespace {

// Holds the value rules a SELECT rests on: comparing, sorting, grouping, LIKE matching and turning
// literals into values. compareValues() picks a comparison by the kinds of its two values, and
// orderValues() adds a place for Null on top of it. Numbers of mixed kinds meet in numberOf() and
// texts in their collation key; appendGroupKey() draws on both conversions too. likeMatches()
// hands over to the recursive matchFrom(), which calls inList() for a [ in the pattern. No state
// is kept between calls.
bool isNumber(const Value& v)
{
    return std::holds_alternative<bool>(v) || std::holds_alternative<int64_t>(v) || std::holds_alternative<float>(v)
        || std::holds_alternative<double>(v) || std::holds_alternative<Currency>(v)
        || std::holds_alternative<Decimal>(v);
}

// The caller checks isNumber() first: what is none of the kinds tested below is taken for a
// Decimal, and std::get throws std::bad_variant_access on a Null or a text.
long double numberOf(ScaledValue v)
{
    if (const auto* b = std::get_if<bool>(&v.value))
        return *b ? -1 : 0;
    if (const auto* i = std::get_if<int64_t>(&v.value))
        return static_cast<long double>(*i);
    if (const auto* f = std::get_if<float>(&v.value))
        return *f;
    if (const auto* d = std::get_if<double>(&v.value))
        return *d;
    // Currency counts ten-thousandths, so a scaled value of 12345 is 1.2345.
    if (const auto* c = std::get_if<Currency>(&v.value))
        return static_cast<long double>(c->scaled) / 10000;
    const auto& dec = std::get<Decimal>(v.value);
    // The Decimal holds only digits and sign; the scale comes in beside it. Magnitude 1234 with
    // scale 2 is 12.34.
    const long double magnitude = static_cast<long double>(dec.magnitude) / static_cast<long double>(powerOfTen(v.scale));
    return dec.negative ? -magnitude : magnitude;
}

template <class T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : b < a ? 1 : 0;
}

// Null has no name of its own here: compareValues() returns before it would need one.
const char* kindName(const Value& v)
{
    if (std::holds_alternative<std::string>(v))
        return "a text";
    if (isNumber(v))
        return "a number";
    if (std::holds_alternative<DateTime>(v))
        return "a date";
    if (std::holds_alternative<Guid>(v))
        return "a GUID";
    return "binary data";
}

// One UTF-8 character (or a lone byte of a broken sequence) from `at`.
size_t characterLength(std::string_view s, size_t at)
{
    // The lead byte gives the length: 0xC3 means 2 bytes, 0xE2 means 3. A continuation byte (0x80
    // to 0xBF) met alone counts as 1, and min() keeps a sequence cut off by the end inside the
    // text. `at` must be below s.size().
    const auto c = static_cast<unsigned char>(s[at]);
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - at);
}

bool sameCharacter(std::string_view a, std::string_view b)
{
    return a == b || textCollationKey(a) == textCollationKey(b);
}

// Whether the character list [..] at pattern[p] (p just after '[') holds c;
// `end` receives the position after ']'.
bool inList(std::string_view pattern, size_t p, std::string_view c, size_t& end)
{
    // The search skips the first place of the list, after any '!', so a ] standing there is a
    // member: []a] holds ] and a.
    const size_t close = pattern.find(']', p + (p < pattern.size() && pattern[p] == '!' ? 2 : 1));
    if (close == std::string_view::npos)
        throw SqlError("The LIKE pattern '" + std::string(pattern) + "' has a [ without its ]");
    end = close + 1;
    bool negated = false;
    if (p < close && pattern[p] == '!') {
        negated = true;
        ++p;
    }
    bool found = false;
    while (p < close) {
        const size_t n = characterLength(pattern, p);
        const std::string_view first = pattern.substr(p, n);
        // A '-' makes a range only with a character on both sides of it before the ]. In [a-] it
        // is an ordinary member.
        if (p + n + 1 < close && pattern[p + n] == '-') {
            const size_t m = characterLength(pattern, p + n + 1);
            const std::string_view last = pattern.substr(p + n + 1, m);
            // Ranges go by collation key, not by byte value, so the ends follow the same order as
            // text comparisons.
            const std::string key = textCollationKey(c);
            found = found || (key >= textCollationKey(first) && key <= textCollationKey(last));
            p += n + 1 + m;
        } else {
            found = found || sameCharacter(first, c);
            p += n;
        }
    }
    return found != negated;
}

// Matches the whole rest of the text from t against the rest of the pattern from p. Both move on
// by whole characters, so ? takes a two-byte letter as one.
bool matchFrom(std::string_view text, size_t t, std::string_view pattern, size_t p)
{
    while (p < pattern.size()) {
        const char pc = pattern[p];
        if (pc == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            if (p == pattern.size())
                return true;
            // Tries the rest of the pattern at each character the run could end before, shortest
            // run first. At the end of the text the step is a plain 1, which ends the loop;
            // characterLength() must not be asked there, as it reads s[at].
            for (size_t from = t; from <= text.size(); from += from < text.size() ? characterLength(text, from) : 1) {
                if (matchFrom(text, from, pattern, p))
                    return true;
            }
            return false;
        }
        if (t >= text.size())
            return false;
        const size_t n = characterLength(text, t);
        const std::string_view c = text.substr(t, n);
        if (pc == '?') {
            ++p;
        } else if (pc == '#') {
            if (!(c.size() == 1 && c[0] >= '0' && c[0] <= '9'))
                return false;
            ++p;
        } else if (pc == '[') {
            size_t end = 0;
            if (!inList(pattern, p + 1, c, end))
                return false;
            p = end;
        } else {
            const size_t m = characterLength(pattern, p);
            if (!sameCharacter(pattern.substr(p, m), c))
                return false;
            p += m;
        }
        t += n;
    }
    // With the pattern used up, leftover text is a mismatch: 'abc' is not LIKE 'ab'.
    return t == text.size();
}

} // namespace

std::optional<int> compareValues(ScaledValue a, ScaledValue b)
{
    if (isNull(a.value) || isNull(b.value))
        return std::nullopt;
    if (const auto* x = std::get_if<std::string>(&a.value)) {
        if (const auto* y = std::get_if<std::string>(&b.value))
            return threeWay(textCollationKey(*x), textCollationKey(*y));
    } else if (isNumber(a.value) && isNumber(b.value)) {
        // Two whole numbers or two currencies compare as integers, which is exact whatever
        // precision long double has on the platform.
        if (a.value.index() == b.value.index() && a.scale == b.scale) {
            if (const auto* x = std::get_if<int64_t>(&a.value))
                return threeWay(*x, std::get<int64_t>(b.value));
            if (const auto* x = std::get_if<Currency>(&a.value))
                return threeWay(x->scaled, std::get<Currency>(b.value).scaled);
        }
        return threeWay(numberOf(a), numberOf(b));
    } else if (const auto* x = std::get_if<DateTime>(&a.value)) {
        if (const auto* y = std::get_if<DateTime>(&b.value))
            return threeWay(x->days, y->days);
    } else if (const auto* x = std::get_if<Guid>(&a.value)) {
        if (const auto* y = std::get_if<Guid>(&b.value))
            return threeWay(x->bytes, y->bytes);
    } else if (const auto* x = std::get_if<Bytes>(&a.value)) {
        if (const auto* y = std::get_if<Bytes>(&b.value))
            return threeWay(*x, *y);
    }
    // Reached when the kinds differ, since each branch above returns only if both values fit it.
    throw ConstraintError(std::string("Data type mismatch: ") + kindName(a.value) + " compared with "
                          + kindName(b.value));
}

long double numericValue(ScaledValue v)
{
    if (!isNumber(v.value))
        throw ConstraintError(std::string("Data type mismatch: ") + kindName(v.value) + " where a number is wanted");
    return numberOf(v);
}

int orderValues(ScaledValue a, ScaledValue b)
{
    // False sorts below true, so a Null on the left alone gives -1 and two Nulls give 0. After
    // this the optional below holds a value.
    if (isNull(a.value) || isNull(b.value))
        return threeWay(!isNull(a.value), !isNull(b.value));
    return *compareValues(a, b);
}

// Appends, so several grouped columns can share one key. The leading letter keeps the kinds apart.
void appendGroupKey(ScaledValue v, std::string& out)
{
    if (isNull(v.value)) {
        out += 'N';
    } else if (const auto* s = std::get_if<std::string>(&v.value)) {
        const std::string key = textCollationKey(*s);
        out += 'T';
        // The length marks where the text ends. Without it, neighbouring texts whose keys join to
        // the same bytes would fall into one group.
        out += std::to_string(key.size());
        out += ':';
        out += key;
    } else if (const auto* i = std::get_if<int64_t>(&v.value)) {
        out += 'I';
        out.append(reinterpret_cast<const char*>(i), sizeof *i);
    } else if (isNumber(v.value)) {
        // The two zeros compare equal but differ in their sign bit, and the key takes raw bytes;
        // adding 0.0 turns -0.0 into 0.0.
        const double n = static_cast<double>(numberOf(v)) + 0.0; // no -0
        out += 'V';
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
    } else if (const auto* d = std::get_if<DateTime>(&v.value)) {
        out += 'D';
        out.append(reinterpret_cast<const char*>(&d->days), sizeof d->days);
    } else if (const auto* g = std::get_if<Guid>(&v.value)) {
        out += 'G';
        out.append(g->bytes.begin(), g->bytes.end());
    } else {
        const auto& b = std::get<Bytes>(v.value);
        out += 'B';
        out += std::to_string(b.size());
        out += ':';
        out.append(b.begin(), b.end());
    }
}

bool likeMatches(std::string_view text, std::string_view pattern) { return matchFrom(text, 0, pattern, 0); }

Value literalValue(const Literal& literal)
{
    switch (literal.kind) {
    case Literal::Kind::Null: return Null{};
    case Literal::Kind::Text: return literal.text;
    case Literal::Kind::Date: return DateTime{literal.days};
    case Literal::Kind::Boolean: return literal.boolean;
    case Literal::Kind::Number:
        // A point or an exponent makes the literal a Double even when its value is whole: 12 is an
        // integer, 12.0 and 1e3 are Doubles.
        if (const auto whole = parseIntegerText(literal.text); whole && literal.text.find_first_of(".eE") == std::string::npos)
            return *whole;
        if (const auto d = parseDoubleText(literal.text))
            return *d;
        throw SqlError("'" + literal.text + "' is not a number");
    }
    return Null{};
}

} // namespace jet::sql
