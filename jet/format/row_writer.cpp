// Row and value encoding for data pages (layout in row_layout.h).
#include "jet/format/row_writer.h"

#include "jet/base/coding.h"
#include "jet/base/text.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace jet {

namespace {

constexpr size_t kMinCompressibleChars = 3;
__extension__ typedef unsigned __int128 Magnitude;
__extension__ typedef __int128 SignedMagnitude;

// (The buffers keep their room from one row to the next, so each append is
// a store.)
void append16(Bytes& out, uint16_t v)
{
    const size_t at = out.size();
    out.resize(at + 2);
    le::put16(out.data() + at, v);
}
void append32(Bytes& out, uint32_t v)
{
    const size_t at = out.size();
    out.resize(at + 4);
    le::put32(out.data() + at, v);
}
void append64(Bytes& out, uint64_t v)
{
    const size_t at = out.size();
    out.resize(at + 8);
    le::put64(out.data() + at, v);
}

using le::put16;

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
    if (auto* b = std::get_if<bool>(&value))
        return *b ? -1 : 0;
    if (auto* d = std::get_if<double>(&value)) {
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18)
            return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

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

void appendNumeric(const ColumnDef& column, const Value& value, Bytes& out)
{
    Decimal d;
    if (auto* dec = std::get_if<Decimal>(&value)) {
        d = *dec;
    } else if (auto n = wholeNumber(value)) {
        d.negative = *n < 0;
        SignedMagnitude s = *n;
        Magnitude m = static_cast<Magnitude>(s < 0 ? -s : s);
        for (int i = 0; i < column.scale; ++i)
            m *= 10;
        d.magnitude = m;
    } else {
        wrongKind(column);
    }
    Magnitude limit = 1;
    for (int i = 0; i < column.precision; ++i)
        limit *= 10;
    if (column.precision > 0 && d.magnitude >= limit)
        refuse(column, "the number has more than " + std::to_string(column.precision) + " digits");
    out.push_back(d.negative && d.magnitude != 0 ? format::kNumericNegative : 0);
    // Four 32-bit words, most significant first, each little-endian.
    for (int word = 3; word >= 0; --word)
        append32(out, static_cast<uint32_t>(d.magnitude >> (32 * word)));
}

void refuseLongText(const ColumnDef& column)
{
    refuse(column, "the text is longer than the column's " + std::to_string(column.size / 2) + " characters");
}

void appendFixedText(const ColumnDef& column, std::u16string_view text, Bytes& out)
{
    if (text.size() * 2 > column.size)
        refuseLongText(column);
    const size_t begin = out.size();
    for (char16_t c : text)
        append16(out, c);
    while (out.size() - begin + 1 < column.size) {
        out.push_back(0x20);
        out.push_back(0x00);
    }
    out.resize(begin + column.size, 0);
}

// Text as encodeText() stores it, from UTF-16 units or from ASCII bytes
// (which are their own units).
template <typename Unit>
void appendText(std::basic_string_view<Unit> text, bool allowCompression, Bytes& out)
{
    bool compress = allowCompression && text.size() >= kMinCompressibleChars;
    if (compress) {
        for (Unit c : text) {
            if (c == 0 || static_cast<char16_t>(c) > 0xFF) {
                compress = false;
                break;
            }
        }
    }
    const size_t at = out.size();
    if (compress) {
        out.resize(at + 2 + text.size());
        uint8_t* p = out.data() + at;
        *p++ = format::kCompressedTextMark0;
        *p++ = format::kCompressedTextMark1;
        if constexpr (sizeof(Unit) == 1)
            std::memcpy(p, text.data(), text.size()); // ASCII: the bytes are the characters
        else
            for (Unit c : text)
                *p++ = static_cast<uint8_t>(c);
    } else {
        out.resize(at + 2 * text.size());
        uint8_t* p = out.data() + at;
        for (Unit c : text) {
            put16(p, static_cast<char16_t>(c));
            p += 2;
        }
    }
}


} // namespace

Bytes encodeText(std::u16string_view text, bool allowCompression)
{
    Bytes out;
    appendText(text, allowCompression, out);
    return out;
}

