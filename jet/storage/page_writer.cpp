// Atomic page changes through the rollback journal (see page_writer.h and
// the protocol at the top of journal.cpp).
#include "jet/storage/page_writer.h"

#include "jet/errors.h"
#include "jet/storage/pager.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace jet {

PageWriter::PageWriter(const std::string& databasePath, uint32_t pageSize)
    : m_path(databasePath), m_pageSize(pageSize), m_journal(databasePath, pageSize), m_accessFence(databasePath)
{
    m_file = FileHandle(databasePath, FileHandle::Access::ReadWrite);
    recover(databasePath, pageSize);
    m_lock = WriteLock::unlockedOn(databasePath);
}

PageWriter::~PageWriter()
{
    if (m_inChange)
        rollback();
    try {
        // A durable commit synced the file already.
        if (m_journalUsed && !m_durable)
            m_file.sync();
        if (m_journalUsed || m_accessFence.ownsLockFile()) {
            m_lock.acquire(std::chrono::milliseconds(0));
            if (m_journalUsed && !m_journal.isHot())
                m_journal.remove();
            m_accessFence.close();
            m_lock.release();
        }
    } catch (const Error&) {
        // Another process is writing, or the sync failed: the journal stays;
        // it is not hot, or the next open rolls it back. An Access lock file
        // of ours stays too, empty: the next writer takes it for its own.
    }
}

bool PageWriter::recover(const std::string& databasePath, uint32_t pageSize)
{
    Journal journal(databasePath, pageSize);
    if (!journal.isHot())
        return false;
    WriteLock lock(databasePath);
    if (!journal.isHot())
        return false; // the writer that held it finished
    FileHandle file;
    try {
        file = FileHandle(databasePath, FileHandle::Access::ReadWrite);
    } catch (const Error& e) {
        throw ReadOnlyError("'" + databasePath + "' has an unfinished change in '" + journal.path() +
                            "' that must be rolled back before it can be read, and it cannot be written (" +
                            e.what() + ")");
    }
    return journal.rollbackInto(file);
}

void PageWriter::begin()
{
    if (m_inChange) {
        // A change inside a statement's change (beginStatement) becomes part
        // of it; the statement alone commits.
        if (!m_statement)
            throw UsageError("a change of '" + m_path + "' is already in progress");
        ++m_nesting;
        return;
    }
    m_lock.acquire(m_lockWait);
    try {
        m_accessFence.enter(m_file);
        // A writer in another process may have been killed mid-change.
        m_journal.recoverAtBegin(m_file);
        m_originalSize = m_file.size();
    } catch (...) {
        m_accessFence.leave();
        m_lock.unlock();
        throw;
    }
    // Pages are read through the mapping from here on, never past the size
    // just taken; without a mapping they are read with pread.
    m_view.cover(m_file, m_originalSize);
    m_originalPageCount = static_cast<uint32_t>(m_originalSize / m_pageSize);
    m_pageCount = m_originalPageCount;
    recyclePages();
    m_inChange = true;
    if (m_invalidate)
        m_invalidate({}, m_originalSize);
    if (m_firstChangeCheck) {
        std::function<void()> check = std::move(m_firstChangeCheck);
        m_firstChangeCheck = nullptr;
        try {
            check();
        } catch (...) {
            rollback();
            m_firstChangeCheck = std::move(check);
            throw;
        }
    }
}

void PageWriter::beginStatement()
{
    begin();
    m_statement = true;
}

PageWriter::CachedPage& PageWriter::load(uint32_t pageNumber)
{
    if (!m_inChange)
        throw UsageError("page " + std::to_string(pageNumber) + " of '" + m_path +
                         "' used outside a change");
    if (CachedPage* cached = find(pageNumber))
        return *cached;
    if (pageNumber >= m_pageCount)
        throw CorruptError("'" + m_path + "': page " + std::to_string(pageNumber) +
                           " is past the end of the file (" + std::to_string(m_pageCount) +
                           " pages)");
    std::vector<uint8_t> image = spareBuffer();
    if (const uint8_t* mapped = originalImage(pageNumber)) {
        std::memcpy(image.data(), mapped, m_pageSize);
    } else {
        size_t got = m_file.readAt(uint64_t(pageNumber) * m_pageSize, image.data(), m_pageSize);
        if (got != m_pageSize) {
            m_spare.push_back(std::move(image));
            throw CorruptError("'" + m_path + "': page " + std::to_string(pageNumber) + " is cut short");
        }
    }
    return add(pageNumber, std::move(image));
}

PageWriter::CachedPage* PageWriter::find(uint32_t pageNumber)
{
    if (m_pageIndex.empty()) {
        for (CachedPage& cached : m_pages)
            if (cached.number == pageNumber)
                return &cached;
        return nullptr;
    }
    auto it = m_pageIndex.find(pageNumber);
    return it == m_pageIndex.end() ? nullptr : &m_pages[it->second];
}

// Callers keep pointers into page images while more pages are added: the
// entries must move (their buffers staying put) when m_pages grows.
static_assert(std::is_nothrow_move_constructible_v<std::vector<uint8_t>>);

