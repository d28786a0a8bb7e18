// Text forms of column values, by column kind (see field_kind.h).
#include "data/field_kind.h"

#include "data/date_text.h"
#include "data/errors.h"
#include "data/scalar_text.h"

#include "jet/base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace data {

namespace {

// Converts column values to text and back, guided by a FieldDef that fieldDefFor derives from the
// engine's column definition. valueToText chooses by the type the value holds, while textToValue
// chooses by the field's kind and hands the harder kinds to the small helpers, which check syntax
// first and range second. Text that does not fit its kind is refused by an exception, except that
// overlong text and bytes are cut to the field's size. The 128-bit type gives room to negate the
// smallest 64-bit number, whose magnitude does not fit in int64_t.
__extension__ typedef __int128 Int128;

// Jet stores a Text column's defined size in bytes, two per character.
constexpr size_t kBytesPerTextCharacter = 2;

// Marked noreturn, as are its two siblings, because callers dereference their optional right after
// the failing branch.
[[noreturn]] void failInteger(const std::string& text, const FieldDef& f)
{
    throw EDatabaseError("'" + text + "' is not a valid integer value for field '" + f.name + "'");
}

[[noreturn]] void failFloat(const std::string& text, const FieldDef& f)
{
    throw EDatabaseError("'" + text + "' is not a valid floating point value for field '" + f.name + "'");
}

[[noreturn]] void failRange(const std::string& number, const FieldDef& f, const std::string& low,
                            const std::string& high)
{
    throw EDatabaseError(number + " is not a valid value for field '" + f.name + "'. The allowed range is "
                         + low + " to " + high);
}

// Whether `whole` begins with `beginning`, letter case ignored.
bool startsWithName(std::string_view whole, std::string_view beginning)
{
    return beginning.size() <= whole.size() && jet::namesEqual(whole.substr(0, beginning.size()), beginning);
}

// Cuts UTF-8 text to at most `units` UTF-16 units, never splitting a pair.
// Plain ASCII within the limit passes through as it is (one unit a byte).
std::string cutToCharacters(const std::string& text, size_t units)
{
    // The byte count equals the UTF-16 unit count just for ASCII, so other text has to be
    // converted before it can be measured.
    if (text.size() <= units && jet::isAscii(text))
        return text;
    std::u16string wide = jet::utf8ToUtf16(text);
    if (wide.size() > units) {
        wide.resize(units);
        // A high surrogate left at the end has lost its partner to the cut, so it goes too. With a
        // limit of 3, "ab" plus an emoji is 4 units; the cut leaves "ab" and half a pair, and the
        // result is "ab".
        if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF)
            wide.pop_back();
    }
    return jet::utf16ToUtf8(wide);
}

jet::Value integerValue(const std::string& text, const FieldDef& f, int64_t low, int64_t high)
{
    const std::optional<int64_t> n = parseIntegerText(text);
    if (!n)
        failInteger(text, f);
    // Well-formed numbers outside the field's range get their own message: "40000" for a Smallint
    // parses, then fails with the range -32768 to 32767.
    if (*n < low || *n > high)
        failRange(std::to_string(*n), f, std::to_string(low), std::to_string(high));
    return *n;
}

jet::Value floatValue(const std::string& text, const FieldDef& f)
{
    // A Single is parsed directly as float; going through double first could round twice and give
    // a neighbouring value.
    if (f.type == jet::ColumnType::Single) {
        const std::optional<float> v = parseFloatText(text);
        if (!v)
            failFloat(text, f);
        return *v;
    }
    const std::optional<double> v = parseDoubleText(text);
    if (!v)
        failFloat(text, f);
    return *v;
}

