// The SQLite statements that hold a Jet table: CREATE TABLE with the column
// types of docs/to-sqlite.md, NOT NULL and the primary key; CREATE [UNIQUE]
// INDEX for each other index; the one INSERT a table's rows go through;
// which columns get NOT NULL.
//
// Invariants: every table, column and index name is quoted as an SQLite
// identifier (a double quote doubled), so any name Access allows works; no
// value ever goes into this text (rows are bound to the INSERT's parameters).
#pragma once

#include "jet/schema.h"

namespace jet {
class Database;
}

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace jettool {

//! The table's primary key (an index with columns), or null.
const jet::IndexDef* primaryKey(const jet::TableDef& table);
//! The column an index's key names; CorruptError when the table has none.
const jet::ColumnDef& indexedColumn(const jet::TableDef& table, const jet::IndexDef& index,
                                    const jet::IndexColumn& key);

//! `name` as an SQLite identifier: in double quotes, each one inside doubled.
std::string sqliteIdentifier(std::string_view name);

//! The declared SQLite type of a Jet column type (INTEGER, REAL, TEXT or BLOB).
const char* sqliteColumnType(jet::ColumnType type);

//! CREATE TABLE for the table: its columns in order, NOT NULL on the
//! columns whose positions `notNull` holds, and its primary key (a single
//! ascending Long autonumber key as INTEGER PRIMARY KEY).
std::string sqliteCreateTable(const jet::TableDef& table, const std::vector<size_t>& notNull);

//! CREATE [UNIQUE] INDEX for each index but the primary key and the indexes
//! of relationships, named "table.index" (SQLite's index names are global);
//! a name taken already (letter case ignored, as SQLite does) gets " (2)",
//! " (3)", ... `taken` holds the names used so far, in lower case, and gets
//! the new ones.
std::vector<std::string> sqliteCreateIndexes(const jet::TableDef& table, std::set<std::string>& taken);

//! INSERT INTO the table naming every column, one parameter per column in order.
std::string sqliteInsert(const jet::TableDef& table);

//! The columns to make NOT NULL: those that must have a value (the column's
//! flag, or its Required property) and have one in every row (Access does
//! not look at the rows already there when Required is set). Sorted.
std::vector<size_t> notNullColumns(const jet::Database& source, const jet::TableDef& table);

//! `name` in ASCII lower case, the form `taken` holds.
std::string sqliteNameKey(std::string_view name);

} // namespace jettool
