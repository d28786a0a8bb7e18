// The SQL of four database systems for what `jet export --format sql` and
// `jet schema --dialect` write: identifiers, column types and value
// literals of SQLite, PostgreSQL, MySQL and Access (Jet SQL).
//
// Invariants: every identifier is quoted ("x" for SQLite and PostgreSQL, `x`
// for MySQL, [x] for Access) with the quote character doubled inside (Access
// cannot quote "]", which Access itself refuses in names); a text literal
// has its quotes doubled (and, for MySQL, its backslashes doubled), so no
// value can end its literal early. In SQLite a CR is written as char(13)
// outside the quotes, since sqlite3's shell drops a CR before a line end.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace jettool {

enum class SqlDialect { Sqlite, Postgres, Mysql, Access };

//! The --dialect names and their dialects.
const std::map<std::string, SqlDialect>& sqlDialectNames();
//! The names alone, for CLI11's check (its error then lists them).
std::vector<std::string> sqlDialectNameList();
//! The dialect of a name that check let through (letter case ignored).
SqlDialect sqlDialectNamed(std::string name);

std::string dialectIdentifier(SqlDialect dialect, std::string_view name);

//! The column's declared type in the dialect (sizes, precision and scale
//! from the column; an autonumber as the dialect's counter where it has one
//! outside a key: PostgreSQL's identity, Access's COUNTER).
std::string dialectColumnType(SqlDialect dialect, const jet::ColumnDef& column);

//! Appends the value as a literal of the dialect: NULL; numbers as digits;
//! currency and decimals as exact decimal numbers (in SQLite, whose columns
//! of them are TEXT, as text); booleans 1/0 (SQLite, MySQL) or TRUE/FALSE;
//! date/times and GUIDs as text in the data layer's forms (#..# in Access);
//! bytes X'..' (SQLite, MySQL), '\x..'::bytea (PostgreSQL) or 0x.. (Access).
//! An infinite or NaN float: 9e999 / -9e999 / NULL in SQLite, 'Infinity',
//! '-Infinity', 'NaN' in PostgreSQL, NULL in MySQL and Access (no such value).
void appendSqlLiteral(std::string& out, SqlDialect dialect, const jet::Value& value, const jet::ColumnDef& column);

} // namespace jettool