jet::Value currencyValue(const std::string& text, const FieldDef& f)
{
    const std::optional<ScaledDecimal> d = parseScaledDecimal(text, kCurrencyScale);
    if (!d)
        failFloat(text, f);
    // The negative side reaches one further, as in two's complement: a magnitude of 2^63 is
    // accepted with a minus sign and refused without one.
    const Uint128 limit = d->negative ? static_cast<Uint128>(std::numeric_limits<int64_t>::max()) + 1
                                                : static_cast<Uint128>(std::numeric_limits<int64_t>::max());
    if (d->overflow || d->magnitude > limit)
        failRange(trimBlanks(text), f, scaledText(true, static_cast<Uint128>(std::numeric_limits<int64_t>::max()) + 1, kCurrencyScale),
                  scaledText(false, std::numeric_limits<int64_t>::max(), kCurrencyScale));
    // Negated in 128 bits because 2^63 cannot be held as a positive int64_t; after the sign change
    // it fits exactly.
    const int64_t scaled = d->negative ? static_cast<int64_t>(-static_cast<Int128>(d->magnitude))
                                       : static_cast<int64_t>(d->magnitude);
    return jet::Currency{scaled};
}

jet::Value decimalValue(const std::string& text, const FieldDef& f)
{
    const std::optional<ScaledDecimal> d = parseScaledDecimal(text, f.scale);
    if (!d)
        failFloat(text, f);
    // A precision of 0 means that the column states none, so the widest one applies.
    const unsigned precision = f.precision == 0 ? kMaxDecimalPrecision : f.precision;
    // The limit is counted in scaled units: precision 5 and scale 2 give 99999, an allowed range
    // of -999.99 to 999.99.
    const Uint128 limit = powerOfTen(precision) - 1;
    if (d->overflow || d->magnitude > limit)
        failRange(trimBlanks(text), f, scaledText(true, limit, f.scale), scaledText(false, limit, f.scale));
    jet::Decimal out;
    // Zero never carries a sign, so "-0" is stored as the same value as "0".
    out.negative = d->negative && d->magnitude != 0;
    out.magnitude = d->magnitude;
    return out;
}

jet::Value booleanValue(const std::string& text, const FieldDef& f)
{
    // The typed text may be any beginning of the word, in either letter case: "f", "FAL" and
    // "False" all mean false. Empty text would match as well, but textToValue has turned it into
    // Null before calling this.
    if (startsWithName("False", text))
        return false;
    if (startsWithName("True", text))
        return true;
    throw EDatabaseError("'" + text + "' is not a valid boolean value for field '" + f.name + "'");
}

jet::Value bytesValue(const std::string& text, size_t limit)
{
    // A limit of 0 means no limit; otherwise surplus bytes are dropped without an error.
    const size_t n = limit == 0 ? text.size() : std::min(limit, text.size());
    return jet::Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

} // namespace

// Position is kept in f.column as the link back to the engine's column. Size is set for Binary and
// Text, scale and precision for Numeric; the other types leave these at their FieldDef defaults.
FieldDef fieldDefFor(const jet::ColumnDef& c, size_t position)
{
    FieldDef f;
    f.name = c.name;
    f.type = c.type;
    f.column = position;
    // Holds for an autonumber of any type, whereas the AutoInc kind below is given to Long columns
    // alone.
    f.readOnly = c.autoNumber;
    switch (c.type) {
    case jet::ColumnType::Boolean: f.kind = FieldKind::Boolean; break;
    case jet::ColumnType::Byte: f.kind = FieldKind::Word; break;
    case jet::ColumnType::Integer: f.kind = FieldKind::Smallint; break;
    case jet::ColumnType::Long: f.kind = c.autoNumber ? FieldKind::AutoInc : FieldKind::Integer; break;
    case jet::ColumnType::Money: f.kind = FieldKind::Currency; break;
    case jet::ColumnType::Single:
    case jet::ColumnType::Double: f.kind = FieldKind::Float; break;
    case jet::ColumnType::DateTime: f.kind = FieldKind::DateTime; break;
    case jet::ColumnType::Binary:
        f.kind = FieldKind::VarBytes;
        f.size = c.size;
        break;
    case jet::ColumnType::Text:
        f.kind = FieldKind::WideString;
        // A Text column defined with 100 bytes gets a size of 50, the unit in which
        // cutToCharacters counts.
        f.size = c.size / kBytesPerTextCharacter;
        break;
    case jet::ColumnType::Ole: f.kind = FieldKind::Blob; break;
    case jet::ColumnType::Memo: f.kind = FieldKind::Memo; break;
    case jet::ColumnType::Guid: f.kind = FieldKind::Guid; break;
    case jet::ColumnType::Numeric:
        f.kind = FieldKind::Bcd;
        f.scale = c.scale;
        f.precision = c.precision;
        break;
    }
    return f;
}

