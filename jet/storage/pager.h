// Page access to one database file through a bounded LRU cache.
//
// Invariants:
//  - read() hands out immutable page images (shared handles); a handle stays
//    valid, and its bytes unchanged, for as long as the caller holds it, even
//    after the page leaves the cache.
//  - Page numbers are checked against the file: a page at or beyond the end
//    of the file is a CorruptError naming the file and the page.
//  - The cache never holds more than its bound (at least one page).
//
// Writes go through PageWriter (page_writer.h), which tells the pager which
// pages it changed (dropCached, refreshFileSize); file handle and cache are
// protected so a derived class can reach them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

using PageImage = std::vector<uint8_t>;
using PageRef = std::shared_ptr<const PageImage>;

class Pager {
public:
    //! Opens the file; read-write unless readOnly, falling back to read-only
    //! (see openedReadOnly()) when the file itself cannot be written.
    Pager(std::string path, bool readOnly, size_t cachePages, uint32_t pageSize);
    virtual ~Pager();

    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    const std::string& path() const { return m_path; }
    //! True when the file is open read-only (asked for, or the file is read-only).
    bool readOnly() const { return m_readOnly; }
    //! True when read-write was asked for but the file could only be opened read-only.
    bool fellBackToReadOnly() const { return m_fellBack; }
    //! Why the file is open read-only, for messages: "it was opened
    //! read-only", "the file's permissions do not allow writing", "it lies on
    //! a read-only file system". Empty when the file is open for writing.
    const std::string& readOnlyReason() const { return m_readOnlyReason; }

    uint32_t pageSize() const { return m_pageSize; }
    //! Sets the page size the header gave; drops the cache.
    void setPageSize(uint32_t size);
    //! Whole pages in the file.
    uint32_t pageCount() const;
    uint64_t fileSize() const { return m_fileSize; }

    //! The page image; CorruptError when pageNo is not a page of the file,
    //! IoError when the system refuses the read.
    PageRef read(uint32_t pageNo) const;
    //! Reads length bytes at offset straight from the file (the header, before
    //! the page size is known). Short reads are IoError.
    std::vector<uint8_t> readBytes(uint64_t offset, size_t length) const;

    //! Forgets a cached page (or all), so the next read goes to the file.
    void dropCached(uint32_t pageNo);
    void dropAllCached();
    //! Reads the file size again (the file was changed through another handle).
    void refreshFileSize();
    //! Takes the size a writer of the file knows it to have now.
    void setFileSize(uint64_t size) { m_fileSize = size; }

    size_t cachedPages() const { return m_cache.size(); }

protected:
    struct CacheEntry {
        PageRef page;
        std::list<uint32_t>::iterator lruPos;
    };

    //! Puts a page image into the cache (most recently used), evicting the
    //! least recently used ones beyond the bound.
    void cachePut(uint32_t pageNo, PageRef page) const;

    std::string m_path;
    int m_fd = -1;
    bool m_readOnly = true;
    bool m_fellBack = false;
    std::string m_readOnlyReason;
    uint32_t m_pageSize;
    uint64_t m_fileSize = 0;
    size_t m_cacheLimit;
    mutable std::unordered_map<uint32_t, CacheEntry> m_cache;
    mutable std::list<uint32_t> m_lru; // front = most recently used

};

} // namespace jet
