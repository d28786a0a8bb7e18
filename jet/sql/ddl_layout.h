// Where new columns and indexes go in a table definition, as Jet places them:
// the pure half of CREATE TABLE, ALTER TABLE ... ADD and CREATE INDEX. Nothing
// here touches a file; ddl.cpp allocates the pages and writes the result.
//
// Placement rules (checked against Access-made files in the corpus, among
// them one whose columns were deleted in Access):
//  - a new column takes the next column number (the definition's max column
//    count, which never shrinks), the next variable-column slot (the slot
//    count, which keeps the slots of deleted columns) when it is variable,
//    and the end of the fixed area when it is fixed; a Yes/No column lives in
//    the null mask and takes no fixed space;
//  - its column id is one above the highest id in use (ids are never reused);
//  - every column carries the database's text sort order, as Access writes it;
//  - rows written before the change hold fewer columns, so they read the new
//    columns as null without being rewritten.
#pragma once

#include "jet/sql/sql_parser.h"
#include "jet/format/table_def.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace jet {

struct TextSortOrder16 {
    uint16_t id = 1033;     // General
    uint8_t version = 0;    // 0: General Legacy (Access 2000-2007)
};

//! Usage maps of a long-value (memo, OLE) column: the owned-pages and the
//! free-space map, as row pointers.
using LongValueMaps = std::pair<uint32_t, uint32_t>;
using AllocateLongValueMaps = std::function<LongValueMaps()>;

//! Adds the columns to the image, all or none: AlreadyExistsError when a name
//! is taken (in the table or twice in the list), SchemaError when the table
//! would hold too many columns, more than one autonumber, or rows too large.
//! `allocate` is called once per memo or OLE column, after every check passed.
void addColumns(TableDefImage& image, const std::string& tableName, const std::vector<sql::ColumnSpec>& columns,
                TextSortOrder16 sortOrder, const AllocateLongValueMaps& allocate);

//! Names of the image's columns, in stored order.
std::vector<std::string> columnNames(const TableDefImage& image);

//! A real index and its logical index, to be added by addIndex.
struct NewIndex {
    std::string name;
    std::vector<std::pair<uint16_t, bool>> columns;   // column number, ascending
    bool primary = false;
    bool unique = false;
    bool required = false;      // every indexed column must have a value (primary keys)
    uint32_t usageMap = 0;      // row pointer of the index's usage map
    uint32_t rootPage = 0;      // its first (empty leaf) page
};

//! Adds a real and a logical index; AlreadyExistsError when the name is
//! taken, SchemaError for a second primary key.
void addIndex(TableDefImage& image, const std::string& tableName, const NewIndex& index);

//! Index names of the image, in stored order.
std::vector<std::string> indexNames(const TableDefImage& image);

} // namespace jet
