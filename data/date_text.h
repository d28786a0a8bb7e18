// The data layer's text form of Jet date/time values: "YYYY-MM-DD
// HH:MM:SS", the time left out at midnight and ".mmm" added where the value
// has milliseconds; read back also as a date or a time alone. The forms are
// jet/base/value_text.h's dateTimeText and parseDateTimeText.
//
// Jet stores a date/time as days since 1899-12-30 00:00 in a double: the whole
// part is the day (negative before the epoch) and the fraction, taken without
// its sign, the time of day. So 1899-12-29 06:00 is -1.25.
#pragma once

#include "jet/base/value_text.h"

namespace data {

using jet::dateTimeText;
using jet::parseDateTimeText;

} // namespace data
