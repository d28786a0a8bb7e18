// Usage map changes (see usage_map_writer.h).
#include "jet/table/usage_map_writer.h"
#include "jet/base/coding.h"

#include "jet/format/data_page_writer.h"
#include "jet/errors.h"
#include "jet/format/format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace jet {

namespace {

using le::get32;
using le::put32;

constexpr size_t kInlineGrowthStep = 4;
constexpr uint32_t kWindowAlignment = 8;

bool bitAt(std::span<const uint8_t> row, size_t bit)
{
    return row[format::kUsageMapInlineBitmapOffset + bit / 8] >> (bit % 8) & 1;
}

// Appends first + n for every set bit n of the bitmap (bit n in byte n / 8,
// lowest bit first), in order; runs of empty bytes go by eight at a time.
void appendSetBits(const uint8_t* bitmap, size_t bytes, uint64_t first, std::vector<uint32_t>& out)
{
    for (size_t b = 0; b < bytes;) {
        if (bytes - b >= sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, bitmap + b, sizeof word);
            if (word == 0) {
                b += sizeof word;
                continue;
            }
        }
        for (unsigned byte = bitmap[b]; byte != 0; byte &= byte - 1)
            out.push_back(static_cast<uint32_t>(first + 8 * b + static_cast<unsigned>(std::countr_zero(byte))));
        ++b;
    }
}

} // namespace

UsageMapEditor::UsageMapEditor(PageWriter& writer, uint32_t rowPointer, std::string what,
                               bool outsideIsSet)
    : m_writer(writer), m_holderPage(rowPointer >> 8), m_slot(static_cast<uint16_t>(rowPointer & 0xFF)),
      m_what(std::move(what)), m_outsideIsSet(outsideIsSet)
{
}

UsageMapEditor::UsageMapEditor(PageWriter& writer, uint32_t rowPointer, const char* kind,
                               const std::string& owner, bool outsideIsSet)
    : m_writer(writer), m_holderPage(rowPointer >> 8), m_slot(static_cast<uint16_t>(rowPointer & 0xFF)),
      m_kind(kind), m_owner(&owner), m_outsideIsSet(outsideIsSet)
{
}

std::string UsageMapEditor::what() const
{
    return m_owner ? std::string(m_kind) + " " + *m_owner : m_what;
}

uint64_t UsageMapEditor::pagesPerBitmap() const
{
    return uint64_t(m_writer.pageSize() - format::kUsageBitmapPageHeader) * 8;
}

std::span<const uint8_t> UsageMapEditor::readRow()
{
    auto* page = const_cast<uint8_t*>(m_writer.page(m_holderPage));
    const DataPageEditor holder(page, m_writer.pageSize(), m_holderPage, m_writer.path());
    if (m_slot >= holder.slotCount())
        throw CorruptError("'" + m_writer.path() + "': " + what() + " names row " +
                           std::to_string(m_slot) + " of page " + std::to_string(m_holderPage) +
                           ", which has " + std::to_string(holder.slotCount()));
    const std::span<const uint8_t> row = holder.rowBytes(m_slot);
    if (row.empty())
        throw CorruptError("'" + m_writer.path() + "': " + what() + " is empty (page " +
                           std::to_string(m_holderPage) + ")");
    if (row[0] == format::kUsageMapInline) {
        if (row.size() < format::kUsageMapInlineBitmapOffset)
            throw CorruptError("'" + m_writer.path() + "': " + what() + " is cut short (page " +
                               std::to_string(m_holderPage) + ")");
    } else if (row[0] != format::kUsageMapReference) {
        throw CorruptError("'" + m_writer.path() + "': " + what() + " has unknown kind " +
                           std::to_string(row[0]) + " (page " + std::to_string(m_holderPage) + ")");
    }
    return row;
}

void UsageMapEditor::writeRow(const Bytes& row)
{
    DataPageEditor holder(m_writer.modify(m_holderPage), m_writer.pageSize(), m_holderPage,
                          m_writer.path());
    const uint16_t flags = holder.flags(m_slot);
    if (!holder.canReplace(m_slot, row.size()))
        throw UnsupportedError("'" + m_writer.path() + "': " + what() +
                               " has outgrown its page; converting it to page references is not supported");
    holder.replace(m_slot, row, flags);
}

const uint8_t* UsageMapEditor::bitmapImage(uint32_t bitmapPage)
{
    const uint8_t* bitmap = m_writer.page(bitmapPage);
    if (bitmap[0] != format::kPageUsageBitmap)
        throw CorruptError("'" + m_writer.path() + "': " + what() + " names page " +
                           std::to_string(bitmapPage) + ", which is not a usage bitmap");
    return bitmap;
}