bool appendField(const ColumnDef& column, const Value& value, Bytes& out, std::u16string& text)
{
    if (isNull(value))
        return false; // absent; a Boolean has no Null and reads as No
    switch (column.type) {
    case ColumnType::Boolean: {
        auto n = wholeNumber(value);
        if (!n)
            wrongKind(column);
        return *n != 0;
    }
    case ColumnType::Byte:
        out.push_back(static_cast<uint8_t>(checkedWhole(column, value, 0, 255)));
        break;
    case ColumnType::Integer:
        append16(out, static_cast<uint16_t>(checkedWhole(column, value, -32768, 32767)));
        break;
    case ColumnType::Long:
        append32(out, static_cast<uint32_t>(checkedWhole(column, value, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max())));
        break;
    case ColumnType::Money: {
        int64_t scaled = 0;
        if (auto* c = std::get_if<Currency>(&value))
            scaled = c->scaled;
        else if (auto n = wholeNumber(value)) {
            if (*n > std::numeric_limits<int64_t>::max() / 10000 ||
                *n < std::numeric_limits<int64_t>::min() / 10000)
                refuse(column, "the amount is too large for a currency");
            scaled = *n * 10000;
        } else
            wrongKind(column);
        append64(out, static_cast<uint64_t>(scaled));
        break;
    }
    case ColumnType::Single: {
        auto d = realNumber(value);
        if (!d)
            wrongKind(column);
        if (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())
            refuse(column, "the number is too large for a single");
        append32(out, std::bit_cast<uint32_t>(static_cast<float>(*d)));
        break;
    }
    case ColumnType::Double: {
        auto d = realNumber(value);
        if (!d)
            wrongKind(column);
        append64(out, std::bit_cast<uint64_t>(*d));
        break;
    }
    case ColumnType::DateTime: {
        auto* t = std::get_if<DateTime>(&value);
        if (!t)
            wrongKind(column);
        if (!std::isfinite(t->days))
            refuse(column, "the date is not a finite number");
        append64(out, std::bit_cast<uint64_t>(t->days));
        break;
    }
    case ColumnType::Guid: {
        auto* g = std::get_if<Guid>(&value);
        if (!g)
            wrongKind(column);
        out.insert(out.end(), g->bytes.begin(), g->bytes.end());
        break;
    }
    case ColumnType::Numeric:
        appendNumeric(column, value, out);
        break;
    case ColumnType::Text: {
        auto* s = std::get_if<std::string>(&value);
        if (!s)
            wrongKind(column);
        if (!column.fixed && isAscii(*s)) {
            // One UTF-16 unit a byte: no conversion needed.
            if (s->size() * 2 > column.size)
                refuseLongText(column);
            appendText(std::string_view(*s), column.compressedUnicode, out);
            break;
        }
        utf8ToUtf16(*s, text);
        if (column.fixed) {
            appendFixedText(column, text, out);
            break;
        }
        if (text.size() * 2 > column.size)
            refuseLongText(column);
        appendText(std::u16string_view(text), column.compressedUnicode, out);
        break;
    }
    case ColumnType::Binary: {
        auto* b = std::get_if<Bytes>(&value);
        if (!b)
            wrongKind(column);
        if (b->size() > column.size)
            refuse(column, "the value is longer than the column's " + std::to_string(column.size) +
                               " bytes");
        out.insert(out.end(), b->begin(), b->end());
        if (column.fixed)
            out.resize(out.size() + (column.size - b->size()), 0);
        break;
    }
    case ColumnType::Memo:
    case ColumnType::Ole:
        throw UsageError("column '" + column.name + "': long values are encoded by the long-value writer");
    }
    return true;
}

void RowEncoder::start(const TableDef& table)
{
    m_table = nullptr; // set once the definition is taken
    uint16_t columnCount = 0;
    size_t fixedSize = 0;
    size_t varCount = 0;
    for (const ColumnDef& c : table.columns) {
        // A row's column count is 16 bits: a damaged definition may number a
        // column 65535, whose count would wrap to 0 (and its null-mask bit
        // fall outside the mask).
        if (c.number == UINT16_MAX)
            throw CorruptError("table '" + table.name + "': column '" + c.name +
                               "' has number 65535, which no row can hold");
        columnCount = std::max<uint16_t>(columnCount, static_cast<uint16_t>(c.number + 1));
        if (c.type == ColumnType::Boolean)
            continue;
        if (c.fixed)
            fixedSize = std::max<size_t>(fixedSize, size_t(c.fixedOffset) + c.size);
        else
            varCount = std::max<size_t>(varCount, size_t(c.varIndex) + 1);
    }
    m_row.assign(rowFixedFieldOffset(fixedSize), 0);
    put16(m_row.data(), columnCount);
    m_mask.assign(rowNullMaskSize(columnCount), 0);
    m_variable.clear();
    m_variableFields.assign(varCount, VariableField{});
    m_table = &table;
}

