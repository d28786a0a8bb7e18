// The text form of Jet date/time values: "YYYY-MM-DD HH:MM:SS", the time left
// out at midnight and ".mmm" added where the value has milliseconds.
//
// Jet stores a date/time as days since 1899-12-30 00:00 in a double: the whole
// part is the day (negative before the epoch) and the fraction, taken without
// its sign, the time of day. So 1899-12-29 06:00 is -1.25.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace data {

std::string dateTimeText(double days);
//! That form, a date alone (midnight) or a time alone (on 1899-12-30);
//! blanks around are ignored. Nullopt for anything else, or a date outside
//! the years 100 to 9999 that Access accepts.
std::optional<double> parseDateTimeText(std::string_view text);

} // namespace data
