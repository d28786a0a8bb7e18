// Row changes on a data page image (see data_page_writer.h; layout in
// data_page.h).
#include "jet/format/data_page_writer.h"

#include "jet/base/coding.h"

#include "jet/errors.h"
#include "jet/format/format.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace jet {

namespace {

using le::get16;
using le::get32;
using le::put16;
using le::put32;

size_t slotEntry(uint16_t slot) { return rowSlotEntryOffset(slot); }
uint16_t startOf(const uint8_t* page, uint16_t slot) { return rowStartOf(get16(page + slotEntry(slot))); }
bool isDeleted(uint16_t flags) { return rowFlagsDeleted(flags); }

// A row runs up to the next higher row start (or the page end). Slots that
// share a start are zero-length (deleted rows) but one: the live one if there
// is one, else the lowest slot.
template <typename Extent>
void boundsByStart(std::vector<Extent>& out, uint32_t pageSize)
{
    const size_t n = out.size();
    std::vector<uint16_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = static_cast<uint16_t>(i);
    auto deleted = [&](uint16_t i) { return isDeleted(out[i].flags); };
    std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        if (out[a].start != out[b].start)
            return out[a].start < out[b].start;
        if (deleted(a) != deleted(b))
            return !deleted(a);
        return a < b;
    });
    size_t k = 0;
    while (k < n) {
        const uint16_t start = out[order[k]].start;
        size_t group = k + 1;
        while (group < n && out[order[group]].start == start)
            ++group;
        out[order[k]].end = group < n ? out[order[group]].start : static_cast<uint16_t>(pageSize);
        for (size_t m = k + 1; m < group; ++m)
            out[order[m]].end = start;
        k = group;
    }
}

} // namespace

DataPageEditor::DataPageEditor(uint8_t* page, uint32_t pageSize, uint32_t pageNumber,
                               const std::string& file)
    : m_page(page), m_pageSize(pageSize), m_pageNumber(pageNumber), m_file(file)
{
    if (m_page[0] != format::kPageData)
        corrupt("is not a data page (type " + std::to_string(m_page[0]) + ")");
    const uint16_t n = slotCount();
    const size_t tableEnd = slotEntry(n);
    if (tableEnd > m_pageSize)
        corrupt("has a row offset table past the page end");
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t start = startOf(m_page, i);
        if (start < tableEnd || start > m_pageSize)
            corrupt("has row " + std::to_string(i) + " at offset " + std::to_string(start) +
                    ", outside the row area");
    }
}

void DataPageEditor::initialise(uint8_t* page, uint32_t pageSize, uint32_t owner)
{
    std::memset(page, 0, pageSize);
    page[0] = format::kPageData;
    page[1] = format::kDataPageFlagByte;
    put16(page + format::kDataPageFreeSpaceOffset,
          static_cast<uint16_t>(pageSize - format::kDataPageRowTableOffset));
    put32(page + format::kDataPageTableDefOffset, owner);
}

void DataPageEditor::corrupt(const std::string& what) const
{
    throw CorruptError("'" + m_file + "': data page " + std::to_string(m_pageNumber) + " " + what);
}

uint16_t DataPageEditor::slotCount() const { return get16(m_page + format::kDataPageRowCountOffset); }
uint16_t DataPageEditor::freeSpace() const { return get16(m_page + format::kDataPageFreeSpaceOffset); }
uint32_t DataPageEditor::owner() const { return get32(m_page + format::kDataPageTableDefOffset); }
uint16_t DataPageEditor::flags(uint16_t slot) const
{
    return rowFlagsOf(get16(m_page + slotEntry(slot)));
}

std::vector<DataPageEditor::Extent> DataPageEditor::extents() const
{
    const uint16_t n = slotCount();
    const size_t tableEnd = slotEntry(n);
    std::vector<Extent> out(n);
    // Rows as they are laid out almost always: each slot's row starts below
    // the one before it, so each runs up to its predecessor's start.
    bool descending = true;
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t raw = get16(m_page + slotEntry(i));
        out[i].start = rowStartOf(raw);
        out[i].flags = rowFlagsOf(raw);
        if (out[i].start < tableEnd || out[i].start > m_pageSize)
            corrupt("has row " + std::to_string(i) + " at offset " + std::to_string(out[i].start) +
                    ", outside the row area");
        descending = descending && (i == 0 || out[i].start < out[i - 1].start);
    }
    if (descending) {
        for (uint16_t i = 0; i < n; ++i)
            out[i].end = i == 0 ? static_cast<uint16_t>(m_pageSize) : out[i - 1].start;
        return out;
    }
    boundsByStart(out, m_pageSize);
    return out;
}

