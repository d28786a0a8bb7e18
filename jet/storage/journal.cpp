// Rollback journal: protocol and invariants.
//
// One change (a post, a statement) of the database runs like this, with the
// writer lock (file_io.h) held from the first step to the last:
//   1. The change is built in memory: every page it touches, new pages included.
//   2. record(): the journal file gets a header (magic, page size, the database
//      size before the change, a nonce new for this change, the number of
//      records, the file's identity, a checksum) followed by the records of
//      the pages the change overwrites and that existed before it: for each
//      part of such a page that the change alters, one record of page number,
//      offset and length in the page, the part's original bytes as read from
//      the file, and a checksum over nonce, page number, offset, length and
//      bytes. Everything but the magic is written first, the magic last, so
//      the journal turns hot only once it is whole. In durable mode the
//      journal is synced after each of the two writes.
//   3. The database pages are written in place (new pages grow the file); of
//      a page that existed, its altered parts (page_writer.h). In durable
//      mode the database is synced after them.
//   4. invalidate(): the header's magic is overwritten with zeros. From here
//      on the change is committed. In durable mode the journal is synced.
// The journal file is kept between changes (reused from offset 0) and removed
// at close.
//
// Syncs (durable mode, the default of every PageWriter). A change makes four
// fdatasync, none of them can go:
//   a. the journal without its magic: else the disk may keep the magic and
//      not the records (it orders nothing it was not told to), and a hot
//      journal that fails its checks is never ignored (below);
//   b. the journal with its magic: the rollback must be on the disk before
//      the first byte of the database is changed in place;
//   c. the database: the change must be on the disk before the journal is
//      let go, else a loss of power leaves a half-written change and no
//      journal to undo it;
//   d. the journal with its magic zeroed: the commit point; without it a
//      loss of power after the commit returned brings back the hot journal
//      and rolls a committed change back.
// The directory is synced (fsync) where the journal file is made (once, the
// first change of a writer that finds none) and where it is removed (at
// close), so that the name is on the disk as the file is; Database::create
// syncs the directory of the file it makes. A rollback syncs the database
// and then the zeroed journal. With ZELK_UNSAFE_NO_SYNC=1 (file_io.h) no
// sync is made at all: for tests and benchmarks only. Steps 2 and 4 copy their bytes in through a writable mapping of
// the journal where the file is known (from the fstat or stat that checks,
// under the lock, that the open handle still names the file at the path) to
// be long enough already, and use a write call where it must grow; at the
// start of a change its header is read through that mapping. No writer that keeps to
// the lock cuts the journal short; one that ignores the lock and does makes
// such an access fault (file_io.h).
//
// Which database the journal belongs to. A journal is found by its name
// alone, so the file beside it may be another one: a copy restored from a
// backup after a crash, or another database given the name. The identity
// the header records tells them apart: the CRC-32C of page 0, whole, as the
// change found it (another database has another one: its creation date and
// key lie there), and the CRC-32C of samples of the original images of the
// pages the change overwrites, in the order of the records: of each page its
// first 64 bytes (page type, free space, owner, row count) and the 32 bytes
// either side of each altered part (the neighbouring rows and entries). A
// journal is rolled back only when the database is at least as long as the
// size it recorded (a change only grows the file; its rollback cuts it last)
// and when its records, put over the file's pages as they are now, give
// pages with those digests. Since a change alters no byte outside its
// records, that holds for the file the journal was written for at any point
// of the change or of its rollback. A copy restored from a backup passes
// only where page 0 and those samples of every page the change touched are
// as they were when the change began: the pages then hold what the journal
// was written from, in every byte the rollback writes and around them. (A
// digest of the pages whole would tell more, at the cost of hashing every
// page of every change, about a microsecond a post.) Otherwise the open
// fails with a CorruptError that names both files: nothing is written, the
// journal is kept, and the user decides (move the journal away).
//
// A hot journal is never ignored and never applied in part: a header that
// fails its checksum, a record that does, a journal cut short before its
// last record, all fail the open the same way. Since the magic is written
// last, none of these is what a change cut short leaves.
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
// the file at the path (a stat) with the handle's. A journal seen and then
// removed by another writer before it is opened is no journal
// (FileHandle::openIfPresent), never an error.
//
// Invariants:
//  - No database page is written before the journal holds its original image
//    (step 2 returns before step 3 begins).
//  - A journal is hot exactly when it begins with a journal magic; only a
//    change between steps 2 and 4 leaves a whole one. A torn or zeroed
//    magic means no database page of that change was written.
//  - Every byte a change alters lies in a record; bytes outside the records
//    are the same before and after the change, so whatever a write that was
//    cut short left of them is right.
//  - Rolling back applies all the header's count of records, each checked
//    under the header's nonce (records of an earlier change never pass, since
//    their nonce differs), then cuts the file to the recorded size. Rolling
//    back twice gives the same file.
//  - Journals of earlier versions are rolled back all the same when they pass
//    every checksum and the size check: ZELKJRN2 (the same records, a header
//    without the identity) and ZELKJRN1 (whole-page records: page number,
//    image, checksum over nonce, page number and image). They were written in
//    one piece, magic first, so one cut short by a crash is refused too.
//  - Without durable mode a change is atomic against the process being killed
//    at any point (the operating system keeps what was written); durable mode
//    (syncs a to d above) extends that to a loss of power.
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

