// Keys that decide whether two texts are equal the way the database compares
// text in its indexes (General Legacy: letter case ignored, so "Bayern" and
// "BAYERN" are one key). Lookups and filters compare texts only through these.
#pragma once

#include <string>
#include <string_view>

namespace data {

//! Equal keys exactly when the texts are equal under the database's text
//! comparison; the bytes of two keys, compared unsigned, order the texts.
std::string textMatchKey(std::string_view text);

} // namespace data
