// Row and value encoding for data pages (layout in row_writer.h).
#include "jet/row_writer.h"

#include "jet/errors.h"
#include "jet/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace jet {

namespace {

// Converts typed values to stored bytes and assembles those bytes into a complete data-page row.
// Data flows from encodeField, called once per column, into a list of StoredField that encodeRow
// takes in column order. The value helpers test kind and range before anything is appended, and
// report a misfit through refuse as a ConstraintError naming the column. Multi-byte numbers and
// UTF-16 units go through appendLe, which fixes the byte order in one place. No state survives a
// call.
constexpr uint8_t kCompressedTextMarker0 = 0xFF;
constexpr uint8_t kCompressedTextMarker1 = 0xFE;
// The two marker bytes must be won back: 2 characters take 4 bytes either way, 3 take 5 instead of
// 6.
constexpr size_t kMinCompressibleChars = 3;
constexpr uint8_t kNumericNegative = 0x80;
// One sign byte plus four 4-byte words.
constexpr size_t kNumericSize = 17;
__extension__ typedef unsigned __int128 Magnitude;
__extension__ typedef __int128 SignedMagnitude;

// Writes the low n bytes of v, lowest first, so 0x1234 with n = 2 gives 34 12. Negative numbers
// arrive cast to unsigned, and dropping high bytes keeps their two's complement form: -2 becomes
// FE FF. n must not exceed 8, the width of v.
void appendLe(Bytes& out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

[[noreturn]] void refuse(const ColumnDef& column, const std::string& what)
{
    throw ConstraintError("column '" + column.name + "': " + what);
}

[[noreturn]] void wrongKind(const ColumnDef& column)
{
    refuse(column, std::string("the value is not of the column's type (") +
                       columnTypeName(column.type) + ")");
}

// Whole number from the value kinds that hold one exactly.
std::optional<int64_t> wholeNumber(const Value& value)
{
    if (auto* i = std::get_if<int64_t>(&value))
        return *i;
    // True counts as -1, so a Byte column, whose range starts at 0, refuses it.
    if (auto* b = std::get_if<bool>(&value))
        return *b ? -1 : 0;
    if (auto* d = std::get_if<double>(&value)) {
        // The bound lies just under 2^63, which keeps the cast defined. 3.0 passes as 3, while
        // 3.5, NaN and infinity count as the wrong kind.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
            return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

// Booleans, currency and decimals give nullopt here. Integers beyond 2^53 may be rounded to the
// nearest double.
std::optional<double> realNumber(const Value& value)
{
    if (auto* d = std::get_if<double>(&value))
        return *d;
    if (auto* f = std::get_if<float>(&value))
        return *f;
    if (auto* i = std::get_if<int64_t>(&value))
        return static_cast<double>(*i);
    return std::nullopt;
}

// Separates a value of the wrong kind from one out of range, so each gets its own message. The
// result lies within low and high, which lets callers cut it to the column's width without loss.
int64_t checkedWhole(const ColumnDef& column, const Value& value, int64_t low, int64_t high)
{
    auto n = wholeNumber(value);
    if (!n)
        wrongKind(column);
    if (*n < low || *n > high)
        refuse(column, std::to_string(*n) + " is outside the range " + std::to_string(low) +
                           " to " + std::to_string(high));
    return *n;
}

Bytes encodeNumeric(const ColumnDef& column, const Value& value)
{
    Decimal d;
    if (auto* dec = std::get_if<Decimal>(&value)) {
        d = *dec;
    } else if (auto n = wholeNumber(value)) {
        d.negative = *n < 0;
        // Widened before the sign is dropped, because the negation of the smallest int64_t does
        // not fit in 64 bits.
        SignedMagnitude s = *n;
        Magnitude m = static_cast<Magnitude>(s < 0 ? -s : s);
        // The magnitude counts units of the last decimal place: 12 in a column of scale 2 becomes
        // 1200.
        for (int i = 0; i < column.scale; ++i)
            m *= 10;
        d.magnitude = m;
    } else {
        wrongKind(column);
    }
    Magnitude limit = 1;
    for (int i = 0; i < column.precision; ++i)
        limit *= 10;
    // The limit is 10 to the power of precision, so precision 4 admits 9999 and refuses 10000.
    // Digits after the point count too. A precision of 0 turns the check off.
    if (column.precision > 0 && d.magnitude >= limit)
        refuse(column, "the number has more than " + std::to_string(column.precision) + " digits");
    // The 1200 from above is 0x4B0, stored as a zero sign byte, twelve zero bytes, then B0 04 00
    // 00.
    Bytes out;
    out.reserve(kNumericSize);
    // A negative zero loses its sign, so zero has a single stored form.
    out.push_back(d.negative && d.magnitude != 0 ? kNumericNegative : 0);
    // Four 32-bit words, most significant first, each little-endian.
    for (int word = 3; word >= 0; --word)
        appendLe(out, static_cast<uint32_t>(d.magnitude >> (32 * word)), 4);
    return out;
}

Bytes encodeFixedText(const ColumnDef& column, std::u16string_view text)
{
    if (text.size() * 2 > column.size)
        refuse(column, "the text is longer than the column's " + std::to_string(column.size / 2) +
                           " characters");
    Bytes out;
    out.reserve(column.size);
    for (char16_t c : text)
        appendLe(out, c, 2);
    // Pads with UTF-16LE spaces: "ab" in a 10-byte column gets three. The + 1 stops the loop
    // before a pair would pass an odd size, and the resize below then fills the last byte.
    while (out.size() + 1 < column.size) {
        out.push_back(0x20);
        out.push_back(0x00);
    }
    out.resize(column.size, 0);
    return out;
}

} // namespace

Bytes encodeText(std::u16string_view text, bool allowCompression)
{
    bool compress = allowCompression && text.size() >= kMinCompressibleChars;
    if (compress) {
        for (char16_t c : text) {
            // One such character switches the whole text to UTF-16LE, as the two forms are not
            // mixed within a value.
            if (c == 0 || c > 0xFF) {
                compress = false;
                break;
            }
        }
    }
    Bytes out;
    if (compress) {
        out.reserve(text.size() + 2);
        out.push_back(kCompressedTextMarker0);
        out.push_back(kCompressedTextMarker1);
        for (char16_t c : text)
            out.push_back(static_cast<uint8_t>(c));
    } else {
        out.reserve(text.size() * 2);
        for (char16_t c : text)
            appendLe(out, c, 2);
    }
    return out;
}

StoredField encodeField(const ColumnDef& column, const Value& value)
{
    StoredField field;
    if (isNull(value))
        return field; // absent; a Boolean has no Null and reads as No
    field.present = true;
    Bytes& out = field.bytes;
    if (column.fixed)
        out.reserve(kNumericSize); // the widest fixed value: one allocation, not one per doubling
    switch (column.type) {
    case ColumnType::Boolean: {
        auto n = wholeNumber(value);
        if (!n)
            wrongKind(column);
        field.present = *n != 0;
        break;
    }
    case ColumnType::Byte:
        out.push_back(static_cast<uint8_t>(checkedWhole(column, value, 0, 255)));
        break;
    case ColumnType::Integer:
        appendLe(out, static_cast<uint64_t>(checkedWhole(column, value, -32768, 32767)), 2);
        break;
    case ColumnType::Long:
        appendLe(out,
                 static_cast<uint64_t>(checkedWhole(column, value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max())),
                 4);
        break;
    case ColumnType::Money: {
        int64_t scaled = 0;
        if (auto* c = std::get_if<Currency>(&value))
            scaled = c->scaled;
        else if (auto n = wholeNumber(value)) {
            // Dividing the limits avoids the overflow that multiplying first could cause. The
            // largest whole amount accepted is 922337203685477.
            if (*n > std::numeric_limits<int64_t>::max() / 10000 ||
                *n < std::numeric_limits<int64_t>::min() / 10000)
                refuse(column, "the amount is too large for a currency");
            scaled = *n * 10000;
        } else
            wrongKind(column);
        appendLe(out, static_cast<uint64_t>(scaled), 8);
        break;
    }
    case ColumnType::Single: {
        auto d = realNumber(value);
        if (!d)
            wrongKind(column);
        // Only finite values are tested, so infinity and NaN are stored as they are.
        if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
            refuse(column, "the number is too large for a single");
        appendLe(out, std::bit_cast<uint32_t>(static_cast<float>(*d)), 4);
        break;
    }
    case ColumnType::Double: {
        auto d = realNumber(value);
        if (!d)
            wrongKind(column);
        appendLe(out, std::bit_cast<uint64_t>(*d), 8);
        break;
    }
    case ColumnType::DateTime: {
        auto* t = std::get_if<DateTime>(&value);
        if (!t)
            wrongKind(column);
        if (!std::isfinite(t->days))
            refuse(column, "the date is not a finite number");
        appendLe(out, std::bit_cast<uint64_t>(t->days), 8);
        break;
    }
    case ColumnType::Guid: {
        auto* g = std::get_if<Guid>(&value);
        if (!g)
            wrongKind(column);
        out.assign(g->bytes.begin(), g->bytes.end());
        break;
    }
    case ColumnType::Numeric:
        out = encodeNumeric(column, value);
        break;
    case ColumnType::Text: {
        auto* s = std::get_if<std::string>(&value);
        if (!s)
            wrongKind(column);
        // Converted first because the length limits count UTF-16 units, not UTF-8 bytes. A
        // character outside the basic plane uses two units.
        std::u16string text = utf8ToUtf16(*s);
        if (column.fixed) {
            out = encodeFixedText(column, text);
            break;
        }
        // The limit applies to the uncompressed length: a 510-byte column refuses 256 characters
        // even if they would compress to 258 bytes.
        if (text.size() * 2 > column.size)
            refuse(column, "the text is longer than the column's " +
                               std::to_string(column.size / 2) + " characters");
        out = encodeText(text, column.compressedUnicode);
        break;
    }
    case ColumnType::Binary: {
        auto* b = std::get_if<Bytes>(&value);
        if (!b)
            wrongKind(column);
        if (b->size() > column.size)
            refuse(column, "the value is longer than the column's " + std::to_string(column.size) +
                               " bytes");
        out = *b;
        if (column.fixed)
            out.resize(column.size, 0);
        break;
    }
    // Reached only for non-null values, since a Null has already returned as an absent field.
    case ColumnType::Memo:
    case ColumnType::Ole:
        throw UsageError("column '" + column.name + "': long values are encoded by the long-value writer");
    }
    return field;
}

Bytes encodeRow(const TableDef& table, const std::vector<StoredField>& fields)
{
    if (fields.size() != table.columns.size())
        throw UsageError("table '" + table.name + "': row has " + std::to_string(fields.size()) +
                         " fields for " + std::to_string(table.columns.size()) + " columns");
    uint16_t columnCount = 0;
    size_t fixedSize = 0;
    int varCount = 0;
    for (const ColumnDef& c : table.columns) {
        // Numbers can have gaps, so columns 0, 1 and 4 give a count of 5, not 3.
        columnCount = std::max<uint16_t>(columnCount, static_cast<uint16_t>(c.number + 1));
        if (c.type == ColumnType::Boolean)
            continue;
        if (c.fixed)
            fixedSize = std::max<size_t>(fixedSize, size_t(c.fixedOffset) + c.size);
        else
            varCount = std::max(varCount, int(c.varIndex) + 1);
    }
    const size_t maskSize = (columnCount + 7) / 8;

    Bytes row;
    row.reserve(2 + fixedSize + 64);
    appendLe(row, columnCount, 2);
    // Zero-filled up front, so a fixed column that is Null keeps its place as zero bytes.
    row.resize(2 + fixedSize, 0);
    std::vector<uint8_t> mask(maskSize, 0);
    std::vector<const StoredField*> variable(static_cast<size_t>(varCount), nullptr);

    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& c = table.columns[i];
        const StoredField& f = fields[i];
        // Done before the Boolean skip below, because this bit is all a Boolean stores. Column 10
        // sets bit 2 of byte 1.
        if (f.present)
            mask[c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
        if (c.type == ColumnType::Boolean || !f.present)
            continue;
        if (c.fixed) {
            // Must precede the copy, which would otherwise run into the neighbouring column.
            if (f.bytes.size() > c.size)
                throw UsageError("column '" + c.name + "': stored value larger than the column");
            std::memcpy(row.data() + 2 + c.fixedOffset, f.bytes.data(), f.bytes.size());
        } else {
            variable[c.varIndex] = &f;
        }
    }

    if (varCount > 0) {
        std::vector<uint16_t> starts(static_cast<size_t>(varCount));
        for (int v = 0; v < varCount; ++v) {
            // Stops before an offset could outgrow 16 bits. The total computed below then exceeds
            // the limit as well, so the partly filled starts are never written.
            if (row.size() > kMaxRowSize)
                break;
            // A Null column records a start but adds no bytes, so its start equals the next one's,
            // or the end.
            starts[static_cast<size_t>(v)] = static_cast<uint16_t>(row.size());
            if (const StoredField* f = variable[static_cast<size_t>(v)])
                row.insert(row.end(), f->bytes.begin(), f->bytes.end());
        }
        const size_t end = row.size();
        const size_t total = end + 2 * (size_t(varCount) + 1) + 2 + maskSize;
        if (total > kMaxRowSize)
            throw ConstraintError("table '" + table.name + "': record is too large (" +
                                  std::to_string(total) + " bytes, at most " +
                                  std::to_string(kMaxRowSize) + ")");
        // With 4 fixed bytes and variable values of 3 and 5 bytes, the starts are 6 and 9 and the
        // end is 14, written as 14, 9, 6 and then the count 2.
        appendLe(row, end, 2);
        for (int v = varCount - 1; v >= 0; --v)
            appendLe(row, starts[static_cast<size_t>(v)], 2);
        appendLe(row, static_cast<uint64_t>(varCount), 2);
    }
    row.insert(row.end(), mask.begin(), mask.end());
    // Needed for tables without variable columns, which skip the earlier check.
    if (row.size() > kMaxRowSize)
        throw ConstraintError("table '" + table.name + "': record is too large (" +
                              std::to_string(row.size()) + " bytes, at most " +
                              std::to_string(kMaxRowSize) + ")");
    return row;
}

// Page 0x012345 and row 7 give 07 45 23 01. Three bytes hold pages up to 0xFFFFFF.
Bytes encodeRowPointer(uint32_t page, uint8_t row)
{
    Bytes out;
    out.push_back(row);
    appendLe(out, page, 3);
    return out;
}

} // namespace jet
