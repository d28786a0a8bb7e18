// Building an index page and reading it back: the entries come back as they
// went in, and the shared prefix stored is the one every key truly has, for
// sorted keys and for keys in any order (a middle key that lacks what the
// first and the last share), short and long prefixes alike.
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/index_page.h"

#include <gtest/gtest.h>

#include <functional>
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

namespace {

// "p" and the number with leading zeros to `digits` digits.
jet::IndexKey numberedKey(size_t n, size_t digits)
{
    jet::IndexKey k(1 + digits, '0');
    k[0] = 'p';
    for (size_t at = digits; n != 0 && at > 0; --at, n /= 10)
        k[at] = static_cast<uint8_t>('0' + n % 10);
    return k;
}

// Sorted keys "p" + a number of `digits` digits (shared prefix "p" + the
// leading zeros), one per row.
jet::CompactIndexPage numberedPage(size_t count, size_t step, size_t digits, bool leaf)
{
    jet::CompactIndexPage page;
    page.number = 9;
    page.tablePage = 2;
    page.leaf = leaf;
    for (size_t i = 0; i < count; ++i) {
        page.entries.push_back(page.make(numberedKey(i * step, digits), jet::RowId{uint32_t(100 + i), uint16_t(i % 200)}, leaf ? 0 : uint32_t(500 + i)));
    }
    return page;
}

} // namespace

