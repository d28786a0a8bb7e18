// Text forms of values by column kind: reading, setting, the failure
// messages, and that text read from a value sets back the same value.
#include "data/date_text.h"
#include "data/errors.h"
#include "data/field_kind.h"
#include "data/scalar_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using data::FieldDef;
using data::FieldKind;

// Checks both directions between typed database values and their text, driven mostly by tables of
// cases. A column definition is built from a few attributes and turned into a field definition,
// which then steers valueToText and textToValue; the tests share nothing else. Bad text makes
// textToValue throw, with a message that depends on the kind of column. The last tests call the
// scalar parsers directly, where refusal shows as an empty optional, or as an overflow flag for
// scaled decimals.
FieldDef fieldOf(jet::ColumnType type, uint16_t size = 0, bool autoNumber = false, uint8_t scale = 0,
                 uint8_t precision = 0)
{
    jet::ColumnDef c;
    // The expected texts in FailureMessages quote this name, so changing it breaks them.
    c.name = "col";
    c.type = type;
    c.size = size;
    c.autoNumber = autoNumber;
    c.scale = scale;
    c.precision = precision;
    return data::fieldDefFor(c, 0);
}

TEST(FieldKinds, ColumnTypesBecomeTheirKinds)
{
    // Long appears twice because its kind also depends on autoNumber: plain it is Integer,
    // numbered by the engine it is AutoInc.
    struct Case { jet::ColumnType type; bool autoNumber; FieldKind kind; };
    const Case cases[] = {
        {jet::ColumnType::Text, false, FieldKind::WideString},   {jet::ColumnType::Memo, false, FieldKind::Memo},
        {jet::ColumnType::Integer, false, FieldKind::Smallint},  {jet::ColumnType::Long, false, FieldKind::Integer},
        {jet::ColumnType::Long, true, FieldKind::AutoInc},       {jet::ColumnType::Byte, false, FieldKind::Word},
        {jet::ColumnType::Single, false, FieldKind::Float},      {jet::ColumnType::Double, false, FieldKind::Float},
        {jet::ColumnType::Money, false, FieldKind::Currency},    {jet::ColumnType::Numeric, false, FieldKind::Bcd},
        {jet::ColumnType::Boolean, false, FieldKind::Boolean},   {jet::ColumnType::DateTime, false, FieldKind::DateTime},
        {jet::ColumnType::Binary, false, FieldKind::VarBytes},   {jet::ColumnType::Ole, false, FieldKind::Blob},
        {jet::ColumnType::Guid, false, FieldKind::Guid},
    };
    for (const Case& c : cases) {
        const FieldDef f = fieldOf(c.type, 0, c.autoNumber);
        EXPECT_EQ(f.kind, c.kind) << jet::columnTypeName(c.type);
        // Only the autonumber row expects a read-only field; every other kind must stay writable.
        EXPECT_EQ(f.readOnly, c.autoNumber) << jet::columnTypeName(c.type);
    }
    EXPECT_EQ(fieldOf(jet::ColumnType::Text, 100).size, 50u);  // defined in bytes, two per character
}

