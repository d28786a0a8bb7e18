// Listing the pages a usage map names, inline and through bitmap pages: every
// set bit gives its page, in order, at the ends of bytes and of 64-bit words,
// past runs of empty bytes and at the last byte of the map.
#include "jet/base/coding.h"
#include "jet/format/data_page_writer.h"
#include "jet/format/format.h"
#include "jet/storage/page_writer.h"
#include "jet/table/usage_map_cache.h"
#include "jet/table/usage_map_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kHolder = 1; // data page holding the map's row
constexpr uint32_t kBitmap = 2; // bitmap page of a reference map

using jet::le::put32;

// A directory of this test process's own, made anew.
fs::path testDir(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// The file at `path` made four zeroed pages long.
void writeZeroedPages(const std::string& path)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(std::vector<char>(4 * kPage, 0).data(), 4 * kPage);
}

} // namespace

TEST(UsageMapPages, EverySetBitNamesItsPageInOrder)
{
    struct Case {
        const char* what;
        bool inline_;
        size_t bitmapBytes; // inline only; a bitmap page has the rest of its page
        uint32_t start;     // inline only
        std::vector<uint32_t> bits;
    };
    const size_t pageBits = (kPage - jet::format::kUsageBitmapPageHeader) * 8;
    const std::vector<Case> cases = {
        {"no page", true, 64, 0, {}},
        {"first and last bit of a byte", true, 64, 0, {0, 7}},
        {"both sides of a word's end", true, 64, 8, {63, 64}},
        {"after a long empty run, at the map's last bit", true, 101, 16, {3, 700, 807}},
        {"a map shorter than a word", true, 5, 40, {1, 9, 39}},
        {"every bit of a few bytes", true, 12, 0, {8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"a bitmap page, first and last bits", false, 0, 0, {0, 1000, pageBits - 1}},
    };
    const fs::path dir = testDir("zelk_usage_pages");
    const std::string db = (dir / "t.mdb").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeZeroedPages(db);
        jet::PageWriter w(db, kPage);
        w.begin();
        jet::Bytes row;
        std::vector<uint32_t> expected;
        if (c.inline_) {
            row.assign(jet::format::kUsageMapInlineBitmapOffset + c.bitmapBytes, 0);
            row[0] = jet::format::kUsageMapInline;
            put32(row.data() + jet::format::kUsageMapInlineStartOffset, c.start);
            for (uint32_t b : c.bits) {
                row[jet::format::kUsageMapInlineBitmapOffset + b / 8] |= uint8_t(1u << (b % 8));
                expected.push_back(c.start + b);
            }
        } else {
            row.assign(1 + 4, 0);
            row[0] = jet::format::kUsageMapReference;
            put32(row.data() + 1, kBitmap);
            uint8_t* bitmap = w.modify(kBitmap);
            bitmap[0] = jet::format::kPageUsageBitmap;
            for (uint32_t b : c.bits) {
                bitmap[jet::format::kUsageBitmapPageHeader + b / 8] |= uint8_t(1u << (b % 8));
                expected.push_back(b);
            }
        }
        uint8_t* holder = w.modify(kHolder);
        jet::DataPageEditor::initialise(holder, kPage, 9);
        jet::DataPageEditor(holder, kPage, kHolder, db).add(row);
        jet::UsageMapEditor map(w, jet::makeRowPointer(kHolder, 0), "map");
        EXPECT_EQ(map.pages(), expected);
        EXPECT_EQ(map.bitmapPages(), c.inline_ ? std::vector<uint32_t>{} : std::vector<uint32_t>{kBitmap});
        // firstNamed() walks the same pages, one after the other.
        std::vector<uint32_t> walked;
        const std::function<bool(uint32_t)> any = [](uint32_t) { return true; };
        for (auto p = map.firstNamed(0, UINT32_MAX, any); p; p = map.firstNamed(*p + 1, UINT32_MAX, any))
            walked.push_back(*p);
        EXPECT_EQ(walked, expected);
        w.rollback();
    }
    fs::remove_all(dir);
}

