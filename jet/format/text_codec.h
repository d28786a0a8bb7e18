// Jet 4 stored text to UTF-8: UCS-2 little-endian, or the "compressed" form
// that starts with FF FE (single bytes for U+0000..U+00FF; a zero byte
// switches between one-byte and two-byte characters).
//
// Invariants: never fails on any input; the output is valid UTF-8 (unpaired
// surrogates become U+FFFD); a trailing odd byte of a UCS-2 run is dropped.
// appendJetText copies runs of ASCII characters in bulk; its result is
// always exactly that of appendJetTextByUnit, which takes one character at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace jet {

//! Appends the decoded text of [data, data + size) to out.
void appendJetText(const uint8_t* data, size_t size, std::string& out);

//! The same decoding one character at a time, with no bulk steps.
void appendJetTextByUnit(const uint8_t* data, size_t size, std::string& out);

inline std::string decodeJetText(const uint8_t* data, size_t size)
{
    std::string s;
    appendJetText(data, size, s);
    return s;
}

} // namespace jet
