// The parts of a page a change alters (page_diff.h): every altered byte in a
// range, ranges in order and apart, and the same ranges with and without the
// processor's vector instructions.
#include "jet/storage/page_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPage = 4096;

// The parts of a page a change alters: every altered byte lies in a range,
// ranges are in order and apart, and each holds an altered byte.
TEST(PageDiffTest, DifferingRangesCoverEveryAlteredByte)
{
    struct Case {
        const char* what;
        size_t size;
        std::vector<size_t> altered;
        size_t ranges;
    };
    const std::vector<Case> cases = {
        {"nothing altered", kPage, {}, 0},
        {"first byte", kPage, {0}, 1},
        {"last byte", kPage, {kPage - 1}, 1},
        {"two bytes close together", kPage, {100, 130}, 1},
        {"two bytes far apart", kPage, {100, 3000}, 2},
        {"every byte", kPage, {}, 1},
        {"a size no multiple of the block", 100, {99, 3}, 2},
        {"close together in a short page", 100, {3, 20}, 1},
        {"the last, short block alone", 100, {97}, 1},
        {"the last byte of a stretch, then the first of the next", kPage, {255, 256}, 1},
        {"one byte in the middle of a stretch", kPage, {300}, 1},
        {"the last byte of a block and the first of a block far on", kPage, {15, 2000}, 2},
        {"a shifted stretch: every byte from 1000 on", kPage, {}, 1},
        {"a shifted stretch ending 40 bytes short of the page end", kPage, {}, 1},
        {"every byte of a short page from its last full block on", 100, {}, 1},
        {"two runs 48 bytes apart", kPage, {}, 2},
    };
    // Cases that alter whole spans: [from, to) of each.
    const std::map<std::string, std::vector<std::pair<size_t, size_t>>> spans = {
        {"every byte", {{0, kPage}}},
        {"a shifted stretch: every byte from 1000 on", {{1000, kPage}}},
        {"a shifted stretch ending 40 bytes short of the page end", {{1000, kPage - 40}}},
        {"every byte of a short page from its last full block on", {{80, 100}}},
        {"two runs 48 bytes apart", {{512, 1024}, {1072, 1500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before(c.size, 0x20), after = before;
        for (size_t at : c.altered)
            after[at] = 0x21;
        if (auto it = spans.find(c.what); it != spans.end())
            for (const auto& [from, to] : it->second)
                std::fill(after.begin() + ptrdiff_t(from), after.begin() + ptrdiff_t(to), uint8_t(0x22));
        std::vector<jet::ByteRange> ranges;
        jet::differingRanges(before.data(), after.data(), c.size, ranges);
        EXPECT_EQ(ranges.size(), c.ranges);
        std::vector<bool> covered(c.size, false);
        for (size_t k = 0; k < ranges.size(); ++k) {
            const jet::ByteRange& r = ranges[k];
            ASSERT_LT(r.begin, r.end);
            ASSERT_LE(r.end, c.size);
            if (k > 0) {
                EXPECT_LT(ranges[k - 1].end, r.begin) << "ranges in order, apart";
            }
            EXPECT_FALSE(std::equal(before.begin() + r.begin, before.begin() + r.end, after.begin() + r.begin))
                << "a range without an altered byte";
            for (uint32_t i = r.begin; i < r.end; ++i)
                covered[i] = true;
        }
        for (size_t i = 0; i < c.size; ++i)
            if (before[i] != after[i]) {
                EXPECT_TRUE(covered[i]) << "byte " << i << " altered outside every range";
            }
    }
}

// Where the processor has vector instructions the ranges are found with
// them: the same ranges as without, for pages of any size and any pattern of
// altered runs (near the 64-byte steps and the 512-byte maps, at the ends).
TEST(PageDiffTest, DifferingRangesAreTheSameWithAndWithoutVectorInstructions)
{
    auto expectSame = [](const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                         const std::string& what) {
        std::vector<jet::ByteRange> found, portable;
        jet::differingRanges(before.data(), after.data(), before.size(), found);
        jet::differingRangesPortable(before.data(), after.data(), before.size(), portable);
        ASSERT_EQ(found.size(), portable.size()) << what;
        for (size_t k = 0; k < found.size(); ++k) {
            ASSERT_EQ(found[k].begin, portable[k].begin) << what << ", range " << k;
            ASSERT_EQ(found[k].end, portable[k].end) << what << ", range " << k;
        }
    };
    // Pages are looked at in groups of 256 bytes within maps of 512, the
    // chunks of 64 bytes after the last whole group one at a time: one
    // altered byte, or a stretch from it to the end, at every edge of these.
    for (size_t size : {64u, 256u, 320u, 448u, 512u, 576u, 832u, 1000u, kPage}) {
        for (size_t at : {0u, 63u, 64u, 191u, 192u, 255u, 256u, 319u, 320u, 447u, 448u, 511u, 512u, 767u, 768u,
                          999u, 4095u}) {
            if (at >= size)
                continue;
            std::vector<uint8_t> before(size, 0x20), after = before;
            after[at] = 0x21;
            expectSame(before, after, std::to_string(size) + " bytes, byte " + std::to_string(at));
            std::fill(after.begin() + ptrdiff_t(at), after.end(), uint8_t(0x22));
            expectSame(before, after, std::to_string(size) + " bytes, from byte " + std::to_string(at));
        }
    }
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        const size_t size = round % 4 == 0 ? kPage : 1 + random() % 1200;
        std::vector<uint8_t> before(size);
        for (uint8_t& b : before)
            b = uint8_t(random());
        std::vector<uint8_t> after = before;
        const int runs = int(random() % 6);
        for (int r = 0; r < runs; ++r) {
            const size_t from = random() % size;
            const size_t length = 1 + random() % (r % 2 ? 40 : 600);
            for (size_t i = from; i < std::min(size, from + length); ++i)
                after[i] = uint8_t(after[i] ^ (1 + random() % 255));
        }
        std::vector<jet::ByteRange> found, portable;
        jet::differingRanges(before.data(), after.data(), size, found);
        jet::differingRangesPortable(before.data(), after.data(), size, portable);
        ASSERT_EQ(found.size(), portable.size()) << "round " << round << ", " << size << " bytes";
        for (size_t k = 0; k < found.size(); ++k) {
            ASSERT_EQ(found[k].begin, portable[k].begin) << "round " << round << ", range " << k;
            ASSERT_EQ(found[k].end, portable[k].end) << "round " << round << ", range " << k;
        }
    }
}
} // namespace
