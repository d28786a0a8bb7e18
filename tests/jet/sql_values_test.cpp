// Literals to column values: exact fits, range and scale refusals, per type.
#include "jet/errors.h"
#include "jet/sql/sql_values.h"

#include <gtest/gtest.h>

using namespace jet;
using Kind = sql::Literal::Kind;

namespace {

// Carries the number as text, the way the parser delivers it, so the conversion under test does
// the reading of digits, sign and exponent.
sql::Literal number(const char* text) { return sql::Literal{Kind::Number, text}; }
sql::Literal text(const char* t) { return sql::Literal{Kind::Text, t}; }

// Only the Numeric cases pass precision and scale; for other types they stay 0.
ColumnDef column(ColumnType type, uint8_t precision = 0, uint8_t scale = 0)
{
    ColumnDef c;
    c.name = "c";
    c.type = type;
    c.precision = precision;
    c.scale = scale;
    return c;
}

} // namespace

TEST(SqlValues, Fits)
{
    struct Case { sql::Literal literal; ColumnDef column; Value expected; };
    // Byte, Integer and Long all come back as int64_t, so the width shows only in the range check.
    // Money counts ten-thousandths: 12.3456 is 123456 and -0.01 is -100. Numeric keeps the sign
    // apart and scales the digits to the column: -7 at scale 3 is 7000 with the flag set. TRUE
    // becomes -1 in a Long, and a default Literal is NULL.
    const Case cases[] = {
        {number("255"), column(ColumnType::Byte), int64_t(255)},
        {number("-32768"), column(ColumnType::Integer), int64_t(-32768)},
        {number("2147483647"), column(ColumnType::Long), int64_t(2147483647)},
        {number("-2147483648"), column(ColumnType::Long), int64_t(-2147483648LL)},
        {number("1.5e3"), column(ColumnType::Long), int64_t(1500)},
        {number("12.000"), column(ColumnType::Long), int64_t(12)},
        {sql::Literal{Kind::Boolean, "", 0, true}, column(ColumnType::Long), int64_t(-1)},
        {number("0.5"), column(ColumnType::Single), 0.5f},
        {number("-2.25e-3"), column(ColumnType::Double), -2.25e-3},
        {number("12.3456"), column(ColumnType::Money), Currency{123456}},
        {number("-0.01"), column(ColumnType::Money), Currency{-100}},
        {number("123.45"), column(ColumnType::Numeric, 10, 2), Decimal{false, 12345}},
        {number("-7"), column(ColumnType::Numeric, 5, 3), Decimal{true, 7000}},
        {number("0"), column(ColumnType::Boolean), false},
        {number("-1"), column(ColumnType::Boolean), true},
        {sql::Literal{Kind::Boolean, "", 0, true}, column(ColumnType::Boolean), true},
        {text("Val d'Aosta"), column(ColumnType::Text), std::string("Val d'Aosta")},
        {number("59"), column(ColumnType::Text), std::string("59")},
        {text("long text"), column(ColumnType::Memo), std::string("long text")},
        {sql::Literal{Kind::Date, "", 36526.5}, column(ColumnType::DateTime), DateTime{36526.5}},
        {sql::Literal{}, column(ColumnType::Long), Null{}},
        {sql::Literal{}, column(ColumnType::Ole), Null{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(literalToValue(c.literal, c.column), c.expected)
            << c.literal.text << " into " << columnTypeName(c.column.type);

    const Value g = literalToValue(text("{00112233-4455-6677-8899-AABBCCDDEEFF}"), column(ColumnType::Guid));
    // The first three groups are stored with their bytes reversed, 00112233 as 33 22 11 00 and
    // 4455 as 55 44; the last two groups keep the written order.
    const Guid expected{{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    EXPECT_EQ(std::get<Guid>(g), expected);
}

TEST(SqlValues, Refusals)
{
    struct Case { sql::Literal literal; ColumnDef column; };
    // Numbers are refused rather than rounded or cut: 1.5 for a Long, a fifth decimal for Money, a
    // third one at scale 2. 123456 has six digits where the precision is 5, and 1e39 is beyond a
    // float's largest value, about 3.4e38. Conversion between text and numbers goes one way: 59
    // fits a Text column in the test above, but the text 12 does not fit a Long.
    const Case cases[] = {
        {number("256"), column(ColumnType::Byte)},
        {number("-1"), column(ColumnType::Byte)},
        {number("32768"), column(ColumnType::Integer)},
        {number("2147483648"), column(ColumnType::Long)},
        {number("1.5"), column(ColumnType::Long)},
        {number("99999999999999999999999999999999999999999"), column(ColumnType::Long)},
        {text("12"), column(ColumnType::Long)},
        {number("1e39"), column(ColumnType::Single)},
        {number("1.00001"), column(ColumnType::Money)},
        {number("1.234"), column(ColumnType::Numeric, 10, 2)},
        {number("123456"), column(ColumnType::Numeric, 5, 0)},
        {text("yes"), column(ColumnType::Boolean)},
        {number("1"), column(ColumnType::DateTime)},
        {sql::Literal{Kind::Date, "", 1}, column(ColumnType::Text)},
        {text("{0011}"), column(ColumnType::Guid)},
        {text("{0011223G-4455-6677-8899-AABBCCDDEEFF}"), column(ColumnType::Guid)},
        {text("ab"), column(ColumnType::Binary)},
    };
    // Another exception type fails the case as well, so a refusal has to arrive as
    // ConstraintError.
    for (const auto& c : cases)
        EXPECT_THROW(literalToValue(c.literal, c.column), ConstraintError)
            << c.literal.text << " into " << columnTypeName(c.column.type);
}
