// Usage map changes (see usage_map_writer.h). Every map row and bitmap
// page is decoded and encoded through format/usage_map.h.
#include "jet/table/usage_map_writer.h"

#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/data_page_writer.h"
#include "jet/format/format.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

// Reads and changes usage maps, rows that name a set of pages either through an inline window of
// bits or through references to whole bitmap pages. The queries and set() start from readRow(),
// which checks the row, and then branch on its form. set() flips a bit in place where it can,
// otherwise moves or grows the inline window, and hands over to turnToReference() when the holder
// page has no room. m_outsideIsSet says how a page without a stored bit reads, and so decides when
// new bitmap pages are needed and whether they come from the allocator or are appended to the
// file.
constexpr size_t kInlineGrowthStep = 4;
// Window starts are rounded down to this multiple: page 1003 gives a window that starts at 1000.
constexpr uint32_t kWindowAlignment = 8;

} // namespace

UsageMapEditor::UsageMapEditor(PageWriter& writer, uint32_t rowPointer, std::string what,
                               bool outsideIsSet)
    : m_writer(writer), m_holderPage(splitRowPointer(rowPointer).page), m_slot(splitRowPointer(rowPointer).slot),
      m_what(std::move(what)), m_outsideIsSet(outsideIsSet)
{
}

// Keeps the address of `owner` and no copy, so that string must outlive the editor. The full name
// is put together only when what() is called.
UsageMapEditor::UsageMapEditor(PageWriter& writer, uint32_t rowPointer, const char* kind,
                               const std::string& owner, bool outsideIsSet)
    : m_writer(writer), m_holderPage(splitRowPointer(rowPointer).page), m_slot(splitRowPointer(rowPointer).slot),
      m_kind(kind), m_owner(&owner), m_outsideIsSet(outsideIsSet)
{
}

std::string UsageMapEditor::what() const
{
    return m_owner ? std::string(m_kind) + " " + *m_owner : m_what;
}

uint64_t UsageMapEditor::pagesPerBitmap() const
{
    return pagesPerUsageBitmap(m_writer.pageSize());
}

UsageMapRow UsageMapEditor::readRow()
{
    // The cast is there because DataPageEditor takes a mutable pointer; `holder` is const and only
    // read from.
    auto* page = const_cast<uint8_t*>(m_writer.page(m_holderPage));
    const DataPageEditor holder(page, m_writer.pageSize(), m_holderPage, m_writer.path());
    // The slot is checked before rowBytes() is asked for it.
    if (m_slot >= holder.slotCount())
        throw CorruptError("'" + m_writer.path() + "': " + what() + " names row " +
                           std::to_string(m_slot) + " of page " + std::to_string(m_holderPage) +
                           ", which has " + std::to_string(holder.slotCount()));
    const std::span<const uint8_t> row = holder.rowBytes(m_slot);
    if (const std::string fault = UsageMapRow::fault(row); !fault.empty())
        throw CorruptError("'" + m_writer.path() + "': " + what() + " " + fault + " (page " +
                           std::to_string(m_holderPage) + ")");
    // The returned view refers to the holder page's own bytes. That lets set() work out a bit's
    // place on the page, but it also means the row has to be read again after an allocation that
    // may have changed the page.
    return UsageMapRow(row);
}

void UsageMapEditor::writeRow(const Bytes& row)
{
    DataPageEditor holder(m_writer.modify(m_holderPage), m_writer.pageSize(), m_holderPage,
                          m_writer.path());
    // Read before the replacement and passed back in, so the row keeps its flags.
    const uint16_t flags = holder.flags(m_slot);
    if (!holder.canReplace(m_slot, row.size()))
        throw UnsupportedError("'" + m_writer.path() + "': " + what() +
                               " has outgrown its page; converting it to page references is not supported");
    holder.replace(m_slot, row, flags);
}

const uint8_t* UsageMapEditor::bitmapImage(uint32_t bitmapPage)
{
    const uint8_t* bitmap = m_writer.page(bitmapPage);
    if (!isUsageBitmapPage(bitmap))
        throw CorruptError("'" + m_writer.path() + "': " + what() + " names page " +
                           std::to_string(bitmapPage) + ", which is not a usage bitmap");
    return bitmap;
}

