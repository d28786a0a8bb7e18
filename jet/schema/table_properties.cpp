// Table properties blobs (see table_properties.h).
#include "jet/schema/table_properties.h"
#include "jet/base/coding.h"

#include "jet/errors.h"
#include "jet/base/text.h"

#include <cstring>

namespace jet {
namespace {

// The closing zero byte is part of the magic, so sizeof kMagic is 4 and the first chunk starts at
// offset 4.
constexpr char kMagic[4] = {'M', 'R', '2', '\0'};
constexpr uint16_t kNamesChunk = 0x0080;
constexpr uint16_t kColumnChunk = 0x0001;
constexpr uint8_t kDdlProperty = 0x01;
constexpr uint8_t kTypeYesNo = 0x01;
constexpr uint8_t kYes = 0x01;
constexpr size_t kChunkHeader = 6;      // u32 length, u16 type
constexpr size_t kPropertyHeader = 8;   // u16 length, u8 flags, u8 type, u16 name, u16 value length
const char* const kRequired = "Required";

// The blob's integers lie where its own lengths point: read and rewritten
// through the checked forms (the parsers below check their bounds first).
uint32_t get32(const Bytes& b, size_t at)
{
    return ByteReader(b.data(), b.size(), {}).u32(at, "a properties length");
}
uint16_t get16(const Bytes& b, size_t at)
{
    return ByteReader(b.data(), b.size(), {}).u16(at, "a properties field");
}
void set32(Bytes& b, size_t at, uint32_t v) { ByteWriter(b, {}).u32(at, v, "a properties length"); }
using le::append16;
using le::append32;

// The result carries no terminator, and its size is the byte length that the blob stores:
// "Required" gives 16 bytes, not 8.
Bytes ucs2(const std::string& utf8)
{
    Bytes out;
    for (char16_t c : utf8ToUtf16(utf8))
        append16(out, uint16_t(c));
    return out;
}

// n counts bytes, not characters. An odd last byte is dropped, because the loop needs two bytes
// for each unit.
std::string fromUcs2(const Bytes& b, size_t at, size_t n)
{
    std::u16string s;
    for (size_t i = 0; i + 1 < n; i += 2)
        s.push_back(char16_t(get16(b, at + i)));
    return utf16ToUtf8(s);
}

// A chunk is held as offsets into the blob, so inserting bytes ahead of it makes its start stale.
struct Chunk {
    uint16_t type;
    size_t start;   // of the chunk header
    size_t length;
};

// Walks the chunks from length to length. A blob of the magic alone gives an empty list, while an
// empty blob throws, so a caller that accepts "no blob yet" must add the magic first.
std::vector<Chunk> chunksOf(const Bytes& blob)
{
    if (blob.size() < sizeof kMagic || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        throw CorruptError("a table properties blob does not begin with MR2");
    std::vector<Chunk> chunks;
    for (size_t at = sizeof kMagic; at < blob.size();) {
        if (at + kChunkHeader > blob.size())
            throw CorruptError("a table properties blob ends inside a chunk header");
        const size_t length = get32(blob, at);
        // A length under 6 could not cover its own header, and a length of 0 would keep the loop
        // at the same offset for ever.
        if (length < kChunkHeader || at + length > blob.size())
            throw CorruptError("a table properties blob has a chunk of bad length");
        chunks.push_back({get16(blob, at + 4), at, length});
        at += length;
    }
    return chunks;
}

// The position of a name in the result is the index that properties refer to, so the stored order
// must be kept.
std::vector<std::string> namesOf(const Bytes& blob, const Chunk& chunk)
{
    std::vector<std::string> names;
    for (size_t at = chunk.start + kChunkHeader; at < chunk.start + chunk.length;) {
        if (at + 2 > chunk.start + chunk.length)
            throw CorruptError("a table properties blob has a cut name");
        const size_t n = get16(blob, at);
        if (at + 2 + n > chunk.start + chunk.length)
            throw CorruptError("a table properties blob has a cut name");
        names.push_back(fromUcs2(blob, at + 2, n));
        at += 2 + n;
    }
    return names;
}

} // namespace

// Existing bytes keep their order: the names chunk is created or extended where needed, and one
// new chunk per column goes at the end of the blob.
Bytes withRequiredColumns(const Bytes& existing, const std::vector<std::string>& columns)
{
    Bytes blob = existing;
    if (blob.empty())
        blob.assign(kMagic, kMagic + sizeof kMagic);
    std::vector<Chunk> chunks = chunksOf(blob);

    // The name of the property, in the names chunk (made first when missing).
    size_t namesAt = chunks.size();
    // When there are several names chunks the last one wins, which is also how requiredColumns
    // chooses.
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == kNamesChunk)
            namesAt = i;
    }
    if (namesAt == chunks.size()) {
        Bytes chunk;
        append32(chunk, kChunkHeader);
        append16(chunk, kNamesChunk);
        // The insert moves every later chunk by 6 bytes, so the chunk list is read again. The new
        // chunk is then the first, hence namesAt = 0.
        blob.insert(blob.begin() + sizeof kMagic, chunk.begin(), chunk.end());
        chunks = chunksOf(blob);
        namesAt = 0;
    }
    const std::vector<std::string> names = namesOf(blob, chunks[namesAt]);
    size_t index = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == kRequired)
            index = i;
    }
    // A new name goes after the existing ones, so the indexes already used by other chunks stay
    // valid. For "Required" the entry is 2 + 16 = 18 bytes, and an empty names chunk grows from 6
    // to 24.
    if (index == names.size()) {
        Bytes entry;
        const Bytes name = ucs2(kRequired);
        append16(entry, uint16_t(name.size()));
        entry.insert(entry.end(), name.begin(), name.end());
        const size_t end = chunks[namesAt].start + chunks[namesAt].length;
        blob.insert(blob.begin() + long(end), entry.begin(), entry.end());
        // The insert was at the end of this chunk, so its start is still right. The offsets of
        // chunks behind it are not, and are not used again.
        set32(blob, chunks[namesAt].start, uint32_t(chunks[namesAt].length + entry.size()));
    }

    for (const auto& column : columns) {
        const Bytes name = ucs2(column);
        Bytes chunk;
        // For a column "Id" the name takes 4 bytes, the header 4 + 2 + 4 = 10, and the whole chunk
        // 6 + 10 + 8 + 1 = 25.
        const uint32_t headerLength = uint32_t(4 + 2 + name.size());
        const uint32_t length = uint32_t(kChunkHeader + headerLength + kPropertyHeader + 1);
        append32(chunk, length);
        append16(chunk, kColumnChunk);
        append32(chunk, headerLength);
        append16(chunk, uint16_t(name.size()));
        chunk.insert(chunk.end(), name.begin(), name.end());
        append16(chunk, uint16_t(kPropertyHeader + 1));
        chunk.push_back(kDdlProperty);
        chunk.push_back(kTypeYesNo);
        append16(chunk, uint16_t(index));
        append16(chunk, 1);
        chunk.push_back(kYes);
        blob.insert(blob.end(), chunk.begin(), chunk.end());
    }
    return blob;
}