TEST(TextForms, ReadAsText)
{
    const FieldDef text = fieldOf(jet::ColumnType::Text, 100);
    const FieldDef money = fieldOf(jet::ColumnType::Money);
    const FieldDef dbl = fieldOf(jet::ColumnType::Double);
    const FieldDef sgl = fieldOf(jet::ColumnType::Single);
    const FieldDef yesNo = fieldOf(jet::ColumnType::Boolean);
    const FieldDef date = fieldOf(jet::ColumnType::DateTime);
    const FieldDef numeric = fieldOf(jet::ColumnType::Numeric, 0, false, 3, 10);
    const FieldDef guid = fieldOf(jet::ColumnType::Guid);
    struct Case { jet::Value value; const FieldDef* field; const char* text; };
    jet::Guid g;
    // Multiples of 17 give 00, 11, 22 up to FF, so the expected text shows where each byte went:
    // the first three groups are reversed, the last two keep their order.
    for (size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = static_cast<uint8_t>(i * 17);
    jet::Decimal dec; dec.negative = true; dec.magnitude = 12340;  // -12.340 at scale 3
    // Currency counts ten-thousandths, so 125000 reads as 12.5 and -1 as -0.0001. Floating values
    // use the shortest text that reads back the same, at their own width: 0.1f gives 0.1, not the
    // digits of the widened double. In a date the whole part picks the day and the fraction counts
    // forward from its midnight even when negative: -1.25 is one day before 1899-12-30, at 06:00.
    // A time of midnight is left out.
    const Case cases[] = {
        {jet::Null{}, &text, ""},
        {std::string("Łódzkie Λευκωσία"), &text, "Łódzkie Λευκωσία"},
        {int64_t{-32768}, &text, "-32768"},
        {jet::Currency{125000}, &money, "12.5"},
        {jet::Currency{-1}, &money, "-0.0001"},
        {jet::Currency{30000}, &money, "3"},
        {0.1, &dbl, "0.1"},
        {1e21, &dbl, "1e+21"},
        {1.0 / 3.0, &dbl, "0.3333333333333333"},
        {0.1f, &sgl, "0.1"},
        {true, &yesNo, "True"},
        {false, &yesNo, "False"},
        {jet::DateTime{0}, &date, "1899-12-30"},
        {jet::DateTime{-1.25}, &date, "1899-12-29 06:00:00"},
        {jet::DateTime{35927.5}, &date, "1998-05-12 12:00:00"},
        {dec, &numeric, "-12.34"},
        {g, &guid, "{33221100-5544-7766-8899-AABBCCDDEEFF}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data::valueToText(c.value, *c.field), c.text) << c.text;
    // This stands outside the table because the value holds a zero byte: a plain C string would
    // end after the a, so the expected text is given its length of 3.
    EXPECT_EQ(data::valueToText(jet::Bytes{'a', 0, 'b'}, fieldOf(jet::ColumnType::Binary)), std::string("a\0b", 3));
}

TEST(TextForms, SetFromText)
{
    // The size is in bytes as the column defines it: for Text, 10 means five characters, while for
    // Binary, 3 means three bytes.
    struct Case { jet::ColumnType type; uint16_t size; const char* text; jet::Value value; };
    // Empty text becomes Null in these rows except for Text columns. Integers take hexadecimal
    // after $, x or 0x, so x10 is 16. Money rounds half away from zero at the fourth decimal:
    // 12.34565 is 123456.5 units and becomes 123457, and -0.00005 is half a unit and becomes -1.
    // Booleans match any leading part of True or False shown here, whatever the case. A time alone
    // falls on day zero, so 06:00 is 0.25.
    const Case cases[] = {
        {jet::ColumnType::Text, 10, "", std::string()},                    // an empty text stays a text
        {jet::ColumnType::Text, 12, "Bayern", std::string("Bayern")},
        {jet::ColumnType::Text, 10, "Oberbayern", std::string("Oberb")},   // cut to 5 characters
        {jet::ColumnType::Text, 6, "Žilina", std::string("Žil")},
        {jet::ColumnType::Text, 10, "Tirol", std::string("Tirol")},        // plain text exactly at the size
        {jet::ColumnType::Text, 10, "Tirols", std::string("Tirol")},       // one character over
        {jet::ColumnType::Text, 10, "Tiröl", std::string("Tiröl")},        // at the size, not plain ASCII
        {jet::ColumnType::Memo, 0, "", jet::Null{}},
        {jet::ColumnType::Memo, 0, "Eingetragen", std::string("Eingetragen")},
        {jet::ColumnType::Integer, 0, "", jet::Null{}},
        {jet::ColumnType::Integer, 0, "  -59", int64_t{-59}},
        {jet::ColumnType::Integer, 0, "+12", int64_t{12}},
        {jet::ColumnType::Integer, 0, "$7FFF", int64_t{32767}},
        {jet::ColumnType::Long, 0, "x10", int64_t{16}},
        {jet::ColumnType::Long, 0, "0x10", int64_t{16}},
        {jet::ColumnType::Long, 0, "-2147483648", int64_t{-2147483648LL}},
        {jet::ColumnType::Byte, 0, "255", int64_t{255}},
        {jet::ColumnType::Double, 0, "", jet::Null{}},
        {jet::ColumnType::Double, 0, " 1.5e3 ", 1500.0},
        {jet::ColumnType::Double, 0, "-.25", -0.25},
        {jet::ColumnType::Single, 0, "0.1", 0.1f},
        {jet::ColumnType::Money, 0, "12.34565", jet::Currency{123457}},    // four decimals, rounded
        {jet::ColumnType::Money, 0, "-0.00005", jet::Currency{-1}},
        {jet::ColumnType::Money, 0, "1e2", jet::Currency{1000000}},
        {jet::ColumnType::Boolean, 0, "", jet::Null{}},
        {jet::ColumnType::Boolean, 0, "f", false},
        {jet::ColumnType::Boolean, 0, "FALSE", false},
        {jet::ColumnType::Boolean, 0, "tr", true},
        {jet::ColumnType::DateTime, 0, "", jet::Null{}},
        {jet::ColumnType::DateTime, 0, "1998-05-12", jet::DateTime{35927}},
        {jet::ColumnType::DateTime, 0, "1998-05-12 12:00:00", jet::DateTime{35927.5}},
        {jet::ColumnType::DateTime, 0, "06:00", jet::DateTime{0.25}},
        {jet::ColumnType::DateTime, 0, "1899-12-29 06:00:00", jet::DateTime{-1.25}},
        {jet::ColumnType::Binary, 3, "abcdef", jet::Bytes{'a', 'b', 'c'}},
        {jet::ColumnType::Ole, 0, "", jet::Null{}},
        {jet::ColumnType::Ole, 0, "abcdef", jet::Bytes{'a', 'b', 'c', 'd', 'e', 'f'}},
        {jet::ColumnType::Guid, 0, "", jet::Null{}},
    };
    for (const Case& c : cases) {
        const FieldDef f = fieldOf(c.type, c.size);
        // The comparison covers the type held as well as its content, so an empty string does not
        // pass for Null.
        EXPECT_EQ(data::textToValue(c.text, f), c.value) << jet::columnTypeName(c.type) << " '" << c.text << "'";
    }
}

TEST(TextForms, TextCutNeverSplitsASurrogatePair)
{
    // "a" and U+1F600 (two UTF-16 units) in a column of two characters.
    const FieldDef f = fieldOf(jet::ColumnType::Text, 4);
    // After the a only one unit is left, and the pair needs two. Keeping half would leave a lone
    // surrogate, which has no valid UTF-8 form, so the whole character goes.
    EXPECT_EQ(data::textToValue("a\xF0\x9F\x98\x80", f), jet::Value(std::string("a")));
}

TEST(TextForms, FailureMessages)
{
    // The convert flag marks the rows that must raise EConvertError, the date and time ones, whose
    // message names no field; the rest must raise EDatabaseError.
    struct Case { jet::ColumnType type; const char* text; const char* message; bool convert; };
    // Integers fail in two ways. Text that cannot be parsed, or that exceeds 64 bits like the
    // twenty nines, is quoted as invalid; a number that parses but does not fit the column gets
    // the range message. Byte columns report 0 to 65535 because their kind is Word. A single blank
    // is an error, although empty text is Null.
    const Case cases[] = {
        {jet::ColumnType::Integer, "12a", "'12a' is not a valid integer value for field 'col'", false},
        {jet::ColumnType::Integer, "1.5", "'1.5' is not a valid integer value for field 'col'", false},
        {jet::ColumnType::Integer, " ", "' ' is not a valid integer value for field 'col'", false},
        {jet::ColumnType::Long, "99999999999999999999", "'99999999999999999999' is not a valid integer value for field 'col'", false},
        {jet::ColumnType::Integer, "40000", "40000 is not a valid value for field 'col'. The allowed range is -32768 to 32767", false},
        {jet::ColumnType::Long, "-2147483649", "-2147483649 is not a valid value for field 'col'. The allowed range is -2147483648 to 2147483647", false},
        {jet::ColumnType::Byte, "-1", "-1 is not a valid value for field 'col'. The allowed range is 0 to 65535", false},
        {jet::ColumnType::Double, "1,5", "'1,5' is not a valid floating point value for field 'col'", false},
        {jet::ColumnType::Double, "e5", "'e5' is not a valid floating point value for field 'col'", false},
        {jet::ColumnType::Money, "abc", "'abc' is not a valid floating point value for field 'col'", false},
        {jet::ColumnType::Boolean, "yes", "'yes' is not a valid boolean value for field 'col'", false},
        {jet::ColumnType::DateTime, "12/05/1998", "'12/05/1998' is not a valid date and time", true},
        {jet::ColumnType::DateTime, "1998-02-30", "'1998-02-30' is not a valid date and time", true},
        {jet::ColumnType::DateTime, "98-05-12", "'98-05-12' is not a valid date and time", true},
        {jet::ColumnType::DateTime, "1998-05-12 24:00:00", "'1998-05-12 24:00:00' is not a valid date and time", true},
        {jet::ColumnType::DateTime, "1998-05-12T10:00:00", "'1998-05-12T10:00:00' is not a valid date and time", true},
    };
    for (const Case& c : cases) {
        const FieldDef f = fieldOf(c.type);
        try {
            data::textToValue(c.text, f);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "no failure for '" << c.text << "'";
        } catch (const data::EConvertError& e) {
            EXPECT_TRUE(c.convert) << c.text;
            EXPECT_STREQ(e.what(), c.message);
        } catch (const data::EDatabaseError& e) {
            EXPECT_FALSE(c.convert) << c.text;
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Values of every kind, read as text and set back, stay bit for bit the same.
TEST(TextForms, EveryKindRoundTripsThroughText)
{
    jet::Guid g;
    // The bytes run from 255 down to 60 without wrapping and all differ, so any swapped pair would
    // show.
    for (size_t i = 0; i < g.bytes.size(); ++i) g.bytes[i] = static_cast<uint8_t>(255 - i * 13);
    // With the scale of 4 given in its row this is -12345.6789.
    jet::Decimal dec; dec.magnitude = 123456789; dec.negative = true;
    struct Case { jet::ColumnType type; jet::Value value; uint8_t scale = 0; };
    // The numbers sit at the edges of their types: 0.1 + 0.2 needs 17 digits to come back exactly,
    // 4.94e-324 and 1e-40f are subnormal, and the Money rows include both ends of the 64-bit
    // range. The dates hold whole milliseconds, since finer fractions would be lost in the text.
    const Case cases[] = {
        {jet::ColumnType::Text, std::string("Győr-Moson-Sopron Λεμεσός Земля Weißensee d'Azur")},
        {jet::ColumnType::Text, std::string()},
        {jet::ColumnType::Memo, std::string("line one\r\nline two")},
        {jet::ColumnType::Integer, int64_t{-32768}},
        {jet::ColumnType::Long, int64_t{2147483647}},
        {jet::ColumnType::Byte, int64_t{200}},
        {jet::ColumnType::Double, 0.1 + 0.2},
        {jet::ColumnType::Double, -1.7976931348623157e308},
        {jet::ColumnType::Double, 4.9406564584124654e-324},
        {jet::ColumnType::Double, 123456789.12345678},
        {jet::ColumnType::Single, 3.14159274f},
        {jet::ColumnType::Single, 1e-40f},
        {jet::ColumnType::Money, jet::Currency{std::numeric_limits<int64_t>::min()}},
        {jet::ColumnType::Money, jet::Currency{std::numeric_limits<int64_t>::max()}},
        {jet::ColumnType::Money, jet::Currency{-123456789}},
        {jet::ColumnType::Numeric, dec, 4},
        {jet::ColumnType::Boolean, true},
        {jet::ColumnType::Boolean, false},
        {jet::ColumnType::DateTime, jet::DateTime{35927.0 + (14 * 3600 + 32 * 60 + 17) * 1000 / 86400000.0}},
        {jet::ColumnType::DateTime, jet::DateTime{static_cast<double>(46377LL * 86400000 + 50'700'123) / 86400000.0}},
        {jet::ColumnType::DateTime, jet::DateTime{-657434.0}},   // 0100-01-01
        {jet::ColumnType::DateTime, jet::DateTime{2958465.0 + 86399000.0 / 86400000.0}},  // 9999-12-31 23:59:59
        {jet::ColumnType::DateTime, jet::DateTime{-1.5}},
        {jet::ColumnType::Binary, jet::Bytes{0, 1, 2, 255}},
        {jet::ColumnType::Ole, jet::Bytes{0xFF, 0xD8, 0, 0x10}},
        {jet::ColumnType::Guid, g},
    };
    for (const Case& c : cases) {
        // The size of 255 bytes leaves room for over a hundred characters, so no sample is cut,
        // and precision 18 easily holds the nine-digit decimal.
        const FieldDef f = fieldOf(c.type, 255, false, c.scale, 18);
        const std::string text = data::valueToText(c.value, f);
        const jet::Value back = data::textToValue(text, f);
        EXPECT_EQ(back, c.value) << jet::columnTypeName(c.type) << " read as '" << text << "'";
    }
}

TEST(TextForms, DateTimeTextShowsMillisecondsOnlyWhenThere)
{
    // The milliseconds are summed as 64-bit integers and divided once, giving the double nearest
    // to that instant; 52337250 ms is 14:32:17.250.
    const double withMs = static_cast<double>(35927LL * 86400000 + 52'337'250) / 86400000.0;
    EXPECT_EQ(data::dateTimeText(withMs), "1998-05-12 14:32:17.250");
    // The value is less than a ten-thousandth of a millisecond short of midnight, so rounding has
    // to carry into the day instead of showing hour 24.
    EXPECT_EQ(data::dateTimeText(35927.0 + 0.999999999999), "1998-05-13");  // rounds to the next midnight
    // The fraction .25 means 250 milliseconds, not 25, and blanks around the text are ignored.
    EXPECT_EQ(data::parseDateTimeText(" 1998-05-12 14:32:17.25 "), withMs);
}

TEST(ScalarText, IntegerForms)
{
    // The lowest value has a magnitude one above the highest, so the same digits are accepted with
    // a minus and refused without it.
    EXPECT_EQ(data::parseIntegerText("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(data::parseIntegerText("9223372036854775808"), std::nullopt);
    EXPECT_EQ(data::parseIntegerText("-$10"), -16);
    // Trailing blanks are refused here, though SetFromText accepts leading ones for integers and
    // blanks on both sides for doubles.
    EXPECT_EQ(data::parseIntegerText("12 "), std::nullopt);
    EXPECT_EQ(data::parseIntegerText("$"), std::nullopt);
}

TEST(ScalarText, ScaledDecimalsAreExact)
{
    // At scale 4 this is exactly 1.5 units. Working on the decimal digits keeps the tie exact,
    // which a binary double could miss.
    const auto d = data::parseScaledDecimal("0.00015", 4);
    ASSERT_TRUE(d);
    EXPECT_EQ(static_cast<int64_t>(d->magnitude), 2);  // half away from zero
    // Scaled by four places this needs 45 digits. The text is well formed, so a result comes back
    // with its flag set.
    EXPECT_TRUE(data::parseScaledDecimal("1e40", 4)->overflow);
    // Zero stays zero whatever the exponent, so a huge one must not count as overflow.
    EXPECT_EQ(static_cast<int64_t>(data::parseScaledDecimal("0e999999", 4)->magnitude), 0);
    EXPECT_EQ(data::scaledText(true, 5, 4), "-0.0005");
    // The sign is dropped for zero, so no -0 appears.
    EXPECT_EQ(data::scaledText(true, 0, 4), "0");
}

TEST(ScalarText, GuidForms)
{
    // Lower-case digits are accepted, but guidText writes upper case.
    const auto g = data::parseGuidText("{00112233-4455-6677-8899-aabbccddeeff}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->bytes[0], 0x33);  // first group little-endian
    EXPECT_EQ(g->bytes[15], 0xFF);
    EXPECT_EQ(data::guidText(*g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The last group is two digits short; the next text has all 32 digits but lacks the braces and
    // hyphens.
    EXPECT_FALSE(data::parseGuidText("{00112233-4455-6677-8899-aabbccddee}"));
    EXPECT_FALSE(data::parseGuidText("00112233445566778899aabbccddeeff"));
}

} // namespace