constexpr std::array<uint8_t, 8> kJournalMagic = {'Z', 'E', 'L', 'K', 'J', 'R', 'N', '3'};
constexpr std::array<uint8_t, 8> kRangesMagic = {'Z', 'E', 'L', 'K', 'J', 'R', 'N', '2'};
constexpr std::array<uint8_t, 8> kWholePageMagic = {'Z', 'E', 'L', 'K', 'J', 'R', 'N', '1'};
constexpr size_t kMagicSize = kJournalMagic.size();
// Header layout: magic[8], pageSize u32 @8, recordCount u32 @12,
// originalSize u64 @16, nonce u32 @24, then (ZELKJRN3 only) the identity:
// first-page digest u32 @28, pages digest u32 @32, zero u32 @36; last the
// CRC-32C of every byte before it (@28 in the earlier versions, @40).
constexpr size_t kOffPageSize = 8;
constexpr size_t kOffRecordCount = 12;
constexpr size_t kOffOriginalSize = 16;
constexpr size_t kOffNonce = 24;
constexpr size_t kOffFirstPageDigest = 28;
constexpr size_t kOffPagesDigest = 32;
constexpr size_t kOffReserved = 36;
constexpr size_t kOffHeaderCrc = 40;
constexpr size_t kHeaderSize = 44;
constexpr size_t kOffEarlierHeaderCrc = 28;
constexpr size_t kEarlierHeaderSize = 32;
// Record layout: pageNumber u32, offset u32, length u32, bytes[length],
// crc32 u32 (whole-page journals: pageNumber u32, image[pageSize], crc32 u32).
constexpr size_t kRecordHead = 12;
constexpr size_t kRecordOverhead = kRecordHead + 4;
constexpr size_t kWholePageRecordOverhead = 8;

using le::put32;
using le::put64;
using le::get32;
using le::get64;

// ZELKJRN3; ZELKJRN2 (ranges, no identity) and ZELKJRN1 (whole pages), as
// earlier versions wrote them.
enum class Format { Ranges, RangesWithoutIdentity, WholePages };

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

} // namespace

struct Journal::Header {
    Format format = Format::Ranges;
    size_t size = kHeaderSize;
    uint32_t pageSize = 0;
    uint32_t recordCount = 0;
    uint64_t originalSize = 0;
    uint32_t nonce = 0;
    uint32_t firstPageDigest = 0;
    uint32_t pagesDigest = 0;
};

// One record of a journal, its bytes in the journal as read.
struct Journal::Record {
    uint32_t pageNumber = 0;
    uint32_t at = 0;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
};