// The same bounds as boundsByStart gives the slot: up to the next higher
// start, unless another slot with the same start comes first in its order
// (live before deleted, then by slot), which leaves this one empty.
DataPageEditor::Extent DataPageEditor::extent(uint16_t slot) const
{
    const uint16_t n = slotCount();
    Extent e;
    e.start = startOf(m_page, slot);
    e.flags = flags(slot);
    uint16_t next = static_cast<uint16_t>(m_pageSize);
    const bool deleted = isDeleted(e.flags);
    for (uint16_t j = 0; j < n; ++j) {
        const uint16_t start = startOf(m_page, j);
        if (start > e.start) {
            next = std::min(next, start);
        } else if (start == e.start && j != slot) {
            const bool otherDeleted = isDeleted(flags(j));
            if ((deleted && !otherDeleted) || (deleted == otherDeleted && j < slot)) {
                e.end = e.start;
                return e;
            }
        }
    }
    e.end = next;
    return e;
}

// relay()'s layout: starts never rise from one slot to the next, and in a
// run of slots sharing a start (zero-length deleted rows) the first holds
// the row (it is live, or all of them are deleted).
bool DataPageEditor::packed(size_t& lowest) const
{
    const uint16_t n = slotCount();
    lowest = m_pageSize;
    bool runStartsDeleted = false;
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t start = startOf(m_page, i);
        const bool deleted = isDeleted(flags(i));
        if (i == 0 || start < lowest)
            runStartsDeleted = deleted;
        else if (start > lowest || (runStartsDeleted && !deleted))
            return false;
        lowest = start;
    }
    return true;
}

bool DataPageEditor::canAdd(size_t size) const
{
    const bool reuse = slotCount() >= kMaxRowsPerPage;
    if (reuse) {
        bool anyDeleted = false;
        for (uint16_t i = 0; i < slotCount() && !anyDeleted; ++i)
            anyDeleted = isDeleted(flags(i));
        if (!anyDeleted)
            return false;
    }
    return size + (reuse ? 0 : 2) <= freeSpace();
}

bool DataPageEditor::canReplace(uint16_t slot, size_t size) const
{
    if (slot >= slotCount())
        corrupt("has no row " + std::to_string(slot));
    const Extent e = extent(slot);
    return size <= size_t(freeSpace()) + (e.end - e.start);
}

Bytes DataPageEditor::row(uint16_t slot) const
{
    const std::span<const uint8_t> bytes = rowBytes(slot);
    return Bytes(bytes.begin(), bytes.end());
}

std::span<const uint8_t> DataPageEditor::rowBytes(uint16_t slot) const
{
    if (slot >= slotCount())
        corrupt("has no row " + std::to_string(slot));
    const Extent e = extent(slot);
    return {m_page + e.start, m_page + e.end};
}

void DataPageEditor::relay(uint16_t slot, std::span<const uint8_t> row, uint16_t rowFlags)
{
    const std::vector<Extent> ext = extents();
    const uint16_t n = static_cast<uint16_t>(std::max<size_t>(ext.size(), size_t(slot) + 1));
    auto bytesOf = [&](uint16_t i) {
        return i == slot ? row : std::span<const uint8_t>(m_page + ext[i].start, m_page + ext[i].end);
    };
    size_t total = slotEntry(n);
    for (uint16_t i = 0; i < n; ++i)
        total += bytesOf(i).size();
    if (total > m_pageSize)
        throw UsageError("rows do not fit data page " + std::to_string(m_pageNumber));
    // Every row is read before anything of the page is written: the new
    // offset table may be longer than the old one.
    const auto area = std::make_unique_for_overwrite<uint8_t[]>(m_pageSize);
    size_t pos = m_pageSize;
    for (uint16_t i = 0; i < n; ++i) {
        const std::span<const uint8_t> bytes = bytesOf(i);
        pos -= bytes.size();
        if (!bytes.empty())
            std::memcpy(area.get() + pos, bytes.data(), bytes.size());
    }
    size_t at = m_pageSize;
    for (uint16_t i = 0; i < n; ++i) {
        at -= bytesOf(i).size();
        put16(m_page + slotEntry(i), static_cast<uint16_t>(at | (i == slot ? rowFlags : ext[i].flags)));
    }
    std::memset(m_page + slotEntry(n), 0, pos - slotEntry(n));
    std::memcpy(m_page + pos, area.get() + pos, m_pageSize - pos);
    put16(m_page + format::kDataPageRowCountOffset, n);
    put16(m_page + format::kDataPageFreeSpaceOffset, static_cast<uint16_t>(pos - slotEntry(n)));
}