PageWriter::CachedPage& PageWriter::add(uint32_t pageNumber, std::vector<uint8_t> image)
{
    static_assert(std::is_nothrow_move_constructible_v<CachedPage>);
    // Up to this many pages are looked for one by one; past it, an index.
    constexpr size_t kPagesWithoutIndex = 16;
    m_pages.push_back(CachedPage{pageNumber, false, std::move(image)});
    if (m_pages.size() > kPagesWithoutIndex) {
        if (m_pageIndex.empty()) {
            for (size_t i = 0; i < m_pages.size(); ++i)
                m_pageIndex.emplace(m_pages[i].number, static_cast<uint32_t>(i));
        } else {
            m_pageIndex.emplace(pageNumber, static_cast<uint32_t>(m_pages.size() - 1));
        }
    }
    return m_pages.back();
}

const uint8_t* PageWriter::page(uint32_t pageNumber) { return load(pageNumber).image.data(); }

const uint8_t* PageWriter::peek(uint32_t pageNumber)
{
    if (m_inChange) {
        if (const CachedPage* cached = find(pageNumber))
            return cached->image.data();
        if (const uint8_t* mapped = originalImage(pageNumber))
            return mapped;
    }
    return page(pageNumber);
}

uint8_t* PageWriter::modify(uint32_t pageNumber)
{
    CachedPage& cached = load(pageNumber);
    cached.dirty = true;
    return cached.image.data();
}

uint32_t PageWriter::appendPage()
{
    if (!m_inChange)
        throw UsageError("page appended to '" + m_path + "' outside a change");
    if (uint64_t(m_pageCount) * m_pageSize >= kMaxFileSize)
        throw UnsupportedError("'" + m_path + "' has reached the 2 GB limit of an Access 2000 database");
    const uint32_t pageNumber = m_pageCount++;
    CachedPage& cached = add(pageNumber, spareBuffer());
    std::memset(cached.image.data(), 0, m_pageSize);
    cached.dirty = true;
    return pageNumber;
}

size_t PageWriter::changedPages() const
{
    size_t n = 0;
    for (const CachedPage& cached : m_pages)
        n += cached.dirty ? 1 : 0;
    return n;
}

void PageWriter::commit()
{
    if (!m_inChange)
        throw UsageError("commit without a change of '" + m_path + "'");
    if (m_nesting > 0) {
        --m_nesting;
        return;
    }
    m_statement = false;
    // The lists of this commit live in members, kept (cleared) from one
    // commit to the next.
    // The changed pages in the order of the file.
    std::vector<const CachedPage*>& dirtyPages = m_commitPages;
    dirtyPages.clear();
    for (const CachedPage& cached : m_pages)
        if (cached.dirty)
            dirtyPages.push_back(&cached);
    if (dirtyPages.empty()) {
        rollback();
        return;
    }
    std::sort(dirtyPages.begin(), dirtyPages.end(),
              [](const CachedPage* a, const CachedPage* b) { return a->number < b->number; });

    // The original images, as the file holds them (the lock is held, so they
    // are what the change began from): what the journal must hold. A page
    // that ends the change as it began it is not written at all.
    // Only the parts of a page that differ are journalled and written.
    std::vector<std::vector<uint8_t>> readOriginals; // without a mapping only
    std::vector<uint32_t>& changed = m_commitDirty; // what the invalidate call is told
    std::vector<JournalPage>& journalPages = m_commitJournalPages;
    std::vector<Write>& writes = m_commitWrites;
    changed.clear();
    journalPages.clear();
    writes.clear();
    m_ranges.clear();
    for (const CachedPage* cached : dirtyPages) {
        const uint32_t number = cached->number;
        if (number >= m_originalPageCount) {
            changed.push_back(number);
            writes.push_back({cached, {0, m_pageSize}});
            continue;
        }
        const uint8_t* original = originalImage(number);
        if (!original) {
            std::vector<uint8_t> read(m_pageSize);
            if (m_file.readAt(uint64_t(number) * m_pageSize, read.data(), m_pageSize) != m_pageSize)
                throw CorruptError("'" + m_path + "': page " + std::to_string(number) + " is cut short");
            readOriginals.push_back(std::move(read));
            original = readOriginals.back().data();
        }
        if (number == 0 && changesJetReservedBytes(original, cached->image.data(), m_pageSize)) {
            rollback();
            throw UsageError("a change of '" + m_path + "' alters bytes 0xE00 to 0xFFF of page 0, which are Jet's");
        }
        const size_t first = m_ranges.size();
        differingRanges(original, cached->image.data(), m_pageSize, m_ranges);
        if (m_ranges.size() == first)
            continue;
        changed.push_back(number);
        writes.push_back({cached, {m_ranges[first].begin, m_ranges.back().end}, first, m_ranges.size() - first});
        journalPages.push_back({number, original, {}});
    }
    if (changed.empty()) {
        rollback();
        return;
    }
    // m_ranges is complete now (it may have moved while it grew): each
    // journalled page, in turn, is a page written with altered parts.
    size_t journalled = 0;
    for (const Write& w : writes)
        if (w.rangeCount > 0)
            journalPages[journalled++].ranges = std::span<const ByteRange>(m_ranges.data() + w.firstRange, w.rangeCount);

    // Page 0 as the change found it: part of the file's identity that the
    // journal records (journal.cpp).
    const uint8_t* firstPage = originalImage(0);
    if (!firstPage && m_originalPageCount > 0) {
        if (!journalPages.empty() && journalPages.front().pageNumber == 0) {
            firstPage = journalPages.front().image;
        } else {
            std::vector<uint8_t> read(m_pageSize);
            if (m_file.readAt(0, read.data(), m_pageSize) != m_pageSize)
                throw CorruptError("'" + m_path + "': page 0 is cut short");
            readOriginals.push_back(std::move(read));
            firstPage = readOriginals.back().data();
        }
    }
    try {
        m_journal.record(m_originalSize, firstPage, journalPages, m_durable);
        m_journalUsed = true;
    } catch (...) {
        // Nothing of the database was written; the journal is not valid or,
        // if its header made it, describes no change at all yet: void it.
        try {
            m_journal.invalidate();
        } catch (const Error&) {
        }
        rollback();
        throw;
    }

    try {
        // Pages that were in the file are overwritten through the commit's
        // writable mapping (no write call each); new pages grow the file
        // with write calls, as every write does where there is no mapping.
        // Through the mapping each altered part is copied on its own (no
        // call to save); a write call takes the stretch from a page's first
        // altered byte to its last. The bytes between the parts are the same
        // in the file and in the image either way.
        const bool mapped = m_writeView.cover(m_file, m_originalSize);
        for (const Write& w : writes) {
            const uint64_t pageStart = uint64_t(w.page->number) * m_pageSize;
            const uint8_t* image = w.page->image.data();
            if (mapped && w.page->number < m_originalPageCount) {
                for (size_t r = w.firstRange; r < w.firstRange + w.rangeCount; ++r) {
                    const ByteRange part = m_ranges[r];
                    m_writeView.writeAt(pageStart + part.begin, image + part.begin, part.end - part.begin);
                }
            } else {
                m_file.writeAt(pageStart + w.bytes.begin, image + w.bytes.begin, w.bytes.end - w.bytes.begin);
            }
        }
        // fsync also writes what reached the file through the mapping.
        if (m_durable)
            m_file.sync();
        m_journal.invalidate(m_durable);
    } catch (...) {
        restoreAfterFailedCommit();
        throw;
    }

    m_inChange = false;
    recyclePages();
    m_accessFence.leave();
    m_lock.unlock();
    if (m_invalidate) {
        // Appended pages are always written; the file ends after the last.
        const uint64_t size = std::max(m_originalSize, uint64_t(m_pageCount) * m_pageSize);
        m_invalidate(changed, size);
    }
}