// Lists stored bits only: pages outside the window, or in a range without a bitmap, are left out
// even where m_outsideIsSet makes contains() answer true for them. Slots are walked in order,
// which keeps the list ascending.
std::vector<uint32_t> UsageMapEditor::pages()
{
    const UsageMapRow row = readRow();
    std::vector<uint32_t> out;
    auto add = [&](uint64_t page) { out.push_back(static_cast<uint32_t>(page)); };
    if (row.isInline()) {
        forEachUsageBit(row.bitmap().data(), row.bitmap().size(), row.firstPage(), add);
        return out;
    }
    const uint64_t per = pagesPerBitmap();
    for (size_t k = 0; k < row.bitmapSlots(); ++k) {
        const uint32_t bitmapPage = row.bitmapPage(k);
        if (bitmapPage == 0)
            continue;
        const uint8_t* bitmap = bitmapImage(bitmapPage);
        // Slot k covers the pages from k * per up to, but not including, (k + 1) * per, one bit
        // each, hence per / 8 bytes.
        forEachUsageBit(bitmap + format::kUsageBitmapPageHeader, per / 8, k * per, add);
    }
    return out;
}

std::vector<uint32_t> UsageMapEditor::bitmapPages()
{
    return readRow().bitmapPages();
}

bool UsageMapEditor::contains(uint32_t page)
{
    const UsageMapRow row = readRow();
    if (row.isInline()) {
        if (!row.covers(page))
            return m_outsideIsSet;
        return usageBit(row.bitmap().data(), page - row.firstPage());
    }
    // If a bitmap held 1000 pages, page 2345 would be bit 345 of slot 2.
    const uint64_t k = page / pagesPerBitmap();
    if (k >= row.bitmapSlots())
        return m_outsideIsSet;
    const uint32_t bitmapPage = row.bitmapPage(k);
    if (bitmapPage == 0)
        return m_outsideIsSet;
    return usageBit(m_writer.page(bitmapPage) + format::kUsageBitmapPageHeader, page % pagesPerBitmap());
}

// Makes `page` read as `on`. `allocate` is used only when outside pages read as clear and a bitmap
// page has to be added; it may be empty otherwise, while needing it and not having it throws
// UsageError. With m_outsideIsSet, new bitmaps are appended to the file instead.
void UsageMapEditor::set(uint32_t page, bool on, const std::function<uint32_t()>& allocate)
{
    const UsageMapRow view = readRow();
    if (!view.isInline()) {
        const uint64_t per = pagesPerBitmap();
        const uint64_t k = page / per;
        if (k >= view.bitmapSlots())
            throw UnsupportedError("'" + m_writer.path() + "': page " + std::to_string(page) +
                                   " lies beyond what " + what() + " can name");
        uint32_t bitmapPage = view.bitmapPage(k);
        if (bitmapPage == 0) {
            // A range without a bitmap already reads as m_outsideIsSet, so asking for that value
            // costs no page.
            if (on == m_outsideIsSet)
                return;
            if (m_outsideIsSet) {
                // The file has grown into a range with no bitmap yet: its
                // pages are the change's new ones, none free.
                Bytes row(view.bytes().begin(), view.bytes().end());
                // From here on `on` is false, since it differs from m_outsideIsSet. The references
                // are filled into a copy of the row, which is then written once.
                coverFileWithBitmaps(row);
                writeRow(row);
                bitmapPage = UsageMapRow(row).bitmapPage(k);
                if (bitmapPage == 0)
                    return; // the page lies past the file: it reads as set already
                setUsageBit(m_writer.modify(bitmapPage) + format::kUsageBitmapPageHeader, page % per, on);
                return;
            }
            if (!allocate)
                throw UsageError(what() + ": a bitmap page is needed but no allocator was given");
            bitmapPage = allocate();
            // The page is set up as a bitmap before the row refers to it. The requested bit is set
            // further down, by the code that also serves an existing bitmap.
            initUsageBitmapPage({m_writer.modify(bitmapPage), m_writer.pageSize()});
            const std::span<const uint8_t> moved = readRow().bytes(); // the allocation may have changed the holder page
            Bytes row(moved.begin(), moved.end());
            setBitmapPageRef(row, k, bitmapPage);
            writeRow(row);
        }
        uint8_t* bitmap = m_writer.modify(bitmapPage);
        setUsageBit(bitmap + format::kUsageBitmapPageHeader, page % per, on);
        return;
    }

    if (view.covers(page)) {
        const uint64_t bit = page - view.firstPage();
        if (usageBit(view.bitmap().data(), bit) == on)
            return;
        // Same length: the one byte changes where it lies on the holder page
        // (page() and modify() hand out the same bytes).
        const size_t onPage = static_cast<size_t>(view.bitmap().data() - m_writer.page(m_holderPage));
        setUsageBit(m_writer.modify(m_holderPage) + onPage, bit, on);
        return;
    }
    if (on == m_outsideIsSet)
        return; // outside the window the page already reads as asked

    // Edited apart from the page, so that `view` still shows the stored window if
    // turnToReference() needs it.
    Bytes row(view.bytes().begin(), view.bytes().end());
    // Moving the window loses nothing here: no bit is set, and pages that leave it read as clear,
    // as they did inside. `on` is true at this point.
    if (!view.anySet() && !m_outsideIsSet) {
        // An empty map moves its window instead of growing.
        const uint32_t start = page / kWindowAlignment * kWindowAlignment;
        setInlineFirstPage(row, start);
        // The difference is at most 7, so this fails only for a bitmap of fewer than 8 bits; the
        // moved window is then grown below.
        if (page - start < view.bitCount()) {
            setUsageBit(row.data() + format::kUsageMapInlineBitmapOffset, page - start, true);
            writeRow(row);
            return;
        }
    }
    // Grow the window to take the page, keeping every bit it had; where the
    // holder page has no room for the grown row, the map changes form.
    Bytes grown = grownRow(UsageMapRow(row), page);
    // Asked before writeRow(), which throws for a row that does not fit.
    if (!holderCanTake(grown.size())) {
        turnToReference(view, page, on, allocate);
        return;
    }
    const UsageMapRow grownMap(grown);
    // Counted from the grown map's first page, which lies below the old one if `page` came before
    // the window.
    setUsageBit(grown.data() + format::kUsageMapInlineBitmapOffset, page - grownMap.firstPage(), on);
    writeRow(grown);
}

