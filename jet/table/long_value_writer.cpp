// Long values written to and freed from long-value pages (see long_value_writer.h).
#include "jet/table/long_value_writer.h"

#include "jet/base/coding.h"
#include "jet/base/text.h"
#include "jet/errors.h"
#include "jet/format/data_page_writer.h"
#include "jet/format/format.h"
#include "jet/format/row_writer.h"
#include "jet/table/usage_map_writer.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

// How many of the column's last pages are tried for a single-page value
// before a new page is taken.
constexpr size_t kSinglePageCandidates = 4;

Bytes field(uint32_t length, uint8_t kind, uint32_t pointer) { return encodeLongValueField(length, kind, pointer); }

// The page is laid out as an empty data page with the long-value owner first, then its bit is set
// in the column's map. The map editor gets the same allocator for that update. With no map the
// page is recorded nowhere, so placeSingle cannot find it again for a later value.
uint32_t newLongValuePage(LongValueContext& context)
{
    const uint32_t page = context.allocate();
    DataPageEditor::initialise(context.writer.modify(page), context.writer.pageSize(),
                               format::kLongValuePageOwner);
    if (context.ownedMap)
        UsageMapEditor(context.writer, *context.ownedMap, "long-value usage map")
            .set(page, true, context.allocate);
    return page;
}

// A row on a long-value page with room for it; returns its row pointer.
uint32_t placeSingle(LongValueContext& context, const Bytes& row)
{
    PageWriter& w = context.writer;
    if (context.ownedMap) {
        // The search runs from the end of the map's list. A page that fails a check still uses up
        // one of the four tries, because skipping it also advances the counter. Without a map
        // there is nothing to search, and every value takes a new page.
        std::vector<uint32_t> pages =
            UsageMapEditor(w, *context.ownedMap, "long-value usage map").pages();
        size_t tried = 0;
        for (auto it = pages.rbegin(); it != pages.rend() && tried < kSinglePageCandidates; ++it, ++tried) {
            // A page number beyond the end of the file is passed over before its image is asked
            // for.
            if (*it >= w.pageCount())
                continue;
            const uint8_t* image = w.page(*it);
            if (!isLongValuePage(image, w.pageSize()))
                continue;
            // The probe only answers whether the row fits. A page goes through modify() only once
            // it is chosen, so the candidates turned down are never opened for writing.
            DataPageEditor probe(const_cast<uint8_t*>(image), w.pageSize(), *it, w.path());
            if (!probe.canAdd(row.size()))
                continue;
            DataPageEditor page(w.modify(*it), w.pageSize(), *it, w.path());
            return makeRowPointer(*it, page.add(row));
        }
    }
    const uint32_t pageNumber = newLongValuePage(context);
    DataPageEditor page(w.modify(pageNumber), w.pageSize(), pageNumber, w.path());
    return makeRowPointer(pageNumber, page.add(row));
}

// The form follows from the uncompressed length, but the length put in the field is that of the
// bytes really stored. A memo of 40 UTF-16 units counts as 80 bytes and goes to a page, even if
// its compressed form would be under 64. The argument stored is used only inline, storedForPage
// only on pages.
Bytes storeBytes(LongValueContext& context, const Bytes& stored, size_t uncompressedLength,
                 const Bytes& storedForPage)
{
    // The limits are inclusive: 64 bytes stay inline and 65 go to a page. An empty value is inline
    // too, as a field of length 0 with nothing after it.
    if (uncompressedLength <= kLongValueInlineMax) {
        Bytes out = field(static_cast<uint32_t>(stored.size()), format::kLongValueInline, 0);
        out.insert(out.end(), stored.begin(), stored.end());
        return out;
    }
    if (uncompressedLength <= kLongValueSinglePageMax) {
        const uint32_t pointer = placeSingle(context, storedForPage);
        return field(static_cast<uint32_t>(storedForPage.size()), format::kLongValueSinglePage, pointer);
    }
    // Chained: one page per piece, written last piece first so each row can
    // hold the pointer to the next.
    PageWriter& w = context.writer;
    const size_t piece = kLongValueChunkRow - format::kLongValueChainLinkSize;
    // Rounds up. With a 4-byte link a piece holds 4072 bytes, so 10000 bytes make three pieces of
    // 4072, 4072 and 1856. A value of 4000 bytes is still chained, as a single row whose link is
    // 0.
    const size_t pieces = (storedForPage.size() + piece - 1) / piece;
    std::vector<uint32_t> pageOf(pieces);
    // All pages are taken before any row is written, in piece order, so piece 0 gets the first
    // page allocated.
    for (size_t i = 0; i < pieces; ++i)
        pageOf[i] = newLongValuePage(context);
    uint32_t next = 0;
    // Counts down to and including 0 without wrapping the unsigned index. The last piece gets link
    // 0, and when the loop ends, next is the pointer to piece 0, the one the field needs.
    for (size_t i = pieces; i-- > 0;) {
        const size_t from = i * piece;
        const size_t n = std::min(piece, storedForPage.size() - from);
        Bytes row(format::kLongValueChainLinkSize + n);
        ByteWriter link(row, {});
        link.u32(0, next, "long value chain link");
        link.bytes(format::kLongValueChainLinkSize, {storedForPage.data() + from, n}, "long value piece");
        DataPageEditor page(w.modify(pageOf[i]), w.pageSize(), pageOf[i], w.path());
        next = makeRowPointer(pageOf[i], page.add(row));
    }
    // The length counts the value's bytes only, not the links in front of each piece.
    return field(static_cast<uint32_t>(storedForPage.size()), format::kLongValueChained, next);
}

} // namespace

