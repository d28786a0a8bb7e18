// Adding rows to a data page: on a page whose rows lie in slot order from
// the page end the new row goes right below the last one and nothing else
// moves; on a page laid out otherwise (as another writer may leave it) the
// rows are laid out again. Either way every row reads back as written, the
// free-space field is exact, and the bytes between the offset table and the
// rows are cleared.
#include "jet/format/data_page_writer.h"
#include "jet/errors.h"
#include "jet/format/format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPage = 4096;
constexpr uint32_t kOwner = 2;

uint16_t get16(const std::vector<uint8_t>& page, size_t at) { return uint16_t(page[at] | page[at + 1] << 8); }

jet::Bytes rowOf(size_t size, uint8_t fill) { return jet::Bytes(size, fill); }

// The page's layout as the invariants want it; an empty string when it holds.
std::string layoutProblems(std::vector<uint8_t>& page, const std::vector<jet::Bytes>& rows)
{
    jet::DataPageEditor editor(page.data(), kPage, 7, "t");
    if (editor.slotCount() != rows.size())
        return "slot count " + std::to_string(editor.slotCount());
    size_t above = kPage;
    for (uint16_t i = 0; i < rows.size(); ++i) {
        if (editor.row(i) != rows[i])
            return "row " + std::to_string(i) + " reads back otherwise";
        const size_t start = get16(page, jet::format::kDataPageRowTableOffset + 2 * i) & jet::format::kRowOffsetMask;
        if (start + rows[i].size() != above)
            return "row " + std::to_string(i) + " is not right below the one before it";
        above = start;
    }
    const size_t tableEnd = jet::format::kDataPageRowTableOffset + 2 * rows.size();
    if (editor.freeSpace() != above - tableEnd)
        return "free space " + std::to_string(editor.freeSpace()) + ", the gap is " + std::to_string(above - tableEnd);
    for (size_t at = tableEnd; at < above; ++at)
        if (page[at] != 0)
            return "byte " + std::to_string(at) + " of the free space is not cleared";
    return "";
}

} // namespace

TEST(DataPageAdd, RowsInSlotOrderStayAndTheNewOneGoesBelow)
{
    std::vector<uint8_t> page(kPage);
    jet::DataPageEditor::initialise(page.data(), kPage, kOwner);
    std::vector<jet::Bytes> rows;
    for (uint8_t i = 0; i < 20; ++i) {
        rows.push_back(rowOf(10 + i * 7, uint8_t(0xA0 + i)));
        jet::DataPageEditor editor(page.data(), kPage, 7, "t");
        ASSERT_TRUE(editor.canAdd(rows.back().size()));
        EXPECT_EQ(editor.add(rows.back()), i);
        ASSERT_EQ(layoutProblems(page, rows), "") << "after row " << int(i);
    }
    // A deleted row keeps its slot as a zero-length row; adding goes on below.
    jet::DataPageEditor(page.data(), kPage, 7, "t").remove(4);
    rows[4].clear();
    rows.push_back(rowOf(33, 0x5A));
    EXPECT_EQ(jet::DataPageEditor(page.data(), kPage, 7, "t").add(rows.back()), 20);
    EXPECT_EQ(layoutProblems(page, rows), "");
}