namespace {

enum class HeaderState {
    None,    // no journal magic: no change in progress
    Valid,   // a change that did not finish
    Damaged, // a journal magic whose header fails its checksum
};

// `raw` holds the journal's first `n` bytes.
HeaderState parseHeader(const uint8_t* raw, size_t n, Journal::Header& header)
{
    if (n < kMagicSize)
        return HeaderState::None;
    if (std::memcmp(raw, kJournalMagic.data(), kMagicSize) == 0)
        header = {Format::Ranges, kHeaderSize};
    else if (std::memcmp(raw, kRangesMagic.data(), kMagicSize) == 0)
        header = {Format::RangesWithoutIdentity, kEarlierHeaderSize};
    else if (std::memcmp(raw, kWholePageMagic.data(), kMagicSize) == 0)
        header = {Format::WholePages, kEarlierHeaderSize};
    else
        return HeaderState::None;
    const size_t crcAt = header.format == Format::Ranges ? kOffHeaderCrc : kOffEarlierHeaderCrc;
    if (n < header.size || crc32c(raw, crcAt) != get32(raw + crcAt))
        return HeaderState::Damaged;
    header.pageSize = get32(raw + kOffPageSize);
    header.recordCount = get32(raw + kOffRecordCount);
    header.originalSize = get64(raw + kOffOriginalSize);
    header.nonce = get32(raw + kOffNonce);
    if (header.format == Format::Ranges) {
        header.firstPageDigest = get32(raw + kOffFirstPageDigest);
        header.pagesDigest = get32(raw + kOffPagesDigest);
    }
    return HeaderState::Valid;
}

HeaderState readHeader(const FileHandle& file, Journal::Header& header)
{
    uint8_t raw[kHeaderSize];
    return parseHeader(raw, file.readAt(0, raw, kHeaderSize), header);
}


// The digest of page 0 as the change found it: of no bytes when the file
// had no whole page yet.
uint32_t firstPageDigest(const uint8_t* firstPage, uint64_t originalSize, uint32_t pageSize)
{
    return firstPage && originalSize >= pageSize ? crc32c(firstPage, pageSize) : 0;
}

// Of each page a change overwrites, the identity takes the page's head and
// the bytes either side of each altered part: where an older copy of the
// page (one with other rows, other free space) differs from it.
constexpr uint32_t kIdentityHead = 64;
constexpr uint32_t kIdentityMargin = 32;

uint32_t headDigest(const uint8_t* page, uint32_t pageSize, uint32_t crc)
{
    return crc32c(page, std::min(kIdentityHead, pageSize), crc);
}

uint32_t marginsDigest(const uint8_t* page, uint32_t pageSize, uint32_t begin, uint32_t end, uint32_t crc)
{
    const uint32_t before = begin - std::min(begin, kIdentityMargin);
    crc = crc32c(page + before, begin - before, crc);
    const uint32_t after = std::min(pageSize, end + kIdentityMargin);
    return crc32c(page + end, after - end, crc);
}

} // namespace

Journal::Journal(const std::string& databasePath, uint32_t pageSize)
    : m_databasePath(databasePath), m_path(pathFor(databasePath)), m_pageSize(pageSize)
{
    std::random_device seed;
    m_nonce = seed();
}

bool Journal::isHot() const
{
    Header header;
    if (m_file.isOpen() && sameFile(m_file, m_path))
        return readHeader(m_file, header) != HeaderState::None;
    // Another writer may remove the journal at any time: none there is none.
    const FileHandle file = FileHandle::openIfPresent(m_path, FileHandle::Access::ReadOnly);
    return file.isOpen() && readHeader(file, header) != HeaderState::None;
}

std::string Journal::refusal(const std::string& fault) const
{
    return "'" + m_path + "' holds an unfinished change of '" + m_databasePath + "' that cannot be rolled back: " +
           fault + ". Nothing was changed; the journal is kept";
}

std::string Journal::mismatch(const std::string& fault) const
{
    return "'" + m_path + "' was left by a change to another file (or '" + m_databasePath +
           "' was replaced since, restored from a backup say): " + fault + ". Move the journal away if '" +
           m_databasePath + "' is the file you want; nothing was changed";
}