// Every check on type and length comes before storeBytes, so a value refused here has taken no
// page.
Bytes writeLongValue(LongValueContext& context, const ColumnDef& column, const Value& value)
{
    if (column.type == ColumnType::Memo) {
        const auto* text = std::get_if<std::string>(&value);
        if (!text)
            throw ConstraintError("column '" + column.name + "': the value is not text");
        // The limits apply to UTF-16 bytes, not characters: 32 units are 64 bytes and stay inline,
        // 33 do not. A character that needs a surrogate pair counts as 4 bytes.
        const std::u16string units = utf8ToUtf16(*text);
        const size_t length = units.size() * 2;
        if (length > kLongValueMaxLength)
            throw ConstraintError("column '" + column.name + "': the text is too long for a memo");
        const Bytes plain = encodeText(units, false);
        const Bytes compressed = encodeText(units, true);
        const Bytes& inlineForm = compressed.size() < plain.size() ? compressed : plain;
        const Bytes& pageForm =
            column.compressedUnicode && compressed.size() < plain.size() ? compressed : plain;
        // From 3817 bytes on the plain form is passed whatever the column's setting, so each piece
        // of a chain is uncompressed text.
        return storeBytes(context, inlineForm, length, length > kLongValueSinglePageMax ? plain : pageForm);
    }
    if (column.type == ColumnType::Ole) {
        const auto* bytes = std::get_if<Bytes>(&value);
        if (!bytes)
            throw ConstraintError("column '" + column.name + "': the value is not binary data");
        if (bytes->size() > kLongValueMaxLength)
            throw ConstraintError("column '" + column.name + "': the value is too long for an OLE object");
        return storeBytes(context, *bytes, bytes->size(), *bytes);
    }
    throw UsageError("column '" + column.name + "' does not hold long values");
}

void freeLongValue(PageWriter& writer, const uint8_t* stored, size_t size,
                   const std::function<void(uint32_t page)>& emptied)
{
    // A throw further down can come after earlier rows of the chain were removed, so the caller
    // must then abandon the whole change.
    const LongValueRef ref = parseLongValueField(ByteReader(stored, size, ByteOrigin{&writer.path()}));
    if (ref.kind == format::kLongValueInline)
        return;
    uint32_t pointer = ref.pointer;
    // Bounded: a chain has no more rows than the file has pages times slots.
    for (uint64_t step = 0; pointer != 0; ++step) {
        if (step > uint64_t(writer.pageCount()) * kMaxRowsPerPage)
            throw CorruptError("'" + writer.path() + "': long-value chain loops");
        const RowPointer at = splitRowPointer(pointer);
        if (at.page == 0 || at.page >= writer.pageCount())
            throw CorruptError("'" + writer.path() + "': long value points to page " +
                               std::to_string(at.page) + ", outside the file");
        DataPageEditor page(writer.modify(at.page), writer.pageSize(), at.page, writer.path());
        // Keeps a damaged pointer from deleting a row on some table's own data page.
        if (page.owner() != format::kLongValuePageOwner || at.slot >= page.slotCount())
            throw CorruptError("'" + writer.path() + "': long value points to page " +
                               std::to_string(at.page) + " row " + std::to_string(at.slot) +
                               ", which is not a long-value row");
        // Stays 0 for a single-page value, which ends the loop after one row. Such a row has no
        // link: its first bytes are already data.
        uint32_t next = 0;
        if (ref.kind == format::kLongValueChained) {
            const std::span<const uint8_t> row = page.rowBytes(at.slot);
            const ByteReader link(row.data(), row.size(), ByteOrigin{&writer.path(), at.page, true});
            if (!link.fits(0, format::kLongValueChainLinkSize))
                throw CorruptError("'" + writer.path() + "': long-value row on page " +
                                   std::to_string(at.page) + " is cut short");
            // The link must be read before the row is removed, since removal leaves nothing to
            // follow.
            next = link.u32(0, "long value chain link");
        }
        // A slot that is already deleted is not removed again, and its page is not reported as
        // emptied on its account.
        if (!rowFlagsDeleted(page.flags(at.slot))) {
            page.remove(at.slot);
            if (emptied && page.empty())
                emptied(at.page);
        }
        pointer = next;
    }
}

} // namespace jet
