// Parsed index pages kept from one change to the next, so that a row write
// does not parse the same root, intermediate and tail pages again each time.
//
// Invariants:
//  - An entry holds the exact bytes it was parsed from (or built into), and
//    is handed out only for a page whose bytes, as the current change reads
//    them from the file, are those same bytes (compared in full). A page that
//    another connection or process wrote since, or that a rolled-back change
//    never wrote, differs and is parsed afresh: nothing is trusted on the
//    strength of an earlier change alone.
//  - Pages handed out passed every check readIndexPage() makes and have
//    their entries in order (entry key, then row).
//  - At most the bound's number of pages are kept (least recently used go).
#pragma once

#include "jet/index_page.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

class IndexPageCache {
public:
    static constexpr size_t kDefaultPages = 512;

    explicit IndexPageCache(size_t maxPages = kDefaultPages);

    //! The page parsed from `bytes` (pageSize bytes of page pageNumber);
    //! CorruptError naming file and page when they are no sound index page.
    //! Pages handed out are never changed (shared by whoever holds them).
    std::shared_ptr<const CompactIndexPage> parse(uint32_t pageNumber, const uint8_t* bytes, size_t pageSize,
                                                  const std::string& file);
    //! Keeps `page` as the parsed form of `bytes`, the image just built from
    //! it, for the next change that finds those bytes in the file; returns
    //! the page as kept.
    std::shared_ptr<const CompactIndexPage> remember(uint32_t pageNumber, std::vector<uint8_t> bytes,
                                                     CompactIndexPage page);
    void clear();

    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::vector<uint8_t> bytes;
        std::shared_ptr<const CompactIndexPage> page;
        std::list<uint32_t>::iterator lruPos;
    };
    Entry& slot(uint32_t pageNumber);

    size_t m_maxPages;
    std::unordered_map<uint32_t, Entry> m_entries;
    std::list<uint32_t> m_lru; // front = most recently used
};

//! CorruptError (naming file and page) unless the entries of the page are in
//! order and distinct.
void checkEntryOrder(const CompactIndexPage& page, const std::string& file);

} // namespace jet
