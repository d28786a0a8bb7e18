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

    //! True when a journal file exists that begins with a journal's magic: a
    //! change that did not finish (or a damaged journal, which
    //! rollbackInto() refuses). Call with the writer lock held.
    bool isHot() const;
    //! Puts back every page image of a hot journal into the database, cuts the
    //! database to its size before the change, syncs it, then invalidates the
    //! journal. Does nothing when the journal is not hot.
    //! Returns true when something was rolled back. A journal that fails a
    //! checksum, or does not belong to the database (journal.cpp), is a
    //! CorruptError naming both files: nothing written, the journal kept.
    bool rollbackInto(FileHandle& database);
    //! The first step of every change, with the writer lock held: rolls a hot
    //! journal back into the database (returns true then), and notes whether
    //! the open journal handle names the file at the path. No writer that
    //! keeps to the lock can remove or replace that file before the lock is
    //! given up, so record() later in the same change need not ask again.
    bool recoverAtBegin(FileHandle& database);

    //! Writes the journal of one change: the database size before it, the
    //! original images of the pages it will overwrite, and the identity of
    //! the file (`firstPage`: page 0 as the change found it, null when the
    //! file has none). When `durable`, the journal is synced before this
    //! returns. Called under the writer lock, after recoverAtBegin() in the
    //! same change.
    void record(uint64_t originalFileSize, const uint8_t* firstPage, const std::vector<JournalPage>& pages,
                bool durable);
    //! Marks the journal as finished (no longer hot): the change is committed.
    //! When `durable`, the journal is synced before this returns: from then
    //! on no loss of power rolls the change back.
    void invalidate(bool durable = false);
    //! Removes the journal file (at close, when no change is in progress)
    //! and syncs its directory.
    void remove();

    const std::string& path() const { return m_path; }

    // A journal's header and one of its records as read back (journal.cpp).
    struct Header;
    struct Record;

private:
    void openForWriting();
    void adopt(FileHandle file);
    //! The records of a journal's body (after its header), every one checked.
    std::vector<Record> rangeRecords(const std::vector<uint8_t>& body, uint32_t count, uint32_t nonce) const;
    std::vector<Record> wholePageRecords(const std::vector<uint8_t>& body, uint32_t count, uint32_t nonce) const;
    //! CorruptError unless the records, put over the database's pages, give
    //! the pages the journal was written from (see journal.cpp).
    void checkIdentity(const Header& header, const std::vector<Record>& records,
                       const FileHandle& database) const;
    std::string refusal(const std::string& fault) const;
    std::string mismatch(const std::string& fault) const;

    //! True when the first `bytes` of the journal can be read and written
    //! through m_view: m_file names the path in this change and is known to
    //! be that long.
    bool mapped(uint64_t bytes);
    //! Writes n bytes at offset: copied in through m_view where the file is
    //! known to be that long already, else with a write call that makes it so.
    void writeAt(uint64_t offset, const uint8_t* bytes, size_t n);

    std::string m_databasePath;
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
    std::vector<uint8_t> m_firstPage; // page 0 as the last change found it, and its digest
    uint32_t m_firstPageDigest = 0;
};

} // namespace jet
