// Compact row storage for table cursors (layout in row_store.h).
#include "data/row_store.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace data {

namespace {

using Tag = unsigned char;
constexpr size_t kTagSize = 1;
// Offsets within a row are held in 32 bits, which is what limits a row to 4 GB in encode().
constexpr size_t kEndSize = sizeof(uint32_t);
constexpr size_t kGuidSize = 16;
constexpr size_t kMagnitudeSize = sizeof(jet::UInt128);
// Leftovers are compacted away only beyond this size, so small tables edited
// in place do not copy their rows at every change.
constexpr size_t kCompactFloor = 64 * 1024;

// The tag is the variant index, so the cases 0 to 10 in getValue() mirror the order of
// alternatives in jet::Value. Reordering them changes what stored tags mean.
static_assert(std::variant_size_v<jet::Value> == 11, "a new kind of value needs its layout in row_store.h");
static_assert(sizeof(double) == 8 && sizeof(float) == 4, "8- and 4-byte floating point assumed");

// Goes through memcpy because payloads follow one another unpadded, so p may be misaligned for T
// and a cast pointer could not be read through.
template <typename T> T to(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The bytes of a value's payload.
size_t payloadSize(const jet::Value& value)
{
    // Must agree with what putValue() writes for the same kind: encode() sizes the buffer from
    // these numbers and putValue() checks no bounds.
    return std::visit(
        [](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, jet::Null>)
                return 0;
            else if constexpr (std::is_same_v<T, bool>)
                return 1;
            else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, float> || std::is_same_v<T, double>)
                return sizeof v;
            else if constexpr (std::is_same_v<T, jet::Currency>)
                return sizeof v.scaled;
            else if constexpr (std::is_same_v<T, jet::DateTime>)
                return sizeof v.days;
            else if constexpr (std::is_same_v<T, jet::Decimal>)
                return 1 + kMagnitudeSize;
            else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, jet::Bytes>)
                return v.size();
            else
                return kGuidSize;
        },
        value);
}

// Writes the value's tag and payload at out (room for both is there);
// gives the end.
unsigned char* putValue(unsigned char* out, const jet::Value& value)
{
    *out++ = static_cast<Tag>(value.index());
    return std::visit(
        [out](const auto& v) -> unsigned char* {
            using T = std::decay_t<decltype(v)>;
            // Zero lengths are skipped because data() of an empty text or Bytes may be null, which
            // memcpy does not accept even for zero bytes.
            auto copy = [out](const void* p, size_t n) {
                if (n != 0)
                    std::memcpy(out, p, n);
                return out + n;
            };
            if constexpr (std::is_same_v<T, jet::Null>) {
                return out;
            } else if constexpr (std::is_same_v<T, bool>) {
                *out = v ? 1 : 0;
                return out + 1;
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, float>
                                 || std::is_same_v<T, double>) {
                return copy(&v, sizeof v);
            } else if constexpr (std::is_same_v<T, jet::Currency>) {
                return copy(&v.scaled, sizeof v.scaled);
            } else if constexpr (std::is_same_v<T, jet::DateTime>) {
                return copy(&v.days, sizeof v.days);
            } else if constexpr (std::is_same_v<T, jet::Decimal>) {
                *out = v.negative ? 1 : 0;
                std::memcpy(out + 1, &v.magnitude, kMagnitudeSize);
                return out + 1 + kMagnitudeSize;
            } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, jet::Bytes>) {
                return copy(v.data(), v.size());
            } else {
                // The last branch takes whatever kind is left. This stops the build if that is
                // ever something other than a Guid.
                static_assert(std::is_same_v<T, jet::Guid>);
                return copy(v.bytes.data(), kGuidSize);
            }
        },
        value);
}

// The value whose tag lies at p, its payload running to end.
jet::Value getValue(const unsigned char* p, const unsigned char* end)
{
    // The tag alone decides how many payload bytes are read. Just text and Bytes need end, since
    // their length is stored nowhere else.
    const Tag tag = *p;
    const unsigned char* payload = p + kTagSize;
    switch (tag) {
    case 0: return jet::Null{};
    case 1: return *payload != 0;
    case 2: return to<int64_t>(payload);
    case 3: return to<float>(payload);
    case 4: return to<double>(payload);
    case 5: return jet::Currency{to<int64_t>(payload)};
    case 6: return jet::Decimal{*payload != 0, to<jet::UInt128>(payload + 1)};
    case 7: return jet::DateTime{to<double>(payload)};
    case 8: return std::string(reinterpret_cast<const char*>(payload), static_cast<size_t>(end - payload));
    case 9: return jet::Bytes(payload, end);
    case 10: {
        jet::Guid g;
        std::memcpy(g.bytes.data(), payload, kGuidSize);
        return g;
    }
    }
    // Reached for a byte outside 0 to 10, which putValue() does not write, so it points to a wrong
    // offset or a damaged buffer.
    throw std::logic_error("row store: unknown value tag " + std::to_string(tag));
}

// text() tests this tag directly instead of building a jet::Value. The assertions below tie the
// numbers 8 and 6 to their types at compile time.
constexpr Tag kTextTag = 8;
static_assert(std::is_same_v<std::variant_alternative_t<kTextTag, jet::Value>, std::string>);
static_assert(std::is_same_v<std::variant_alternative_t<6, jet::Value>, jet::Decimal>);
static_assert(kMagnitudeSize == 16, "Decimal magnitude of 16 bytes");

} // namespace

void RowStore::reset(size_t columns)
{
    // Old rows have to go along with the old count: their headers have one entry per former column
    // and would be misread under the new one.
    m_columns = columns;
    m_rows.clear();
    m_bytes.clear();
    m_unused = 0;
}