const ColumnDef& RowEncoder::column(size_t position) const
{
    if (!m_table || position >= m_table->columns.size())
        throw UsageError("row encoder: no column at position " + std::to_string(position));
    return m_table->columns[position];
}

void RowEncoder::present(const ColumnDef& c)
{
    m_mask[c.number / 8] |= static_cast<uint8_t>(1u << (c.number % 8));
}

void RowEncoder::setValue(size_t position, const Value& value)
{
    const ColumnDef& c = column(position);
    if (c.type == ColumnType::Boolean) {
        if (appendField(c, value, m_field, m_text))
            present(c);
        return;
    }
    if (c.fixed) {
        m_field.clear();
        if (!appendField(c, value, m_field, m_text))
            return;
        place(c, m_field);
        return;
    }
    const size_t at = m_variable.size();
    if (!appendField(c, value, m_variable, m_text))
        return;
    present(c);
    m_variableFields[c.varIndex] = VariableField{at, m_variable.size() - at, true};
}

void RowEncoder::setStored(size_t position, std::span<const uint8_t> bytes)
{
    const ColumnDef& c = column(position);
    if (c.fixed || c.type == ColumnType::Boolean) {
        place(c, bytes);
        return;
    }
    present(c);
    m_variableFields[c.varIndex] = VariableField{m_variable.size(), bytes.size(), true};
    m_variable.insert(m_variable.end(), bytes.begin(), bytes.end());
}

void RowEncoder::place(const ColumnDef& c, std::span<const uint8_t> bytes)
{
    present(c);
    if (c.type == ColumnType::Boolean)
        return;
    if (bytes.size() > c.size)
        throw UsageError("column '" + c.name + "': stored value larger than the column");
    if (!bytes.empty())
        std::memcpy(m_row.data() + rowFixedFieldOffset(c.fixedOffset), bytes.data(), bytes.size());
}

const Bytes& RowEncoder::finish()
{
    const TableDef& table = *m_table;
    const size_t varCount = m_variableFields.size();
    const size_t fixedEnd = m_row.size();
    size_t end = fixedEnd;
    for (const VariableField& f : m_variableFields)
        if (f.set)
            end += f.size;
    const size_t total = varCount > 0 ? end + rowVarTableSize(varCount) + m_mask.size() : fixedEnd + m_mask.size();
    if (total > kMaxRowSize)
        throw ConstraintError("table '" + table.name + "': record is too large (" + std::to_string(total) +
                              " bytes, at most " + std::to_string(kMaxRowSize) + ")");
    m_row.resize(total);
    uint8_t* row = m_row.data();
    size_t pos = fixedEnd;
    if (varCount > 0) {
        // The variable data in variable-index order, then the offset table:
        // the end, each start (last column first), the count.
        const size_t offsetsEnd = end + rowVarTableSize(varCount) - format::kRowVarCountSize;
        put16(row + rowVarOffsetAt(offsetsEnd, varCount), static_cast<uint16_t>(end));
        for (size_t v = 0; v < varCount; ++v) {
            put16(row + rowVarOffsetAt(offsetsEnd, v), static_cast<uint16_t>(pos));
            const VariableField& f = m_variableFields[v];
            if (f.set && f.size > 0) {
                std::memcpy(row + pos, m_variable.data() + f.at, f.size);
                pos += f.size;
            }
        }
        put16(row + offsetsEnd, static_cast<uint16_t>(varCount));
        pos = offsetsEnd + format::kRowVarCountSize;
    }
    if (!m_mask.empty()) // a table without columns has no null mask
        std::memcpy(row + pos, m_mask.data(), m_mask.size());
    return m_row;
}

Bytes encodeRowPointer(uint32_t page, uint8_t row)
{
    // The row number, then the page in three bytes: the bytes of the uint32
    // row pointer (slot in the low byte).
    Bytes out(format::kRowPointerSize);
    out[0] = row;
    le::put24(out.data() + 1, page);
    return out;
}

} // namespace jet
