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

#include "jet/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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
// Ranges of bytes found in blocks of this size; two ranges closer than
// kJoinGap become one (a record's own bytes cost more than the gap).
constexpr size_t kDiffBlock = 16;
constexpr size_t kJoinGap = 32;
constexpr size_t kDiffStretch = 256;
constexpr uint32_t kCrc32cPolynomial = 0x82F63B78; // reflected Castagnoli polynomial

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

namespace {

// CRC-32C in software, eight bytes at a time through eight tables.
uint32_t crc32cSoftware(const uint8_t* data, size_t n, uint32_t crc)
{
    static const auto tables = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? kCrc32cPolynomial ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    while (n >= 8) {
        const uint32_t lo = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                   uint32_t(data[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
              tables[4][lo >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^
              tables[0][data[7]];
        data += 8;
        n -= 8;
    }
    for (size_t i = 0; i < n; ++i)
        crc = tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The hardware version runs three streams of kCrcLane bytes at once (the
// instruction's result comes a few cycles late; one stream waits on it) and
// joins them: the register after a stream B that followed a register r is
// what r becomes after as many zero bytes, XOR the register of B alone. The
// register after kCrcLane zero bytes is a linear function of r, applied a
// byte of r at a time through four tables.
constexpr size_t kCrcLane = 128;

uint32_t afterLaneOfZeros(uint32_t crc)
{
    static const auto tables = [] {
        const std::array<uint8_t, kCrcLane> zeros{};
        std::array<uint32_t, 32> ofBit{};
        for (size_t bit = 0; bit < 32; ++bit)
            ofBit[bit] = crc32cSoftware(zeros.data(), zeros.size(), uint32_t(1) << bit);
        std::array<std::array<uint32_t, 256>, 4> t{};
        for (size_t k = 0; k < 4; ++k)
            for (uint32_t b = 0; b < 256; ++b)
                for (size_t bit = 0; bit < 8; ++bit)
                    if (b >> bit & 1)
                        t[k][b] ^= ofBit[8 * k + bit];
        return t;
    }();
    return tables[0][crc & 0xFF] ^ tables[1][(crc >> 8) & 0xFF] ^ tables[2][(crc >> 16) & 0xFF] ^
           tables[3][crc >> 24];
}

// The same function with the processor's CRC-32C instruction (SSE 4.2).
__attribute__((target("sse4.2"))) uint32_t crc32cHardware(const uint8_t* data, size_t n, uint32_t crc)
{
    auto word = [](const uint8_t* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    uint64_t c = crc;
    while (n >= 3 * kCrcLane) {
        uint64_t second = 0, third = 0;
        for (size_t i = 0; i < kCrcLane; i += 8) {
            c = __builtin_ia32_crc32di(c, word(data + i));
            second = __builtin_ia32_crc32di(second, word(data + kCrcLane + i));
            third = __builtin_ia32_crc32di(third, word(data + 2 * kCrcLane + i));
        }
        const uint32_t firstTwo = afterLaneOfZeros(static_cast<uint32_t>(c)) ^ static_cast<uint32_t>(second);
        c = afterLaneOfZeros(firstTwo) ^ static_cast<uint32_t>(third);
        data += 3 * kCrcLane;
        n -= 3 * kCrcLane;
    }
    while (n >= 8) {
        c = __builtin_ia32_crc32di(c, word(data));
        data += 8;
        n -= 8;
    }
    uint32_t c32 = static_cast<uint32_t>(c);
    for (size_t i = 0; i < n; ++i)
        c32 = __builtin_ia32_crc32qi(c32, data[i]);
    return c32;
}
#endif

} // namespace

uint32_t crc32c(const uint8_t* data, size_t n, uint32_t crc)
{
    crc = ~crc;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    if (hardware)
        return ~crc32cHardware(data, n, crc);
#endif
    return ~crc32cSoftware(data, n, crc);
}

uint32_t crc32cPortable(const uint8_t* data, size_t n, uint32_t crc)
{
    return ~crc32cSoftware(data, n, ~crc);
}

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

namespace {

// Collects runs of differing bytes as ranges, in order, joining a run to the
// one before when no more than kJoinGap equal bytes lie between them.
class RangeJoiner {
public:
    explicit RangeJoiner(std::vector<ByteRange>& out) : m_out(out) {}
    void add(size_t begin, size_t end)
    {
        if (m_open && begin - m_end <= kJoinGap) {
            m_end = end;
            return;
        }
        finish();
        m_begin = begin;
        m_end = end;
        m_open = true;
    }
    void finish()
    {
        if (m_open)
            m_out.push_back({static_cast<uint32_t>(m_begin), static_cast<uint32_t>(m_end)});
        m_open = false;
    }

private:
    std::vector<ByteRange>& m_out;
    bool m_open = false;
    size_t m_begin = 0;
    size_t m_end = 0;
};

// The differing blocks of bytes [from, n), found block by block.
void addDifferingBlocks(const uint8_t* before, const uint8_t* after, size_t from, size_t n, RangeJoiner& ranges)
{
    static_assert(kDiffBlock == 2 * sizeof(uint64_t));
    auto blockDiffers = [&](size_t at) {
        if (n - at < kDiffBlock)
            return std::memcmp(before + at, after + at, n - at) != 0;
        // Two word loads each side: far cheaper than a call for 16 bytes.
        uint64_t a[2], b[2];
        std::memcpy(a, before + at, kDiffBlock);
        std::memcpy(b, after + at, kDiffBlock);
        return ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0;
    };
    // Both of the two blocks at `at` differ (the whole 32 bytes exist).
    auto pairDiffers = [&](size_t at) {
        uint64_t a[4], b[4];
        std::memcpy(a, before + at, 2 * kDiffBlock);
        std::memcpy(b, after + at, 2 * kDiffBlock);
        return ((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0 && ((a[2] ^ b[2]) | (a[3] ^ b[3])) != 0;
    };
    size_t at = from;
    while (at < n) {
        // Between ranges, long equal stretches go by in one library compare;
        // in a stretch that is not equal, the first differing block is
        // looked for block by block (no compare of it again).
        if (n - at >= kDiffStretch) {
            if (std::memcmp(before + at, after + at, kDiffStretch) == 0) {
                at += kDiffStretch;
                continue;
            }
            while (!blockDiffers(at))
                at += kDiffBlock;
        } else if (!blockDiffers(at)) {
            at += kDiffBlock;
            continue;
        }
        const size_t begin = at;
        size_t end = std::min(n, at + kDiffBlock);
        at += kDiffBlock;
        // Where every block differs (an entry moved in shifts the rest of
        // its page), two blocks a step.
        while (at + 2 * kDiffBlock <= n && pairDiffers(at)) {
            at += 2 * kDiffBlock;
            end = at;
        }
        for (; at < n; at += kDiffBlock) {
            if (blockDiffers(at))
                end = std::min(n, at + kDiffBlock);
            else if (at - end >= kJoinGap)
                break;
        }
        ranges.add(begin, end);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constexpr size_t kDiffChunk = 64;                   // bytes compared in one step
constexpr size_t kDiffWordsPerMap = 64;             // 8-byte words of one 64-bit map
constexpr uint64_t kFirstWordOfEachBlock = 0x5555555555555555u;
constexpr size_t kDiffGroup = 4;                    // chunks tested for any difference at once

// A map of the 8-byte words of a 64-byte chunk that differ, from the
// differences of its two halves.
__attribute__((target("avx2"))) inline uint64_t differingWords(__m256i low, __m256i high)
{
    const __m256i zero = _mm256_setzero_si256();
    const unsigned equal = unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(low, zero)))) |
                           unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(high, zero)))) << 4;
    return uint64_t(~equal & 0xFFu);
}

// The map of the 8-byte words of kDiffGroup chunks that differ (bit i: word
// i), 0 when they are all equal. Written out so that the eight differences
// stay in registers: an equal group, the common case, costs its loads and
// one test.
__attribute__((target("avx2"))) inline uint64_t differingWordsOfGroup(const uint8_t* before, const uint8_t* after)
{
    static_assert(kDiffGroup * kDiffChunk == 8 * sizeof(__m256i));
    const auto* a = reinterpret_cast<const __m256i*>(before);
    const auto* b = reinterpret_cast<const __m256i*>(after);
    const __m256i x0 = _mm256_xor_si256(_mm256_loadu_si256(a + 0), _mm256_loadu_si256(b + 0));
    const __m256i x1 = _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1));
    const __m256i x2 = _mm256_xor_si256(_mm256_loadu_si256(a + 2), _mm256_loadu_si256(b + 2));
    const __m256i x3 = _mm256_xor_si256(_mm256_loadu_si256(a + 3), _mm256_loadu_si256(b + 3));
    const __m256i x4 = _mm256_xor_si256(_mm256_loadu_si256(a + 4), _mm256_loadu_si256(b + 4));
    const __m256i x5 = _mm256_xor_si256(_mm256_loadu_si256(a + 5), _mm256_loadu_si256(b + 5));
    const __m256i x6 = _mm256_xor_si256(_mm256_loadu_si256(a + 6), _mm256_loadu_si256(b + 6));
    const __m256i x7 = _mm256_xor_si256(_mm256_loadu_si256(a + 7), _mm256_loadu_si256(b + 7));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(x0, x1), _mm256_or_si256(x2, x3)),
                                        _mm256_or_si256(_mm256_or_si256(x4, x5), _mm256_or_si256(x6, x7)));
    if (_mm256_testz_si256(any, any))
        return 0;
    return differingWords(x0, x1) | differingWords(x2, x3) << 8 | differingWords(x4, x5) << 16 |
           differingWords(x6, x7) << 24;
}

// The differing blocks of the whole 64-byte chunks of the images, with AVX2:
// a map of the 8-byte words that differ, 512 bytes at a time, widened to
// whole blocks (a block differs where either of its two words does), its
// runs of set bits handed on as runs of bytes. Returns the bytes looked at.
__attribute__((target("avx2"))) size_t addDifferingChunks(const uint8_t* before, const uint8_t* after, size_t n,
                                                          RangeJoiner& ranges)
{
    static_assert(kDiffBlock == 2 * sizeof(uint64_t) && kDiffChunk == 8 * sizeof(uint64_t));
    const size_t chunks = n / kDiffChunk;
    for (size_t first = 0; first < chunks; first += kDiffWordsPerMap / 8) {
        const size_t count = std::min(kDiffWordsPerMap / 8, chunks - first);
        uint64_t words = 0; // bit i: word i differs
        size_t c = 0;
        for (; c + kDiffGroup <= count; c += kDiffGroup)
            words |= differingWordsOfGroup(before + (first + c) * kDiffChunk, after + (first + c) * kDiffChunk)
                     << (8 * c);
        for (; c < count; ++c) {
            const auto* a = reinterpret_cast<const __m256i*>(before + (first + c) * kDiffChunk);
            const auto* b = reinterpret_cast<const __m256i*>(after + (first + c) * kDiffChunk);
            words |= differingWords(_mm256_xor_si256(_mm256_loadu_si256(a), _mm256_loadu_si256(b)),
                                    _mm256_xor_si256(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1)))
                     << (8 * c);
        }
        if (words == 0)
            continue;
        uint64_t blocks = (words | words >> 1) & kFirstWordOfEachBlock;
        // Runs no more than two equal blocks apart become one here (as the
        // joiner would make them), so fewer runs are handed on: block k,
        // at bit 2k, is filled where k-1 and k+1, k-1 and k+2, or k-2 and
        // k+1 differ.
        static_assert(kJoinGap == 2 * kDiffBlock);
        blocks |= (blocks << 2 & blocks >> 2) | (blocks << 2 & blocks >> 4) | (blocks << 4 & blocks >> 2);
        blocks |= blocks << 1;
        const size_t base = first * kDiffChunk;
        while (blocks != 0) {
            const unsigned start = static_cast<unsigned>(__builtin_ctzll(blocks));
            const uint64_t rest = ~(blocks >> start);
            const unsigned length = rest == 0 ? 64 - start : static_cast<unsigned>(__builtin_ctzll(rest));
            ranges.add(base + 8 * start, base + 8 * (start + length));
            blocks = start + length >= 64 ? 0 : blocks & (~uint64_t(0) << (start + length));
        }
    }
    return chunks * kDiffChunk;
}
#endif

} // namespace

void differingRanges(const uint8_t* before, const uint8_t* after, size_t n, std::vector<ByteRange>& out)
{
    RangeJoiner ranges(out);
    size_t done = 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        done = addDifferingChunks(before, after, n, ranges);
#endif
    addDifferingBlocks(before, after, done, n, ranges);
    ranges.finish();
}

void differingRangesPortable(const uint8_t* before, const uint8_t* after, size_t n, std::vector<ByteRange>& out)
{
    RangeJoiner ranges(out);
    addDifferingBlocks(before, after, 0, n, ranges);
    ranges.finish();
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
