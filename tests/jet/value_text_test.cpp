// The text forms of values (jet/base/value_text.h) and the calendar under
// them, as tables of cases: decimals exact and rounded at their scale,
// GUID forms and their faults, both date/time forms at the edges of the
// calendar, before day zero and beyond the years Access accepts.
#include "jet/base/calendar.h"
#include "jet/base/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace jet;

namespace {

// Folds the three outcomes of a parse into one string, so a table row can expect digits,
// "overflow" or "refused" in the same column.
std::string shown(const std::optional<ScaledDecimal>& d)
{
    if (!d)
        return "refused";
    if (d->overflow)
        return "overflow";
    // Scale 0 prints the bare magnitude: 12.3456 read at scale 4 shows as 123456. FullScale also
    // keeps a stored sign on zero, so a parser that left the sign on a value rounded to zero would
    // not pass as "0".
    return decimalText(d->negative, d->magnitude, 0, DecimalForm::FullScale);
}

} // namespace

TEST(ValueText, DecimalsAtTheirScale)
{
    // `exact` is what parseExactDecimal should give and `rounded` what parseScaledDecimal should,
    // both in the words of shown().
    struct Case { const char* text; unsigned scale; const char* exact; const char* rounded; };
    // The magnitude is the value times ten to the scale: "+7" at scale 2 is 700. "15e-1" is 1.5,
    // which scale 0 cannot hold, so exact refuses and rounding gives 2. The largest magnitude is
    // 38 nines; above it the exact parser returns nothing, while the rounding one returns a value
    // with its overflow flag set.
    const Case cases[] = {
        {"12.3456", 4, "123456", "123456"},
        {"12.34560", 4, "123456", "123456"},       // zeros past the scale are no decimals
        {"12.34565", 4, "refused", "123457"},      // exact refuses, the data layer rounds half up
        {"-12.34565", 4, "refused", "-123457"},    // ... away from zero
        {"-0.00004", 4, "refused", "0"},           // rounds to zero: no sign left
        {"-0.0000", 4, "0", "0"},
        {"1.5e3", 0, "1500", "1500"},
        {"15e-1", 0, "refused", "2"},
        {".5", 1, "5", "5"},
        {"5.", 0, "5", "5"},
        {"+7", 2, "700", "700"},
        {"1e38", 0, "refused", "overflow"},         // 39 digits
        {"99999999999999999999999999999999999999", 0, "99999999999999999999999999999999999999",
         "99999999999999999999999999999999999999"},
        {"1e9999999", 0, "refused", "overflow"},    // exponent beyond any scale
        {"1e-9999999", 0, "refused", "0"},
        {"0e9999999", 0, "0", "0"},
        {"", 0, "refused", "refused"},
        {".", 0, "refused", "refused"},
        {"1e", 0, "refused", "refused"},
        {"1.2.3", 0, "refused", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ScaledDecimal> exact = parseExactDecimal(c.text, c.scale, Exponent::Allowed);
        EXPECT_EQ(shown(exact), c.exact);
        EXPECT_EQ(shown(parseScaledDecimal(c.text, c.scale)), c.rounded);
    }
    // Without an exponent (import), and the data layer's blanks around.
    EXPECT_FALSE(parseExactDecimal("1e3", 0, Exponent::Refused));
    // The digit dropped at scale 1 is a zero, so nothing is lost and the exact parser accepts it.
    EXPECT_EQ(shown(parseExactDecimal("-1.50", 1, Exponent::Refused)), "-15");
    EXPECT_EQ(shown(parseScaledDecimal(" \t2.5 ", 1)), "25");
    // 2.5 fits scale 1; the leading blank alone causes the refusal, so callers of the exact parser
    // must strip blanks first.
    EXPECT_FALSE(parseExactDecimal(" 2.5", 1, Exponent::Allowed));
}

TEST(ValueText, DecimalTextsRoundTrip)
{
    struct Case { bool negative; UInt128 magnitude; unsigned scale; const char* shortest; const char* fullScale; };
    // Shortest drops zeros only behind the point: 123400 at scale 4 becomes 12.34, but 120 at
    // scale 0 stays 120. The last row has all 38 digits in use, 28 before the point and 10 after.
    const Case cases[] = {
        {false, 123400, 4, "12.34", "12.3400"},
        {true, 5, 2, "-0.05", "-0.05"},
        {false, 0, 4, "0", "0.0000"},
        {true, 0, 2, "0", "-0.00"},                 // the dump shows the sign as stored
        {false, 120, 0, "120", "120"},
        {false, 1, 28, "0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        {false, powerOfTen(38) - 1, 10, "9999999999999999999999999999.9999999999",
         "9999999999999999999999999999.9999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullScale);
        EXPECT_EQ(decimalText(c.negative, c.magnitude, c.scale, DecimalForm::Shortest), c.shortest);
        EXPECT_EQ(decimalText(c.negative, c.magnitude, c.scale, DecimalForm::FullScale), c.fullScale);
        // Either form must give the stored magnitude back at the same scale: "12.34" at scale 4 is
        // 123400 again.
        for (const char* text : {c.shortest, c.fullScale}) {
            const std::optional<ScaledDecimal> back = parseExactDecimal(text, c.scale, Exponent::Refused);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(back->magnitude, c.magnitude);
            // Zero is the one value whose sign does not survive: "-0.00" reads back as not
            // negative.
            EXPECT_EQ(back->negative, c.negative && c.magnitude != 0);
        }
    }
}

TEST(ValueText, GuidForms)
{
    Guid g;
    // Byte i becomes 0x00, 0x11 up to 0xFF, so each pair of digits in the text names the byte it
    // came from.
    for (size_t i = 0; i < 16; ++i)
        g.bytes[i] = static_cast<uint8_t>(i * 17);
    // The first three groups are stored low byte first (bytes 3 to 0, then 5 and 4, then 7 and 6);
    // the last two groups keep the stored order. Braced writes capitals, Plain small letters.
    EXPECT_EQ(guidText(g, GuidForm::Braced), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
    EXPECT_EQ(guidText(g, GuidForm::Plain), "33221100-5544-7766-8899-aabbccddeeff");

    struct Case { const char* text; GuidForm form; std::optional<GuidTextFault> fault; };
    // Layout is about length, braces and where the dashes stand; Digit is reported only when those
    // fit. Two of the Layout rows have the right 36 characters but misplaced dashes, while
    // "-3221100-..." has every dash in place and an extra one where a digit belongs.
    const Case cases[] = {
        {"{33221100-5544-7766-8899-AABBCCDDEEFF}", GuidForm::Braced, std::nullopt},
        {"33221100-5544-7766-8899-aabbccddeeff", GuidForm::Braced, std::nullopt},    // braces optional
        {"33221100-5544-7766-8899-AaBbCcDdEeFf", GuidForm::Plain, std::nullopt},     // either case
        {"{33221100-5544-7766-8899-aabbccddeeff}", GuidForm::Plain, GuidTextFault::Layout},
        {"{33221100-5544-7766-8899-aabbccddeeff", GuidForm::Braced, GuidTextFault::Layout},
        {"33221100-55447766-8899-aabbccddeeff-", GuidForm::Braced, GuidTextFault::Layout},
        {"3322110-05544-7766-8899-aabbccddeeff", GuidForm::Plain, GuidTextFault::Layout},
        {"", GuidForm::Braced, GuidTextFault::Layout},
        {"{33221100-5544-7766-8899-aabbccddeefg}", GuidForm::Braced, GuidTextFault::Digit},
        {"-3221100-5544-7766-8899-aabbccddeeff", GuidForm::Plain, GuidTextFault::Digit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GuidTextFault fault{};
        const std::optional<Guid> read = parseGuidText(c.text, c.form, &fault);
        EXPECT_EQ(read.has_value(), !c.fault.has_value());
        if (read)
            EXPECT_EQ(*read, g);
        else
            EXPECT_EQ(fault, *c.fault);
    }
}

TEST(ValueText, NumbersAndBytes)
{
    struct Case { const char* text; std::optional<int64_t> value; };
    // `$`, `0x` and `x` all introduce hex digits, and a sign may stand before the prefix. The
    // lowest int64 must be read although its magnitude exceeds INT64_MAX; one above INT64_MAX is
    // refused, not wrapped.
    const Case integers[] = {
        {" 42", 42}, {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt}, {"$ff", 255}, {"-0x10", -16}, {"x7FFFFFFFFFFFFFFF", INT64_MAX},
        {"0x", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : integers)
        EXPECT_EQ(parseIntegerText(c.text), c.value) << c.text;

    // Compared without tolerance: 0.1 + 0.2 needs 17 digits to come back, and the last two values
    // are the largest double and the smallest above zero.
    for (double d : {0.1 + 0.2, -1e-300, 1.7976931348623157e308, 5e-324}) {
        EXPECT_EQ(parseDoubleText(shortestText(d)), d);
    }
    for (float f : {1.1f, -266043.125f, 3.4028235e38f, 1e-45f}) {
        EXPECT_EQ(parseFloatText(shortestText(f)), f);
        EXPECT_EQ(parseFloatText(singleTextHalfUp(f)), f);
    }
    // This float lies exactly between .12 and .13. The half-up form goes away from zero, the
    // shortest form to the even digit; neighbouring floats are 0.03125 apart here, so both texts
    // read back as the same value.
    EXPECT_EQ(singleTextHalfUp(-266043.125f), "-266043.13");
    EXPECT_EQ(shortestText(-266043.125f), "-266043.12");
    EXPECT_TRUE(std::isinf(*parseDoubleText("-Infinity")));
    EXPECT_FALSE(parseDoubleText("0x1p3"));

    Bytes bytes;
    EXPECT_TRUE(parseHexBytes("00fF10", bytes));
    EXPECT_EQ(bytes, (Bytes{0x00, 0xff, 0x10}));
    std::string hex;
    appendHex(hex, bytes.data(), bytes.size());
    EXPECT_EQ(hex, "00ff10");
    // An odd number of digits is refused, as is a character that is no hex digit.
    EXPECT_FALSE(parseHexBytes("abc", bytes));
    EXPECT_FALSE(parseHexBytes("0g", bytes));
}

TEST(ValueText, CalendarAndDayZero)
{
    EXPECT_EQ(kUnixEpochDays, 25569);
    // Civil dates and day counts agree both ways, across leap rules and before year 1.
    for (int64_t day = -800'000; day <= 3'000'000; day += 997) {
        const CivilDate c = civilFromDays(day);
        ASSERT_EQ(daysFromCivil(c.year, c.month, c.day), day);
        // The round trip alone could hide a day such as 30 February if both functions took it
        // alike.
        ASSERT_LE(c.day, daysInMonth(c.year, c.month));
    }
    EXPECT_EQ(daysInMonth(1900, 2), 28u);
    EXPECT_EQ(daysInMonth(2000, 2), 29u);
    // Before day zero the time counts away from it: 1899-12-29 06:00 is -1.25.
    EXPECT_EQ(accessDays(-1, 6 * 3600.0), -1.25);
    EXPECT_EQ(accessDays(0, 6 * 3600.0), 0.25);
    // The exact variant takes milliseconds, not seconds, and counts away from day zero in the same
    // way.
    EXPECT_EQ(accessDaysExact(-1, 6 * 3600'000), -1.25);
    EXPECT_EQ(accessDaysExact(2, 18 * 3600'000), 2.75);
    EXPECT_EQ(accessDaysOfSeconds(0), 25569.0);
    // Half a day before 1970 is still after day zero, so the time is simply subtracted: 25569 -
    // 0.5.
    EXPECT_EQ(accessDaysOfSecondsInOneDivision(-86400 / 2), 25568.5);
}

TEST(ValueText, DataLayerDateTimes)
{
    struct Case { double days; const char* text; };
    // A time of midnight is left out, and milliseconds appear only when there are some. For -1.25
    // the whole part gives the day, 29 December, and the fraction's size, 0.25, gives 06:00.
    const Case cases[] = {
        {0, "1899-12-30"},
        {-1.25, "1899-12-29 06:00:00"},
        {-657434, "0100-01-01"},
        {2958465 + 86399999 / 86400000.0, "9999-12-31 23:59:59.999"},
        {36526.5, "2000-01-01 12:00:00"},
        {-693594 - 1.0, "0000-12-30"},                // shown, though no Access date
        {-700000, "-017-06-18"},                       // as %04 prints a negative year
        {2958466, "10000-01-01"},
        {2e7, "2e+07"},                                // beyond ten million days: a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dateTimeText(c.days), c.text);
    }
    // What it writes within Access's years reads back as the same value.
    for (double days : {0.0, -1.25, -657434.0, 36526.5, 45000.123, -493605.75, 2958465.5})
        EXPECT_EQ(parseDateTimeText(dateTimeText(days)), days) << days;

    struct Read { const char* text; std::optional<double> days; };
    // One-digit months and hours, outer blanks and missing seconds are accepted. For "1899-12-29
    // 6:00:00.5" the time adds to the distance from day zero: 86400000 + 21600500 = 108000500
    // milliseconds, then negated.
    const Read reads[] = {
        {" 2000-1-1 ", 36526},
        {"06:00", 0.25},                               // a time alone is on day zero
        {"1899-12-29 6:00:00.5", -108000500 / 86400000.0},
        {"2000-02-29", 36585},
        {"1900-02-29", std::nullopt},
        {"0099-12-31", std::nullopt},                  // before the years Access accepts
        {"10000-01-01", std::nullopt},
        {"2000-01-01 24:00", std::nullopt},
        {"2000-01-01T12:00", std::nullopt},
        {"2000-01-01 12:00:00.1234", std::nullopt},
        {"", std::nullopt},
    };
    for (const Read& r : reads)
        EXPECT_EQ(parseDateTimeText(r.text), r.days) << r.text;
}

TEST(ValueText, DumpDateTimes)
{
    struct Case { const char* text; std::optional<double> days; };
    // Stricter than parseDateTimeText in form, with two-digit fields and a fraction of three
    // digits or none, but wider in range: year 0 is accepted. Subtracting kAccessDayZero turns a
    // civil day count into Access's.
    const Case cases[] = {
        {"1899-12-30", 0},
        {"1899-12-29 06:00:00", -1.25},
        {"0000-01-01 00:00:00", static_cast<double>(daysFromCivil(0, 1, 1) - kAccessDayZero)},
        {"9999-12-31 23:59:59.999", 2958465 + (86399 + 0.999) / 86400},
        {"2000-01-01 12:00", std::nullopt},            // the dump's form only: seconds always
        {"2000-1-01", std::nullopt},
        {"2000-01-01 12:00:00.5", std::nullopt},
        {" 2000-01-01", std::nullopt},
        {"2001-02-29", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDumpDateTimeText(c.text), c.days);
        if (c.days) {
            // The written text may differ from the one read, since a bare date gains " 00:00:00";
            // only the value has to come back.
            const std::string written = dumpDateTimeText(*c.days);
            EXPECT_EQ(parseDumpDateTimeText(written), c.days) << written;
        }
    }
    // A day count out of range becomes a fixed text here, whereas dateTimeText falls back to
    // printing the number.
    EXPECT_EQ(dumpDateTimeText(-1e8), "Invalid Date");
    EXPECT_EQ(dumpDateTimeText(0), "1899-12-30 00:00:00");
}
