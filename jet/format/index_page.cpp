// Reading and writing index pages; the layout is documented in index_page.h.
#include "jet/format/index_page.h"
#include "jet/base/coding.h"

#include "jet/errors.h"
#include "jet/format/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace jet {
namespace {


// The keys of a page, their shared prefix restored, take at most this many
// times the page's room for entries: more means a damaged prefix or bitmap
// (Access's pages come to a few times at most), and would cost memory.
constexpr size_t kMaxExpansion = 64;

using le::get16;
using le::get32;
using le::put16;
using le::put32;

[[noreturn]] void corrupt(const std::string& file, uint32_t page, const std::string& what)
{
    throw CorruptError(file + ": index page " + std::to_string(page) + ": " + what);
}

size_t trailerSize(bool leaf)
{
    return indexTrailerSize(leaf);
}

// The row (3-byte page, slot) and, on an intermediate page, the child page
// that follow an entry's key.
void writeTrailer(RowId row, uint32_t child, bool leaf, uint8_t* out)
{
    be::put24(out, row.page);
    out[3] = static_cast<uint8_t>(row.slot);
    if (!leaf)
        be::put32(out + format::kIndexRowSize, child);
}

// The shared prefix a page written by us uses: what all its keys have in
// common (for sorted keys, what the first and the last share).
size_t commonLength(KeyView a, KeyView b)
{
    const size_t limit = std::min(a.size(), b.size());
    size_t same = 0;
    while (same < limit && a[same] == b[same])
        ++same;
    return same;
}

// What the first and the last key share: the shared prefix of sorted keys.
size_t sortedPrefix(const CompactIndexPage& page)
{
    if (page.entries.size() < 2)
        return 0;
    return commonLength(page.key(page.entries.front()), page.key(page.entries.back()));
}

size_t sharedPrefix(const CompactIndexPage& page)
{
    if (page.entries.size() < 2)
        return 0;
    const KeyView first = page.key(page.entries.front());
    size_t n = first.size();
    for (size_t i = 1; i < page.entries.size() && n > 0; ++i) {
        const KeyView k = page.key(page.entries[i]);
        size_t same = 0;
        const size_t limit = std::min(n, k.size());
        while (same < limit && first[same] == k[same])
            ++same;
        n = same;
    }
    return n;
}

CompactIndexPage compact(const IndexPage& page)
{
    CompactIndexPage c;
    copyPageFields(page, c);
    for (const IndexEntry& e : page.entries)
        c.entries.push_back(c.make(e.key, e.row, e.child));
    return c;
}

// The entry bitmap as 64-bit words, bit n of the bitmap in bit n % 64 of
// word n / 64; the bits past the bitmap's end are zero.
constexpr size_t kBitmapWords = (format::kIndexBitmapSize + 7) / 8;
using BitmapWords = std::array<uint64_t, kBitmapWords>;

BitmapWords bitmapWords(const uint8_t* bitmap)
{
    BitmapWords words;
    if constexpr (std::endian::native == std::endian::little) {
        // Only the last word has bits past the bitmap's end, to be zero.
        words.back() = 0;
        std::memcpy(words.data(), bitmap, format::kIndexBitmapSize);
    } else {
        uint8_t padded[kBitmapWords * sizeof(uint64_t)] = {};
        std::memcpy(padded, bitmap, format::kIndexBitmapSize);
        for (size_t i = 0; i < kBitmapWords; ++i)
            words[i] = le::get64(padded + i * sizeof(uint64_t));
    }
    return words;
}

void setBit(uint8_t* bitmap, size_t bit)
{
    bitmap[bit / 8] = static_cast<uint8_t>(bitmap[bit / 8] | (1u << (bit % 8)));
}

// Clears bits [from, to) of the bitmap.
void clearBits(uint8_t* bitmap, size_t from, size_t to)
{
    for (; from < to && from % 8 != 0; ++from)
        bitmap[from / 8] = static_cast<uint8_t>(bitmap[from / 8] & ~(1u << (from % 8)));
    if (to - from >= 8) {
        std::memset(bitmap + from / 8, 0, (to - from) / 8);
        from += (to - from) / 8 * 8;
    }
    for (; from < to; ++from)
        bitmap[from / 8] = static_cast<uint8_t>(bitmap[from / 8] & ~(1u << (from % 8)));
}

// Set bits of a word, in a few operations (no call where the processor's
// instruction is not assumed).
size_t bitCount(uint64_t w)
{
    w = w - ((w >> 1) & 0x5555555555555555u);
    w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((w * 0x0101010101010101u) >> 56);
}

// The marks of the words [0, count): each word's count into inWord[i], the
// total returned. Written once, compiled twice: with the processor's bit
// count instruction where it has one, and without.
template <typename Count>
inline __attribute__((always_inline)) size_t countWordMarks(const uint64_t* words, size_t count, uint8_t* inWord,
                                                             Count bits)
{
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        inWord[i] = static_cast<uint8_t>(bits(words[i]));
        n += inWord[i];
    }
    return n;
}

