// The canonical value forms of `jet dump`, at their edges: the JSON numbers
// and the dump's forms of jet/base/value_text.h.
#include "value_json.h"

#include "jet/base/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace jettool;

namespace {

// Currency as the dump prints it: every one of its four decimals.
std::string formatCurrency(int64_t scaled)
{
    const bool negative = scaled < 0;
    // The subtraction is done unsigned because the smallest int64_t has no positive counterpart:
    // negating it as signed would overflow, while here it gives 9223372036854775808, printed as
    // -922337203685477.5808.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    return jet::decimalText(negative, magnitude, jet::kCurrencyScale, jet::DecimalForm::FullScale);
}

} // namespace

TEST(ValueForms, Dates)
{
    struct Case {
        double days;
        const char* text;
    };
    // The whole part picks the day and the fraction is a time counted forward from midnight, also
    // for negative values: -1.25 is day -1, 1899-12-29, at 06:00. So 0.5 and -0.5 give the same
    // text.
    const Case cases[] = {
        {0, "1899-12-30 00:00:00"},
        {1, "1899-12-31 00:00:00"},
        {25569, "1970-01-01 00:00:00"},
        {27293, "1974-09-21 00:00:00"},
        {0.5, "1899-12-30 12:00:00"},
        {1.0 / 86400 / 1000 * 1.5, "1899-12-30 00:00:00.002"}, // milliseconds round half up
        {-1.25, "1899-12-29 06:00:00"},                       // Access: day towards zero, time without sign
        {-1, "1899-12-29 00:00:00"},
        {-0.5, "1899-12-30 12:00:00"},
        {-657434, "0100-01-01 00:00:00"},
        {-493605, "0548-07-20 00:00:00"},
        {2958465.999988426, "9999-12-31 23:59:59"},
        {36526.000011574, "2000-01-01 00:00:01"},
        {36526.0000005787, "2000-01-01 00:00:00.050"},                 // milliseconds keep their zeros
        {36526.5000011574, "2000-01-01 12:00:00.100"},
        {-693594.5, "0000-12-31 12:00:00"},
        {-700000.123456, "-0017-06-18 02:57:46.598"},                 // years before 1: sign, four digits
        {-30000000, "-80238-10-14 00:00:00"},
        {2958466, "10000-01-01 00:00:00"},                            // years past 9999: all their digits
        {99999999.99, "275690-09-10 23:45:36"},
        {-1e8, "Invalid Date"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jet::dumpDateTimeText(c.days), c.text) << c.days;
}

TEST(ValueForms, Numbers)
{
    EXPECT_EQ(formatDouble(444.555), "444.555");
    // Negative zero loses its sign, here and in formatSingle.
    EXPECT_EQ(formatDouble(-0.0), "0");
    // The digits are the fewest that read back as the same double, so the sum shows its rounding
    // error and 444.555 stays short.
    EXPECT_EQ(formatDouble(0.1 + 0.2), "0.30000000000000004");
    // JSON has no number for NaN or the infinities, so they come out as strings, with the quotes
    // as part of the result.
    EXPECT_EQ(formatDouble(std::numeric_limits<double>::quiet_NaN()), "\"NaN\"");
    EXPECT_EQ(formatDouble(-std::numeric_limits<double>::infinity()), "\"-Infinity\"");
    EXPECT_EQ(formatSingle(1.1f), "1.1");
    EXPECT_EQ(formatSingle(-0.0f), "0");
    // 2^24 + 1 doesn't fit a float; the literal is already 16777216 before the call.
    EXPECT_EQ(formatSingle(16777217.0f), "16777216");
    // a tie at the shortest length rounds half up, as the oracle does
    EXPECT_EQ(formatSingle(-266043.125f), "-266043.13");
    EXPECT_EQ(formatSingle(266043.125f), "266043.13");
    EXPECT_EQ(formatSingle(0.5f), "0.5");
    EXPECT_EQ(formatSingle(3.4028235e38f), "3.4028235e+38");
    EXPECT_EQ(formatSingle(1e-45f), "1e-45");

    EXPECT_EQ(formatCurrency(35000), "3.5000");
    EXPECT_EQ(formatCurrency(-100), "-0.0100");
    EXPECT_EQ(formatCurrency(0), "0.0000");
    EXPECT_EQ(formatCurrency(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");

    jet::Decimal d;
    d.magnitude = 12340;
    // The sign is read before the test sets it, so this also relies on a new Decimal being
    // non-negative.
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 3, jet::DecimalForm::FullScale), "12.340");
    d.magnitude = 5;
    d.negative = true;
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 0, jet::DecimalForm::FullScale), "-5");
    // Zeros fill up to the scale: 5 with two decimals is 0.05, and with none, as above, there is
    // no point at all.
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 2, jet::DecimalForm::FullScale), "-0.05");
    d.magnitude = 0;
    d.negative = false;
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 0, jet::DecimalForm::FullScale), "0");
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 4, jet::DecimalForm::FullScale), "0.0000");
    // All 128 bits set, 2^128 - 1. The cast comes before the complement so that the full width is
    // inverted, not just an int.
    d.magnitude = ~static_cast<decltype(d.magnitude)>(0);
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 0, jet::DecimalForm::FullScale), "340282366920938463463374607431768211455");
}

TEST(ValueForms, Guid)
{
    jet::Guid g;
    // Byte i is i * 17, so the bytes run 00, 11, 22 up to ff and each shows its place in the text.
    // The first three groups print their bytes reversed (33221100, 5544, 7766), the rest in stored
    // order.
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(jet::guidText(g, jet::GuidForm::Plain), "33221100-5544-7766-8899-aabbccddeeff");
}
