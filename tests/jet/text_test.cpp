// UTF-8/UTF-16 conversion and name comparison.
#include "jet/text.h"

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