bool UsageMapEditor::holderCanTake(size_t rowSize)
{
    auto* image = const_cast<uint8_t*>(m_writer.page(m_holderPage));
    const DataPageEditor holder(image, m_writer.pageSize(), m_holderPage, m_writer.path());
    return holder.canReplace(m_slot, rowSize);
}

// Replaces an inline map by a row of references to bitmap pages. If that row does not fit either,
// it throws before a page is taken. With m_outsideIsSet each range of the file gets an appended
// bitmap; otherwise only ranges that hold a named page, or the page being set, get one from
// `allocate`. The bit for `page` is applied after the old contents have been carried over.
void UsageMapEditor::turnToReference(const UsageMapRow& inlineMap, uint32_t page, bool on,
                                     const std::function<uint32_t()>& allocate)
{
    Bytes row = newReferenceUsageMap();
    if (!holderCanTake(row.size()))
        throw UnsupportedError("'" + m_writer.path() + "': " + what() + " has outgrown its page, which has no room " +
                               "for the row of page references it would become");
    const size_t slots = UsageMapRow(row).bitmapSlots();
    const uint64_t per = pagesPerBitmap();
    // What the inline map says, read before any page is taken.
    std::vector<uint32_t> named;
    forEachUsageBit(inlineMap.bitmap().data(), inlineMap.bitmap().size(), inlineMap.firstPage(),
                    [&](uint64_t p) { named.push_back(static_cast<uint32_t>(p)); });
    const uint32_t windowFirst = inlineMap.firstPage();
    // Exclusive, and 64 bits wide so that a window near the top of the page numbers does not wrap.
    const uint64_t windowEnd = uint64_t(windowFirst) + inlineMap.bitCount();
    // Taken before the bitmaps are appended, so they are not marked themselves. With 1000 pages
    // per bitmap and 1500 pages in the file, slot 1 gets bits for pages 1000 to 1499 and the rest
    // stay clear.
    const uint32_t pagesBefore = m_writer.pageCount();
    auto checkSlot = [&](uint64_t k, uint32_t p) {
        if (k >= slots)
            throw UnsupportedError("'" + m_writer.path() + "': page " + std::to_string(p) + " lies beyond what " +
                                   what() + " can name");
    };

    std::vector<uint32_t> bitmaps(slots, 0);
    if (m_outsideIsSet) {
        // Every page of the file outside the window counts as set, so each
        // range of the file gets its bitmap, new pages (the bitmaps) clear.
        checkSlot(page / per, page);
        for (size_t k = 0; uint64_t(k) * per < pagesBefore; ++k) {
            checkSlot(k, static_cast<uint32_t>(k * per));
            bitmaps[k] = m_writer.appendPage();
            uint8_t* bits = m_writer.modify(bitmaps[k]);
            initUsageBitmapPage({bits, m_writer.pageSize()});
            const uint64_t end = std::min<uint64_t>((k + 1) * per, pagesBefore);
            for (uint64_t p = k * per; p < end; ++p) {
                // What was implied becomes a stored bit: pages outside the window are written as
                // set, pages inside copy their old bit.
                const bool inWindow = p >= windowFirst && p < windowEnd;
                const bool set = !inWindow || usageBit(inlineMap.bitmap().data(), p - windowFirst);
                setUsageBit(bits + format::kUsageBitmapPageHeader, p - k * per, set);
            }
        }
        for (size_t k = 0; k < slots; ++k)
            setBitmapPageRef(row, k, bitmaps[k]);
        // The appended bitmaps may have pushed the file into a further range, which then needs a
        // bitmap too. The references are read back from the row afterwards so that `bitmaps`
        // includes such additions.
        coverFileWithBitmaps(row);
        bitmaps.assign(slots, 0);
        for (size_t k = 0; k < slots; ++k)
            bitmaps[k] = UsageMapRow(row).bitmapPage(k);
    } else {
        // A bitmap for each range the map names a page in, and the page's.
        std::vector<bool> needed(slots, false);
        // Ranges are marked before any page is taken, so a page beyond the last slot throws with
        // nothing allocated. Pages 5, 12 and 2100, at 1000 pages per bitmap, need just slots 0 and
        // 2.
        auto need = [&](uint32_t p) {
            checkSlot(p / per, p);
            needed[p / per] = true;
        };
        for (const uint32_t p : named)
            need(p);
        if (on)
            need(page);
        if (!allocate)
            throw UsageError(what() + ": a bitmap page is needed but no allocator was given");
        for (size_t k = 0; k < slots; ++k) {
            if (!needed[k])
                continue;
            bitmaps[k] = allocate();
            initUsageBitmapPage({m_writer.modify(bitmaps[k]), m_writer.pageSize()});
            setBitmapPageRef(row, k, bitmaps[k]);
        }
        for (const uint32_t p : named)
            setUsageBit(m_writer.modify(bitmaps[p / per]) + format::kUsageBitmapPageHeader, p % per, true);
    }
    // 0 stands for no bitmap, so there is no page to modify in that case.
    if (const uint32_t bitmap = bitmaps[page / per])
        setUsageBit(m_writer.modify(bitmap) + format::kUsageBitmapPageHeader, page % per, on);
    // Written last: until here the holder page keeps the inline map, and the bitmaps are complete
    // when the row starts to name them.
    writeRow(row);
}

