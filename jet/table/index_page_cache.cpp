// Parsed index pages across changes (see index_page_cache.h).
#include "jet/table/index_page_cache.h"

#include "jet/errors.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

// Bytes of replaced keys a remembered page may carry along in its buffer.
constexpr size_t kCompactSlack = 1024;
// Page buffers kept for reuse: as many as a row write's trees change pages.
constexpr size_t kSpareBuffers = 8;
// Unused room a remembered page's entry list may keep (entries).
constexpr size_t kSpareEntries = 16;

// A buffer with far more room than its contents (a page parsed with room for
// every key's prefix, a list grown by doubling) keeps `room` of it.
template <typename T>
void trimRoom(std::vector<T>& v, size_t room)
{
    if (v.capacity() <= v.size() + 2 * room)
        return;
    std::vector<T> kept;
    kept.reserve(v.size() + room);
    kept.assign(v.begin(), v.end());
    v.swap(kept);
}

} // namespace

void checkEntryOrder(const CompactIndexPage& page, const std::string& file)
{
    for (size_t i = 1; i < page.entries.size(); ++i) {
        const CompactEntry& a = page.entries[i - 1];
        const CompactEntry& b = page.entries[i];
        if (!entryLess(page.key(a), a.row, page.key(b), b.row))
            throw CorruptError(file + ": index page " + std::to_string(page.number) + ": entry "
                               + std::to_string(i) + " out of order");
    }
}

IndexPageCache::IndexPageCache(size_t maxPages, size_t maxBytes)
    : m_maxPages(maxPages < 1 ? 1 : maxPages), m_maxBytes(maxBytes)
{
}

size_t IndexPageCache::home(uint32_t pageNumber) const
{
    // Fibonacci hashing: neighbouring page numbers spread over the table.
    const uint32_t mixed = pageNumber * 0x9E3779B1u;
    return (size_t(mixed) * m_table.size()) >> 32;
}

uint32_t IndexPageCache::lookUp(uint32_t pageNumber) const
{
    if (m_table.empty())
        return kNoEntry;
    const size_t mask = m_table.size() - 1;
    for (size_t i = home(pageNumber);; i = (i + 1) & mask) {
        const Slot& s = m_table[i];
        if (s.entry == kNoEntry || s.pageNumber == pageNumber)
            return s.entry;
    }
}

void IndexPageCache::insertSlot(uint32_t pageNumber, uint32_t entry)
{
    constexpr size_t kFirstTableSize = 16;
    if (2 * (m_used + 1) > m_table.size()) {
        // Twice the size, every page placed anew.
        std::vector<Slot> old;
        old.swap(m_table);
        m_table.assign(std::max(kFirstTableSize, 2 * old.size()), Slot{});
        for (const Slot& s : old)
            if (s.entry != kNoEntry)
                insertSlot(s.pageNumber, s.entry);
    }
    const size_t mask = m_table.size() - 1;
    size_t i = home(pageNumber);
    while (m_table[i].entry != kNoEntry)
        i = (i + 1) & mask;
    m_table[i] = Slot{pageNumber, entry};
}

void IndexPageCache::eraseSlot(uint32_t pageNumber)
{
    const size_t mask = m_table.size() - 1;
    size_t hole = home(pageNumber);
    while (m_table[hole].pageNumber != pageNumber || m_table[hole].entry == kNoEntry)
        hole = (hole + 1) & mask;
    // The pages after the hole up to the next empty slot move back into it
    // where their probe starts at or before it (cyclically), so that every
    // page stays reachable from its home without a gap.
    for (size_t j = (hole + 1) & mask; m_table[j].entry != kNoEntry; j = (j + 1) & mask) {
        const size_t h = home(m_table[j].pageNumber);
        const bool homeAfterHole = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
        if (!homeAfterHole) {
            m_table[hole] = m_table[j];
            hole = j;
        }
    }
    m_table[hole] = Slot{};
}

void IndexPageCache::drop(uint32_t index)
{
    Entry& entry = m_entries[index];
    m_bytes -= entry.cost;
    if (entry.taken)
        --m_taken;
    keepBuffer(std::move(entry.bytes));
    eraseSlot(entry.pageNumber);
    entry = Entry();
    m_freeEntries.push_back(index);
    --m_used;
}

void IndexPageCache::recount(Entry& entry)
{
    // The entry, its slot, the page's own fields.
    constexpr size_t kOverhead = sizeof(Entry) + 2 * sizeof(Slot) + sizeof(CompactIndexPage) + 32;
    m_bytes -= entry.cost;
    entry.cost = kOverhead + entry.bytes.capacity();
    if (entry.page)
        entry.cost += entry.page->keys.capacity() + entry.page->entries.capacity() * sizeof(CompactEntry);
    m_bytes += entry.cost;
}

void IndexPageCache::evictOne(uint32_t keep)
{
    // Two rounds at most: the first clears every mark it passes.
    for (;;) {
        if (m_hand >= m_entries.size())
            m_hand = 0;
        const uint32_t i = static_cast<uint32_t>(m_hand++);
        Entry& entry = m_entries[i];
        if (!entry.used || i == keep)
            continue;
        if (entry.referenced) {
            entry.referenced = false;
            continue;
        }
        drop(i);
        return;
    }
}

void IndexPageCache::account(Entry& entry)
{
    recount(entry);
    const uint32_t self = static_cast<uint32_t>(&entry - m_entries.data());
    // The entry itself stays.
    while (m_bytes > m_maxBytes && m_used > 1)
        evictOne(self);
}

