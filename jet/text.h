// Text helpers shared by the engine: UTF-8 <-> UTF-16 conversion and the
// comparison of object names (tables, columns, indexes), which Jet makes
// without regard to letter case.
//
// Invariants: utf8ToUtf16 never fails; invalid UTF-8 bytes become U+FFFD.
// utf16ToUtf8 turns unpaired surrogates into U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace jet {

std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

//! Simple case folding of one UTF-16 unit (Latin, Greek, Cyrillic letters).
char16_t foldCase(char16_t c);
//! Object names compared as Jet does: letter case ignored.
bool namesEqual(std::string_view a, std::string_view b);
std::string foldName(std::string_view name);

} // namespace jet