uint16_t DataPageEditor::add(const Bytes& row, uint16_t rowFlags)
{
    if (!canAdd(row.size()))
        throw UsageError("row does not fit data page " + std::to_string(m_pageNumber));
    const uint16_t count = slotCount();
    size_t lowest = m_pageSize;
    if (count < kMaxRowsPerPage && packed(lowest)) {
        // Rows that already lie as relay() lays them (slot 0 at the page end,
        // each later one right below it) stay where they are: the new row
        // goes below the last, the page ends up as relay() would leave it.
        const uint16_t slot = count;
        const size_t tableEnd = slotEntry(slot + 1);
        if (lowest >= tableEnd + row.size()) {
            const size_t pos = lowest - row.size();
            if (!row.empty())
                std::memcpy(m_page + pos, row.data(), row.size());
            put16(m_page + slotEntry(slot), static_cast<uint16_t>(pos | rowFlags));
            std::memset(m_page + tableEnd, 0, pos - tableEnd);
            put16(m_page + format::kDataPageRowCountOffset, static_cast<uint16_t>(slot + 1));
            put16(m_page + format::kDataPageFreeSpaceOffset, static_cast<uint16_t>(pos - tableEnd));
            return slot;
        }
    }
    // A new slot at the end, or with every slot taken the first deleted one.
    uint16_t slot = count;
    if (slot >= kMaxRowsPerPage) {
        for (uint16_t i = 0; i < count; ++i)
            if (isDeleted(flags(i))) {
                slot = i;
                break;
            }
    }
    relay(slot, row, rowFlags);
    return slot;
}

void DataPageEditor::replace(uint16_t slot, const Bytes& row, uint16_t rowFlags)
{
    if (slot >= slotCount())
        corrupt("has no row " + std::to_string(slot));
    if (!canReplace(slot, row.size()))
        throw UsageError("row does not fit data page " + std::to_string(m_pageNumber));
    size_t lowest = m_pageSize;
    const bool fromThisPage = !row.empty() && row.data() >= m_page && row.data() < m_page + m_pageSize;
    if (!fromThisPage && packed(lowest)) {
        // Rows that lie as relay() lays them: the rows below this one move
        // by the change of its size, nothing above it moves; the page ends up
        // as relay() would leave it.
        const Extent e = extent(slot);
        const ptrdiff_t delta = ptrdiff_t(e.end - e.start) - ptrdiff_t(row.size());
        const size_t count = slotCount();
        const size_t tableEnd = slotEntry(static_cast<uint16_t>(count));
        if (ptrdiff_t(lowest) + delta >= ptrdiff_t(tableEnd)) {
            const size_t newLowest = size_t(ptrdiff_t(lowest) + delta);
            std::memmove(m_page + newLowest, m_page + lowest, e.start - lowest);
            const size_t at = e.end - row.size();
            if (!row.empty())
                std::memcpy(m_page + at, row.data(), row.size());
            put16(m_page + slotEntry(slot), static_cast<uint16_t>(at | rowFlags));
            for (size_t i = size_t(slot) + 1; i < count; ++i) {
                const uint16_t raw = get16(m_page + slotEntry(static_cast<uint16_t>(i)));
                const size_t start = size_t(ptrdiff_t(rowStartOf(raw)) + delta);
                put16(m_page + slotEntry(static_cast<uint16_t>(i)), static_cast<uint16_t>(start | rowFlagsOf(raw)));
            }
            std::memset(m_page + tableEnd, 0, newLowest - tableEnd);
            put16(m_page + format::kDataPageFreeSpaceOffset, static_cast<uint16_t>(newLowest - tableEnd));
            return;
        }
    }
    relay(slot, row, rowFlags);
}

void DataPageEditor::remove(uint16_t slot) { replace(slot, {}, format::kRowFlagsDeleted); }

bool DataPageEditor::empty() const
{
    for (uint16_t i = 0; i < slotCount(); ++i)
        if (!isDeleted(flags(i)))
            return false;
    return true;
}

} // namespace jet