bool Journal::rollbackInto(FileHandle& database)
{
    FileHandle file = FileHandle::openIfPresent(m_path, FileHandle::Access::ReadWrite);
    if (!file.isOpen())
        return false; // removed by the writer that finished with it
    Header header;
    const HeaderState state = readHeader(file, header);
    if (state == HeaderState::None)
        return false;
    if (state == HeaderState::Damaged)
        throw CorruptError(refusal("its header is damaged (its checksum does not match)"));
    if (header.pageSize != m_pageSize)
        throw CorruptError(mismatch("it is of pages of " + std::to_string(header.pageSize) + " bytes, the database's of " +
                                    std::to_string(m_pageSize)));
    // All of it is read and checked before a byte of the database is written.
    std::vector<uint8_t> body(file.size() > header.size ? file.size() - header.size : 0);
    body.resize(file.readAt(header.size, body.data(), body.size()));
    std::vector<Record> records = header.format == Format::WholePages
                                      ? wholePageRecords(body, header.recordCount, header.nonce)
                                      : rangeRecords(body, header.recordCount, header.nonce);
    const uint64_t databaseSize = database.size();
    // A change only grows the file, and its rollback cuts it last: the file
    // a journal belongs to is never shorter than the size it recorded.
    if (databaseSize < header.originalSize)
        throw CorruptError(mismatch("it was written for a file of " + std::to_string(header.originalSize) +
                                    " bytes, and '" + m_databasePath + "' has " + std::to_string(databaseSize)));
    if (header.format == Format::Ranges)
        checkIdentity(header, records, database);
    // Of a page journalled twice (whole-page journals), the first image is
    // the original: applied last.
    std::set<uint32_t> restored;
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
        const uint64_t pageStart = uint64_t(r->pageNumber) * m_pageSize;
        if (pageStart < header.originalSize)
            database.writeAt(pageStart + r->at, r->bytes, r->length);
    }
    if (database.size() > header.originalSize)
        database.truncate(header.originalSize);
    database.sync();
    adopt(std::move(file));
    invalidate(true);
    return true;
}

std::vector<Journal::Record> Journal::rangeRecords(const std::vector<uint8_t>& body, uint32_t count,
                                                   uint32_t nonce) const
{
    std::vector<Record> records;
    records.reserve(std::min<size_t>(count, body.size() / kRecordOverhead));
    const uint32_t ofNonce = nonceChecksum(nonce);
    size_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "record " + std::to_string(i + 1) + " of " + std::to_string(count);
        if (body.size() - offset < kRecordOverhead)
            throw CorruptError(refusal("it is cut short at " + which));
        const uint8_t* head = body.data() + offset;
        Record r{get32(head), get32(head + 4), get32(head + 8), head + kRecordHead};
        if (r.length == 0 || r.at > m_pageSize || r.length > m_pageSize - r.at)
            throw CorruptError(refusal(which + " is damaged (it names no part of a page)"));
        if (body.size() - offset - kRecordOverhead < r.length)
            throw CorruptError(refusal("it is cut short at " + which));
        if (recordChecksum(ofNonce, head, r.length) != get32(r.bytes + r.length))
            throw CorruptError(refusal(which + " is damaged (its checksum does not match)"));
        records.push_back(r);
        offset += kRecordOverhead + r.length;
    }
    return records;
}

std::vector<Journal::Record> Journal::wholePageRecords(const std::vector<uint8_t>& body, uint32_t count,
                                                       uint32_t nonce) const
{
    std::vector<Record> records;
    const size_t recordSize = kWholePageRecordOverhead + m_pageSize;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string which = "record " + std::to_string(i + 1) + " of " + std::to_string(count);
        const size_t offset = size_t(i) * recordSize;
        if (body.size() < offset + recordSize)
            throw CorruptError(refusal("it is cut short at " + which));
        const uint8_t* head = body.data() + offset;
        Record r{get32(head), 0, m_pageSize, head + 4};
        if (wholePageChecksum(nonce, r.pageNumber, r.bytes, m_pageSize) != get32(r.bytes + m_pageSize))
            throw CorruptError(refusal(which + " is damaged (its checksum does not match)"));
        records.push_back(r);
    }
    return records;
}