TEST(DataPageAdd, RowsLaidOutOtherwiseAreLaidOutAgain)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> starts; // of rows 0 and 1, each 100 bytes
        bool dirtyFreeSpace;
    };
    const std::vector<Case> cases = {
        {"slot 0 below slot 1", {kPage - 200, kPage - 100}, false},
        {"rows in order, old bytes in the free space", {kPage - 100, kPage - 200}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> page(kPage);
        jet::DataPageEditor::initialise(page.data(), kPage, kOwner);
        std::vector<jet::Bytes> rows = {rowOf(100, 0x11), rowOf(100, 0x22)};
        for (size_t i = 0; i < 2; ++i) {
            std::copy(rows[i].begin(), rows[i].end(), page.begin() + c.starts[i]);
            page[jet::format::kDataPageRowTableOffset + 2 * i] = uint8_t(c.starts[i]);
            page[jet::format::kDataPageRowTableOffset + 2 * i + 1] = uint8_t(c.starts[i] >> 8);
        }
        const size_t lowest = std::min(c.starts[0], c.starts[1]);
        const size_t tableEnd = jet::format::kDataPageRowTableOffset + 4;
        page[jet::format::kDataPageRowCountOffset] = 2;
        page[jet::format::kDataPageFreeSpaceOffset] = uint8_t(lowest - tableEnd);
        page[jet::format::kDataPageFreeSpaceOffset + 1] = uint8_t((lowest - tableEnd) >> 8);
        if (c.dirtyFreeSpace)
            std::fill(page.begin() + tableEnd + 10, page.begin() + tableEnd + 40, uint8_t(0xEE));
        rows.push_back(rowOf(50, 0x33));
        EXPECT_EQ(jet::DataPageEditor(page.data(), kPage, 7, "t").add(rows.back()), 2);
        EXPECT_EQ(layoutProblems(page, rows), "");
    }
}

// A free-space field that promises more room than the page has is no licence
// to write over the offset table.
TEST(DataPageAdd, AFreeSpaceFieldThatLiesIsNotTrusted)
{
    std::vector<uint8_t> page(kPage);
    jet::DataPageEditor::initialise(page.data(), kPage, kOwner);
    jet::DataPageEditor(page.data(), kPage, 7, "t").add(rowOf(kPage - 200, 0x44));
    page[jet::format::kDataPageFreeSpaceOffset] = 0xFF; // claims 4095 bytes free
    page[jet::format::kDataPageFreeSpaceOffset + 1] = 0x0F;
    const std::vector<uint8_t> before = page;
    EXPECT_THROW(jet::DataPageEditor(page.data(), kPage, 7, "t").add(rowOf(1000, 0x55)), jet::UsageError);
    EXPECT_EQ(page, before) << "a refused row leaves the page as it was";
}

