// The key an index holds for a row: per index column one entry flag byte
// (null or start, ascending or descending), then the column's value encoded
// so that the keys compare as unsigned bytes in the index's order.
//
// Invariants:
//  - indexKey() is what Access itself stores for the row (checked against
//    every index of the corpus files).
//  - An index whose columns we cannot encode (a text sort order other than
//    General Legacy and General, an OLE column) is reported by
//    indexEncodable() as false and indexKey() refuses it with an
//    UnsupportedError; nothing guesses at its keys.
#pragma once

#include "jet/format/collation.h"
#include "jet/schema.h"
#include "jet/format/sort_order.h"
#include "jet/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

using IndexKey = std::vector<uint8_t>;

//! The text sort order a text or memo column's keys use, or none when we
//! have no weights for it. A column that names no sort order (0) uses the
//! Jet 4 default, General Legacy.
std::optional<TextSortOrder> textSortOrder(const ColumnDef& column);

//! Whether a column of this definition can be encoded into index keys.
bool columnEncodable(const ColumnDef& column);

//! Whether every column of the index can be encoded (index columns that name
//! no column of the table make it unencodable too).
bool indexEncodable(const TableDef& table, const IndexDef& index);

//! Why the index cannot be encoded, or the empty text when it can.
std::string whyNotEncodable(const TableDef& table, const IndexDef& index);

//! Appends one column's part of a key: the entry flag, then the value.
//! Throws UnsupportedError for a column we cannot encode and UsageError for a
//! value of the wrong kind for the column.
void appendColumnKey(const ColumnDef& column, bool ascending, const Value& value, IndexKey& out,
                     SharpS sharpS = SharpS::Standard);

//! The whole key of a row (one value per table column) for an index.
IndexKey indexKey(const TableDef& table, const IndexDef& index, const Row& row,
                  SharpS sharpS = SharpS::Standard);

//! Whether any column of the index holds text (Text or Memo).
bool hasTextColumn(const TableDef& table, const IndexDef& index);

//! Every key Access may have stored for the row: indexKey() first, then the
//! other sharp-s variant when the row's text makes it differ (collation.h).
std::vector<IndexKey> indexKeyVariants(const TableDef& table, const IndexDef& index, const Row& row);

//! True when every column of the index is Null in the row (booleans are never Null).
bool allIndexColumnsNull(const TableDef& table, const IndexDef& index, const Row& row);

//! What the keys of one index need from its table, worked out once for a
//! writer that keys many rows of one table definition: why the index cannot
//! be encoded (empty when it can), and then where its columns are in
//! TableDef::columns and whether any of them holds text. Valid for that very
//! table definition and index only.
struct IndexKeyPlan {
    std::string whyNot;
    std::vector<size_t> positions; // per index column; empty when whyNot is not
    bool hasText = false;
};
IndexKeyPlan indexKeyPlan(const TableDef& table, const IndexDef& index);

//! indexKey() by the plan of this table and index, into `out` (replaced):
//! the same bytes and errors, without looking the columns up again.
void indexKeyInto(const TableDef& table, const IndexDef& index, const IndexKeyPlan& plan, const Row& row,
                  IndexKey& out, SharpS sharpS = SharpS::Standard);
//! Whether the row's text in the index's columns holds a sharp s, so that
//! the other variant of its key (indexKeyVariants()) may differ.
bool keyMayHaveVariant(const TableDef& table, const IndexKeyPlan& plan, const Row& row);
//! allIndexColumnsNull() by the plan.
bool allIndexColumnsNull(const TableDef& table, const IndexKeyPlan& plan, const Row& row);

//! Position in TableDef::columns of an index column; CorruptError when none.
size_t indexColumnPosition(const TableDef& table, const IndexColumn& column);

} // namespace jet
