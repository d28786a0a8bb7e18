// Parsed index pages across changes (see index_page_cache.h).
#include "jet/index_page_cache.h"

#include "jet/errors.h"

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

void IndexPageCache::drop(std::unordered_map<uint32_t, Entry>::iterator it)
{
    m_bytes -= it->second.cost;
    if (it->second.taken)
        --m_taken;
    keepBuffer(std::move(it->second.bytes));
    m_lru.erase(it->second.lruPos);
    m_entries.erase(it);
}

void IndexPageCache::recount(Entry& entry)
{
    // The entry, its node in the map and the list, the page's own fields.
    constexpr size_t kOverhead = 128 + sizeof(CompactIndexPage);
    m_bytes -= entry.cost;
    entry.cost = kOverhead + entry.bytes.capacity();
    if (entry.page)
        entry.cost += entry.page->keys.capacity() + entry.page->entries.capacity() * sizeof(CompactEntry);
    m_bytes += entry.cost;
}

void IndexPageCache::account(Entry& entry)
{
    recount(entry);
    // The entry itself stays (it is the most recently used, at the front).
    while (m_bytes > m_maxBytes && m_lru.size() > 1)
        drop(m_entries.find(m_lru.back()));
}

IndexPageCache::Entry& IndexPageCache::slot(uint32_t pageNumber)
{
    auto it = m_entries.find(pageNumber);
    if (it != m_entries.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second.lruPos);
        if (it->second.taken) {
            it->second.taken = false;
            --m_taken;
        }
        return it->second;
    }
    while (m_entries.size() >= m_maxPages && !m_lru.empty())
        drop(m_entries.find(m_lru.back()));
    m_lru.push_front(pageNumber);
    Entry& entry = m_entries[pageNumber];
    entry.lruPos = m_lru.begin();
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
    auto it = m_entries.find(pageNumber);
    if (it == m_entries.end() || it->second.bytes.size() != pageSize
        || std::memcmp(it->second.bytes.data(), bytes, pageSize) != 0)
        return nullptr;
    m_lru.splice(m_lru.begin(), m_lru, it->second.lruPos);
    return it->second.page;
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
    auto it = m_entries.find(pageNumber);
    // Shared by the cache and `held` alone: no other tree or reader sees it.
    if (it == m_entries.end() || !it->second.page || it->second.page != held || it->second.page.use_count() != 2)
        return nullptr;
    // The entry stays, without bytes (nothing matches it), for remember().
    Entry& entry = it->second;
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
    m_lru.clear();
    m_bytes = 0;
    m_taken = 0;
}

} // namespace jet