IndexPageCache::Entry& IndexPageCache::slot(uint32_t pageNumber)
{
    if (const uint32_t found = lookUp(pageNumber); found != kNoEntry) {
        Entry& entry = m_entries[found];
        entry.referenced = true;
        if (entry.taken) {
            entry.taken = false;
            --m_taken;
        }
        return entry;
    }
    while (m_used >= m_maxPages && m_used > 0)
        evictOne(kNoEntry);
    uint32_t index = 0;
    if (!m_freeEntries.empty()) {
        index = m_freeEntries.back();
        m_freeEntries.pop_back();
    } else {
        index = static_cast<uint32_t>(m_entries.size());
        m_entries.emplace_back();
    }
    insertSlot(pageNumber, index);
    ++m_used;
    Entry& entry = m_entries[index];
    entry.pageNumber = pageNumber;
    entry.used = true;
    entry.referenced = true;
    return entry;
}

std::shared_ptr<const CompactIndexPage> IndexPageCache::parse(uint32_t pageNumber, const uint8_t* bytes,
                                                              size_t pageSize, const std::string& file)
{
    if (auto kept = find(pageNumber, bytes, pageSize))
        return kept;
    return parseAnew(pageNumber, bytes, pageSize, file);
}

std::shared_ptr<const CompactIndexPage> IndexPageCache::parseAnew(uint32_t pageNumber, const uint8_t* bytes,
                                                                  size_t pageSize, const std::string& file)
{
    // Parse before taking a slot: a page that fails leaves no entry behind.
    auto page = std::make_shared<CompactIndexPage>(readIndexPage(bytes, pageSize, pageNumber, file));
    checkEntryOrder(*page, file);
    Entry& entry = slot(pageNumber);
    if (entry.bytes.capacity() < pageSize)
        entry.bytes = spareBuffer();
    entry.bytes.assign(bytes, bytes + pageSize);
    entry.page = std::move(page);
    account(entry);
    return entry.page;
}

std::shared_ptr<const CompactIndexPage> IndexPageCache::find(uint32_t pageNumber, const uint8_t* bytes,
                                                             size_t pageSize)
{
    const uint32_t found = lookUp(pageNumber);
    if (found == kNoEntry)
        return nullptr;
    Entry& entry = m_entries[found];
    if (entry.bytes.size() != pageSize)
        return nullptr;
    if (std::memcmp(entry.bytes.data(), bytes, pageSize) != 0)
        return nullptr;
    entry.referenced = true;
    return entry.page;
}

std::shared_ptr<const CompactIndexPage> IndexPageCache::remember(uint32_t pageNumber, std::vector<uint8_t> bytes,
                                                                 CompactIndexPage page)
{
    return remember(pageNumber, std::move(bytes), std::make_shared<CompactIndexPage>(std::move(page)));
}

std::shared_ptr<const CompactIndexPage> IndexPageCache::remember(uint32_t pageNumber, std::vector<uint8_t> bytes,
                                                                 std::shared_ptr<CompactIndexPage> kept, bool entryAdded)
{
    CompactIndexPage& page = *kept;
    page.number = pageNumber;
    // The writer's pages gather replaced keys in their buffer, which must not
    // pile up from change to change: past a bound, only the keys in use are
    // kept. (Every page handed out is within the bound: parsed pages hold
    // their keys alone, remembered ones were checked. An entry added keeps
    // it within.)
    if (!entryAdded) {
        size_t live = 0;
        for (const CompactEntry& e : page.entries)
            live += e.keyLength;
        if (page.keys.size() > 2 * live + kCompactSlack) {
            CompactIndexPage compacted;
            copyPageFields(page, compacted);
            compacted.keys.reserve(live);
            compacted.entries.reserve(page.entries.size());
            for (const CompactEntry& e : page.entries)
                compacted.entries.push_back(compacted.make(page.key(e), e.row, e.child));
            page = std::move(compacted);
        }
    }
    // Nor may unused room pile up in the pages kept.
    trimRoom(page.keys, kCompactSlack);
    trimRoom(page.entries, kSpareEntries);
    Entry& entry = slot(pageNumber);
    keepBuffer(std::move(entry.bytes));
    entry.bytes = std::move(bytes);
    entry.page = std::move(kept);
    account(entry);
    return entry.page;
}

std::shared_ptr<CompactIndexPage> IndexPageCache::takeOver(uint32_t pageNumber,
                                                           std::shared_ptr<const CompactIndexPage>& held)
{
    const uint32_t found = lookUp(pageNumber);
    if (found == kNoEntry)
        return nullptr;
    Entry& entry = m_entries[found];
    // Shared by the cache and `held` alone: no other tree or reader sees it.
    if (!entry.page || entry.page != held || entry.page.use_count() != 2)
        return nullptr;
    // The entry stays, without bytes (nothing matches it), for remember().
    std::shared_ptr<CompactIndexPage> page = std::move(entry.page);
    entry.bytes.clear();
    entry.taken = true;
    ++m_taken;
    recount(entry);
    held.reset();
    return page;
}

void IndexPageCache::keepBuffer(std::vector<uint8_t>&& bytes)
{
    if (bytes.capacity() != 0 && m_spare.size() < kSpareBuffers) {
        bytes.clear();
        m_spare.push_back(std::move(bytes));
    }
}

std::vector<uint8_t> IndexPageCache::spareBuffer()
{
    if (m_spare.empty())
        return {};
    std::vector<uint8_t> bytes = std::move(m_spare.back());
    m_spare.pop_back();
    return bytes;
}

void IndexPageCache::clear()
{
    m_entries.clear();
    m_freeEntries.clear();
    m_table.clear();
    m_bytes = 0;
    m_taken = 0;
    m_used = 0;
    m_hand = 0;
}

} // namespace jet
