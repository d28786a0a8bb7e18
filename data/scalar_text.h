// The data layer's text forms of numbers and identifiers, independent of
// any column: whole numbers, floating point, exact scaled decimals
// (currency, Numeric), GUIDs. They are the forms of jet/base/value_text.h
// under the data layer's names: decimals are read rounded to the scale and
// written without trailing zeros, GUIDs braced in uppercase.
// Parsers give nullopt for a text that is not of the form; they never throw.
#pragma once

#include "jet/base/value_text.h"
#include "jet/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace data {

using Uint128 = jet::UInt128;

using jet::kCurrencyScale;
using jet::kMaxDecimalPrecision;

using jet::trimBlanks;
using jet::parseIntegerText;
using jet::parseDoubleText;
using jet::parseFloatText;
using jet::shortestText;
using jet::ScaledDecimal;
using jet::parseScaledDecimal;
using jet::powerOfTen;

//! magnitude / 10^scale as text, trailing zero decimals left out.
inline std::string scaledText(bool negative, Uint128 magnitude, unsigned scale)
{
    return jet::decimalText(negative, magnitude, scale, jet::DecimalForm::Shortest);
}

//! "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
inline std::string guidText(const jet::Guid& guid) { return jet::guidText(guid, jet::GuidForm::Braced); }
//! That form, blanks around, braces optional, hexadecimal digits of either case.
inline std::optional<jet::Guid> parseGuidText(std::string_view text)
{
    return jet::parseGuidText(trimBlanks(text), jet::GuidForm::Braced);
}

} // namespace data
