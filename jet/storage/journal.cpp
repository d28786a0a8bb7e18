// Rollback journal: protocol and invariants.
//
// One change (a post, a statement) of the database runs like this, with the
// writer lock (file_io.h) held from the first step to the last:
//   1. The change is built in memory: every page it touches, new pages included.
//   2. record(): the journal file gets a header (magic, page size, the database
//      size before the change, a nonce new for this change, the number of
//      records, a checksum) followed by the records of the pages the change
//      overwrites and that existed before it: for each part of such a page
//      that the change alters, one record of page number, offset and length
//      in the page, the part's original bytes as read from the file, and a
//      checksum over nonce, page number, offset, length and bytes. In durable
//      mode the journal is synced here.
//   3. The database pages are written in place (new pages grow the file); of
//      a page that existed, its altered parts (page_writer.h). In durable
//      mode the database is synced after them.
//   4. invalidate(): the header's magic is overwritten with zeros. From here
//      on the change is committed.
// The journal file is kept between changes (reused from offset 0) and removed
// at close. Steps 2 and 4 copy their bytes in through a writable mapping of
// the journal where the file is known (from the fstat or stat that checks,
// under the lock, that the open handle still names the file at the path) to
// be long enough already, and use a write call where it must grow; at the
// start of a change its header is read through that mapping. No writer that keeps to
// the lock cuts the journal short; one that ignores the lock and does makes
// such an access fault (file_io.h).
//
// Which file the handle names. Records must go into the file at the path: a
// change journalled into a removed file could not be rolled back after a
// crash. A writer that keeps to the lock touches the journal's name only so:
//  - remove() (a PageWriter closing, the journal not hot) unlinks it;
//  - openForWriting() opens the path with O_CREAT, which makes a new file
//    only where none is, and never replaces or truncates one;
//  - rollbackInto() opens the file at the path and writes into it;
//  - a database that could not be made is removed with its journal.
// Nothing renames the journal or gives it a second name. So the file a
// handle names got its one name, the path, when it was made, keeps it until
// it is unlinked, and never gets a name again: while its link count is 1 or
// more, it is the file at the path. A removal by another writer followed by
// a third writer's new journal leaves our handle's count at 0, and the new
// file is found at the path. On ext2/3/4 and tmpfs the count drops at the
// unlink, as every descriptor sees (FileHandle::linkCountShowsRemoval()), so
// there recoverAtBegin() asks fstat of the handle (which gives the size for
// the mapping too); elsewhere, on NFS say, a removed file that is still open
// may be renamed and keep its count, so there it compares the identity of
// the file at the path (a stat) with the handle's.
//
// Invariants:
//  - No database page is written before the journal holds its original image
//    (step 2 returns before step 3 begins).
//  - A journal is hot exactly when its header is whole and valid; only a
//    change between steps 2 and 4 leaves one. A torn or zeroed header means
//    no database page of that change was written.
//  - Every byte a change alters lies in a record; bytes outside the records
//    are the same before and after the change, so whatever a write that was
//    cut short left of them is right.
//  - Rolling back applies the records whose checksum is valid under the
//    header's nonce, up to the header's count, then cuts the file to the
//    recorded size; records of an earlier change never pass the check since
//    their nonce differs. Rolling back twice gives the same file.
//  - A journal of whole-page records (magic ZELKJRN1: page number, image,
//    checksum over nonce, page number and image), as earlier versions wrote
//    it, is rolled back all the same.
//  - Without durable mode a change is atomic against the process being killed
//    at any point (the operating system keeps what was written); durable mode
//    (sync in steps 2 and 3) extends that to a loss of power.
#include "jet/storage/journal.h"
#include "jet/base/coding.h"
#include "jet/base/crc32c.h"

#include "jet/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>

