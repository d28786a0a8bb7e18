// Index pages (Jet 4): reading one page into its entries and writing entries
// back into a page image. A whole tree is read by index_inspect.h and
// changed by index_writer.h; nothing else parses an index page.
//
// Layout (little-endian header, big-endian entries). Checked against the
// index pages of the corpus files unless marked otherwise:
//   0   page type: 0x03 intermediate, 0x04 leaf
//   1   0x01
//   2   uint16 free space (page size - end of the last entry)
//   4   uint32 table-definition page of the owning table
//   8   uint32 unused: 0 on every index page of the corpus
//   12  uint32 previous page on the same level (0: none)
//   16  uint32 next page on the same level (0: none)
//   20  uint32 tail page: on an intermediate page with two or more children,
//       the last child, which has no entry of its own (0: none)
//   24  uint16 prefix length: the first that many bytes of the first entry
//       begin every entry of the page and are stored only once
//   26  a byte of unknown use: 0 on most index pages of the corpus, 1 on a
//       few (Northwind's among them); read past, written 0
//   27  entry bitmap, 453 bytes: bit n set where an entry ends, n counted
//       from the start of the entries
//   480 entries, back to back: the first in full, the others without the
//       shared prefix.
// A whole entry is the key, then the row: a 3-byte big-endian data page and
// the row's slot byte; on an intermediate page then a 4-byte big-endian
// child page. An intermediate entry carries the key and row of the last
// entry under its child.
#pragma once

#include "jet/value.h"
#include "jet/format/index_key.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace jet {

namespace format {
inline constexpr uint8_t kIndexPageMarker = 0x01;          // byte 1 of every index page
inline constexpr size_t kIndexFreeSpaceOffset = 2;         // uint16
inline constexpr size_t kIndexTablePageOffset = 4;         // uint32 owning table-definition page
inline constexpr size_t kIndexPrevPageOffset = 12;         // uint32
inline constexpr size_t kIndexNextPageOffset = 16;         // uint32
inline constexpr size_t kIndexTailPageOffset = 20;         // uint32
inline constexpr size_t kIndexPrefixLengthOffset = 24;     // uint16
inline constexpr size_t kIndexBitmapOffset = 27;
inline constexpr size_t kIndexBitmapSize = 453;
inline constexpr size_t kIndexEntriesOffset = kIndexBitmapOffset + kIndexBitmapSize; // 480
inline constexpr size_t kIndexRowSize = 4;                 // 3-byte page, slot byte (big-endian)
inline constexpr size_t kIndexChildSize = 4;               // uint32 big-endian
inline constexpr uint32_t kIndexMaxRowPage = 0xFFFFFF;     // the largest page a 3-byte row page holds
} // namespace format

//! Bytes after an entry's key: the row, and on an intermediate page the child.
inline constexpr size_t indexTrailerSize(bool leaf)
{
    return leaf ? format::kIndexRowSize : format::kIndexRowSize + format::kIndexChildSize;
}
//! Bytes of a whole entry with a key of keyLength bytes (the shared prefix
//! not taken out).
inline constexpr size_t indexEntrySize(size_t keyLength, bool leaf)
{
    return keyLength + indexTrailerSize(leaf);
}

struct IndexEntry {
    IndexKey key;
    RowId row;
    uint32_t child = 0;  // intermediate pages only
};

using KeyView = std::span<const uint8_t>;

//! Key bytes compared as unsigned bytes, a prefix first: below, equal or above 0.
//! Eight bytes at a time (keys are short and share long prefixes), without a call.
inline int compareKeys(KeyView a, KeyView b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, sizeof x);
        std::memcpy(&y, b.data() + i, sizeof y);
        if (x != y) {
            // The first differing byte decides: the highest one once read big-endian.
            if constexpr (std::endian::native == std::endian::little) {
                x = __builtin_bswap64(x);
                y = __builtin_bswap64(y);
            }
            return x < y ? -1 : 1;
        }
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

