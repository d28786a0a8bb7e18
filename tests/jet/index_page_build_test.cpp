// Building an index page and reading it back: the entries come back as they
// went in, and the shared prefix stored is the one every key truly has, for
// sorted keys and for keys in any order (a middle key that lacks what the
// first and the last share), short and long prefixes alike.
#include "jet/errors.h"
#include "jet/format.h"
#include "jet/index_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kPage = 4096;

jet::IndexKey key(const std::string& text) { return jet::IndexKey(text.begin(), text.end()); }

size_t storedPrefix(const std::vector<uint8_t>& image)
{
    return size_t(image[jet::format::kIndexPrefixLengthOffset])
         | size_t(image[jet::format::kIndexPrefixLengthOffset + 1]) << 8;
}

} // namespace

TEST(IndexPageBuild, EntriesComeBackWithTheirTruePrefix)
{
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        size_t prefix;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, 0},
        {"one entry", {"alpha"}, 0},
        {"sorted, short prefix", {"abc1", "abc2", "abd0"}, 2},
        {"sorted, prefix longer than a word", {"0123456789ab-1", "0123456789ab-2", "0123456789ab-3"}, 13},
        {"all keys equal", {"same", "same", "same"}, 4},
        {"a key that is the prefix itself", {"ab", "abc", "abd"}, 2},
        {"unsorted: the middle key lacks the ends' prefix", {"abcd", "xbcd", "abce"}, 0},
        {"unsorted, long prefix lost in the middle", {"0123456789ab-1", "0123456789zz-2", "0123456789ab-3"}, 10},
        {"unsorted: a middle key shorter than the ends' prefix", {"abcdef", "abc", "abcdeg"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jet::CompactIndexPage page;
        page.number = 9;
        page.tablePage = 2;
        for (size_t i = 0; i < c.keys.size(); ++i)
            page.entries.push_back(page.make(key(c.keys[i]), jet::RowId{uint32_t(100 + i), uint16_t(i)}));
        const std::vector<uint8_t> image = jet::buildIndexPage(page, kPage);
        EXPECT_EQ(storedPrefix(image), c.prefix);
        const jet::CompactIndexPage back = jet::readIndexPage(image.data(), image.size(), 9, "t");
        ASSERT_EQ(back.entries.size(), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const jet::KeyView k = back.key(back.entries[i]);
            EXPECT_EQ(std::string(k.begin(), k.end()), c.keys[i]) << "entry " << i;
            EXPECT_EQ(back.entries[i].row, (jet::RowId{uint32_t(100 + i), uint16_t(i)}));
        }
    }
}

// Entries that fill the page exactly fit; one byte more does not.
TEST(IndexPageBuild, AFullPageFitsAndOneMoreEntryIsRefused)
{
    jet::CompactIndexPage page;
    const size_t room = jet::entriesCapacity(kPage);
    // Keys of 12 distinct bytes (no shared prefix) plus a 4-byte row: 16 bytes an entry.
    size_t i = 0;
    for (; (i + 1) * 16 <= room; ++i) {
        std::string k(12, 'k');
        for (size_t b = 0; b < 4; ++b)
            k[b] = char('A' + (i >> (4 * (3 - b)) & 0xF));
        page.entries.push_back(page.make(key(k), jet::RowId{1, 0}));
    }
    page.entries.front() = page.make(key(std::string(12, '#')), jet::RowId{1, 0});
    const std::vector<uint8_t> image = jet::buildIndexPage(page, kPage);
    EXPECT_EQ(jet::readIndexPage(image.data(), image.size(), 1, "t").entries.size(), i);
    page.entries.push_back(page.make(key(std::string(12, '~')), jet::RowId{1, 1}));
    EXPECT_THROW(jet::buildIndexPage(page, kPage), jet::UsageError);
}