size_t countWordMarksSoftware(const uint64_t* words, size_t count, uint8_t* inWord)
{
    return countWordMarks(words, count, inWord, [](uint64_t w) { return bitCount(w); });
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("popcnt"))) size_t countWordMarksHardware(const uint64_t* words, size_t count, uint8_t* inWord)
{
    return countWordMarks(words, count, inWord,
                          [](uint64_t w) __attribute__((target("popcnt"))) {
                              return static_cast<size_t>(__builtin_popcountll(w));
                          });
}
#endif

size_t countWordMarks(const uint64_t* words, size_t count, uint8_t* inWord)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool hardware = __builtin_cpu_supports("popcnt");
    if (hardware)
        return countWordMarksHardware(words, count, inWord);
#endif
    return countWordMarksSoftware(words, count, inWord);
}

size_t markCount(const BitmapWords& words)
{
    std::array<uint8_t, kBitmapWords> inWord;
    return countWordMarks(words.data(), words.size(), inWord.data());
}

// Where the last mark is (0: none).
size_t lastMark(const BitmapWords& words)
{
    for (size_t i = words.size(); i-- > 0;)
        if (words[i] != 0)
            return i * 64 + 63 - static_cast<size_t>(std::countl_zero(words[i]));
    return 0;
}

} // namespace

CompactEntry CompactIndexPage::make(KeyView key, RowId row, uint32_t child)
{
    CompactEntry e;
    e.keyAt = static_cast<uint32_t>(keys.size());
    e.keyLength = static_cast<uint32_t>(key.size());
    e.row = row;
    e.child = child;
    keys.insert(keys.end(), key.begin(), key.end());
    return e;
}

