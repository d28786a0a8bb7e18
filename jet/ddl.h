// Schema statements (CREATE TABLE, ALTER TABLE ... ADD, DROP TABLE, CREATE
// INDEX) run against an open database, each as one atomic change: the table
// definition pages, their usage maps, the catalog rows in MSysObjects and
// the permission rows in MSysACEs change together or not at all.
//
// Refusals come before anything is written: AlreadyExistsError when the
// table, a column or an index of that name exists (letter case ignored),
// SchemaError for a missing table or column or a definition Jet refuses,
// ReadOnlyError on a read-only database.
#pragma once

#include "jet/database_impl.h"
#include "jet/sql_parser.h"

namespace jet {

void alterTableAdd(Database::Impl& db, const sql::AlterTableAdd& statement);

} // namespace jet
