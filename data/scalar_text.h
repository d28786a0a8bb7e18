// Text forms of numbers and identifiers, independent of any column: whole
// numbers, floating point, exact scaled decimals (currency, Numeric), GUIDs.
// Parsers give nullopt for a text that is not of the form; they never throw.
#pragma once

#include "jet/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace data {

using Uint128 = jet::UInt128;

constexpr unsigned kCurrencyScale = 4;       // Jet currency: 1/10000 units
constexpr unsigned kMaxDecimalPrecision = 28; // Jet 4 NUMERIC

std::string trimBlanks(std::string_view text);

//! Leading blanks, an optional sign, then decimal digits or a hexadecimal
//! form after "$", "x" or "0x". Nullopt when malformed or beyond 64 bits.
std::optional<int64_t> parseIntegerText(std::string_view text);

//! Blanks around, optional sign, digits with an optional "." and exponent
//! (or inf / nan, so that every stored value reads back).
std::optional<double> parseDoubleText(std::string_view text);
std::optional<float> parseFloatText(std::string_view text);
//! The shortest text that reads back as the same number; "." as separator.
std::string shortestText(double value);
std::string shortestText(float value);

// A decimal number as a whole count of 10^-scale units.
struct ScaledDecimal {
    bool negative = false;
    Uint128 magnitude = 0;
    bool overflow = false;  // more than 38 digits at this scale
};
//! The number form of parseDoubleText, taken exactly and rounded half away
//! from zero to `scale` decimals.
std::optional<ScaledDecimal> parseScaledDecimal(std::string_view text, unsigned scale);
//! magnitude / 10^scale as text, trailing zero decimals left out.
std::string scaledText(bool negative, Uint128 magnitude, unsigned scale);
Uint128 powerOfTen(unsigned exponent);

//! "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; the first three groups are
//! stored little-endian, the last two in order.
std::string guidText(const jet::Guid& guid);
//! That form, braces optional, hexadecimal digits of either case.
std::optional<jet::Guid> parseGuidText(std::string_view text);

} // namespace data