CompactIndexPage readIndexPage(const uint8_t* bytes, size_t size, uint32_t pageNumber, const std::string& file)
{
    if (size <= format::kIndexEntriesOffset)
        corrupt(file, pageNumber, "page too small for an index page");
    CompactIndexPage page;
    page.number = pageNumber;
    if (bytes[0] == format::kPageIndexLeaf)
        page.leaf = true;
    else if (bytes[0] == format::kPageIndexNode)
        page.leaf = false;
    else
        corrupt(file, pageNumber, "not an index page (type " + std::to_string(bytes[0]) + ")");
    page.tablePage = get32(bytes + format::kIndexTablePageOffset);
    page.prev = get32(bytes + format::kIndexPrevPageOffset);
    page.next = get32(bytes + format::kIndexNextPageOffset);
    page.tail = get32(bytes + format::kIndexTailPageOffset);
    const size_t prefixLength = storedPrefixLength(bytes);
    const size_t capacity = entriesCapacity(size);
    const size_t trailer = trailerSize(page.leaf);

    const uint8_t* prefix = nullptr;  // the first entry's first prefixLength bytes
    if (prefixLength > capacity)
        corrupt(file, pageNumber, "shared prefix of " + std::to_string(prefixLength) + " bytes");
    // Room for every key: the stored bytes, and the shared prefix once more
    // per entry but the first, without the entries' rows (and children).
    // Entries that pass the checks below take exactly that; more is never
    // written (each is checked against what is left first).
    const BitmapWords marksAt = bitmapWords(bytes + format::kIndexBitmapOffset);
    const size_t marks = markCount(marksAt);
    if (capacity + marks * prefixLength > kMaxExpansion * capacity)
        corrupt(file, pageNumber, std::to_string(marks) + " entries sharing " + std::to_string(prefixLength)
                                      + " bytes: more than any index page holds");
    const size_t storedEnd = lastMark(marksAt);
    const size_t whole = storedEnd + (marks > 0 ? (marks - 1) * prefixLength : 0);
    const size_t keyBytes = whole > marks * trailer ? whole - marks * trailer : 0;
    page.entries.reserve(marks);
    page.keys.resize(keyBytes);
    uint8_t* keyOut = page.keys.data();
    size_t start = 0;
    // Each set bit in turn, lowest first: where an entry ends.
    size_t word = 0;
    uint64_t pending = marksAt[0];
    for (;;) {
        while (pending == 0 && ++word < marksAt.size())
            pending = marksAt[word];
        if (pending == 0)
            break;
        const size_t end = word * 64 + static_cast<size_t>(std::countr_zero(pending));
        pending &= pending - 1;
        if (end > capacity)
            corrupt(file, pageNumber, "entry bitmap marks an entry end beyond the page");
        if (end <= start)
            corrupt(file, pageNumber, "entry bitmap marks an empty entry");
        const uint8_t* stored = bytes + format::kIndexEntriesOffset + start;
        const size_t storedLength = end - start;
        // The whole entry is the shared prefix (all but the first entry) and the stored bytes.
        size_t shared = 0;
        if (page.entries.empty()) {
            if (prefixLength > storedLength)
                corrupt(file, pageNumber, "shared prefix longer than the first entry");
            prefix = stored;
        } else {
            shared = prefixLength;
        }
        const size_t wholeLength = shared + storedLength;
        if (wholeLength > capacity)
            corrupt(file, pageNumber, "entry " + std::to_string(page.entries.size()) + " longer than a page");
        if (wholeLength < trailer)
            corrupt(file, pageNumber, "entry " + std::to_string(page.entries.size()) + " too short");
        CompactEntry e;
        const size_t keyLength = wholeLength - trailer;
        if (keyLength > static_cast<size_t>(page.keys.data() + page.keys.size() - keyOut))
            corrupt(file, pageNumber, "entry " + std::to_string(page.entries.size()) + " beyond its keys");
        const size_t fromPrefix = std::min(shared, keyLength);
        e.keyAt = static_cast<uint32_t>(keyOut - page.keys.data());
        e.keyLength = static_cast<uint32_t>(keyLength);
        keyOut = std::copy(prefix, prefix + fromPrefix, keyOut);
        keyOut = std::copy(stored, stored + (keyLength - fromPrefix), keyOut);
        // The trailer lies in the stored bytes, unless the entry is shorter
        // than the shared prefix with its trailer: then it is put together.
        uint8_t joined[format::kIndexRowSize + format::kIndexChildSize];
        const uint8_t* trailerBytes = stored + (keyLength - fromPrefix);
        if (keyLength < shared) {
            for (size_t i = 0; i < trailer; ++i)
                joined[i] = keyLength + i < shared ? prefix[keyLength + i] : stored[keyLength + i - shared];
            trailerBytes = joined;
        }
        e.row.page = be::get24(trailerBytes);
        e.row.slot = trailerBytes[3];
        if (!page.leaf)
            e.child = be::get32(trailerBytes + format::kIndexRowSize);
        page.entries.push_back(e);
        start = end;
    }
    page.keys.resize(static_cast<size_t>(keyOut - page.keys.data()));
    return page;
}

