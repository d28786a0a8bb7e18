// Text keys: equality as Jet's text comparison sees it, order as Access
// sorts, and the exact bytes of keys whose layout we know from Access files.
#include "jet/format/collation.h"
#include "jet/errors.h"
#include "jet/format/sort_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> indexKey(std::u16string_view text, bool ascending = true,
                              jet::TextSortOrder order = jet::TextSortOrder::GeneralLegacy)
{
    std::vector<uint8_t> out;
    jet::appendTextIndexKey(text, order, ascending, out);
    return out;
}

TEST(Collation, EqualTextsHaveEqualKeys)
{
    struct Case { const char* a; const char* b; bool equal; };
    const Case cases[] = {
        {"Bayern", "BAYERN", true},
        {"bayern", "Bayern", true},
        {"Straße", "STRASSE", true},    // the sharp s weighs as "ss"
        {"Müller", "MÜLLER", true},
        {"Müller", "Muller", false},
        {"café", "cafe", false},
        {"co-op", "coop", false},
        {"abc", "abc  ", true},      // trailing blanks are not part of a key
        {"abc", " abc", false},
        {"", "", true},
        {"Köln", "KÖLN", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jet::textCollationKey(c.a) == jet::textCollationKey(c.b), c.equal)
            << c.a << " / " << c.b;
}

TEST(Collation, KeysSortAsAccessSorts)
{
    const char* ordered[] = {"", "a", "Ab", "abc", "b", "Bayern", "Berlin", "z"};
    for (size_t i = 1; i < std::size(ordered); ++i)
        EXPECT_LT(jet::textCollationKey(ordered[i - 1]), jet::textCollationKey(ordered[i]))
            << ordered[i - 1] << " < " << ordered[i];
}

TEST(Collation, CollationKeyIsNotCutAtTheIndexLimit)
{
    const std::string longA(300, 'a');
    std::string longB = longA;
    longB.back() = 'b';
    EXPECT_NE(jet::textCollationKey(longA), jet::textCollationKey(longB));
    // ... while an index key holds only the first 255 units of both.
    const std::u16string a(300, u'a');
    std::u16string b = a;
    b.back() = u'b';
    EXPECT_EQ(indexKey(a), indexKey(b));
}

// The whole-text key of a plain ASCII text is made by a shortcut; it must be
// the key the general encoding makes (an index key less its end byte), for
// every character and pair of characters and for longer random texts.
TEST(Collation, AsciiShortcutMakesTheGeneralKey)
{
    // A leading U+0000 (ignored, leaves no trace) keeps the index key's own
    // shortcut for a run of plain ASCII units from starting.
    auto general = [](const std::string& text) {
        std::vector<uint8_t> key = indexKey(u'\0' + std::u16string(text.begin(), text.end()));
        key.pop_back();
        return std::string(key.begin(), key.end());
    };
    std::vector<std::string> texts;
    for (int a = 0; a < 0x80; ++a) {
        texts.push_back(std::string(1, char(a)));
        texts.push_back(std::string(1, char(a)) + "  ");
        for (int b = 0; b < 0x80; ++b)
            texts.push_back(std::string{char(a), char(b)});
    }
    uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        for (int n = i % 40; n > 0; --n) {
            seed = seed * 1103515245u + 12345u;
            // mostly letters and digits, now and then any ASCII character
            const char* common = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
            t.push_back((seed >> 16) % 8 == 0 ? char((seed >> 8) % 0x80) : common[(seed >> 16) % 63]);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts)
        ASSERT_EQ(jet::textCollationKey(t), general(t)) << "text of " << t.size() << " bytes, first "
                                                          << (t.empty() ? -1 : int(t[0]));
}

// An index key takes the plain ASCII units a text begins with by a shortcut
// too; what follows them (accents, flags, signs, their letter positions)
// must come out as the general encoding makes it, in both sort orders,
// ascending and descending. A leading U+0000 (ignored) keeps the shortcut
// from starting.
TEST(Collation, IndexKeyAsciiRunThenTheRest)
{
    const std::u16string heads[] = {u"", u"a", u"Region 123456 ", u"AB ab", u"x{|}~_^`", u"\t7"};
    const std::u16string tails[] = {u"",      u" \u0141\u00F3d\u017A", u"\u00DF", u"\u00E9", u"-x",
                                    u"'s",    u"e\u0301",               u"\u00C6", u"\u0001b", u"a  ",
                                    u"\u00FC\u00FCx-", u"\u0300"};
    for (auto order : {jet::TextSortOrder::GeneralLegacy, jet::TextSortOrder::General})
        for (bool ascending : {true, false})
            for (const std::u16string& head : heads)
                for (const std::u16string& tail : tails) {
                    const std::u16string text = head + tail;
                    EXPECT_EQ(indexKey(text, ascending, order), indexKey(u'\0' + text, ascending, order))
                        << "head of " << head.size() << " units, tail of " << tail.size()
                        << (order == jet::TextSortOrder::General ? ", General" : ", General Legacy")
                        << (ascending ? "" : ", descending");
                }
}

TEST(Collation, PlainAsciiKeyLayout)
{
    // "AB": main weights, end of text, end of value.
    EXPECT_EQ(indexKey(u"AB"), (std::vector<uint8_t>{0x4A, 0x4C, 0x01, 0x00}));
    // Descending: all inverted and an extra 0x00 (inverted to FF) before the end.
    EXPECT_EQ(indexKey(u"AB", false), (std::vector<uint8_t>{0xB5, 0xB3, 0xFE, 0xFF, 0x00}));
}

TEST(Collation, SurrogatePairsCannotBeIndexedButStillCompare)
{
    const std::u16string withPair = u"a\U0001F600";
    EXPECT_THROW(indexKey(withPair), jet::UnsupportedError);
    EXPECT_NE(jet::textCollationKey("a\xF0\x9F\x98\x80"), jet::textCollationKey("a"));
}

TEST(SortOrder, EveryUnitHasWeights)
{
    for (auto order : {jet::TextSortOrder::GeneralLegacy, jet::TextSortOrder::General}) {
        for (unsigned u = 0; u <= 0xFFFF; ++u) {
            const jet::CharWeights w = jet::charWeights(order, static_cast<char16_t>(u));
            const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
            ASSERT_EQ(w.kind == jet::CharWeights::Kind::Surrogate, surrogate) << std::hex << u;
        }
    }
    // Letters differing only in case share their weights.
    const auto upper = jet::charWeights(jet::TextSortOrder::General, u'Q');
    const auto lower = jet::charWeights(jet::TextSortOrder::General, u'q');
    EXPECT_EQ(std::vector<uint8_t>(upper.main, upper.main + upper.mainLength),
              std::vector<uint8_t>(lower.main, lower.main + lower.mainLength));
}

} // namespace
