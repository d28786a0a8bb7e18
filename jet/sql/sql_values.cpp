// Literals to column values (see sql_values.h).
#include "jet/sql/sql_values.h"

#include "jet/base/value_text.h"
#include "jet/errors.h"

#include <cmath>
#include <limits>
#include <optional>

namespace jet {
namespace {

using Magnitude = UInt128;

// Each refusal in this code ends here. Being [[noreturn]], it lets a caller go on as if its check
// had passed, and lets a switch case end in a call to it without falling into the next case.
[[noreturn]] void mismatch(const sql::Literal& literal, const ColumnDef& column, const std::string& why)
{
    std::string shown;
    switch (literal.kind) {
    case sql::Literal::Kind::Text: shown = "'" + literal.text + "'"; break;
    case sql::Literal::Kind::Number: shown = literal.text; break;
    // A date literal keeps only its day count, not the text it was written as, so the message
    // can't quote it.
    case sql::Literal::Kind::Date: shown = "date literal"; break;
    case sql::Literal::Kind::Boolean: shown = literal.boolean ? "TRUE" : "FALSE"; break;
    case sql::Literal::Kind::Null: shown = "NULL"; break;
    }
    throw ConstraintError("Data type mismatch: " + shown + " does not fit column '" + column.name + "' ("
                          + columnTypeName(column.type) + "): " + why);
}

// Number literals come checked by the lexer: [digits][.digits][e[+-]digits].
std::optional<ScaledDecimal> scaledNumber(const sql::Literal& literal, unsigned scale)
{
    // The result is a sign plus an unsigned magnitude counted in units of 10^-scale: 12.5 at scale
    // 4 has the magnitude 125000. An empty result means the text has no exact form at that scale,
    // and each caller words that refusal for its own column type.
    return parseExactDecimal(literal.text, scale, Exponent::Allowed);
}

// Looks at the digits alone and never converts them, so the exponent plays no part: 0e5 is zero,
// 0.5 is not, and 1e-400 still counts as non-zero although a double would round it to 0. Text that
// doesn't split into a number yields false.
bool isNonZero(const sql::Literal& literal)
{
    const std::optional<DecimalText> number = splitDecimalText(literal.text, Exponent::Allowed);
    auto hasNonZero = [](std::string_view digits) { return digits.find_first_not_of('0') != std::string_view::npos; };
    return number && (hasNonZero(number->whole) || hasNonZero(number->fraction));
}

// Shared by Byte, Integer and Long. The bounds are inclusive, and low must be zero or negative for
// the limit below to hold. The value comes back as int64_t whatever the column's width.
int64_t wholeNumber(const sql::Literal& literal, const ColumnDef& column, int64_t low, int64_t high)
{
    if (literal.kind == sql::Literal::Kind::Boolean)
        return literal.boolean ? -1 : 0;
    if (literal.kind != sql::Literal::Kind::Number)
        mismatch(literal, column, "a number is needed");
    const std::optional<ScaledDecimal> n = scaledNumber(literal, 0);
    if (!n)
        mismatch(literal, column, "a whole number is needed");
    // The magnitude has no sign, so each sign needs its own limit. Adding 1 before negating keeps
    // the step free of overflow even for the lowest int64_t. For Integer, low is -32768: -(-32767)
    // is 32767, plus 1 gives 32768, so -32768 fits and -32769 doesn't.
    const Magnitude limit = n->negative ? static_cast<Magnitude>(-(low + 1)) + 1
                                        : static_cast<Magnitude>(high);
    // The second half spells out the case of low being 0: a negative literal then passes only with
    // magnitude zero, so -0 fits a Byte column and -1 is refused.
    if (n->magnitude > limit || (n->negative && low == 0 && n->magnitude > 0))
        mismatch(literal, column, "out of range " + std::to_string(low) + " to " + std::to_string(high));
    return n->negative ? -static_cast<int64_t>(n->magnitude) : static_cast<int64_t>(n->magnitude);
}

// Serves both Single and Double. Unlike the whole-number path it accepts rounding, since most
// decimal fractions have no exact double; what it insists on is a finite result.
double floatingNumber(const sql::Literal& literal, const ColumnDef& column)
{
    if (literal.kind == sql::Literal::Kind::Boolean)
        return literal.boolean ? -1.0 : 0.0;
    if (literal.kind != sql::Literal::Kind::Number)
        mismatch(literal, column, "a number is needed");
    const std::optional<double> v = parseDoubleText(literal.text);
    if (!v || !std::isfinite(*v))
        mismatch(literal, column, "not a finite number");
    return *v;
}

// The caller has already made sure that the literal is Text. The fault starts as Layout and is
// replaced through the pointer when parsing fails for another reason, which decides between the
// two messages below.
Guid parseGuid(const sql::Literal& literal, const ColumnDef& column)
{
    GuidTextFault fault = GuidTextFault::Layout;
    const std::optional<Guid> guid = parseGuidText(literal.text, GuidForm::Braced, &fault);
    if (!guid && fault == GuidTextFault::Layout)
        mismatch(literal, column, "a GUID is written {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
    if (!guid)
        mismatch(literal, column, "not a hexadecimal GUID");
    return *guid;
}

} // namespace

Value literalToValue(const sql::Literal& literal, const ColumnDef& column)
{
    using Kind = sql::Literal::Kind;
    // Settled before the column type is looked at, so NULL passes for Binary and Ole columns too,
    // and no branch below has to deal with it.
    if (literal.kind == Kind::Null)
        return Null{};
    switch (column.type) {
    case ColumnType::Boolean:
        if (literal.kind == Kind::Boolean)
            return literal.boolean;
        if (literal.kind == Kind::Number)
            return isNonZero(literal);
        mismatch(literal, column, "TRUE, FALSE or a number is needed");
    case ColumnType::Byte:
        return wholeNumber(literal, column, 0, std::numeric_limits<uint8_t>::max());
    case ColumnType::Integer:
        return wholeNumber(literal, column, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    case ColumnType::Long:
        return wholeNumber(literal, column, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case ColumnType::Single: {
        const double v = floatingNumber(literal, column);
        // The range is tested while the value is still a double, because converting a double
        // beyond float's range is undefined behaviour. 1e39 is refused here, as the largest float
        // is about 3.4e38. A value too small for a float isn't refused; it rounds towards zero.
        if (std::fabs(v) > std::numeric_limits<float>::max())
            mismatch(literal, column, "out of the range of a Single");
        return static_cast<float>(v);
    }
    case ColumnType::Double:
        return floatingNumber(literal, column);
    case ColumnType::Money: {
        // Currency counts ten-thousandths, so TRUE, which is -1, becomes -10000.
        if (literal.kind == Kind::Boolean)
            return Currency{literal.boolean ? -10000 : 0};
        if (literal.kind != Kind::Number)
            mismatch(literal, column, "a number is needed");
        const std::optional<ScaledDecimal> n = scaledNumber(literal, kCurrencyScale);
        if (!n)
            mismatch(literal, column, "Currency keeps at most four decimals");
        // Checked on the wide magnitude before it is narrowed. Past this point both the cast to
        // int64_t and the negation below are free of overflow.
        if (n->magnitude > static_cast<Magnitude>(std::numeric_limits<int64_t>::max()))
            mismatch(literal, column, "out of the range of Currency");
        const int64_t scaled = static_cast<int64_t>(n->magnitude);
        return Currency{n->negative ? -scaled : scaled};
    }
    case ColumnType::Numeric: {
        if (literal.kind == Kind::Boolean)
            mismatch(literal, column, "a number is needed");
        if (literal.kind != Kind::Number)
            mismatch(literal, column, "a number is needed");
        const std::optional<ScaledDecimal> n = scaledNumber(literal, column.scale);
        if (!n)
            mismatch(literal, column, "more decimals than the column's scale " + std::to_string(column.scale));
        // The magnitude includes the decimals, so precision limits all digits together. With
        // precision 5 and scale 2, 999.99 becomes 99999 and fits under 10^5, while 1000 becomes
        // 100000 and is refused.
        if (n->magnitude >= powerOfTen(column.precision))
            mismatch(literal, column, "more digits than the column's precision " + std::to_string(column.precision));
        return Decimal{n->negative, n->magnitude};
    }
    case ColumnType::DateTime:
        if (literal.kind == Kind::Date)
            return DateTime{literal.days};
        mismatch(literal, column, "a #date# is needed");
    case ColumnType::Text:
    case ColumnType::Memo:
        if (literal.kind == Kind::Text)
            return literal.text;
        // The text carries a leading minus but no plus, because the token reader drops the plus:
        // +007 is stored as 007, with its zeros kept.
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
    // Reached by Binary and Ole for every literal but NULL.
    mismatch(literal, column, "binary columns take no literals");
}

} // namespace jet
