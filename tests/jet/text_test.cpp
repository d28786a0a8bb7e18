// UTF-8/UTF-16 conversion and name comparison.
#include "jet/base/text.h"

#include <gtest/gtest.h>

TEST(Text, RoundTripsEveryPlane)
{
    const std::string samples[] = {"", "abc", "Thüringen", "Łódzkie", "Λευκωσία", "Земля", "\xF0\x9F\x98\x80"};
    for (const auto& s : samples)
        EXPECT_EQ(jet::utf16ToUtf8(jet::utf8ToUtf16(s)), s);
}

TEST(Text, InvalidBytesBecomeReplacementCharacter)
{
    EXPECT_EQ(jet::utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(jet::utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, NamesIgnoreLetterCase)
{
    struct Case { const char* a; const char* b; bool equal; };
    const Case cases[] = {
        {"ctry", "CTRY", true}, {"zelk", "ZELK", true}, {"Größe", "GRÖSSE", false},
        {"Łódź", "ŁÓDŹ", true}, {"stati", "stat", false}, {"Λευκωσία", "ΛΕΥΚΩΣΊΑ", true},
        {"ZIP", "zip_i", false}, {"regnm", "REGNMÄ", false}, {"Ärger", "ärger", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jet::namesEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

// Every kind of byte sequence, at the end of the text too, gives the units
// it stands for, and none gives more units than it has bytes.
TEST(Text, EverySequenceGivesItsUnits)
{
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    const std::vector<Case> cases = {
        {"empty", "", u""},
        {"plain ASCII", "ZELK 12", u"ZELK 12"},
        {"two-byte letters", "\xC5\x81\xC3\xB3" "d\xC5\xBA", u"\u0141\u00F3d\u017A"},
        {"three-byte letter", "\xE2\x82\xAC", u"\u20AC"},
        {"only four-byte letters", "\xF0\x9F\x98\x80\xF0\x90\x80\x80", u"\U0001F600\U00010000"},
        {"a two-byte lead cut at the end", "a\xC3", u"a\uFFFD"},
        {"a three-byte lead cut at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"a four-byte lead cut at the end", "\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
        {"an overlong form", "\xC0\xAF", u"\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"only stray continuation bytes", "\x80\xBF\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past the last code point", "\xF4\x90\x80\x80", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string got = jet::utf8ToUtf16(c.utf8);
        EXPECT_EQ(got, c.utf16);
        EXPECT_LE(got.size(), c.utf8.size());
        // The validity check refuses exactly what the conversion replaces.
        EXPECT_EQ(jet::firstInvalidUtf8(c.utf8).has_value(), got.find(u'\uFFFD') != std::u16string::npos);
    }
}

TEST(Text, FirstInvalidUtf8NamesTheFirstBadByte)
{
    struct Case { std::string text; std::optional<size_t> offset; };
    const Case cases[] = {
        {"Thüringen \xF0\x9F\x98\x80", std::nullopt},
        {"ab\xFF", 2},
        {"\xC3\xA4\xC3", 2},          // a lead byte cut at the end
        {"\xC3\xA4\xA4x", 2},         // a stray continuation byte
        {"x\xE2\x82" "a", 1},          // a three-byte lead not continued
        {"\xED\xA0\x80", 0},          // a surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(jet::firstInvalidUtf8(c.text), c.offset) << c.text;
}

// isAscii looks at eight bytes at a time and then at the rest: a byte of
// 0x80 or more anywhere, inside a word or after the last one, is found.
TEST(Text, IsAsciiFindsAHighByteAnywhere)
{
    for (size_t length = 0; length <= 19; ++length) {
        const std::string plain(length, 'a');
        EXPECT_TRUE(jet::isAscii(plain)) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string high = plain;
            high[at] = '\x80';
            EXPECT_FALSE(jet::isAscii(high)) << length << " " << at;
            high[at] = '\xFF';
            EXPECT_FALSE(jet::isAscii(high)) << length << " " << at;
        }
    }
    EXPECT_TRUE(jet::isAscii(std::string_view("\x7F\x01", 2)));
}

// ASCII goes eight bytes at a time: a letter of two, three or four bytes
// anywhere in a run of ASCII, inside a word of eight or after the last one,
// comes out as its units with the ASCII around it; a kept buffer that held
// a longer text holds only the new one.
TEST(Text, AsciiRunsAroundOtherLettersGiveTheirUnits)
{
    struct Letter {
        const char* utf8;
        std::u16string utf16;
    };
    const std::vector<Letter> letters = {{"\xC5\x81", u"\u0141"}, {"\xE2\x82\xAC", u"\u20AC"},
                                         {"\xF0\x9F\x98\x80", u"\U0001F600"}, {"\xFF", u"\uFFFD"}};
    std::u16string kept;
    for (const Letter& letter : letters) {
        for (size_t length = 0; length <= 19; ++length) {
            for (size_t at = 0; at <= length; ++at) {
                const std::string utf8 = std::string(at, 'a') + letter.utf8 + std::string(length - at, 'b');
                const std::u16string want = std::u16string(at, u'a') + letter.utf16 + std::u16string(length - at, u'b');
                EXPECT_EQ(jet::utf8ToUtf16(utf8), want) << utf8;
                kept.assign(40, u'x');
                jet::utf8ToUtf16(utf8, kept);
                EXPECT_EQ(kept, want) << utf8;
            }
        }
    }
}