IndexPage parseIndexPage(const uint8_t* bytes, size_t size, uint32_t pageNumber, const std::string& file)
{
    const CompactIndexPage c = readIndexPage(bytes, size, pageNumber, file);
    IndexPage page;
    copyPageFields(c, page);
    page.entries.reserve(c.entries.size());
    for (const CompactEntry& e : c.entries) {
        const KeyView k = c.key(e);
        page.entries.push_back(IndexEntry{IndexKey(k.begin(), k.end()), e.row, e.child});
    }
    return page;
}

size_t entriesCapacity(size_t pageSize)
{
    if (pageSize <= format::kIndexEntriesOffset)
        return 0;
    return std::min(pageSize - format::kIndexEntriesOffset, format::kIndexBitmapSize * 8);
}

namespace {

size_t packedSizeWith(const CompactIndexPage& page, size_t prefix)
{
    size_t total = prefix;
    for (const CompactEntry& e : page.entries)
        total += e.keyLength + trailerSize(page.leaf) - prefix;
    return total;
}

} // namespace

size_t packedEntriesSize(const CompactIndexPage& page)
{
    return packedSizeWith(page, sharedPrefix(page));
}

size_t packedEntriesSize(const IndexPage& page)
{
    return packedEntriesSize(compact(page));
}

namespace {

// Writes the entries after the shared prefix into the image's entry area and
// bitmap; false (the image left part written) when a key lacks the prefix.
constexpr size_t kCopyBlock = 16;

bool writeEntries(const CompactIndexPage& page, size_t prefix, uint8_t* image, size_t pageSize, size_t& end)
{
    const KeyView first = page.entries.empty() ? KeyView() : page.key(page.entries.front());
    uint8_t* out = image + format::kIndexEntriesOffset;
    uint8_t* bitmap = image + format::kIndexBitmapOffset;
    const size_t trailer = trailerSize(page.leaf);
    const size_t room = entriesCapacity(pageSize);
    // A prefix of at most a word is compared as one masked word per key
    // (read where the key buffer holds a whole word from the key on).
    const bool wordCompare = prefix <= sizeof(uint64_t) && !page.entries.empty()
        && page.entries.front().keyAt + sizeof(uint64_t) <= page.keys.size();
    uint64_t prefixMask = 0; // the prefix's bytes of a word as memory holds it, whatever the byte order
    if (wordCompare) {
        uint8_t maskBytes[sizeof(uint64_t)] = {};
        std::fill_n(maskBytes, prefix, uint8_t(0xFF));
        std::memcpy(&prefixMask, maskBytes, sizeof prefixMask);
    }
    uint64_t firstWord = 0;
    if (wordCompare) {
        std::memcpy(&firstWord, first.data(), sizeof firstWord);
        firstWord &= prefixMask;
    }
    size_t pos = 0;
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const CompactEntry& e = page.entries[i];
        const uint8_t* key = page.keys.data() + e.keyAt;
        const size_t skip = i == 0 ? 0 : prefix;
        if (e.keyLength < skip)
            return false;
        if (wordCompare && e.keyAt + sizeof(uint64_t) <= page.keys.size()) {
            uint64_t word;
            std::memcpy(&word, key, sizeof word);
            if (skip != 0 && (word & prefixMask) != firstWord)
                return false;
        } else if (std::memcmp(key, first.data(), skip) != 0) {
            return false;
        }
        const size_t stored = e.keyLength - skip;
        // Keys are short: copied in whole blocks of 16 bytes where both buffers
        // have them (the bytes past the key are overwritten next, or cleared
        // below), which the compiler does without a call; else with one copy
        // of the key's own length.
        if (stored <= kCopyBlock && e.keyAt + skip + kCopyBlock <= page.keys.size() && pos + kCopyBlock <= room)
            std::memcpy(out + pos, key + skip, kCopyBlock);
        else
            std::memcpy(out + pos, key + skip, stored);
        pos += stored;
        writeTrailer(e.row, e.child, page.leaf, out + pos);
        pos += trailer;
        bitmap[pos / 8] = static_cast<uint8_t>(bitmap[pos / 8] | (1u << (pos % 8)));
    }
    std::memset(out + pos, 0, std::min(kCopyBlock, room - pos));
    end = pos;
    return true;
}

} // namespace

