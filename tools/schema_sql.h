// `jet schema --dialect`: the user tables as SQL of one dialect: CREATE
// TABLE (column types of sql_dialect.h, NOT NULL on the columns
// notNullColumns() gives, the primary key), CREATE [UNIQUE] INDEX for the
// other indexes, and the relationships of MSysRelationships as FOREIGN KEY
// constraints (inside CREATE TABLE for SQLite, which cannot add them later;
// ALTER TABLE .. ADD CONSTRAINT after every table for the others).
//
// The engine does not read the columns' default values (a property of the
// column), so no DEFAULT is written.
#pragma once

#include "sql_dialect.h"

#include <ostream>

namespace jet {
class Database;
}

namespace jettool {

void printSchemaSql(const jet::Database& db, SqlDialect dialect, std::ostream& out);

} // namespace jettool