std::vector<uint32_t> UsageMapEditor::pages()
{
    const std::span<const uint8_t> row = readRow();
    std::vector<uint32_t> out;
    if (row[0] == format::kUsageMapInline) {
        const uint32_t start = get32(row.data() + format::kUsageMapInlineStartOffset);
        appendSetBits(row.data() + format::kUsageMapInlineBitmapOffset,
                      row.size() - format::kUsageMapInlineBitmapOffset, start, out);
        return out;
    }
    const uint64_t per = pagesPerBitmap();
    for (size_t k = 0; 1 + 4 * k + 4 <= row.size(); ++k) {
        const uint32_t bitmapPage = get32(row.data() + 1 + 4 * k);
        if (bitmapPage == 0)
            continue;
        const uint8_t* bitmap = bitmapImage(bitmapPage);
        appendSetBits(bitmap + format::kUsageBitmapPageHeader, per / 8, k * per, out);
    }
    return out;
}

bool UsageMapEditor::contains(uint32_t page)
{
    const std::span<const uint8_t> row = readRow();
    if (row[0] == format::kUsageMapInline) {
        const uint32_t start = get32(row.data() + format::kUsageMapInlineStartOffset);
        const size_t bits = (row.size() - format::kUsageMapInlineBitmapOffset) * 8;
        if (page < start || page - start >= bits)
            return m_outsideIsSet;
        return bitAt(row, page - start);
    }
    const uint64_t k = page / pagesPerBitmap();
    if (1 + 4 * k + 4 > row.size())
        return m_outsideIsSet;
    const uint32_t bitmapPage = get32(row.data() + 1 + 4 * k);
    if (bitmapPage == 0)
        return m_outsideIsSet;
    const uint64_t i = page % pagesPerBitmap();
    return m_writer.page(bitmapPage)[format::kUsageBitmapPageHeader + i / 8] >> (i % 8) & 1;
}

void UsageMapEditor::set(uint32_t page, bool on, const std::function<uint32_t()>& allocate)
{
    const std::span<const uint8_t> view = readRow();
    if (view[0] == format::kUsageMapReference) {
        Bytes row(view.begin(), view.end());
        const uint64_t per = pagesPerBitmap();
        const uint64_t k = page / per;
        if (1 + 4 * k + 4 > row.size())
            throw UnsupportedError("'" + m_writer.path() + "': page " + std::to_string(page) +
                                   " lies beyond what " + what() + " can name");
        uint32_t bitmapPage = get32(row.data() + 1 + 4 * k);
        if (bitmapPage == 0) {
            if (on == m_outsideIsSet)
                return;
            if (m_outsideIsSet)
                throw UnsupportedError("'" + m_writer.path() + "': " + what() +
                                       " has no bitmap for page " + std::to_string(page));
            if (!allocate)
                throw UsageError(what() + ": a bitmap page is needed but no allocator was given");
            bitmapPage = allocate();
            uint8_t* fresh = m_writer.modify(bitmapPage);
            std::fill_n(fresh, m_writer.pageSize(), 0);
            fresh[0] = format::kPageUsageBitmap;
            fresh[1] = format::kDataPageFlagByte;
            const std::span<const uint8_t> moved = readRow(); // the allocation may have changed the holder page
            row.assign(moved.begin(), moved.end());
            put32(row.data() + 1 + 4 * k, bitmapPage);
            writeRow(row);
        }
        uint8_t* bitmap = m_writer.modify(bitmapPage);
        const uint64_t i = page % per;
        uint8_t& byte = bitmap[format::kUsageBitmapPageHeader + i / 8];
        byte = on ? uint8_t(byte | 1u << (i % 8)) : uint8_t(byte & ~(1u << (i % 8)));
        return;
    }

    uint32_t start = get32(view.data() + format::kUsageMapInlineStartOffset);
    size_t bits = (view.size() - format::kUsageMapInlineBitmapOffset) * 8;
    if (page >= start && page - start < bits) {
        const size_t at = format::kUsageMapInlineBitmapOffset + (page - start) / 8;
        const uint8_t mask = uint8_t(1u << ((page - start) % 8));
        const uint8_t byte = view[at];
        const uint8_t updated = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
        if (updated == byte)
            return;
        // Same length: the one byte changes where it lies on the holder page
        // (page() and modify() hand out the same bytes).
        const size_t onPage = static_cast<size_t>(view.data() - m_writer.page(m_holderPage)) + at;
        m_writer.modify(m_holderPage)[onPage] = updated;
        return;
    }
    if (on == m_outsideIsSet)
        return; // outside the window the page already reads as asked

    Bytes row(view.begin(), view.end());

    bool anySet = false;
    for (size_t i = format::kUsageMapInlineBitmapOffset; i < row.size() && !anySet; ++i)
        anySet = row[i] != 0;
    if (!anySet && !m_outsideIsSet) {
        // An empty map moves its window instead of growing.
        start = page / kWindowAlignment * kWindowAlignment;
        put32(row.data() + format::kUsageMapInlineStartOffset, start);
        if (page - start < bits) {
            row[format::kUsageMapInlineBitmapOffset + (page - start) / 8] |= uint8_t(1u << ((page - start) % 8));
            writeRow(row);
            return;
        }
    }
    // Grow the window to take the page, keeping every bit it had.
    Bytes grown = grownRow(row, page);
    const uint32_t newStart = get32(grown.data() + format::kUsageMapInlineStartOffset);
    const size_t at = page - newStart;
    uint8_t& byte = grown[format::kUsageMapInlineBitmapOffset + at / 8];
    byte = on ? uint8_t(byte | 1u << (at % 8)) : uint8_t(byte & ~(1u << (at % 8)));
    writeRow(grown);
}

