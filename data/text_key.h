// Keys that decide whether two texts are equal the way the database compares
// text in its indexes: letter case ignored, so "Bayern" and "BAYERN" are one
// key. Lookups and filters compare texts only through these keys.
#pragma once

#include <string>
#include <string_view>

namespace data {

//! Equal keys exactly when the texts are equal under the database's text
//! comparison; the bytes of two keys also order the texts.
std::string textMatchKey(std::string_view text);

//! Until the engine's collation key is available: the text with its letter
//! case folded (Latin, Greek, Cyrillic), nothing else changed.
std::string interimCaseFoldedKey(std::string_view text);

} // namespace data