// An entry moved into the bytes of a page must leave the very page a build
// of all the entries gives: the bytes behind it moved, the entry bitmap's
// marks behind it moved by its length (across bytes and 64-bit words), its
// own end marked, the free space less by its length.
TEST(IndexPageBuild, AnEntryMovedInGivesThePageABuildGives)
{
    struct Case {
        const char* what;
        size_t count;  // entries before the insert
        size_t digits; // key length but the "p"
        size_t at;     // where the new entry goes
        bool leaf;
    };
    const std::vector<Case> cases = {
        {"second of three", 3, 4, 1, true},
        {"last entry", 40, 4, 40, true},
        {"middle of a long page", 300, 6, 150, true},
        {"near the front of a long page", 300, 6, 2, true},
        {"the page nearly full", 0, 6, 0, true}, // count filled in below
        {"long keys: a shift of more than a word", 20, 90, 7, true},
        {"intermediate page", 60, 5, 31, false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (c.count == 0) {
            // As many entries as fit with one more after them.
            const size_t entry = 7 - 2 + jet::format::kIndexRowSize; // stored without the shared "p0"
            c.count = (jet::entriesCapacity(kPage) - 7 - jet::format::kIndexRowSize) / entry - 1;
            c.at = c.count / 2;
        }
        jet::CompactIndexPage before = numberedPage(c.count, 2, c.digits, c.leaf);
        std::vector<uint8_t> image = jet::buildIndexPage(before, kPage);
        jet::CompactIndexPage after = before;
        // A key between its neighbours: odd numbers are free.
        after.entries.insert(after.entries.begin() + ptrdiff_t(c.at),
                             after.make(numberedKey(c.at * 2 - 1, c.digits), jet::RowId{77, 3}, c.leaf ? 0 : 999u));
        const std::vector<uint8_t> built = jet::buildIndexPage(after, kPage);
        ASSERT_EQ(storedPrefix(image), storedPrefix(built)) << "the case must keep the page's prefix";
        ASSERT_TRUE(jet::insertIntoIndexPage(image, after, c.at));
        EXPECT_EQ(image, built);
    }
}

// Where the image is not the page of all entries but the new one, the image
// is left as it was (the caller builds the page instead).
TEST(IndexPageBuild, AnEntryIsNotMovedIntoAnImageThatDoesNotMatch)
{
    const jet::CompactIndexPage before = numberedPage(50, 2, 4, true);
    const std::vector<uint8_t> original = jet::buildIndexPage(before, kPage);
    auto withEntry = [&](const std::string& k, size_t at) {
        jet::CompactIndexPage after = before;
        after.entries.insert(after.entries.begin() + ptrdiff_t(at), after.make(key(k), jet::RowId{77, 3}));
        return after;
    };
    struct Case {
        const char* what;
        jet::CompactIndexPage after;
        size_t at;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const std::vector<Case> cases = {
        {"the new entry first", withEntry("p", 0), 0, {}},
        {"the new entry lacks the shared prefix", withEntry("q", 10), 10, {}},
        {"an entry too many", [&] {
             jet::CompactIndexPage a = withEntry("p0019", 10);
             a.entries.insert(a.entries.begin() + 20, a.make(key("p0039"), jet::RowId{78, 1}));
             return a;
         }(), 10, {}},
        {"the image's next page differs", withEntry("p0019", 10), 10,
         [](std::vector<uint8_t>& image) { image[jet::format::kIndexNextPageOffset] = 5; }},
        {"an extra mark in the bitmap", withEntry("p0019", 10), 10,
         [](std::vector<uint8_t>& image) { image[jet::format::kIndexBitmapOffset + 1] |= 0x01; }},
        {"a mark missing", withEntry("p0019", 10), 10,
         [](std::vector<uint8_t>& image) { image[jet::format::kIndexBitmapOffset + 1] &= 0xFD; }},
        {"the mark where the new entry goes moved", withEntry("p0019", 10), 10,
         [](std::vector<uint8_t>& image) {
             // Entry 0 ends at bit 9 ("p0000" and the row), each later one 6
             // bits on ("00" and the row past the prefix "p00"): entry 9 at bit 63.
             uint8_t* bitmap = image.data() + jet::format::kIndexBitmapOffset;
             ASSERT_EQ(bitmap[7] & 0xC0, 0x80);
             bitmap[7] = static_cast<uint8_t>((bitmap[7] & 0x3F) | 0x40);
         }},
        {"the free space says the entries end elsewhere", withEntry("p0019", 10), 10,
         [](std::vector<uint8_t>& image) { image[jet::format::kIndexFreeSpaceOffset] ^= 0x04; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image = original;
        if (c.damage)
            c.damage(image);
        const std::vector<uint8_t> given = image;
        EXPECT_FALSE(jet::insertIntoIndexPage(image, c.after, c.at));
        EXPECT_EQ(image, given);
    }
}

// Where the entries of an image end is its bitmap's last mark, wherever in
// the bitmap (in its first or last byte, on either side of a word's edge)
// and whatever marks come before it.
TEST(IndexPageBuild, TheEntriesEndAtTheBitmapsLastMark)
{
    constexpr size_t kPage = 4096;
    constexpr size_t kLastBit = jet::format::kIndexBitmapSize * 8 - 1;
    struct Case {
        std::vector<size_t> marks;
        size_t end;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{0}, 0},
        {{5}, 5},
        {{7}, 7},
        {{8}, 8},
        {{3, 63}, 63},
        {{64}, 64},
        {{10, 20, 200, 2047}, 2047},
        {{2048}, 2048},
        {{1, kLastBit - 8}, kLastBit - 8},
        {{kLastBit - 7}, kLastBit - 7},
        {{100, kLastBit}, kLastBit},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(kPage, 0);
        for (size_t bit : c.marks)
            image[jet::format::kIndexBitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
        // Entry bytes past the bitmap are no marks.
        image[jet::format::kIndexEntriesOffset] = 0xFF;
        EXPECT_EQ(jet::markedEntriesEnd(image.data(), kPage), c.end)
            << "last mark " << (c.marks.empty() ? 0 : c.marks.back());
    }
}

// A shared prefix may reach past the shortest key into its row (and child):
// entries of one key whose rows share a page. Read back, each entry gets
// its row and child from the prefix and its own bytes.
TEST(IndexPageRead, APrefixReachingIntoTheRowIsRestored)
{
    struct Case {
        const char* what;
        bool leaf;
        size_t prefix;
        std::vector<std::vector<uint8_t>> stored; // each entry as the page holds it
        std::vector<jet::RowId> rows;
        std::vector<uint32_t> children;
    };
    const std::vector<Case> cases = {
        {"leaf, two bytes of the row page in the prefix", true, 6,
         {{'A', 'B', 'C', 'D', 0x01, 0x02, 0x03, 0x04}, {0x07, 0x09}},
         {{0x010203, 4}, {0x010207, 9}}, {}},
        {"intermediate, the row and a byte of the child in the prefix", false, 7,
         {{'A', 'B', 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05}, {0x00, 0x00, 0x06}},
         {{0x010203, 4}, {0x010203, 4}}, {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> image(kPage, 0);
        image[0] = c.leaf ? jet::format::kPageIndexLeaf : jet::format::kPageIndexNode;
        image[1] = jet::format::kIndexPageMarker;
        image[jet::format::kIndexPrefixLengthOffset] = uint8_t(c.prefix);
        size_t end = 0;
        for (const auto& bytes : c.stored) {
            std::copy(bytes.begin(), bytes.end(), image.begin() + ptrdiff_t(jet::format::kIndexEntriesOffset + end));
            end += bytes.size();
            image[jet::format::kIndexBitmapOffset + end / 8] |= uint8_t(1u << (end % 8));
        }
        const jet::CompactIndexPage page = jet::readIndexPage(image.data(), image.size(), 9, "t");
        ASSERT_EQ(page.entries.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const jet::KeyView k = page.key(page.entries[i]);
            EXPECT_EQ(std::string(k.begin(), k.end()), c.leaf ? "ABCD" : "AB") << "entry " << i;
            EXPECT_EQ(page.entries[i].row, c.rows[i]) << "entry " << i;
            if (!c.leaf) {
                EXPECT_EQ(page.entries[i].child, c.children[i]) << "entry " << i;
            }
        }
    }
}