std::vector<uint8_t> buildIndexPage(const CompactIndexPage& page, size_t pageSize)
{
    std::vector<uint8_t> image(pageSize, 0);
    if (pageSize <= format::kIndexEntriesOffset)
        throw UsageError("index page " + std::to_string(page.number) + ": a page of " + std::to_string(pageSize)
                         + " bytes has no room for entries");
    // The prefix of sorted keys, checked on every key as it is written; keys
    // out of order that lack it get the prefix they truly share.
    // (No key set shares more than its first and last key do, so entries
    // that do not fit with that prefix fit with none.)
    size_t prefix = sortedPrefix(page);
    if (packedSizeWith(page, prefix) > entriesCapacity(pageSize))
        throw UsageError("index page " + std::to_string(page.number) + ": entries do not fit");
    size_t end = 0;
    if (!writeEntries(page, prefix, image.data(), pageSize, end)) {
        prefix = sharedPrefix(page);
        if (packedSizeWith(page, prefix) > entriesCapacity(pageSize))
            throw UsageError("index page " + std::to_string(page.number) + ": entries do not fit");
        std::fill(image.begin(), image.end(), uint8_t(0));
        writeEntries(page, prefix, image.data(), pageSize, end);
    }
    image[0] = page.leaf ? format::kPageIndexLeaf : format::kPageIndexNode;
    image[1] = format::kIndexPageMarker;
    put32(image.data() + format::kIndexTablePageOffset, page.tablePage);
    put32(image.data() + format::kIndexPrevPageOffset, page.prev);
    put32(image.data() + format::kIndexNextPageOffset, page.next);
    put32(image.data() + format::kIndexTailPageOffset, page.tail);
    put16(image.data() + format::kIndexPrefixLengthOffset, static_cast<uint16_t>(prefix));
    put16(image.data() + format::kIndexFreeSpaceOffset, static_cast<uint16_t>(pageSize - format::kIndexEntriesOffset - end));
    return image;
}

size_t markedEntriesEnd(const uint8_t* image, size_t pageSize)
{
    if (pageSize <= format::kIndexEntriesOffset)
        return 0;
    // From the bitmap's end back to its last byte with a mark (the bytes
    // after the entries' end are mostly zero), read where they lie.
    const uint8_t* bitmap = image + format::kIndexBitmapOffset;
    size_t end = format::kIndexBitmapSize;
    for (; end >= sizeof(uint64_t); end -= sizeof(uint64_t)) {
        uint64_t w;
        std::memcpy(&w, bitmap + end - sizeof w, sizeof w);
        if (w != 0)
            break;
    }
    while (end > 0 && bitmap[end - 1] == 0)
        --end;
    if (end == 0)
        return 0;
    return (end - 1) * 8 + 7 - static_cast<size_t>(std::countl_zero(bitmap[end - 1]));
}

size_t storedPrefixLength(const uint8_t* image)
{
    return get16(image + format::kIndexPrefixLengthOffset);
}