//! Entries compare by key bytes (unsigned, a prefix first), then by row
//! (page, then slot).
inline bool entryLess(KeyView aKey, RowId aRow, KeyView bKey, RowId bRow)
{
    if (const int byKey = compareKeys(aKey, bKey); byKey != 0)
        return byKey < 0;
    if (aRow.page != bRow.page)
        return aRow.page < bRow.page;
    return aRow.slot < bRow.slot;
}
inline bool keysEqual(KeyView a, KeyView b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

struct IndexPage {
    uint32_t number = 0;
    bool leaf = true;
    uint32_t tablePage = 0;
    uint32_t prev = 0;
    uint32_t next = 0;
    uint32_t tail = 0;
    std::vector<IndexEntry> entries;
};

// The same page with every key in one buffer: what the index writer holds,
// since it reads and rewrites a few pages on every row write.
struct CompactEntry {
    uint32_t keyAt = 0;      // in CompactIndexPage::keys
    uint32_t keyLength = 0;
    RowId row;
    uint32_t child = 0;
};

struct CompactIndexPage {
    uint32_t number = 0;
    bool leaf = true;
    uint32_t tablePage = 0;
    uint32_t prev = 0;
    uint32_t next = 0;
    uint32_t tail = 0;
    std::vector<uint8_t> keys;
    std::vector<CompactEntry> entries;

    KeyView key(const CompactEntry& e) const { return KeyView(keys.data() + e.keyAt, e.keyLength); }
    //! An entry whose key is a copy of `key`, kept in this page's buffer.
    CompactEntry make(KeyView key, RowId row, uint32_t child = 0);
};

//! Copies the page's own fields (number, kind, table, chain, tail), not its
//! entries, between either form of a page.
template <class From, class To>
void copyPageFields(const From& from, To& to)
{
    to.number = from.number;
    to.leaf = from.leaf;
    to.tablePage = from.tablePage;
    to.prev = from.prev;
    to.next = from.next;
    to.tail = from.tail;
}

//! Parses one page image; CorruptError (naming file and page) for anything
//! the layout does not allow.
CompactIndexPage readIndexPage(const uint8_t* bytes, size_t size, uint32_t pageNumber,
                               const std::string& file);
IndexPage parseIndexPage(const uint8_t* bytes, size_t size, uint32_t pageNumber,
                         const std::string& file);

//! Bytes the page's entries take once the shared prefix is stored once.
size_t packedEntriesSize(const CompactIndexPage& page);
size_t packedEntriesSize(const IndexPage& page);
//! Room for entries on a page of this size.
size_t entriesCapacity(size_t pageSize);

//! Writes the page into a zeroed image of pageSize bytes; UsageError when the
//! entries do not fit (callers split first).
std::vector<uint8_t> buildIndexPage(const CompactIndexPage& page, size_t pageSize);
std::vector<uint8_t> buildIndexPage(const IndexPage& page, size_t pageSize);

//! Turns `image`, a page holding the entries of `after` but entry `at` (the
//! page those entries were read from, or built into), into the page holding
//! all of them, moving only the entries behind the new one and their marks
//! in the entry bitmap, and keeping the image's shared prefix. Returns false,
//! the image unchanged, where that is not the change (its bitmap does not
//! mark one end per other entry, the last where its entries end; the
//! lengths of the entries behind the new one do not add up to the bytes
//! from the end of the entry before it to there; the new entry is the first
//! or lacks the prefix, the image held fewer than two entries, the page
//! fields differ, it would not fit): the caller builds the page instead.
//! The entries before the new one are taken as the image holds them.
bool insertIntoIndexPage(std::span<uint8_t> image, const CompactIndexPage& after, size_t at);

//! Where the entries of an index page image end, by its entry bitmap (the
//! last entry's end; 0 for none), and the shared prefix it stores.
size_t markedEntriesEnd(const uint8_t* image, size_t pageSize);
size_t storedPrefixLength(const uint8_t* image);

//! Where a reader of a whole tree gets page images from (the pager).
using IndexPageImage = std::shared_ptr<const std::vector<uint8_t>>;
using IndexPageSource = std::function<IndexPageImage(uint32_t pageNumber)>;

} // namespace jet