void Journal::checkIdentity(const Header& header, const std::vector<Record>& records, const FileHandle& database) const
{
    // Each journalled page as the rollback leaves it: the file's bytes with
    // the records over them. Its records follow one another in the journal.
    std::vector<uint8_t> page(m_pageSize);
    uint32_t pagesDigest = 0;
    bool firstPageRestored = false;
    for (size_t i = 0; i < records.size();) {
        const uint32_t number = records[i].pageNumber;
        if (database.readAt(uint64_t(number) * m_pageSize, page.data(), m_pageSize) != m_pageSize)
            throw CorruptError(mismatch("it holds page " + std::to_string(number) + ", past the end of '" +
                                        m_databasePath + "'"));
        const size_t first = i;
        for (; i < records.size() && records[i].pageNumber == number; ++i)
            std::memcpy(page.data() + records[i].at, records[i].bytes, records[i].length);
        pagesDigest = headDigest(page.data(), m_pageSize, pagesDigest);
        for (size_t k = first; k < i; ++k)
            pagesDigest = marginsDigest(page.data(), m_pageSize, records[k].at, records[k].at + records[k].length,
                                        pagesDigest);
        if (number == 0) {
            firstPageRestored = true;
            if (firstPageDigest(page.data(), header.originalSize, m_pageSize) != header.firstPageDigest)
                throw CorruptError(mismatch("page 0 is not the one it was written for"));
        }
    }
    if (!firstPageRestored) {
        const bool whole = database.readAt(0, page.data(), m_pageSize) == m_pageSize;
        if (firstPageDigest(whole ? page.data() : nullptr, header.originalSize, m_pageSize) != header.firstPageDigest)
            throw CorruptError(mismatch("page 0 is not the one it was written for"));
    }
    if (pagesDigest != header.pagesDigest)
        throw CorruptError(mismatch("the pages it restores are not the ones it was written for"));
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
        const HeaderState state =
            mapped(kHeaderSize) ? parseHeader(m_view.data(), kHeaderSize, header) : readHeader(m_file, header);
        if (state == HeaderState::None)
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

void Journal::writeAt(uint64_t offset, const uint8_t* bytes, size_t n)
{
    if (mapped(offset + n)) {
        m_view.writeAt(offset, bytes, n);
        return;
    }
    m_file.writeAt(offset, bytes, n);
    if (m_handleChecked)
        m_knownSize = std::max<uint64_t>(m_knownSize, offset + n);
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

void Journal::record(uint64_t originalFileSize, const uint8_t* firstPage, const std::vector<JournalPage>& pages,
                     bool durable)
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
    const uint32_t ofNonce = nonceChecksum(m_nonce);
    uint32_t pagesDigest = 0;
    uint8_t* out = buffer.data() + kHeaderSize;
    for (const JournalPage& page : pages) {
        pagesDigest = headDigest(page.image, m_pageSize, pagesDigest);
        for (const ByteRange& r : rangesOf(page)) {
            pagesDigest = marginsDigest(page.image, m_pageSize, r.begin, r.end, pagesDigest);
            const uint32_t length = r.end - r.begin;
            put32(out, page.pageNumber);
            put32(out + 4, r.begin);
            put32(out + 8, length);
            std::memcpy(out + kRecordHead, page.image + r.begin, length);
            put32(out + kRecordHead + length, recordChecksum(ofNonce, out, length));
            out += kRecordOverhead + length;
        }
    }
    uint8_t* header = buffer.data();
    std::memcpy(header, kJournalMagic.data(), kMagicSize);
    put32(header + kOffPageSize, m_pageSize);
    put32(header + kOffRecordCount, static_cast<uint32_t>(records));
    put64(header + kOffOriginalSize, originalFileSize);
    put32(header + kOffNonce, m_nonce);
    // Page 0 seldom changes: its digest is kept with a copy of the page.
    if (!firstPage || originalFileSize < m_pageSize) {
        m_firstPage.clear();
        m_firstPageDigest = 0;
    } else if (m_firstPage.size() != m_pageSize || std::memcmp(m_firstPage.data(), firstPage, m_pageSize) != 0) {
        m_firstPage.assign(firstPage, firstPage + m_pageSize);
        m_firstPageDigest = firstPageDigest(firstPage, originalFileSize, m_pageSize);
    }
    put32(header + kOffFirstPageDigest, m_firstPageDigest);
    put32(header + kOffPagesDigest, pagesDigest);
    put32(header + kOffReserved, 0);
    put32(header + kOffHeaderCrc, crc32c(header, kOffHeaderCrc));
    // Everything but the magic first, then the magic: the journal turns hot
    // only once all of it is in, so a hot journal that fails a check is
    // damaged, never a write cut short (the magic before it is zeros).
    writeAt(kMagicSize, buffer.data() + kMagicSize, bytes - kMagicSize);
    // fsync also writes what reached the file through the mapping.
    if (durable)
        m_file.sync();
    writeAt(0, header, kMagicSize);
    if (durable)
        m_file.sync();
}

void Journal::invalidate(bool durable)
{
    if (m_file.isOpen()) {
        const std::array<uint8_t, kMagicSize> zeros{};
        writeAt(0, zeros.data(), zeros.size());
        if (durable)
            m_file.sync();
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
    syncDirectoryOf(m_path);
}

} // namespace jet
