// The write side of the page file: one atomic change at a time.
//
//   PageWriter w(path, pageSize);
//   w.begin();                      // takes the writer lock, waits up to 5 s
//   const uint8_t* p = w.page(n);   // page n as the change sees it
//   uint8_t* q = w.modify(n);       // page n, to be changed (the same bytes as p)
//   uint32_t m = w.appendPage();    // a new zeroed page at the end of the file
//   w.commit();                     // journal, write in place, journal invalidated (synced)
//   (or w.rollback(): nothing was written, everything is forgotten)
//
// Invariants:
//  - Nothing reaches the database file before commit(); commit() journals the
//    original bytes of every part of a page it alters before writing any of
//    them (journal.cpp), so the file changes all or nothing. Of a page that
//    existed, it writes each altered part through a writable mapping of the
//    file that only commit() uses (the mapping's faults: file_io.h), or,
//    without one, the stretch from the first altered byte to the last with
//    a write call; new pages grow the file with write calls.
//  - If commit() fails part way (disk full, I/O error), the pages already
//    written are put back from the journal and the file is cut to its old
//    size before the error is rethrown: the file is exactly as before. If even
//    that fails, the journal stays hot and the next open rolls it back.
//  - Pages are read straight from the file inside a change (the lock is held,
//    so no other writer can change them); images read before begin() are
//    never trusted, since another process may have written since. They are
//    read through a shared read-only mapping of the file (file_io.h), below
//    the size taken under the lock at begin(); where the system gives no
//    mapping, with pread. What is parsed or changed is first copied out of
//    the mapping; peek() lets a caller compare a page's bytes in the
//    mapping with a copy it keeps (a parsed index page) without that copy.
//  - From begin() to commit()/rollback() the fence of access_users.h is held
//    too, after the writer lock: begin() refuses the change while Access has
//    the file open, and no Access user can open it while the change runs.
//  - The file never grows past kMaxFileSize: appendPage() refuses the page
//    whose offset would reach it (UnsupportedError), and the change it was
//    part of is rolled back by its owner, so nothing is written.
//  - At construction a hot journal left by a killed process is rolled back
//    (under the lock) before anything else reads the file.
//  - The writer holds the lock only from begin() to commit()/rollback(), so
//    writers in several processes take turns post by post.
//  - A statement that writes several rows is one change: after
//    beginStatement(), begin() nests, an inner commit() only ends the inner
//    part, the statement's own commit() writes everything, and a rollback()
//    at any depth drops the whole statement. Outside a statement, begin()
//    during a change is a UsageError.
#pragma once

#include "jet/storage/access_users.h"
#include "jet/storage/file_io.h"
#include "jet/storage/journal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

class Pager;

//! The largest file Jet 4 opens: no page may begin at or past 2 GB.
inline constexpr uint64_t kMaxFileSize = uint64_t(1) << 31;

class PageWriter {
public:
    //! Opens the database for writing (ReadOnlyError when the file cannot be
    //! written) and rolls back a hot journal.
    PageWriter(const std::string& databasePath, uint32_t pageSize);
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    //! Rolls back a hot journal of the database at path, if there is one and
    //! the file can be written. Returns true when it rolled something back.
    //! Used by every open, also read-only ones, before the first read.
    static bool recover(const std::string& databasePath, uint32_t pageSize);

    //! Called after each commit with the pages it wrote, and at begin() with
    //! an empty list (another process may have changed any page): whoever
    //! caches pages drops what it holds. The file's size comes along where
    //! the writer knows it (taken under the lock, or what its commit made).
    using Invalidate = std::function<void(const std::vector<uint32_t>& pages, std::optional<uint64_t> fileSize)>;
    void setInvalidate(Invalidate invalidate) { m_invalidate = std::move(invalidate); }
    //! What a reading Pager of the same file does on such a call: drops the
    //! listed pages (all when none is listed) and takes the file size given,
    //! or reads it again.
    static void refresh(Pager& pager, const std::vector<uint32_t>& pages, std::optional<uint64_t> fileSize);
    //! Sync the journal and the database in every commit, so that a commit
    //! survives a loss of power (four syncs a change, journal.cpp). On by
    //! default. Off, each change is still atomic against the process being
    //! killed, and sync() makes what was committed durable.
    void setDurable(bool durable) { m_durable = durable; }
    //! Run by the first begin() once the lock is taken and the cache told
    //! (a check of the file that must see it as no other writer changes
    //! it); when it throws, the change is dropped and the next begin() runs
    //! it again.
    void setFirstChangeCheck(std::function<void()> check) { m_firstChangeCheck = std::move(check); }
    //! How long begin() waits for another process's change (5 s by default).
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    void begin();
    //! Begins a change that inner begin()/commit() pairs join (see above).
    void beginStatement();
    //! True while a change is open that its owner has not ended: outside a
    //! statement any change, inside one only an inner change (after its
    //! commit() the inner part is done, the statement still open).
    bool inChange() const { return m_inChange && (!m_statement || m_nesting > 0); }
    //! True while a statement (beginStatement) is open.
    bool inStatement() const { return m_inChange && m_statement; }
    uint32_t pageSize() const { return m_pageSize; }
    //! Pages in the file as the change sees it (appended pages included).
    uint32_t pageCount() const { return m_pageCount; }