std::string valueToText(const jet::Value& value, const FieldDef& f)
{
    // std::visit needs an overload for each type a value can hold, so a new alternative in
    // jet::Value needs its own line here.
    struct Visitor {
        const FieldDef& f;
        std::string operator()(const jet::Null&) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t n) const { return std::to_string(n); }
        std::string operator()(float x) const { return shortestText(x); }
        std::string operator()(double x) const { return shortestText(x); }
        std::string operator()(const jet::Currency& c) const
        {
            const bool negative = c.scaled < 0;
            const Uint128 magnitude = negative ? static_cast<Uint128>(-static_cast<Int128>(c.scaled))
                                                         : static_cast<Uint128>(c.scaled);
            return scaledText(negative, magnitude, kCurrencyScale);
        }
        // A Decimal brings its digits and sign but takes the scale from the field, so the FieldDef
        // has to be that of the value's own column.
        std::string operator()(const jet::Decimal& d) const { return scaledText(d.negative, d.magnitude, f.scale); }
        std::string operator()(const jet::DateTime& d) const { return dateTimeText(d.days); }
        std::string operator()(const std::string& s) const { return s; }
        // Bytes are copied one for one, zero bytes included, and bytesValue turns them back the
        // same way.
        std::string operator()(const jet::Bytes& b) const { return std::string(b.begin(), b.end()); }
        std::string operator()(const jet::Guid& g) const { return guidText(g); }
    };
    return std::visit(Visitor{f}, value);
}

jet::Value textToValue(const std::string& text, const FieldDef& f)
{
    // Has to come before the empty test: in a Text column empty text is stored as an empty string,
    // while in the other kinds it means Null.
    if (f.kind == FieldKind::WideString)
        return cutToCharacters(text, f.size);
    if (text.empty())
        return jet::Null{};
    switch (f.kind) {
    // Already handled above; the case merely completes the list of kinds.
    case FieldKind::WideString: break;
    // The largest possible limit means that a memo is never shortened.
    case FieldKind::Memo: return cutToCharacters(text, std::numeric_limits<size_t>::max());
    case FieldKind::Smallint: return integerValue(text, f, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    case FieldKind::Integer:
    // AutoInc text is converted like any Integer; the field's readOnly flag is not consulted here.
    case FieldKind::AutoInc: return integerValue(text, f, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case FieldKind::Word: return integerValue(text, f, 0, std::numeric_limits<uint16_t>::max());
    case FieldKind::Float: return floatValue(text, f);
    case FieldKind::Currency: return currencyValue(text, f);
    case FieldKind::Bcd: return decimalValue(text, f);
    case FieldKind::Boolean: return booleanValue(text, f);
    case FieldKind::DateTime: {
        const std::optional<double> days = parseDateTimeText(text);
        // The one refusal here that is an EConvertError; the others are EDatabaseError, so a
        // handler for just that class misses this one.
        if (!days)
            throw EConvertError("'" + text + "' is not a valid date and time");
        return jet::DateTime{*days};
    }
    case FieldKind::VarBytes: return bytesValue(text, f.size);
    case FieldKind::Blob: return bytesValue(text, 0);
    case FieldKind::Guid: {
        const std::optional<jet::Guid> g = parseGuidText(text);
        if (!g)
            throw EDatabaseError("'" + text + "' is not a valid GUID value for field '" + f.name + "'");
        return *g;
    }
    }
    return jet::Null{};
}

} // namespace data
