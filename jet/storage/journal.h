// The rollback journal beside a database file (`<file>-journal`), which makes
// each change of the file all or nothing. The protocol and its invariants are
// described at the top of journal.cpp; its checksum is CRC-32C (base/crc32c.h),
// the parts of a page it keeps are found by page_diff.h.
#pragma once

#include "jet/storage/file_io.h"
#include "jet/storage/page_diff.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

struct JournalPage {
    uint32_t pageNumber = 0;
    const uint8_t* image = nullptr; // pageSize bytes: the page as it is in the file before the change
    //! The parts of the page the change alters (differingRanges()), which
    //! alone need their original bytes kept; none given: the whole page.
    std::span<const ByteRange> ranges;
};

class Journal {
public:
    static std::string pathFor(const std::string& databasePath) { return databasePath + "-journal"; }

    Journal(const std::string& databasePath, uint32_t pageSize);

    //! True when a journal file exists whose header is valid: a change that
    //! did not finish. Call with the writer lock held.
    bool isHot() const;
    //! Puts back every page image of a hot journal into the database, cuts the
    //! database to its size before the change, syncs it, then invalidates the
    //! journal. Does nothing when the journal is not hot.
    //! Returns true when something was rolled back.
    bool rollbackInto(FileHandle& database);
    //! The first step of every change, with the writer lock held: rolls a hot
    //! journal back into the database (returns true then), and notes whether
    //! the open journal handle names the file at the path. No writer that
    //! keeps to the lock can remove or replace that file before the lock is
    //! given up, so record() later in the same change need not ask again.
    bool recoverAtBegin(FileHandle& database);

    //! Writes the journal of one change: the database size before it and the
    //! original images of the pages it will overwrite. When `durable`, the
    //! journal is synced before this returns. Called under the writer lock,
    //! after recoverAtBegin() in the same change.
    void record(uint64_t originalFileSize, const std::vector<JournalPage>& pages, bool durable);
    //! Marks the journal as finished (no longer hot): the change is committed.
    void invalidate();
    //! Removes the journal file (at close, when no change is in progress).
    void remove();

    const std::string& path() const { return m_path; }

private:
    void openForWriting();
    void adopt(FileHandle file);
    void rollbackRanges(const FileHandle& file, uint32_t records, uint32_t nonce, uint64_t originalSize,
                        FileHandle& database);
    void rollbackWholePages(const FileHandle& file, uint32_t records, uint32_t nonce, uint64_t originalSize,
                            FileHandle& database);

    //! True when the first `bytes` of the journal can be read and written
    //! through m_view: m_file names the path in this change and is known to
    //! be that long.
    bool mapped(uint64_t bytes);
    //! Writes the journal's first n bytes: copied in through m_view where the
    //! file is known to be that long already, else with a write call that
    //! makes it so.
    void writeFromStart(const uint8_t* bytes, size_t n);

    std::string m_path;
    uint32_t m_pageSize;
    FileHandle m_file;
    FileIdentity m_fileIdentity;   // of m_file, taken when it was opened
    bool m_handleChecked = false;  // m_file names the path, checked in this change
    uint64_t m_knownSize = 0;      // bytes m_file holds at least, while m_handleChecked
    // A writable mapping of m_file: the journal's header is read, and the
    // journal written where the file is long enough, without system calls.
    FileView m_view{FileView::Access::ReadWrite};
    uint32_t m_nonce = 0;
    std::vector<uint8_t> m_buffer; // the journal of the change being recorded
};

} // namespace jet