    //! Within one change, page(n) and modify(n) hand out the same bytes: a
    //! reader of page(n) that calls modify(n) may write through what it read.
    const uint8_t* page(uint32_t pageNumber);
    uint8_t* modify(uint32_t pageNumber);
    //! Page n's bytes to compare with, not to parse: the change's own copy
    //! where it holds one, else the file's bytes through the mapping (valid
    //! until the change ends; a process that ignored the lock could change
    //! them at any time), else what page(n) gives.
    const uint8_t* peek(uint32_t pageNumber);
    //! A new zeroed page at the end; UnsupportedError at kMaxFileSize.
    uint32_t appendPage();
    //! Pages changed or added so far in this change.
    size_t changedPages() const;

    void commit();
    void rollback();

    //! Flushes the database file to stable storage.
    void sync();

    const std::string& path() const { return m_path; }

private:
    struct CachedPage {
        uint32_t number = 0;
        bool dirty = false;
        std::vector<uint8_t> image; // its heap buffer stays put when the entry moves
    };
    CachedPage& load(uint32_t pageNumber);
    //! The change's entry for a page, or null.
    CachedPage* find(uint32_t pageNumber);
    //! A new entry for a page with the image given (a page's buffer). The
    //! reference holds until the next entry is added.
    CachedPage& add(uint32_t pageNumber, std::vector<uint8_t> image);
    //! A page's buffer (not cleared), kept from an ended change where there is one.
    std::vector<uint8_t> spareBuffer();
    void restoreAfterFailedCommit();
    //! Page pageNumber as the file holds it, through the mapping; null when
    //! there is no mapping or the page is new in this change.
    const uint8_t* originalImage(uint32_t pageNumber) const;
    //! Ends the change's page set, keeping a few buffers for the next change.
    void recyclePages();

    std::string m_path;
    uint32_t m_pageSize;
    FileHandle m_file;
    FileView m_view;
    // The only writable view of the file, used by commit() alone, after the
    // journal is written: a stray pointer elsewhere cannot write the file.
    FileView m_writeView{FileView::Access::ReadWrite};
    Journal m_journal;
    WriteLock m_lock;
    AccessFence m_accessFence; // held with m_lock during a change
    bool m_inChange = false;
    bool m_statement = false; // begun by beginStatement(): inner changes join it
    int m_nesting = 0;        // inner begin() calls not yet ended by their commit()
    bool m_durable = true;
    std::chrono::milliseconds m_lockWait = WriteLock::kDefaultWait;
    bool m_journalUsed = false;
    uint32_t m_originalPageCount = 0;
    uint64_t m_originalSize = 0;
    uint32_t m_pageCount = 0;
    // The pages of the change, in the order first used; a post has a
    // handful, looked for one by one, a statement may have thousands, found
    // through the index built once there are more than a few.
    std::vector<CachedPage> m_pages;
    std::unordered_map<uint32_t, uint32_t> m_pageIndex; // page number -> place in m_pages
    std::vector<std::vector<uint8_t>> m_spare;          // page buffers of ended changes
    std::vector<ByteRange> m_ranges;            // the altered parts of the pages being committed
    // The other lists of a commit (page_writer.cpp), kept for the next one.
    struct Write {
        const CachedPage* page;
        ByteRange bytes;          // from the first altered byte to the last
        size_t firstRange = 0;    // its altered parts: m_ranges[firstRange, firstRange + rangeCount)
        size_t rangeCount = 0;    // (none for a new page)
    };
    std::vector<const CachedPage*> m_commitPages;
    std::vector<uint32_t> m_commitDirty;
    std::vector<JournalPage> m_commitJournalPages;
    std::vector<Write> m_commitWrites;
    Invalidate m_invalidate;
    std::function<void()> m_firstChangeCheck;
};

} // namespace jet
