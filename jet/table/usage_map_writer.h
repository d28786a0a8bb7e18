// Changing usage maps inside an atomic change: marking pages as owned (or,
// in the database's free-page map, as used). The map layouts, and the one
// decode and encode of a map row, are in format/usage_map.h.
//
// Invariants:
//  - An inline map that must name a page outside its window grows in place
//    in 4-byte steps (or, when it names no page yet, moves its window to the
//    page rounded down to 8), as Access does; the rows of its holder page are
//    re-laid, their slot numbers kept.
//  - For a map whose pages outside the window count as set (the database's
//    free-page map), the bytes a window gains are all set but the page being
//    cleared.
//  - A reference map gains a bitmap page (new, from `allocate`) for a range it
//    has none for.
//  - An inline map whose grown row no longer fits on its holder page turns
//    into the reference form in the same change (as Access's maps of more
//    than a row's window are): the row becomes kUsageMapRowSize bytes of
//    page references, and a bitmap page (from `allocate`) is made for each
//    range it names a page in, with the bits the inline map had. The
//    free-page map (pages outside count as set) gets a bitmap, appended to
//    the file, for every range of the file, and another whenever the file
//    grows into a range without one; its appended bitmap pages read as used.
//  - A holder page without room for the reference row is refused with
//    UnsupportedError before anything is changed. canTake() says whether a
//    page can be set without changing the map's form.
//  - A reference map made here has 17 slots (the 69-byte row), which cover
//    17 * 4092 * 8 pages, past the 2 GB limit of the file; a page beyond a
//    map's slots is refused with UnsupportedError.
#pragma once

#include "jet/format/usage_map.h"
#include "jet/storage/page_writer.h"
#include "jet/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {

class UsageMapEditor {
public:
    //! `rowPointer`: the map's row (slot in the low byte, page above);
    //! `what` names the map in errors; `outsideIsSet`: pages outside the
    //! window count as set.
    UsageMapEditor(PageWriter& writer, uint32_t rowPointer, std::string what,
                   bool outsideIsSet = false);
    //! The same, named in errors "`kind` `owner`", a text made only for an
    //! error; `owner` outlives the editor.
    UsageMapEditor(PageWriter& writer, uint32_t rowPointer, const char* kind, const std::string& owner,
                   bool outsideIsSet = false);

    //! Every page the map names, ascending (read in the current change).
    std::vector<uint32_t> pages();
    //! The bitmap pages a reference map names (none for an inline map).
    std::vector<uint32_t> bitmapPages();
    bool contains(uint32_t page);
    //! Sets or clears the page's bit. `allocate` gives a new page for a
    //! reference map's bitmap; it is not called for inline maps.
    void set(uint32_t page, bool on, const std::function<uint32_t()>& allocate = {});
    //! True when set(page, true) would succeed: the page is in the window, or
    //! the window can grow (or move) to it on the holder page, or a reference
    //! map has a slot for the page's bitmap.
    bool canTake(uint32_t page);
    //! The lowest page in [from, below) that the map names and `accept`
    //! takes; only bits inside the window (or a bitmap page) are looked at.
    std::optional<uint32_t> firstNamed(uint32_t from, uint32_t below,
                                       const std::function<bool(uint32_t)>& accept);

private:
    //! The map's row on its holder page (valid until the page changes),
    //! checked to be a map of a known kind.
    UsageMapRow readRow();
    void writeRow(const Bytes& row);
    uint64_t pagesPerBitmap() const;
    //! A reference map's bitmap page; CorruptError when it is none.
    const uint8_t* bitmapImage(uint32_t bitmapPage);
    //! An inline map's row, grown so that its window also covers `page`.
    Bytes grownRow(const UsageMapRow& row, uint32_t page) const;
    //! True when the map's row, at `rowSize` bytes, fits on its holder page.
    bool holderCanTake(size_t rowSize);
    //! Rewrites the inline map as a reference map naming what it named, and
    //! sets (or clears) `page` in it.
    void turnToReference(const UsageMapRow& inlineMap, uint32_t page, bool on,
                         const std::function<uint32_t()>& allocate);
    //! For a map whose pages outside count as set: appends an empty bitmap
    //! page for every range of the file `row` names none for.
    void coverFileWithBitmaps(Bytes& row);
    //! What the map is called in errors.
    std::string what() const;

    PageWriter& m_writer;
    uint32_t m_holderPage;
    uint16_t m_slot;
    std::string m_what;
    const char* m_kind = nullptr;        // with m_owner, instead of m_what
    const std::string* m_owner = nullptr;
    bool m_outsideIsSet;
};

} // namespace jet
