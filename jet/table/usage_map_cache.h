// The pages an inline usage map names, kept from one change to the next so
// that a map whose bytes did not change is not read and parsed again.
//
// Invariants:
//  - What is handed out is exactly what UsageMapEditor::pages() would give
//    in the current change: it is kept only together with a copy of every
//    byte it was read from (the holder page's header and row offset table,
//    which fix where the map's row lies, and the row itself), and used only
//    while those bytes equal the page as the change sees it (compared in
//    full under the writer lock, through PageWriter::peek, so an unchanged
//    map costs two comparisons and no copy of its page).
//  - Only inline maps are kept; a map with bitmap pages is read each time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

class PageWriter;

class UsageMapPagesCache {
public:
    //! The pages the map (its row pointer) names, ascending; valid until
    //! the next call. `kind` and `owner` name the map in errors, as
    //! UsageMapEditor's constructor takes them.
    const std::vector<uint32_t>& pages(PageWriter& writer, uint32_t rowPointer, const char* kind,
                                       const std::string& owner);

private:
    bool holds(PageWriter& writer, uint32_t rowPointer);

    bool m_valid = false;
    uint32_t m_rowPointer = 0;
    std::vector<uint8_t> m_header; // the holder page up to the end of its row offset table
    size_t m_rowStart = 0;
    std::vector<uint8_t> m_row;
    std::vector<uint32_t> m_pages;
};

} // namespace jet