// Finds a value from two header entries. With two columns holding an int64 and the text "ab", the
// header takes 8 bytes and holds the ends 17 and 20, so the text's tag and payload are bytes 17 to
// 20 of the row, end excluded.
RowStore::Extent RowStore::extent(size_t row, size_t column) const
{
    // Checked by hand because a column too large would read past the header into value bytes; the
    // row is checked by at() below.
    if (column >= m_columns)
        throw std::out_of_range("row store: column " + std::to_string(column) + " beyond the last");
    const size_t offset = m_rows.at(row).offset;
    const unsigned char* header = m_bytes.data() + offset;
    const size_t begin = column == 0 ? m_columns * kEndSize : to<uint32_t>(header + (column - 1) * kEndSize);
    const size_t end = to<uint32_t>(header + column * kEndSize);
    return {offset + begin, offset + end};
}

// The end of the last column is also the length of the row, header included. Without columns there
// is no header to read, hence the early 0.
size_t RowStore::rowLength(size_t offset) const
{
    if (m_columns == 0)
        return 0;
    return to<uint32_t>(m_bytes.data() + offset + (m_columns - 1) * kEndSize);
}

jet::Value RowStore::value(size_t row, size_t column) const
{
    const Extent e = extent(row, column);
    return getValue(m_bytes.data() + e.begin, m_bytes.data() + e.end);
}

bool RowStore::isNull(size_t row, size_t column) const
{
    const Extent e = extent(row, column);
    // Tag 0 is jet::Null, so the payload need not be decoded.
    return m_bytes[e.begin] == 0;
}

// Nullopt covers Null as well as the other kinds that are not text. An empty text gives an empty
// view instead.
std::optional<std::string_view> RowStore::text(size_t row, size_t column) const
{
    const Extent e = extent(row, column);
    if (m_bytes[e.begin] != kTextTag)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(m_bytes.data() + e.begin + kTagSize),
                            e.end - e.begin - kTagSize);
}

jet::Row RowStore::row(size_t row) const
{
    jet::Row values;
    values.reserve(m_columns);
    for (size_t c = 0; c < m_columns; ++c)
        values.push_back(value(row, c));
    return values;
}

// Works in two passes, measuring first and then writing, so the buffer grows once. Missing values
// read as Null and surplus ones are never visited, because both loops run over m_columns.
size_t RowStore::encode(const jet::Row& values)
{
    // Static, so that the reference valueAt() returns for a missing column stays valid.
    static const jet::Value kNoValue = jet::Null{};
    auto valueAt = [&](size_t c) -> const jet::Value& { return c < values.size() ? values[c] : kNoValue; };
    size_t length = m_columns * kEndSize;
    for (size_t c = 0; c < m_columns; ++c)
        length += kTagSize + payloadSize(valueAt(c));
    // Checked before the buffer grows, so a row that is refused leaves the store as it was.
    if (length > std::numeric_limits<uint32_t>::max())
        throw std::length_error("row store: a row of more than 4 GB");
    const size_t offset = m_bytes.size();
    m_bytes.resize(offset + length);
    // Taken after resize(), which may move the buffer. Nothing resizes it again while these
    // pointers are in use.
    unsigned char* const row = m_bytes.data() + offset;
    unsigned char* out = row + m_columns * kEndSize;
    for (size_t c = 0; c < m_columns; ++c) {
        out = putValue(out, valueAt(c));
        const auto end = static_cast<uint32_t>(out - row);
        // Ends count from the start of the row, not of the buffer, so compaction can move a row
        // without rewriting its header.
        std::memcpy(row + c * kEndSize, &end, kEndSize);
    }
    return offset;
}

void RowStore::reserve(size_t rows, size_t bytes)
{
    m_rows.reserve(rows);
    m_bytes.reserve(bytes);
}

void RowStore::append(jet::RowId id, const jet::Row& values)
{
    const size_t offset = encode(values);
    m_rows.push_back(RowRef{offset, id});
}

// The new version goes to the end of the buffer whatever its size, while the row keeps its
// position and id. The reference survives encode(), which touches m_bytes but not m_rows.
void RowStore::replace(size_t row, const jet::Row& values)
{
    RowRef& ref = m_rows.at(row);
    // Read before the offset is overwritten, as the old length can be found only through the old
    // offset.
    const size_t before = rowLength(ref.offset);
    ref.offset = encode(values);
    m_unused += before;
    compactIfWasteful();
}

void RowStore::erase(size_t row)
{
    // Counted first, while the reference to the row's bytes still exists.
    m_unused += rowLength(m_rows.at(row).offset);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    compactIfWasteful();
}

void RowStore::compactIfWasteful()
{
    // Both conditions must hold. In a buffer of 200,000 bytes, 90,000 unused ones stay, while
    // 100,000 trigger the copy. The live bytes copied are thus never more than the leftovers
    // dropped.
    if (m_unused < kCompactFloor || m_unused * 2 < m_bytes.size())
        return;
    std::vector<unsigned char> bytes;
    bytes.reserve(m_bytes.size() - m_unused);
    // Copies in row order, so rows that replace() had moved to the end lie in sequence again.
    for (RowRef& ref : m_rows) {
        const size_t length = rowLength(ref.offset);
        const size_t offset = bytes.size();
        bytes.insert(bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(ref.offset),
                     m_bytes.begin() + static_cast<std::ptrdiff_t>(ref.offset + length));
        ref.offset = offset;
    }
    m_bytes = std::move(bytes);
    m_unused = 0;
}

} // namespace data