// Two passes, so that a names chunk may lie behind the column chunks that refer to it.
std::vector<std::string> requiredColumns(const Bytes& blob)
{
    const std::vector<Chunk> chunks = chunksOf(blob);
    std::vector<std::string> names;
    for (const auto& c : chunks) {
        if (c.type == kNamesChunk)
            names = namesOf(blob, c);
    }
    std::vector<std::string> required;
    for (const auto& c : chunks) {
        if (c.type != kColumnChunk)
            continue;
        const size_t body = c.start + kChunkHeader;
        const size_t end = c.start + c.length;
        // The 6 bytes are the u32 header length and the u16 name length, which must be present
        // before either is read.
        if (body + 6 > end)
            throw CorruptError("a table properties blob has a cut column chunk");
        const size_t headerLength = get32(blob, body);
        const size_t nameLength = get16(blob, body + 4);
        if (body + 6 + nameLength > end || headerLength < 6 + nameLength)
            throw CorruptError("a table properties blob has a cut column chunk");
        const std::string column = fromUcs2(blob, body + 6, nameLength);
        // Properties start where the header length says, which may lie beyond the name. Fewer than
        // 8 bytes left over at the end of a chunk are ignored.
        for (size_t at = body + headerLength; at + kPropertyHeader <= end;) {
            const size_t length = get16(blob, at);
            if (length < kPropertyHeader || at + length > end)
                throw CorruptError("a table properties blob has a cut property");
            const size_t nameIndex = get16(blob, at + 4);
            const size_t valueLength = get16(blob, at + 6);
            // An index beyond the names list is passed over, not treated as corruption. The test
            // against end comes before the value byte is read, since a property may consist of its
            // header alone.
            if (nameIndex < names.size() && names[nameIndex] == kRequired && valueLength == 1
                && at + kPropertyHeader < end && blob[at + kPropertyHeader] != 0)
                required.push_back(column);
            at += length;
        }
    }
    return required;
}

} // namespace jet
