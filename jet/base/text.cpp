// UTF-8 <-> UTF-16 conversion and letter-case-blind name comparison.
#include "jet/base/text.h"

#include <cstdint>
#include <cstring>

namespace jet {

std::u16string utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    utf8ToUtf16(s, out);
    return out;
}

void utf8ToUtf16(std::string_view s, std::u16string& out)
{
    // No sequence gives more UTF-16 units than it has bytes (four bytes give
    // two units, a bad byte one): the result is written into room for as
    // many units as bytes, then cut to its length.
    out.resize(s.size());
    // This pointer stays good because out is not resized again until the loop is done. Each step
    // writes no more units than the bytes it consumes, so it cannot run past the room made above.
    char16_t* unit = out.data();
    size_t i = 0;
    const size_t n = s.size();
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    while (i < n) {
        // Eight ASCII bytes at a time where they are (most text is).
        if (n - i >= sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, sizeof word);
            // A byte of 0x80 or more anywhere in the word makes the AND nonzero, whatever the byte
            // order of the machine. The eight bytes then go through the slower path below, one
            // sequence at a time.
            if ((word & kHighBits) == 0) {
                for (size_t k = 0; k < sizeof word; ++k)
                    unit[k] = static_cast<char16_t>(static_cast<uint8_t>(s[i + k]));
                unit += sizeof word;
                i += sizeof word;
                continue;
            }
        }
        const auto b0 = static_cast<uint8_t>(s[i]);
        if (b0 < 0x80) {
            *unit++ = static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        // These defaults are the answer for a bad byte: one U+FFFD, and a step of a single byte,
        // so that the next byte is tried afresh as the start of a sequence.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        // The bound is tested before the byte is read. A sequence cut off by the end of the text
        // fails here and keeps the defaults above.
        auto cont = [&](size_t k) { return i + k < n && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80; };
        if ((b0 & 0xE0) == 0xC0 && cont(1)) {
            cp = ((b0 & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
            len = 2;
            // An overlong form is consumed whole and gives a single U+FFFD: C1 81 would decode to
            // 0x41, which belongs in one byte. The three- and four-byte cases below do the same
            // with their own limits.
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6)
                | (static_cast<uint8_t>(s[i + 2]) & 0x3Fu);
            len = 3;
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b0 & 0x07u) << 18) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 12)
                | ((static_cast<uint8_t>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<uint8_t>(s[i + 3]) & 0x3Fu);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        i += len;
        // Beyond U+FFFF the code point takes two units. U+1F600 less 0x10000 is 0xF600: its upper
        // ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *unit++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *unit++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *unit++ = static_cast<char16_t>(cp);
        }
    }
    out.resize(static_cast<size_t>(unit - out.data()));
}

// Decodes by the same rules as utf8ToUtf16 but stops at the first fault. The offset is that of the
// lead byte of the bad sequence, not of the byte within it that broke it: "a" followed by a lone
// C3 gives 1.
std::optional<size_t> firstInvalidUtf8(std::string_view s)
{
    const size_t n = s.size();
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const auto cont = [&](size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
    size_t i = 0;
    while (i < n) {
        const uint8_t b0 = byte(i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        uint32_t cp = 0;
        // A length of 0 marks an invalid sequence. It stays 0 when no lead pattern fits or a
        // continuation byte is missing, and is set back to 0 when the decoded value is out of
        // range.
        size_t len = 0;
        if ((b0 & 0xE0) == 0xC0 && cont(i + 1)) {
            cp = ((b0 & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            len = cp < 0x80 ? 0 : 2;
        } else if ((b0 & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            cp = ((b0 & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            len = (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) ? 0 : 3;
        } else if ((b0 & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            cp = ((b0 & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6)
                | (byte(i + 3) & 0x3Fu);
            len = (cp < 0x10000 || cp > 0x10FFFF) ? 0 : 4;
        }
        if (len == 0)
            return i;
        i += len;
    }
    return std::nullopt;
}

// The lead byte tells the length of the sequence and holds the top bits; each further byte carries
// six more. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
void appendUtf8(char32_t cp, std::string& out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    // Sized for ASCII, where one unit gives one byte; other text makes the string grow.
    out.reserve(s.size());
    Utf16ToUtf8Sink sink(out);
    for (const char16_t unit : s)
        sink.put(unit);
    // Without this a high surrogate at the very end of the text would be lost instead of becoming
    // U+FFFD.
    sink.finish();
    return out;
}

char16_t foldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // Latin-1 capitals (not the multiplication sign)
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    // Latin Extended-A: pairs capital/small, with the odd ranges shifted
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return static_cast<char16_t>(c | 1);
    // In these two ranges the capital is the odd number of the pair, so 0x139 goes to 0x13A, and
    // an even unit is already the small letter.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    if (c == 0x178)
        return 0xFF;
    // Greek
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<char16_t>(c + 32);
    // The accented Greek capitals do not lie at one fixed distance from their small letters, hence
    // the separate cases: 0x388 + 37 is 0x3AD, and 0x38E + 63 is 0x3CD.
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 37);
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 63);
    // Cyrillic
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    // Surrogates end here unchanged, so a pair passes through foldName intact.
    return c;
}

// Folds unit by unit in UTF-16, since foldCase knows only single units. Invalid bytes come out as
// U+FFFD, so two names that differ only in such bytes can fold to the same text.
std::string foldName(std::string_view name)
{
    std::u16string u = utf8ToUtf16(name);
    for (auto& c : u)
        c = foldCase(c);
    return utf16ToUtf8(u);
}

bool isAscii(std::string_view s)
{
    // Eight bytes at a time: any byte with its high bit set is not ASCII.
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= s.size(); i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & kHighBits)
            return false;
    }
    // The last bytes, fewer than eight, are tested singly. Empty text passes both loops and counts
    // as ASCII.
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// Tries to decide without allocating, and falls back on folding both names when a byte beyond
// ASCII turns up.
bool namesEqual(std::string_view a, std::string_view b)
{
    if (a.size() == b.size()) {
        bool ascii = true;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto x = static_cast<unsigned char>(a[i]);
            const auto y = static_cast<unsigned char>(b[i]);
            if (x >= 0x80 || y >= 0x80) { ascii = false; break; }
            const auto lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
            const auto ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
            // This holds even if later bytes are not ASCII: all before this place matched as
            // ASCII, and two different folded ASCII letters cannot become equal further on.
            if (lx != ly) return false;
        }
        // Different lengths alone do not settle it once a name is not ASCII: the single byte FF
        // and the three bytes EF BF BD both fold to U+FFFD.
        if (ascii) return true;
    } else if (isAscii(a) && isAscii(b)) {
        return false; // ASCII letters fold one to one: other lengths, other names
    }
    return foldName(a) == foldName(b);
}

} // namespace jet