void PageWriter::restoreAfterFailedCommit()
{
    try {
        m_journal.rollbackInto(m_file);
    } catch (const Error&) {
        // The journal stays hot: the next open of the file rolls it back.
    }
    m_inChange = false;
    recyclePages();
    m_accessFence.leave();
    m_lock.unlock();
    if (m_invalidate)
        m_invalidate({}, std::nullopt);
}

void PageWriter::rollback()
{
    // An inner change that fails takes the whole statement with it.
    m_nesting = 0;
    m_statement = false;
    recyclePages();
    m_inChange = false;
    m_accessFence.leave();
    m_lock.unlock();
    m_pageCount = m_originalPageCount;
}

const uint8_t* PageWriter::originalImage(uint32_t pageNumber) const
{
    if (!m_view.data() || pageNumber >= m_originalPageCount)
        return nullptr;
    return m_view.data() + uint64_t(pageNumber) * m_pageSize;
}

std::vector<uint8_t> PageWriter::spareBuffer()
{
    if (m_spare.empty())
        return std::vector<uint8_t>(m_pageSize);
    std::vector<uint8_t> buffer = std::move(m_spare.back());
    m_spare.pop_back();
    return buffer;
}

void PageWriter::recyclePages()
{
    // A statement may touch thousands of pages; a post a dozen. Keeping as
    // many page buffers as a post needs spares the allocations without
    // holding on to a statement's worth of memory.
    constexpr size_t kSparePages = 64;
    for (CachedPage& cached : m_pages) {
        if (m_spare.size() >= kSparePages)
            break;
        if (cached.image.size() == m_pageSize)
            m_spare.push_back(std::move(cached.image));
    }
    m_pages.clear();
    // Emptied by letting it go: clear() would wipe every bucket a statement
    // made it grow to, again at each later post, which never builds it.
    if (!m_pageIndex.empty())
        m_pageIndex = {};
}

void PageWriter::refresh(Pager& pager, const std::vector<uint32_t>& pages, std::optional<uint64_t> fileSize)
{
    if (pages.empty())
        pager.dropAllCached();
    for (uint32_t page : pages)
        pager.dropCached(page);
    if (fileSize)
        pager.setFileSize(*fileSize);
    else
        pager.refreshFileSize();
}

void PageWriter::sync()
{
    m_file.sync();
}

} // namespace jet