namespace jet {

namespace {

constexpr std::array<uint8_t, 8> kJournalMagic = {'Z', 'E', 'L', 'K', 'J', 'R', 'N', '2'};
constexpr std::array<uint8_t, 8> kWholePageMagic = {'Z', 'E', 'L', 'K', 'J', 'R', 'N', '1'};
constexpr size_t kHeaderSize = 32;
// Header layout: magic[8], pageSize u32 @8, recordCount u32 @12,
// originalSize u64 @16, nonce u32 @24, crc32 of bytes 0..27 @28.
constexpr size_t kOffPageSize = 8;
constexpr size_t kOffRecordCount = 12;
constexpr size_t kOffOriginalSize = 16;
constexpr size_t kOffNonce = 24;
constexpr size_t kOffHeaderCrc = 28;
// Record layout: pageNumber u32, offset u32, length u32, bytes[length],
// crc32 u32 (whole-page journals: pageNumber u32, image[pageSize], crc32 u32).
constexpr size_t kRecordHead = 12;
constexpr size_t kRecordOverhead = kRecordHead + 4;
constexpr size_t kWholePageRecordOverhead = 8;

using le::put32;
using le::put64;
using le::get32;
using le::get64;

uint32_t wholePageChecksum(uint32_t nonce, uint32_t pageNumber, const uint8_t* image, size_t pageSize)
{
    uint8_t prefix[8];
    put32(prefix, nonce);
    put32(prefix + 4, pageNumber);
    return crc32c(image, pageSize, crc32c(prefix, sizeof prefix));
}

// The checksum of the nonce alone: where every record's checksum begins.
uint32_t nonceChecksum(uint32_t nonce)
{
    uint8_t bytes[4];
    put32(bytes, nonce);
    return crc32c(bytes, sizeof bytes);
}

// The checksum of a record at `record` (its head of page number, offset and
// length, then its bytes): over nonce, head and bytes, continued from
// nonceChecksum(nonce), in one pass over head and bytes.
uint32_t recordChecksum(uint32_t ofNonce, const uint8_t* record, size_t length)
{
    return crc32c(record, kRecordHead + length, ofNonce);
}

struct Header {
    bool wholePages = false; // written by an earlier version
    uint32_t pageSize = 0;
    uint32_t recordCount = 0;
    uint64_t originalSize = 0;
    uint32_t nonce = 0;
};

bool parseHeader(const uint8_t* raw, Header& header)
{
    if (std::memcmp(raw, kJournalMagic.data(), kJournalMagic.size()) == 0)
        header.wholePages = false;
    else if (std::memcmp(raw, kWholePageMagic.data(), kWholePageMagic.size()) == 0)
        header.wholePages = true;
    else
        return false;
    if (crc32c(raw, kOffHeaderCrc) != get32(raw + kOffHeaderCrc))
        return false;
    header.pageSize = get32(raw + kOffPageSize);
    header.recordCount = get32(raw + kOffRecordCount);
    header.originalSize = get64(raw + kOffOriginalSize);
    header.nonce = get32(raw + kOffNonce);
    return true;
}

bool readHeader(const FileHandle& file, Header& header)
{
    uint8_t raw[kHeaderSize];
    if (file.readAt(0, raw, kHeaderSize) != kHeaderSize)
        return false;
    return parseHeader(raw, header);
}

} // namespace

Journal::Journal(const std::string& databasePath, uint32_t pageSize)
    : m_path(pathFor(databasePath)), m_pageSize(pageSize)
{
    std::random_device seed;
    m_nonce = seed();
}

bool Journal::isHot() const
{
    Header header;
    if (m_file.isOpen() && sameFile(m_file, m_path))
        return readHeader(m_file, header);
    if (!fileExists(m_path))
        return false;
    FileHandle file(m_path, FileHandle::Access::ReadOnly);
    return readHeader(file, header);
}

bool Journal::rollbackInto(FileHandle& database)
{
    if (!fileExists(m_path))
        return false;
    FileHandle file(m_path, FileHandle::Access::ReadWrite);
    Header header;
    if (!readHeader(file, header))
        return false;
    if (header.pageSize != m_pageSize)
        throw CorruptError("journal '" + m_path + "' has page size " +
                           std::to_string(header.pageSize) + ", the database " +
                           std::to_string(m_pageSize));
    if (header.wholePages)
        rollbackWholePages(file, header.recordCount, header.nonce, header.originalSize, database);
    else
        rollbackRanges(file, header.recordCount, header.nonce, header.originalSize, database);
    if (database.size() > header.originalSize)
        database.truncate(header.originalSize);
    database.sync();
    adopt(std::move(file));
    invalidate();
    m_file.sync();
    return true;
}

void Journal::rollbackRanges(const FileHandle& file, uint32_t records, uint32_t nonce, uint64_t originalSize,
                             FileHandle& database)
{
    std::vector<uint8_t> record(kRecordOverhead + m_pageSize);
    const uint32_t ofNonce = nonceChecksum(nonce);
    uint64_t offset = kHeaderSize;
    for (uint32_t i = 0; i < records; ++i) {
        if (file.readAt(offset, record.data(), kRecordHead) != kRecordHead)
            return;
        const uint32_t pageNumber = get32(record.data());
        const uint32_t at = get32(record.data() + 4);
        const uint32_t length = get32(record.data() + 8);
        // A torn record may hold any head: one that does not fit a page ends the journal.
        if (length == 0 || at > m_pageSize || length > m_pageSize - at)
            return;
        const size_t rest = length + 4;
        if (file.readAt(offset + kRecordHead, record.data() + kRecordHead, rest) != rest)
            return;
        const uint8_t* bytes = record.data() + kRecordHead;
        if (recordChecksum(ofNonce, record.data(), length) != get32(bytes + length))
            return;
        const uint64_t pageStart = uint64_t(pageNumber) * m_pageSize;
        if (pageStart < originalSize)
            database.writeAt(pageStart + at, bytes, length);
        offset += kRecordHead + rest;
    }
}

void Journal::rollbackWholePages(const FileHandle& file, uint32_t records, uint32_t nonce, uint64_t originalSize,
                                 FileHandle& database)
{
    std::vector<uint8_t> record(kWholePageRecordOverhead + m_pageSize);
    std::set<uint32_t> restored;
    uint64_t offset = kHeaderSize;
    for (uint32_t i = 0; i < records; ++i, offset += record.size()) {
        if (file.readAt(offset, record.data(), record.size()) != record.size())
            return;
        const uint32_t pageNumber = get32(record.data());
        const uint8_t* image = record.data() + 4;
        if (wholePageChecksum(nonce, pageNumber, image, m_pageSize) != get32(record.data() + 4 + m_pageSize))
            return;
        // A page is journalled once per change; the first image is the original.
        if (!restored.insert(pageNumber).second)
            continue;
        if (uint64_t(pageNumber) * m_pageSize < originalSize)
            database.writeAt(uint64_t(pageNumber) * m_pageSize, image, m_pageSize);
    }
}

bool Journal::recoverAtBegin(FileHandle& database)
{
    m_handleChecked = false;
    m_knownSize = 0;
    // Whether the open handle still names the file at the path (see "Which
    // file the handle names" above): from its link count where that shows a
    // removal, else from a stat of the path.
    bool handleNamesPath = false;
    uint64_t sizeAtPath = 0;
    if (m_file.linkCountShowsRemoval()) {
        const FileStatus status = m_file.status();
        handleNamesPath = status.links > 0;
        sizeAtPath = status.size;
    }
    if (!handleNamesPath) {
        FileIdentity atPath;
        if (!identityOf(m_path, atPath, sizeAtPath))
            return false; // none there: record() makes one
        handleNamesPath = m_file.isOpen() && m_fileIdentity == atPath;
    }
    if (handleNamesPath) {
        Header header;
        m_handleChecked = true;
        // No writer that keeps to the lock cuts the journal short, so until
        // the lock is given up the file holds at least this many bytes.
        m_knownSize = sizeAtPath;
        const bool hot = mapped(kHeaderSize) ? parseHeader(m_view.data(), header) : readHeader(m_file, header);
        if (!hot)
            return false;
    }
    const bool rolledBack = rollbackInto(database);
    // rollbackInto() opened the file at the path when it found it hot.
    m_handleChecked = rolledBack;
    return rolledBack;
}

void Journal::adopt(FileHandle file)
{
    m_view.reset(); // it maps the file the handle named before
    m_knownSize = 0;
    m_file = std::move(file);
    m_fileIdentity = m_file.identity();
}

bool Journal::mapped(uint64_t bytes)
{
    return m_handleChecked && bytes <= m_knownSize && m_file.isOpen() && m_view.cover(m_file, m_knownSize);
}

void Journal::writeFromStart(const uint8_t* bytes, size_t n)
{
    if (mapped(n)) {
        m_view.writeAt(0, bytes, n);
        return;
    }
    m_file.writeAt(0, bytes, n);
    if (m_handleChecked)
        m_knownSize = std::max<uint64_t>(m_knownSize, n);
}

void Journal::openForWriting()
{
    // Another process may have removed the journal (at its close) and made
    // a new one since: writing to a handle of a removed file would leave no
    // journal behind a crash, so the handle must name the file at the path.
    if (m_handleChecked && m_file.writable())
        return;
    if (m_file.isOpen() && m_file.writable() && sameFile(m_file, m_path))
        return;
    m_file.close();
    const bool existed = fileExists(m_path);
    adopt(FileHandle(m_path, FileHandle::Access::CreateReadWrite));
    if (!existed)
        syncDirectoryOf(m_path);
}

void Journal::record(uint64_t originalFileSize, const std::vector<JournalPage>& pages, bool durable)
{
    openForWriting();
    ++m_nonce;
    const ByteRange wholePage{0, m_pageSize};
    auto rangesOf = [&](const JournalPage& page) {
        return page.ranges.empty() ? std::span<const ByteRange>(&wholePage, 1) : page.ranges;
    };
    size_t records = 0;
    size_t bytes = kHeaderSize;
    for (const JournalPage& page : pages) {
        for (const ByteRange& r : rangesOf(page)) {
            if (r.begin >= r.end || r.end > m_pageSize)
                throw UsageError("journal '" + m_path + "': bytes " + std::to_string(r.begin) + " to "
                                 + std::to_string(r.end) + " are no part of page " + std::to_string(page.pageNumber));
            ++records;
            bytes += kRecordOverhead + (r.end - r.begin);
        }
    }
    // Kept between changes, never made shorter: no allocation, and no bytes
    // cleared that are written next.
    std::vector<uint8_t>& buffer = m_buffer;
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    uint8_t* header = buffer.data();
    std::memcpy(header, kJournalMagic.data(), kJournalMagic.size());
    put32(header + kOffPageSize, m_pageSize);
    put32(header + kOffRecordCount, static_cast<uint32_t>(records));
    put64(header + kOffOriginalSize, originalFileSize);
    put32(header + kOffNonce, m_nonce);
    put32(header + kOffHeaderCrc, crc32c(header, kOffHeaderCrc));
    const uint32_t ofNonce = nonceChecksum(m_nonce);
    uint8_t* out = buffer.data() + kHeaderSize;
    for (const JournalPage& page : pages) {
        for (const ByteRange& r : rangesOf(page)) {
            const uint32_t length = r.end - r.begin;
            put32(out, page.pageNumber);
            put32(out + 4, r.begin);
            put32(out + 8, length);
            std::memcpy(out + kRecordHead, page.image + r.begin, length);
            put32(out + kRecordHead + length, recordChecksum(ofNonce, out, length));
            out += kRecordOverhead + length;
        }
    }
    writeFromStart(buffer.data(), bytes);
    // fsync also writes what reached the file through the mapping.
    if (durable)
        m_file.sync();
}

void Journal::invalidate()
{
    if (m_file.isOpen()) {
        const std::array<uint8_t, kJournalMagic.size()> zeros{};
        writeFromStart(zeros.data(), zeros.size());
    }
    // The change ends; the lock is given up next.
    m_handleChecked = false;
    m_knownSize = 0;
}

void Journal::remove()
{
    m_handleChecked = false;
    m_knownSize = 0;
    m_view.reset();
    m_file.close();
    removeFile(m_path);
}

} // namespace jet
