// Schema statements (CREATE TABLE, ALTER TABLE ... ADD, DROP TABLE, CREATE
// INDEX) run against an open database, each as one atomic change: the table definition
// pages, their usage maps, the database's free-page map, the catalog row in
// MSysObjects and the permission rows in MSysACEs change together or not at
// all (the catalog rows go through the row writer inside the statement's
// change, so their indexes are kept as for any row).
//
// Refusals come before anything is written: AlreadyExistsError when the
// table, a column or an index of that name exists (letter case ignored), SchemaError
// for a missing table or a definition Jet refuses, ReadOnlyError on a
// read-only database.
//
// What Access writes for a new table, as these statements write it (checked
// against Access-made files in the corpus):
//  - a table definition page and a usage-map page (a data page owned by no
//    table) holding the table's owned-pages and free-space maps, both inline
//    and empty, then two more maps for each memo or OLE column;
//  - its MSysObjects row: Id = the definition page, ParentId = the "Tables"
//    container, Type 1, Flags 0, the creation time in DateCreate and
//    DateUpdate, Owner = the owner of the MSysDb object, and in LvProp the
//    Required property of each NOT NULL column (table_properties.h);
//  - its MSysACEs rows: one for each account that has an inheritable row for
//    the "Tables" container, with that row's rights, not inheritable; the
//    container's creator template (rights 983294), whose rights Access gives
//    the owner instead, gets none.
#pragma once

#include "jet/database.h"
#include "jet/sql/sql_parser.h"

namespace jet {

void createTable(Database& database, const sql::CreateTable& statement);
void alterTableAdd(Database& database, const sql::AlterTableAdd& statement);
void dropTable(Database& database, const sql::DropTable& statement);
void createIndex(Database& database, const sql::CreateIndex& statement);

} // namespace jet
