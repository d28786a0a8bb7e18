// INSERT, UPDATE and DELETE statements, run through the row writer
// (Database::insertRow/updateRow/deleteRow) as one atomic change each: an
// UPDATE or DELETE of many rows changes all of them or, when one is refused,
// none.
//
// WHERE column = literal selects the rows whose value equals the literal
// taken as the column's type (sql_values.h); texts compare as Jet compares
// them, without regard to letter case; a NULL literal selects no row.
#pragma once

#include "jet/database.h"
#include "jet/sql/sql_parser.h"

namespace jet {

int64_t insertRows(Database& database, const sql::Insert& statement);
int64_t updateRows(Database& database, const sql::Update& statement);
int64_t deleteRows(Database& database, const sql::Delete& statement);

} // namespace jet