// Where each row of a page is read from: up to the next higher row start (or
// the page end); of slots sharing a start, the live one (else the lowest
// slot) holds the row and the others are empty. Pages laid out in slot order
// and pages laid out otherwise must give the same bounds.
TEST(DataPageAdd, RowBoundsFollowTheRowStartsWhateverTheirOrder)
{
    constexpr uint16_t kDeleted = jet::format::kRowFlagsDeleted;
    struct Slot {
        uint16_t start;
        uint16_t flags;
        uint16_t end; // expected
    };
    struct Case {
        const char* what;
        std::vector<Slot> slots;
    };
    const std::vector<Case> cases = {
        {"one row", {{kPage - 10, 0, kPage}}},
        {"slot order from the page end", {{kPage - 10, 0, kPage}, {kPage - 30, 0, kPage - 10}, {kPage - 31, 0, kPage - 30}}},
        {"slot order with gaps between", {{kPage - 100, 0, kPage}, {kPage - 300, 0, kPage - 100}}},
        {"an empty row at the page end", {{kPage, kDeleted, kPage}, {kPage - 20, 0, kPage}}},
        {"reversed", {{kPage - 30, 0, kPage - 10}, {kPage - 10, 0, kPage}}},
        {"mixed", {{kPage - 50, 0, kPage - 20}, {kPage - 20, 0, kPage}, {kPage - 80, 0, kPage - 50}}},
        {"a deleted row sharing the start of a live one",
         {{kPage - 10, 0, kPage}, {kPage - 30, kDeleted, kPage - 30}, {kPage - 30, 0, kPage - 10}}},
        {"two deleted rows at one start: the lowest slot holds it",
         {{kPage - 10, 0, kPage}, {kPage - 30, kDeleted, kPage - 10}, {kPage - 30, kDeleted, kPage - 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> page(kPage);
        jet::DataPageEditor::initialise(page.data(), kPage, kOwner);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            const uint16_t raw = uint16_t(c.slots[i].start | c.slots[i].flags);
            page[jet::format::kDataPageRowTableOffset + 2 * i] = uint8_t(raw);
            page[jet::format::kDataPageRowTableOffset + 2 * i + 1] = uint8_t(raw >> 8);
        }
        page[jet::format::kDataPageRowCountOffset] = uint8_t(c.slots.size());
        for (size_t at = kPage - 400; at < kPage; ++at)
            page[at] = uint8_t(at);
        const jet::DataPageEditor editor(page.data(), kPage, 7, "t");
        std::vector<jet::Bytes> rows;
        for (uint16_t i = 0; i < c.slots.size(); ++i) {
            const jet::Bytes expected(page.begin() + c.slots[i].start, page.begin() + c.slots[i].end);
            EXPECT_EQ(editor.row(i), expected) << "slot " << i;
            EXPECT_TRUE(editor.canReplace(i, size_t(editor.freeSpace()) + expected.size())) << "slot " << i;
            EXPECT_FALSE(editor.canReplace(i, size_t(editor.freeSpace()) + expected.size() + 1)) << "slot " << i;
            rows.push_back(expected);
        }
        // Adding a row (below the last where the rows lie as a layout leaves
        // them, else after laying them out again) keeps every row as it reads.
        rows.push_back(rowOf(16, 0x77));
        EXPECT_EQ(jet::DataPageEditor(page.data(), kPage, 7, "t").add(rows.back()), c.slots.size());
        EXPECT_EQ(layoutProblems(page, rows), "");
    }
}

// Replacing rows on a page laid out in slot order (shorter, longer, the same
// size, emptied as a delete) moves only the rows below, and leaves the page
// byte for byte as laying every row out anew would: the same page as one
// built by adding the rows, as they now are, to an empty page.
TEST(DataPageReplace, KeepsThePageAsAFreshLayoutWouldBe)
{
    struct Slot {
        jet::Bytes bytes;
        uint16_t flags;
    };
    std::mt19937 random(7);
    std::vector<uint8_t> page(kPage);
    jet::DataPageEditor::initialise(page.data(), kPage, kOwner);
    std::vector<Slot> model;
    for (int step = 0; step < 600; ++step) {
        jet::DataPageEditor editor(page.data(), kPage, 7, "t");
        const size_t size = random() % 120;
        const jet::Bytes bytes(size, uint8_t(step));
        if (model.size() < 3 || (model.size() < 120 && random() % 3 == 0)) {
            if (!editor.canAdd(size))
                continue;
            editor.add(bytes);
            model.push_back({bytes, 0});
        } else {
            const uint16_t slot = uint16_t(random() % model.size());
            if (random() % 4 == 0) {
                editor.remove(slot);
                model[slot] = {{}, jet::format::kRowFlagsDeleted};
            } else {
                if (!editor.canReplace(slot, size))
                    continue;
                editor.replace(slot, bytes, 0);
                model[slot] = {bytes, 0};
            }
        }
        std::vector<uint8_t> fresh(kPage);
        jet::DataPageEditor::initialise(fresh.data(), kPage, kOwner);
        for (const Slot& s : model)
            jet::DataPageEditor(fresh.data(), kPage, 7, "t").add(s.bytes, s.flags);
        ASSERT_EQ(page, fresh) << "after step " << step;
    }
}

// A free-space field that promises more room than the page has does not let
// a longer row over the offset table: refused, the page as it was.
TEST(DataPageReplace, AFreeSpaceFieldThatLiesIsNotTrusted)
{
    std::vector<uint8_t> page(kPage);
    jet::DataPageEditor::initialise(page.data(), kPage, kOwner);
    jet::DataPageEditor(page.data(), kPage, 7, "t").add(rowOf(kPage - 200, 0x44));
    jet::DataPageEditor(page.data(), kPage, 7, "t").add(rowOf(50, 0x45));
    page[jet::format::kDataPageFreeSpaceOffset] = 0xFF; // claims 4095 bytes free
    page[jet::format::kDataPageFreeSpaceOffset + 1] = 0x0F;
    const std::vector<uint8_t> before = page;
    EXPECT_THROW(jet::DataPageEditor(page.data(), kPage, 7, "t").replace(1, rowOf(1000, 0x55), 0), jet::UsageError);
    EXPECT_EQ(page, before) << "a refused row leaves the page as it was";
}
