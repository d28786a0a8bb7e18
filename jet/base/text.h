// Text helpers shared by the engine: UTF-8 <-> UTF-16 conversion and the
// comparison of object names (tables, columns, indexes), which Jet makes
// without regard to letter case.
//
// Invariants: utf8ToUtf16 never fails; invalid UTF-8 bytes become U+FFFD.
// utf16ToUtf8 and Utf16ToUtf8Sink turn unpaired surrogates into U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace jet {

std::u16string utf8ToUtf16(std::string_view utf8);
//! The byte offset of the first byte that does not begin or continue a valid
//! UTF-8 sequence (an overlong form, a surrogate or a code point beyond
//! U+10FFFF counts as invalid, as utf8ToUtf16 sees them), or nullopt when
//! the whole text is valid. For callers that refuse such text instead of
//! storing U+FFFD.
std::optional<size_t> firstInvalidUtf8(std::string_view utf8);
//! The same, into `out` (its room kept for the next text).
void utf8ToUtf16(std::string_view utf8, std::u16string& out);
std::string utf16ToUtf8(std::u16string_view utf16);

//! Appends the UTF-8 form of one code point (at most U+10FFFF).
void appendUtf8(char32_t codePoint, std::string& out);

//! Appends a stream of UTF-16 units to a UTF-8 string, pairing surrogates.
//! Call finish() after the last unit: a high surrogate still waiting for
//! its pair then becomes U+FFFD.
class Utf16ToUtf8Sink {
public:
    explicit Utf16ToUtf8Sink(std::string& out) : m_out(out) {}

    void put(char16_t unit)
    {
        if (m_pendingHigh) {
            if (isLowSurrogate(unit)) {
                appendUtf8(0x10000 + ((char32_t(m_pendingHigh) - 0xD800) << 10) + (unit - 0xDC00), m_out);
                m_pendingHigh = 0;
                return;
            }
            finish();
        }
        if (unit < 0x80)
            m_out.push_back(static_cast<char>(unit));
        else if (isHighSurrogate(unit))
            m_pendingHigh = unit;
        else
            appendUtf8(isLowSurrogate(unit) ? kReplacement : unit, m_out);
    }

    void finish()
    {
        if (m_pendingHigh)
            appendUtf8(kReplacement, m_out);
        m_pendingHigh = 0;
    }

private:
    static constexpr char32_t kReplacement = 0xFFFD;
    static bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
    static bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

    std::string& m_out;
    char16_t m_pendingHigh = 0;
};

//! Simple case folding of one UTF-16 unit (Latin, Greek, Cyrillic letters).
char16_t foldCase(char16_t c);
//! Object names compared as Jet does: letter case ignored.
bool namesEqual(std::string_view a, std::string_view b);

//! True when every byte of the text is below 0x80.
bool isAscii(std::string_view text);
std::string foldName(std::string_view name);

} // namespace jet
