// The text forms of column values, read and written, for every caller: SQL
// literals (jet/sql), the data layer's fields (data/) and `jet dump` /
// `jet import` (tools/). Whole numbers, floating point, exact scaled
// decimals (Currency, Numeric), hexadecimal bytes, GUIDs and date/times.
//
// Where callers want different forms on purpose, the form is an argument
// (DecimalForm, GuidForm, Exponent, Rounding) or two functions stand side by
// side (dateTimeText / dumpDateTimeText, and the parsers of each).
//
// Invariants: parsers give nullopt (or false) for a text not of the form and
// never throw; writers never fail. Dates go through jet/base/calendar.h.
#pragma once

#include "jet/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jet {

constexpr unsigned kCurrencyScale = 4;        // Jet currency: 1/10000 units
constexpr unsigned kMaxDecimalPrecision = 28; // Jet 4 NUMERIC
constexpr unsigned kMaxScaledDigits = 38;     // every 38-digit number fits 128 bits

//! The text without the blanks (spaces, tabs) around it.
std::string trimBlanks(std::string_view text);

// --- hexadecimal ------------------------------------------------------------

//! 0..15 for a hexadecimal digit of either case, -1 for anything else.
int hexDigit(char c);
//! Appends the bytes as lowercase hexadecimal pairs.
void appendHex(std::string& out, const uint8_t* bytes, size_t count);
//! Pairs of hexadecimal digits (either case) as bytes; false when malformed.
bool parseHexBytes(std::string_view text, Bytes& out);

// --- whole and floating-point numbers ---------------------------------------

//! Leading blanks, an optional sign, then decimal digits or a hexadecimal
//! form after "$", "x" or "0x". Nullopt when malformed or beyond 64 bits.
std::optional<int64_t> parseIntegerText(std::string_view text);

//! Blanks around, optional sign, digits with an optional "." and exponent
//! (or inf / nan, so that every stored value reads back).
std::optional<double> parseDoubleText(std::string_view text);
std::optional<float> parseFloatText(std::string_view text);
//! The shortest text that reads back as the same number; "." as separator,
//! "inf", "-inf" and "nan" as std::to_chars writes them.
std::string shortestText(double value);
std::string shortestText(float value);
//! A Single as the dump prints it: the first of 1..9 significant digits,
//! each rounded half up from the float's exact value, that reads back as
//! the same float (-266043.125 gives -266043.13, not the shortest-even
//! -266043.12). Finite, non-zero values only; others as shortestText.
std::string singleTextHalfUp(float value);

// --- exact decimals -----------------------------------------------------------

//! The parts of a decimal number text: sign, the digits before and after
//! the point, the exponent (saturated far beyond any scale).
struct DecimalText {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    long exponent = 0;
};
enum class Exponent { Allowed, Refused };
//! [+-]digits[.digits] or [+-].digits, with "e[+-]digits" after it when
//! allowed; nothing around. Nullopt for anything else.
std::optional<DecimalText> splitDecimalText(std::string_view text, Exponent exponent);

//! A decimal number as a whole count of 10^-scale units.
struct ScaledDecimal {
    bool negative = false;   // never set for zero
    UInt128 magnitude = 0;   // 0 when overflow
    bool overflow = false;   // more than kMaxScaledDigits digits at this scale
};
//! Exact: digits beyond the scale must be zeros, else nullopt.
//! HalfAwayFromZero: they round the last kept digit.
enum class Rounding { Exact, HalfAwayFromZero };
std::optional<ScaledDecimal> scaleDecimal(const DecimalText& number, unsigned scale, Rounding rounding);
//! The form of SQL literals and of import: nothing around, digits beyond
//! the scale only zeros; nullopt when malformed, inexact or with more than
//! kMaxScaledDigits digits at this scale.
std::optional<ScaledDecimal> parseExactDecimal(std::string_view text, unsigned scale, Exponent exponent);
//! The data layer's form: blanks around, an exponent allowed, rounded half
//! away from zero to `scale` decimals.
std::optional<ScaledDecimal> parseScaledDecimal(std::string_view text, unsigned scale);

//! Shortest: trailing zero decimals and the sign of zero left out (the data
//! layer). FullScale: every decimal of the scale, the sign as given (the dump).
enum class DecimalForm { Shortest, FullScale };
//! magnitude / 10^scale as text.
std::string decimalText(bool negative, UInt128 magnitude, unsigned scale, DecimalForm form);
//! A currency amount (a count of 1/10000) as decimalText writes it.
std::string currencyText(int64_t scaled, DecimalForm form);
UInt128 powerOfTen(unsigned exponent);

// --- GUIDs --------------------------------------------------------------------
// The text names the first three groups as little-endian numbers, the last
// two as plain bytes, in the order they are stored.

//! Braced: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", uppercase; read with
//! the braces optional (the data layer, SQL literals).
//! Plain: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lowercase; read without
//! braces (the dump and import).
//! Either is read with hexadecimal digits of either case.
enum class GuidForm { Braced, Plain };
std::string guidText(const Guid& guid, GuidForm form);
//! Why a text is no GUID: the groups and dashes are wrong, or a digit is.
enum class GuidTextFault { Layout, Digit };
std::optional<Guid> parseGuidText(std::string_view text, GuidForm form, GuidTextFault* fault = nullptr);

// --- date/times -----------------------------------------------------------------
// Days since 1899-12-30 as Access stores them: the whole part the day
// (negative before day zero), the fraction, without its sign, the time of
// day. So 1899-12-29 06:00 is -1.25.

//! The data layer's form: "YYYY-MM-DD HH:MM:SS", the time left out at
//! midnight, ".mmm" where the value has milliseconds (the nearest one).
//! Values beyond ten million days, or not finite, as shortestText.
std::string dateTimeText(double days);
//! That form, a date alone (midnight) or a time alone (on 1899-12-30);
//! month, day and hour of one or two digits, seconds and 1..3 decimals of
//! them optional; blanks around are ignored. Nullopt for anything else, or a
//! date outside the years 100 to 9999 that Access accepts. The value is the
//! double nearest to the exact whole count of milliseconds.
std::optional<double> parseDateTimeText(std::string_view text);

//! The dump's form, "YYYY-MM-DD HH:MM:SS[.mmm]" always with the time, in
//! the arithmetic of the reference dumper: milliseconds are round-half-up of
//! (days - 25569) * 86400000 in double precision; "Invalid Date" beyond
//! 8.64e15 milliseconds from 1970.
std::string dumpDateTimeText(double days);
//! Exactly "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.mmm"
//! (import's reading of the dump's form), any year 0000..9999.
std::optional<double> parseDumpDateTimeText(std::string_view text);

} // namespace jet
