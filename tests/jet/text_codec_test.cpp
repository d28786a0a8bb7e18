// Stored Jet 4 text to UTF-8: plain UCS-2, the compressed form and its
// switches, and bytes that do not make whole characters.
#include "jet/text_codec.h"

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
    for (const auto& c : cases)
        EXPECT_EQ(jet::decodeJetText(c.bytes.data(), c.bytes.size()), c.text) << c.what;
}