bool insertIntoIndexPage(std::span<uint8_t> image, const CompactIndexPage& after, size_t at)
{
    const size_t pageSize = image.size();
    const size_t room = entriesCapacity(pageSize);
    // A page of one entry stores no prefix; with a second one it may get one.
    if (room == 0 || at == 0 || at >= after.entries.size() || after.entries.size() < 3)
        return false;
    const uint8_t* header = image.data();
    const uint8_t type = after.leaf ? format::kPageIndexLeaf : format::kPageIndexNode;
    if (header[0] != type || get32(header + format::kIndexTablePageOffset) != after.tablePage
        || get32(header + format::kIndexPrevPageOffset) != after.prev
        || get32(header + format::kIndexNextPageOffset) != after.next
        || get32(header + format::kIndexTailPageOffset) != after.tail)
        return false;
    const size_t prefix = storedPrefixLength(header);
    const size_t freeSpace = get16(header + format::kIndexFreeSpaceOffset);
    if (freeSpace > pageSize - format::kIndexEntriesOffset)
        return false;
    const size_t oldEnd = pageSize - format::kIndexEntriesOffset - freeSpace;
    const KeyView first = after.key(after.entries.front());
    const KeyView added = after.key(after.entries[at]);
    if (first.size() < prefix || added.size() < prefix
        || !std::equal(first.begin(), first.begin() + static_cast<ptrdiff_t>(prefix), added.begin()))
        return false;
    // The bitmap marks the end of every entry (readIndexPage() accepts no
    // other bits), so the image's marks are the other entries' ends: one per
    // other entry, the last where the image's entries end. The new entry
    // goes where the entry before it ends; the image's bytes from there on
    // are the entries behind it, whose lengths must add up to where the
    // image's entries end. The marks up to the new entry stay; from there on
    // the new entry's end and those of the entries behind it are marked.
    // (Read and written in the image, a word at a time.)
    const size_t trailer = trailerSize(after.leaf);
    const size_t count = after.entries.size();
    uint8_t* bitmap = image.data() + format::kIndexBitmapOffset;
    // The last mark is where the image's entries end: nothing past its word,
    // nothing past it in its word; the words up to it counted.
    const size_t lastWord = oldEnd / 64;
    const BitmapWords words = bitmapWords(bitmap);
    if (lastWord >= kBitmapWords || words[lastWord] >> (oldEnd % 64) != 1)
        return false;
    for (size_t i = lastWord + 1; i < kBitmapWords; ++i)
        if (words[i] != 0)
            return false;
    std::array<uint8_t, kBitmapWords> inWord;
    const size_t marked = countWordMarks(words.data(), lastWord + 1, inWord.data());
    if (marked != count - 1)
        return false;
    // Mark number at - 1 (from 0): its word by the counts, then its bit.
    size_t insertAt = SIZE_MAX;
    for (size_t i = 0, before = 0; i <= lastWord; before += inWord[i], ++i) {
        if (at - 1 < before + inWord[i]) {
            uint64_t w = words[i];
            for (size_t skip = at - 1 - before; skip > 0; --skip)
                w &= w - 1;
            insertAt = i * 64 + static_cast<size_t>(std::countr_zero(w));
            break;
        }
    }
    size_t behind = 0;
    for (size_t i = at + 1; i < count; ++i) {
        const size_t keyLength = after.entries[i].keyLength;
        if (keyLength < prefix)
            return false;
        behind += keyLength - prefix + trailer;
    }
    const size_t length = added.size() - prefix + trailer;
    const size_t total = oldEnd + length;
    if (insertAt > oldEnd || insertAt + behind != oldEnd || total > room || total / 8 >= format::kIndexBitmapSize)
        return false;
    clearBits(bitmap, insertAt + 1, oldEnd + 1);
    size_t end = insertAt + length;
    setBit(bitmap, end);
    for (size_t i = at + 1; i < count; ++i) {
        end += after.entries[i].keyLength - prefix + trailer;
        setBit(bitmap, end);
    }

    uint8_t* entries = image.data() + format::kIndexEntriesOffset;
    std::memmove(entries + insertAt + length, entries + insertAt, oldEnd - insertAt);
    std::copy(added.begin() + static_cast<ptrdiff_t>(prefix), added.end(), entries + insertAt);
    writeTrailer(after.entries[at].row, after.entries[at].child, after.leaf, entries + insertAt + length - trailer);
    put16(image.data() + format::kIndexFreeSpaceOffset, static_cast<uint16_t>(freeSpace - length));
    return true;
}

std::vector<uint8_t> buildIndexPage(const IndexPage& page, size_t pageSize)
{
    return buildIndexPage(compact(page), pageSize);
}

} // namespace jet
