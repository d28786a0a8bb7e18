// Changing usage maps inside an atomic change: marking pages as owned (or,
// in the database's free-page map, as used). The map layouts are documented
// in usage_map.h.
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
//  - A map that would have to change form (inline to reference) is refused
//    with UnsupportedError before anything is changed.
#pragma once

#include "jet/page_writer.h"
#include "jet/value.h"

#include <cstdint>
#include <functional>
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

    //! Every page the map names, ascending (read in the current change).
    std::vector<uint32_t> pages();
    bool contains(uint32_t page);
    //! Sets or clears the page's bit. `allocate` gives a new page for a
    //! reference map's bitmap; it is not called for inline maps.
    void set(uint32_t page, bool on, const std::function<uint32_t()>& allocate = {});

private:
    Bytes readRow();
    void writeRow(const Bytes& row);
    uint64_t pagesPerBitmap() const;

    PageWriter& m_writer;
    uint32_t m_holderPage;
    uint16_t m_slot;
    std::string m_what;
    bool m_outsideIsSet;
};

} // namespace jet
