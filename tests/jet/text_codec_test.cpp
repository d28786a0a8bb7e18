// Stored Jet 4 text to UTF-8: plain UCS-2, the compressed form and its
// switches, and bytes that do not make whole characters; the bulk copying of
// ASCII runs against the decoding one character at a time.
#include "jet/format/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TextCodec, StoredFormsDecode)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {"empty", {}, ""},
        {"UCS-2", {'a', 0, 'b', 0}, "ab"},
        {"UCS-2 non-Latin", {0x16, 0x04, 0x3e, 0x04}, "\xd0\x96\xd0\xbe"},        // "Жо"
        {"odd trailing byte dropped", {'a', 0, 'b'}, "a"},
        {"surrogate pair", {0x3d, 0xd8, 0x00, 0xde}, "\xf0\x9f\x98\x80"},         // U+1F600
        {"unpaired surrogate", {0x3d, 0xd8, 'x', 0}, "\xef\xbf\xbdx"},
        {"compressed", {0xff, 0xfe, 'a', 'b', 'c'}, "abc"},
        {"compressed Latin-1", {0xff, 0xfe, 0xe9, 't', 0xe9}, "\xc3\xa9t\xc3\xa9"}, // "été"
        {"compressed with a two-byte run",
         {0xff, 0xfe, 'a', 0x00, 0x16, 0x04, 0x00, 'b'},
         "a\xd0\x96"
         "b"},
        {"compressed, ends inside a two-byte character", {0xff, 0xfe, 'a', 0x00, 0x16}, "a"},
        {"mark alone is a UCS-2 character", {0xff, 0xfe}, "\xef\xbb\xbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jet::decodeJetText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
        std::string byUnit;
        jet::appendJetTextByUnit(c.bytes.data(), c.bytes.size(), byUnit);
        EXPECT_EQ(byUnit, c.text) << c.what;
    }
}

namespace {

// ASCII characters of every kind the bulk steps must pass through: the
// lowest and highest ones, letters, digits.
char asciiAt(size_t k)
{
    static const char kCycle[] = {'a', 'Z', '0', ' ', '\x01', '\x7f', '~', 'q', 'M', '9'};
    return kCycle[k % sizeof kCycle];
}

std::vector<uint8_t> ucs2(const std::vector<char16_t>& units)
{
    std::vector<uint8_t> bytes;
    for (const char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes{0xff, 0xfe};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

struct Form {
    std::string what;
    std::vector<uint8_t> bytes;
};

// Every length 0..17 (so every mix of eight-byte words and a tail), in both
// stored forms: all ASCII, and with something else at each position; and
// longer texts, with something else around where the bulk copy takes its
// next 256 characters.
std::vector<Form> textForms()
{
    // What goes in at one position of a UCS-2 text: units past ASCII, a
    // unit whose low byte alone would be ASCII, NUL, surrogates alone and paired.
    const std::vector<std::pair<const char*, std::vector<char16_t>>> ucs2Inserts = {
        {"U+0080", {0x80}},        {"U+00FF", {0xFF}},        {"U+0416", {0x0416}},
        {"U+7F41", {0x7F41}},      {"U+0000", {0x0000}},      {"high surrogate", {0xD83D}},
        {"low surrogate", {0xDE00}}, {"surrogate pair", {0xD83D, 0xDE00}},
    };
    // ... of a compressed text: bytes past ASCII, the switch to two-byte
    // characters and back (around a character, a surrogate, a pair), a
    // switch that is never switched back.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> compressedInserts = {
        {"0x80", {0x80}},
        {"0xE9", {0xE9}},
        {"0xFF", {0xFF}},
        {"two-byte U+0416", {0x00, 0x16, 0x04, 0x00}},
        {"two-byte ASCII", {0x00, 'x', 0x00, 0x00}},
        {"two-byte high surrogate", {0x00, 0x3D, 0xD8, 0x00}},
        {"two-byte surrogate pair", {0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00}},
        {"switch only", {0x00}},
    };
    std::vector<std::pair<size_t, std::vector<size_t>>> lengths;
    for (size_t length = 0; length <= 17; ++length) {
        std::vector<size_t> every;
        for (size_t at = 0; at < length; ++at)
            every.push_back(at);
        lengths.push_back({length, every});
    }
    for (size_t length : {255, 256, 257, 600})
        lengths.push_back({length, {0, 7, 252, 254, 255, 256, 257, 511, 512, length - 1}});
    std::vector<Form> forms;
    for (const auto& [length, positions] : lengths) {
        std::vector<char16_t> units;
        std::vector<uint8_t> bytes;
        for (size_t k = 0; k < length; ++k) {
            units.push_back(static_cast<char16_t>(asciiAt(k)));
            bytes.push_back(static_cast<uint8_t>(asciiAt(k)));
        }
        const std::string n = std::to_string(length);
        forms.push_back({"UCS-2 ASCII, " + n, ucs2(units)});
        std::vector<uint8_t> odd = ucs2(units);
        odd.push_back('z');
        forms.push_back({"UCS-2 ASCII and an odd byte, " + n, odd});
        forms.push_back({"compressed ASCII, " + n, compressed(bytes)});
        for (size_t at : positions) {
            if (at >= length)
                continue;
            const std::string where = ", " + n + " at " + std::to_string(at);
            for (const auto& [what, insert] : ucs2Inserts) {
                std::vector<char16_t> u = units;
                u.erase(u.begin() + static_cast<std::ptrdiff_t>(at));
                u.insert(u.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
                forms.push_back({std::string("UCS-2 ") + what + where, ucs2(u)});
            }
            for (const auto& [what, insert] : compressedInserts) {
                std::vector<uint8_t> b = bytes;
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
                forms.push_back({std::string("compressed ") + what + where, compressed(b)});
            }
        }
    }
    return forms;
}

} // namespace

TEST(TextCodec, BulkCopyDecodesAsOneCharacterAtATime)
{
    for (const Form& form : textForms()) {
        std::string expected = "before";
        jet::appendJetTextByUnit(form.bytes.data(), form.bytes.size(), expected);
        std::string decoded = "before";
        jet::appendJetText(form.bytes.data(), form.bytes.size(), decoded);
        EXPECT_EQ(decoded, expected) << form.what;
    }
}

TEST(TextCodec, BulkCopyKnownResults)
{
    // Whole words, tails, and runs that stop inside a word.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string text;
    };
    const Case cases[] = {
        {"UCS-2, two words and a tail",
         ucs2({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}), "abcdefghi"},
        {"UCS-2 NUL inside", ucs2({'a', 0, 'b'}), std::string("a\0b", 3)},
        {"UCS-2 U+0100 after a word", ucs2({'a', 'b', 'c', 'd', 0x100, 'e'}), "abcd\xc4\x80" "e"},
        {"UCS-2 high surrogate before ASCII", ucs2({0xD83D, 'a', 'b', 'c', 'd'}), "\xef\xbf\xbd" "abcd"},
        {"compressed, two words and a tail", compressed({'0', '1', '2', '3', '4', '5', '6', '7',
                                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 'G'}),
         "0123456789ABCDEFG"},
        {"compressed 0x80 in a word", compressed({'a', 'b', 'c', 0x80, 'd', 'e', 'f', 'g'}),
         "abc\xc2\x80" "defg"},
        {"compressed switch in a word", compressed({'a', 'b', 'c', 0x00, 'd', 0x00, 0x00, 'e', 'f', 'g'}),
         "abcdefg"}, // 'd' as a two-byte character
    };
    for (const auto& c : cases)
        EXPECT_EQ(jet::decodeJetText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
}