// Setting or clearing a page inside an inline map's window changes the one
// byte of the map's row where it lies on the holder page, whatever the order
// of the rows there; the other rows stay as they were.
TEST(UsageMapPages, ABitInTheWindowChangesOnlyItsByte)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> starts; // of slots 0 (a row), 1 (the map), 2 (a row)
    };
    constexpr size_t kRowSize = 40;
    constexpr size_t kMapSize = jet::format::kUsageMapInlineBitmapOffset + 16;
    const std::vector<Case> cases = {
        {"in slot order", {kPage - kRowSize, kPage - kRowSize - kMapSize, kPage - 2 * kRowSize - kMapSize}},
        {"map row lowest", {kPage - kRowSize, kPage - 2 * kRowSize - kMapSize, kPage - 2 * kRowSize}},
    };
    constexpr uint32_t kStart = 16;
    const fs::path dir = testDir("zelk_usage_bit");
    const std::string db = (dir / "t.mdb").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeZeroedPages(db);
        jet::PageWriter w(db, kPage);
        w.begin();
        uint8_t* holder = w.modify(kHolder);
        jet::DataPageEditor::initialise(holder, kPage, 9);
        const size_t sizes[] = {kRowSize, kMapSize, kRowSize};
        for (size_t i = 0; i < 3; ++i) {
            std::fill_n(holder + c.starts[i], sizes[i], uint8_t(0xC0 + i));
            holder[jet::format::kDataPageRowTableOffset + 2 * i] = uint8_t(c.starts[i]);
            holder[jet::format::kDataPageRowTableOffset + 2 * i + 1] = uint8_t(c.starts[i] >> 8);
        }
        holder[jet::format::kDataPageRowCountOffset] = 3;
        uint8_t* map = holder + c.starts[1];
        std::fill_n(map, kMapSize, uint8_t(0));
        map[0] = jet::format::kUsageMapInline;
        put32(map + jet::format::kUsageMapInlineStartOffset, kStart);
        map[jet::format::kUsageMapInlineBitmapOffset] = 0x01; // page kStart
        const std::vector<uint8_t> before(holder, holder + kPage);

        jet::UsageMapEditor editor(w, jet::makeRowPointer(kHolder, 1), "map");
        editor.set(kStart + 13, true);
        EXPECT_EQ(editor.pages(), (std::vector<uint32_t>{kStart, kStart + 13}));
        std::vector<size_t> changed;
        for (size_t at = 0; at < kPage; ++at)
            if (w.page(kHolder)[at] != before[at])
                changed.push_back(at);
        EXPECT_EQ(changed, (std::vector<size_t>{c.starts[1] + jet::format::kUsageMapInlineBitmapOffset + 1}));
        editor.set(kStart + 13, false);
        editor.set(kStart + 13, false);
        EXPECT_EQ(std::vector<uint8_t>(w.page(kHolder), w.page(kHolder) + kPage), before);
        w.rollback();
    }
    fs::remove_all(dir);
}

// The kept list of a map's pages is what reading the map gives, after every
// kind of change to its bytes: a bit set (in this change or an ended one,
// by this writer or another), the map's row moved on its holder page by a
// change to another row, a change rolled back, every bit cleared.
TEST(UsageMapPagesCache, GivesWhatTheMapNamesAfterEveryChange)
{
    const fs::path dir = testDir("zelk_usage_cache");
    const std::string db = (dir / "t.mdb").string();
    writeZeroedPages(db);
    const uint32_t pointer = jet::makeRowPointer(kHolder, 1);
    const std::string owner = "T";
    jet::PageWriter w(db, kPage);
    {
        w.begin();
        uint8_t* holder = w.modify(kHolder);
        jet::DataPageEditor::initialise(holder, kPage, 9);
        jet::DataPageEditor page(holder, kPage, kHolder, db);
        page.add(jet::Bytes(40, 0xAB));
        jet::Bytes map(jet::format::kUsageMapInlineBitmapOffset + 8, 0);
        map[0] = jet::format::kUsageMapInline;
        map[jet::format::kUsageMapInlineBitmapOffset] = 0x0C; // pages 2 and 3
        page.add(map);
        w.commit();
    }
    auto setBit = [&](jet::PageWriter& writer, uint32_t p, bool on) {
        jet::UsageMapEditor(writer, pointer, "map").set(p, on);
    };
    struct Step {
        const char* what;
        std::function<void()> change; // run inside a change of w, committed unless it says otherwise
        bool rollBack;
        std::vector<uint32_t> expected;
    };
    const std::vector<Step> steps = {
        {"first read", [] {}, false, {2, 3}},
        {"nothing changed", [] {}, false, {2, 3}},
        {"a bit set", [&] { setBit(w, 5, true); }, false, {2, 3, 5}},
        {"the row before the map grows, the map moves",
         [&] {
             jet::DataPageEditor(w.modify(kHolder), kPage, kHolder, db).replace(0, jet::Bytes(100, 0xCD), 0);
         },
         false, {2, 3, 5}},
        {"a bit set, then rolled back", [&] { setBit(w, 7, true); }, true, {2, 3, 5}},
        {"a bit cleared", [&] { setBit(w, 2, false); }, false, {3, 5}},
        {"every bit cleared", [&] { setBit(w, 3, false); setBit(w, 5, false); }, false, {}},
    };
    jet::UsageMapPagesCache cache;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        w.begin();
        step.change();
        if (step.rollBack)
            w.rollback();
        else
            w.commit();
        w.begin();
        EXPECT_EQ(cache.pages(w, pointer, "map of", owner), step.expected);
        EXPECT_EQ(jet::UsageMapEditor(w, pointer, "map").pages(), step.expected);
        w.rollback();
    }
    // Within a change that sets a bit, and after another writer set one.
    w.begin();
    setBit(w, 6, true);
    EXPECT_EQ(cache.pages(w, pointer, "map of", owner), (std::vector<uint32_t>{6}));
    w.commit();
    {
        jet::PageWriter other(db, kPage);
        other.begin();
        setBit(other, 1, true);
        other.commit();
    }
    w.begin();
    EXPECT_EQ(cache.pages(w, pointer, "map of", owner), (std::vector<uint32_t>{1, 6}));
    w.rollback();
    fs::remove_all(dir);
}