// Gives each range of the file that lacks a bitmap a new one, changing only `row`; the caller has
// to write it. pageCount() is read again each round because appending lengthens the file. At 1000
// pages per bitmap, a file of 2000 pages with slot 1 missing gets page 2000 for it, which opens
// slot 2, and the next round covers that.
void UsageMapEditor::coverFileWithBitmaps(Bytes& row)
{
    const size_t slots = UsageMapRow(row).bitmapSlots();
    const uint64_t per = pagesPerBitmap();
    for (size_t k = 0; uint64_t(k) * per < m_writer.pageCount(); ++k) {
        if (UsageMapRow(row).bitmapPage(k) != 0)
            continue;
        if (k >= slots)
            throw UnsupportedError("'" + m_writer.path() + "': the file has grown beyond what " + what() +
                                   " can name");
        const uint32_t bitmap = m_writer.appendPage(); // may start a range of its own: the loop covers it
        initUsageBitmapPage({m_writer.modify(bitmap), m_writer.pageSize()});
        setBitmapPageRef(row, k, bitmap);
    }
}

// Builds an inline row whose window spans the old one and `page`; bits new to the window start as
// m_outsideIsSet, so those pages read as before. A window of 32 bits from 1000 asked for page 1040
// must reach 1041: 41 bits take 6 bytes, rounded up to 8, which covers 1000 to 1063.
Bytes UsageMapEditor::grownRow(const UsageMapRow& row, uint32_t page) const
{
    const uint32_t start = row.firstPage();
    const size_t bits = row.bitCount();
    const uint32_t newStart = std::min<uint32_t>(start, page / kWindowAlignment * kWindowAlignment);
    const uint64_t newEnd = std::max<uint64_t>(uint64_t(start) + bits, uint64_t(page) + 1);
    size_t newBytes = static_cast<size_t>((newEnd - newStart + 7) / 8);
    newBytes = (newBytes + kInlineGrowthStep - 1) / kInlineGrowthStep * kInlineGrowthStep;
    Bytes grown = newInlineUsageMap(newStart, newBytes, m_outsideIsSet);
    uint8_t* to = grown.data() + format::kUsageMapInlineBitmapOffset;
    // Old bits shift up when the start moved down: for page 990 the window from 1000 now starts at
    // 984, and old bit 0 becomes bit 16.
    for (size_t i = 0; i < bits; ++i)
        setUsageBit(to, start - newStart + i, usageBit(row.bitmap().data(), i));
    return grown;
}