Bytes UsageMapEditor::grownRow(std::span<const uint8_t> row, uint32_t page) const
{
    const uint32_t start = get32(row.data() + format::kUsageMapInlineStartOffset);
    const size_t bits = (row.size() - format::kUsageMapInlineBitmapOffset) * 8;
    const uint32_t newStart = std::min<uint32_t>(start, page / kWindowAlignment * kWindowAlignment);
    const uint64_t newEnd = std::max<uint64_t>(uint64_t(start) + bits, uint64_t(page) + 1);
    size_t newBytes = static_cast<size_t>((newEnd - newStart + 7) / 8);
    newBytes = (newBytes + kInlineGrowthStep - 1) / kInlineGrowthStep * kInlineGrowthStep;
    Bytes grown(format::kUsageMapInlineBitmapOffset + newBytes, m_outsideIsSet ? 0xFF : 0x00);
    grown[0] = format::kUsageMapInline;
    put32(grown.data() + format::kUsageMapInlineStartOffset, newStart);
    for (size_t i = 0; i < bits; ++i) {
        const size_t at = start - newStart + i;
        uint8_t& byte = grown[format::kUsageMapInlineBitmapOffset + at / 8];
        if (bitAt(row, i))
            byte = uint8_t(byte | 1u << (at % 8));
        else
            byte = uint8_t(byte & ~(1u << (at % 8)));
    }
    return grown;
}

bool UsageMapEditor::canTake(uint32_t page)
{
    const std::span<const uint8_t> row = readRow();
    if (row[0] == format::kUsageMapReference) {
        const uint64_t k = page / pagesPerBitmap();
        if (1 + 4 * k + 4 > row.size())
            return false;
        return get32(row.data() + 1 + 4 * k) != 0 || !m_outsideIsSet;
    }
    const uint32_t start = get32(row.data() + format::kUsageMapInlineStartOffset);
    const size_t bits = (row.size() - format::kUsageMapInlineBitmapOffset) * 8;
    if ((page >= start && page - start < bits) || m_outsideIsSet)
        return true;
    bool anySet = false;
    for (size_t i = format::kUsageMapInlineBitmapOffset; i < row.size() && !anySet; ++i)
        anySet = row[i] != 0;
    Bytes moved(row.begin(), row.end());
    if (!anySet) {
        // As set() does: an empty map moves its window first.
        const uint32_t movedStart = page / kWindowAlignment * kWindowAlignment;
        if (page - movedStart < bits)
            return true;
        put32(moved.data() + format::kUsageMapInlineStartOffset, movedStart);
    }
    auto* image = const_cast<uint8_t*>(m_writer.page(m_holderPage));
    const DataPageEditor holder(image, m_writer.pageSize(), m_holderPage, m_writer.path());
    return holder.canReplace(m_slot, grownRow(moved, page).size());
}

std::optional<uint32_t> UsageMapEditor::firstNamed(uint32_t from, uint32_t below,
                                                   const std::function<bool(uint32_t)>& accept)
{
    const std::span<const uint8_t> row = readRow();
    auto scan = [&](const uint8_t* bitmap, uint64_t bitCount, uint64_t firstPage) -> std::optional<uint32_t> {
        const uint64_t lo = std::max<uint64_t>(from, firstPage);
        const uint64_t hi = std::min<uint64_t>(below, firstPage + bitCount);
        for (uint64_t p = lo; p < hi; ++p) {
            const uint64_t i = p - firstPage;
            if (i % 64 == 0 && hi - p >= 64) {
                uint64_t word;
                std::memcpy(&word, bitmap + i / 8, sizeof word);
                if (word == 0) {
                    p += 63; // skip an empty run of 64 pages
                    continue;
                }
            }
            if (bitmap[i / 8] == 0) {
                p = firstPage + (i / 8 + 1) * 8 - 1; // skip the rest of an empty byte
                continue;
            }
            if (bitmap[i / 8] >> (i % 8) & 1 && accept(static_cast<uint32_t>(p)))
                return static_cast<uint32_t>(p);
        }
        return std::nullopt;
    };
    if (row[0] == format::kUsageMapInline) {
        const uint32_t start = get32(row.data() + format::kUsageMapInlineStartOffset);
        const size_t bits = (row.size() - format::kUsageMapInlineBitmapOffset) * 8;
        return scan(row.data() + format::kUsageMapInlineBitmapOffset, bits, start);
    }
    const uint64_t per = pagesPerBitmap();
    for (size_t k = 0; 1 + 4 * k + 4 <= row.size() && uint64_t(k) * per < below; ++k) {
        const uint32_t bitmapPage = get32(row.data() + 1 + 4 * k);
        if (bitmapPage == 0)
            continue;
        const uint8_t* bitmap = bitmapImage(bitmapPage);
        if (auto p = scan(bitmap + format::kUsageBitmapPageHeader, per, k * per))
            return p;
    }
    return std::nullopt;
}

} // namespace jet
