// Decoding rows of a table from its data pages, and scanning a table.
//
// The row layout is described once, in format/row_layout.h, whose offsets
// the encoder uses too.
//
// Memo and OLE values are bounded by what the file can hold (long_value.h):
// each one, all of one row together, and all of one scan together. A crafted
// file whose fields all name the same long chain fails with a CorruptError
// instead of making the reader allocate the chain again for every field.
//
// Scan order is the physical order: data pages in usage-map order, slots in
// page order. A row that moved to another page is visited where it now lives,
// under the RowId of its original slot (the pointer), which is the RowId
// indexes and callers know it by.
#pragma once

#include "jet/base/coding.h"
#include "jet/value.h"
#include "jet/storage/pager.h"
#include "jet/table/table_definition.h"

#include <functional>
#include <optional>
#include <vector>

namespace jet {

class RowDecoder {
public:
    RowDecoder(const Pager& pager, const TableDefinition& table);

    //! Decodes one row's bytes into out (one value per column, table order).
    void decode(const ByteReader& row, Row& out) const;
    //! Decodes only the columns whose positions are listed; the others are Null.
    void decodeColumns(const ByteReader& row, const std::vector<size_t>& positions, Row& out) const;
    //! The bytes the row stores for the column at position (for a memo or
    //! OLE column: its 12-byte long-value field); nullopt when the column has
    //! no value in the row, and for Yes/No columns (their value is the null-mask bit).
    std::optional<ByteReader> columnBytes(const ByteReader& row, size_t position) const;
    //! Bytes the memo and OLE values of the last decoded row claim together.
    uint64_t longValueBytes() const { return m_rowLongValueBytes; }
    //! columnBytes() for one column of the table, without a decoder (and so
    //! without allocating): the row's layout read the same way.
    static std::optional<ByteReader> storedBytes(const TableDefinition& table, const ByteReader& row,
                                                 const ColumnDef& column);

private:
    // Where one row keeps its parts; layoutOf checks that they fit the row,
    // so the reads inside them need no further checks.
    struct Layout {
        size_t nullMaskAt = 0;
        uint16_t columnCount = 0;
        uint16_t varCount = 0;
        size_t varOffsetsEnd = 0; // offset i at varOffsetsEnd - 2 - 2i
        size_t varTableStart = 0; // the lowest offset entry; values end at or before it
        size_t fixedEnd = 0;
    };
    // What decoding needs of a column, taken from the definition once.
    struct ColumnPlan {
        ColumnType type = ColumnType::Text;
        bool fixed = false;
        uint16_t number = 0;
        uint16_t varIndex = 0;
        size_t fixedAt = 0;   // from the row start
        size_t typeSize = 0;  // the bytes a value of a fixed-size type takes
    };
    enum class Stored { Missing, Yes, No, Bytes };
    Layout layoutOf(const ByteReader& row) const { return layoutOf(row, m_table.varColumnCount); }
    static Layout layoutOf(const ByteReader& row, uint16_t tableVarColumns);
    static ColumnPlan planOf(const ColumnDef& column);
    //! Where the column's value is: none (Missing), a Yes/No bit, or bytes.
    Stored locate(const ByteReader& row, const Layout& layout, size_t position, ByteReader& bytes) const
    {
        return locate(row, layout, m_plans[position], m_table.def.columns[position].name, bytes);
    }
    [[gnu::always_inline]] static Stored locate(const ByteReader& row, const Layout& layout,
                                                const ColumnPlan& column, const std::string& name,
                                                ByteReader& bytes);
    //! The error of a variable column whose bounds do not fit its row; out
    //! of line, so that locate() stays small enough to inline.
    [[noreturn]] static void failBounds(const ByteReader& row, const std::string& name, size_t start, size_t end);
    void decodeColumn(const ByteReader& row, const Layout& layout, size_t position, Value& out) const;
    //! Adds a long value's claimed length to the row's; CorruptError beyond what the file holds.
    void claimLongValue(const ByteReader& row, const ColumnDef& column, const ByteReader& field) const;

    const Pager& m_pager;
    const TableDefinition& m_table;
    std::vector<ColumnPlan> m_plans; // one per column, table order
    mutable std::vector<uint8_t> m_scratch; // a memo's stored bytes, reused row after row
    mutable uint64_t m_rowLongValueBytes = 0; // claimed by the row being (or last) decoded
};

//! The table's data pages, from its usage map.
std::vector<uint32_t> tableDataPages(const Pager& pager, const TableDefinition& table);

//! Visits every live row in scan order; stops when visit returns false.
void scanTable(const Pager& pager, const TableDefinition& table,
               const std::function<bool(RowId, const Row&)>& visit);

//! The row at id (following a moved row's pointer). UsageError when the page
//! is not a data page of the table, the slot does not exist or the row is
//! deleted; CorruptError when the page lies beyond the end of the file or a
//! moved row's pointer leads to another pointer.
Row readTableRow(const Pager& pager, const TableDefinition& table, RowId id);

} // namespace jet