// Answers without changing the map. For an inline map it tells whether the page can be handled
// while the row stays inline, so false does not mean that set() must fail: set() may still turn
// the map into references.
bool UsageMapEditor::canTake(uint32_t page)
{
    const UsageMapRow row = readRow();
    if (!row.isInline()) {
        const uint64_t k = page / pagesPerBitmap();
        if (k >= row.bitmapSlots())
            return false;
        // A missing bitmap is acceptable only where outside pages read as clear, the case in which
        // set() adds one through its allocator.
        return row.bitmapPage(k) != 0 || !m_outsideIsSet;
    }
    if (row.covers(page) || m_outsideIsSet)
        return true;
    Bytes moved(row.bytes().begin(), row.bytes().end());
    if (!row.anySet()) {
        // As set() does: an empty map moves its window first.
        const uint32_t movedStart = page / kWindowAlignment * kWindowAlignment;
        if (page - movedStart < row.bitCount())
            return true;
        setInlineFirstPage(moved, movedStart);
    }
    auto* image = const_cast<uint8_t*>(m_writer.page(m_holderPage));
    const DataPageEditor holder(image, m_writer.pageSize(), m_holderPage, m_writer.path());
    return holder.canReplace(m_slot, grownRow(UsageMapRow(moved), page).size());
}

// Returns the lowest page from `from` up to, but not including, `below` whose bit is stored as set
// and which `accept` approves. Candidates are offered in ascending order, and a refusal just moves
// the search on. m_outsideIsSet plays no part.
std::optional<uint32_t> UsageMapEditor::firstNamed(uint32_t from, uint32_t below,
                                                   const std::function<bool(uint32_t)>& accept)
{
    const UsageMapRow row = readRow();
    auto scan = [&](const uint8_t* bitmap, uint64_t bitCount, uint64_t firstPage) -> std::optional<uint32_t> {
        // Clamped to what this bitmap covers; if the ranges do not meet, lo is not below hi and
        // the loop does not run.
        const uint64_t lo = std::max<uint64_t>(from, firstPage);
        const uint64_t hi = std::min<uint64_t>(below, firstPage + bitCount);
        for (uint64_t p = lo; p < hi; ++p) {
            const uint64_t i = p - firstPage;
            // A word is loaded only at a multiple of 64 bits with at least 64 pages left, so the
            // load stays inside the bitmap and the skip does not pass hi. The test against zero
            // does not depend on byte order.
            if (i % 64 == 0 && hi - p >= 64) {
                uint64_t word;
                std::memcpy(&word, bitmap + i / 8, sizeof word);
                if (word == 0) {
                    // The loop's own increment makes it 64.
                    p += 63; // skip an empty run of 64 pages
                    continue;
                }
            }
            if (bitmap[i / 8] == 0) {
                // With firstPage 1000 and p at 1003, p becomes 1007 and the increment moves it to
                // 1008, the first bit of the next byte.
                p = firstPage + (i / 8 + 1) * 8 - 1; // skip the rest of an empty byte
                continue;
            }
            if (usageBit(bitmap, i) && accept(static_cast<uint32_t>(p)))
                return static_cast<uint32_t>(p);
        }
        return std::nullopt;
    };
    if (row.isInline())
        return scan(row.bitmap().data(), row.bitCount(), row.firstPage());
    const uint64_t per = pagesPerBitmap();
    // Stops at the first range that starts at or after `below`. Ranges that end before `from` are
    // still visited, but scan() finds nothing to walk in them.
    for (size_t k = 0; k < row.bitmapSlots() && uint64_t(k) * per < below; ++k) {
        const uint32_t bitmapPage = row.bitmapPage(k);
        if (bitmapPage == 0)
            continue;
        const uint8_t* bitmap = bitmapImage(bitmapPage);
        if (auto p = scan(bitmap + format::kUsageBitmapPageHeader, per, k * per))
            return p;
    }
    return std::nullopt;
}

} // namespace jet
