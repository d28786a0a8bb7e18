// Indexes of the schema statements: CREATE INDEX over a table's rows and the
// key constraints of CREATE TABLE, built through the index tree
// (index_writer.h) inside the statement's change.
#pragma once

#include "jet/sql/schema_change.h"
#include "jet/sql/sql_parser.h"

#include <string>
#include <utility>
#include <vector>

namespace jet::ddl {

// What an index to be made is over: columns by name.
struct IndexPlan {
    std::string name;
    std::vector<std::pair<std::string, bool>> columns;   // name, ascending
    bool primary = false;
    bool unique = false;
};

//! Adds the index to the definition image and builds it over the given rows
//! (none for a new table): its root page, its usage map, its entries. The
//! definition is written by the caller. SchemaError for a column that is
//! missing or cannot be indexed, UnsupportedError for a sort order we cannot
//! encode, ConstraintError for keys a unique or primary index refuses.
void makeIndex(SchemaChange& change, TableDefImage& image, const TableDef& table, uint32_t tablePage,
               const IndexPlan& plan, const std::vector<std::pair<RowId, Row>>& rows);

//! The indexes CREATE TABLE's key constraints ask for. A primary key without
//! a name is called "PrimaryKey", as Access names it; a unique constraint
//! without one is named after its first column ("Index_" + column).
std::vector<IndexPlan> constraintIndexes(const sql::CreateTable& statement);

} // namespace jet::ddl
