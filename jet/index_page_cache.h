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
//  - At most the bound's number of pages, and about the bound's bytes (the
//    page images, the parsed pages' buffers), are kept; the least recently
//    used go first.
//  - A page handed out is never changed while it is in the cache; a writer
//    changes one only after takeOver() took it out.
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
    // Enough for the indexes of a table of some hundred thousand rows (a
    // page and its parse take about 8 KiB).
    static constexpr size_t kDefaultPages = 4096;
    static constexpr size_t kDefaultBytes = size_t(16) << 20;

    explicit IndexPageCache(size_t maxPages = kDefaultPages, size_t maxBytes = kDefaultBytes);

    //! The page parsed from `bytes` (pageSize bytes of page pageNumber);
    //! CorruptError naming file and page when they are no sound index page.
    //! Pages handed out are never changed (shared by whoever holds them).
    std::shared_ptr<const CompactIndexPage> parse(uint32_t pageNumber, const uint8_t* bytes, size_t pageSize,
                                                  const std::string& file);
    //! The page kept for pageNumber if it was parsed from exactly `bytes`,
    //! else none (nothing is parsed).
    std::shared_ptr<const CompactIndexPage> find(uint32_t pageNumber, const uint8_t* bytes, size_t pageSize);
    //! parse() without looking for a kept page first: for the bytes of a
    //! page find() has just not found (they were compared already).
    std::shared_ptr<const CompactIndexPage> parseAnew(uint32_t pageNumber, const uint8_t* bytes, size_t pageSize,
                                                      const std::string& file);
    //! Keeps `page` as the parsed form of `bytes`, the image just built from
    //! it, for the next change that finds those bytes in the file; returns
    //! the page as kept.
    //! `entryAdded`: the page is one the cache handed out (or a copy of it)
    //! with one entry added since, no key replaced or removed, so its key
    //! buffer holds no more replaced keys than it did then.
    std::shared_ptr<const CompactIndexPage> remember(uint32_t pageNumber, std::vector<uint8_t> bytes,
                                                     std::shared_ptr<CompactIndexPage> page, bool entryAdded = false);
    std::shared_ptr<const CompactIndexPage> remember(uint32_t pageNumber, std::vector<uint8_t> bytes,
                                                     CompactIndexPage page);
    //! For a writer about to change `held`, the page it was handed for
    //! pageNumber: when no one else shares it, the page leaves the cache and
    //! `held`, and is given to the caller, its only holder, to change (the
    //! next change parses the page afresh unless remember() keeps the
    //! result; the page's place in the cache waits for it); otherwise none.
    std::shared_ptr<CompactIndexPage> takeOver(uint32_t pageNumber, std::shared_ptr<const CompactIndexPage>& held);
    //! A buffer to build a page image in, kept from a page that left the
    //! cache where there is one (empty, with room), else a new empty one.
    std::vector<uint8_t> spareBuffer();
    void clear();

    //! Pages kept.
    size_t size() const { return m_entries.size() - m_taken; }
    //! The memory the pages kept take, as counted against the bound.
    size_t bytes() const { return m_bytes; }

private:
    struct Entry {
        std::vector<uint8_t> bytes;
        std::shared_ptr<CompactIndexPage> page; // handed out as const only
        std::list<uint32_t>::iterator lruPos;
        size_t cost = 0; // counted in m_bytes
        bool taken = false; // the page is with a writer (takeOver()); no bytes
    };
    //! The entry for the page, made the most recently used; a new one (or
    //! one whose page was taken) to be filled.
    Entry& slot(uint32_t pageNumber);
    //! Counts the entry's page and bytes as they are now, then lets the least
    //! recently used others go while the bound is passed.
    void account(Entry& entry);
    //! Counts the entry as it is now (nothing else goes).
    void recount(Entry& entry);
    void drop(std::unordered_map<uint32_t, Entry>::iterator it);
    void keepBuffer(std::vector<uint8_t>&& bytes);

    size_t m_maxPages;
    size_t m_maxBytes;
    size_t m_bytes = 0;
    size_t m_taken = 0; // entries whose page is taken
    std::unordered_map<uint32_t, Entry> m_entries;
    std::list<uint32_t> m_lru; // front = most recently used
    std::vector<std::vector<uint8_t>> m_spare; // buffers of pages that left
};

//! CorruptError (naming file and page) unless the entries of the page are in
//! order and distinct.
void checkEntryOrder(const CompactIndexPage& page, const std::string& file);

} // namespace jet
