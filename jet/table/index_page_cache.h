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
//    page images, the parsed pages' buffers), are kept; pages not handed out
//    since the last sweep go first (a clock over the entries: a page handed
//    out or kept is marked, a sweep that passes a marked page clears the
//    mark and goes on), never the page just parsed or remembered.
//  - The entries live in one vector, found through an open-addressed table
//    of page numbers (linear probing, at most half full, no tombstones: a
//    removal shifts the pages after it back): a lookup touches the table's
//    slot and the entry, and nothing is allocated once the cache is full.
//  - A page handed out is never changed while it is in the cache; a writer
//    changes one only after takeOver() took it out.
#pragma once

#include "jet/format/index_page.h"

#include <cstdint>
#include <memory>
#include <string>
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
    size_t size() const { return m_used - m_taken; }
    //! The memory the pages kept take, as counted against the bound.
    size_t bytes() const { return m_bytes; }

private:
    struct Entry {
        std::vector<uint8_t> bytes;
        std::shared_ptr<CompactIndexPage> page; // handed out as const only
        size_t cost = 0; // counted in m_bytes
        uint32_t pageNumber = 0;
        bool used = false; // holds a page's place (else on the free list)
        bool taken = false; // the page is with a writer (takeOver()); no bytes
        bool referenced = false; // handed out or kept since the clock passed
    };
    // A place in the table: the page and its entry (kNoEntry: empty).
    struct Slot {
        uint32_t pageNumber = 0;
        uint32_t entry = kNoEntry;
    };
    static constexpr uint32_t kNoEntry = UINT32_MAX;

    //! The entry for the page, or kNoEntry.
    uint32_t lookUp(uint32_t pageNumber) const;
    size_t home(uint32_t pageNumber) const;
    void insertSlot(uint32_t pageNumber, uint32_t entry);
    void eraseSlot(uint32_t pageNumber);
    //! The entry for the page, marked used; a new one (or one whose page was
    //! taken) to be filled.
    Entry& slot(uint32_t pageNumber);
    //! Counts the entry's page and bytes as they are now, then lets pages the
    //! clock finds unused go while the bound is passed (never this entry).
    void account(Entry& entry);
    //! Counts the entry as it is now (nothing else goes).
    void recount(Entry& entry);
    //! Lets the first page the clock finds unused go (never `keep`).
    void evictOne(uint32_t keep);
    void drop(uint32_t index);
    void keepBuffer(std::vector<uint8_t>&& bytes);

    size_t m_maxPages;
    size_t m_maxBytes;
    size_t m_bytes = 0;
    size_t m_taken = 0; // entries whose page is taken
    size_t m_used = 0;  // entries that hold a page's place
    size_t m_hand = 0;  // the clock: the next entry a sweep looks at
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_freeEntries; // indexes of entries not used
    std::vector<Slot> m_table; // a power of two long, at most half full
    std::vector<std::vector<uint8_t>> m_spare; // buffers of pages that left
};

//! CorruptError (naming file and page) unless the entries of the page are in
//! order and distinct.
void checkEntryOrder(const CompactIndexPage& page, const std::string& file);

} // namespace jet
