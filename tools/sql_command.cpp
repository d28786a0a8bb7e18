// `jet sql FILE STATEMENT`: runs one Jet SQL statement against the file.
#include "command.h"

#include "jet/database.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace jettool {

namespace {

std::string file, statement;

void declareSql(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("STATEMENT", statement, "one Jet SQL statement")->required();
}

int runSql(const GlobalOptions& global)
{
    auto db = openForWriting(file, global);
    const int64_t affected = db->execute(statement);
    std::cout << affected << " row" << (affected == 1 ? "" : "s") << " affected\n";
    return 0;
}

const bool registered = registerCommand(
    {"sql", "run one Jet SQL statement (DDL or a row change)",
     "Statements:\n"
     "  CREATE TABLE t [(col type [NOT NULL] [PRIMARY KEY|UNIQUE], ..., [CONSTRAINT n] PRIMARY KEY (cols))]\n"
     "  ALTER TABLE t ADD [COLUMN] col type [, [COLUMN] col type ...]\n"
     "  DROP TABLE t\n"
     "  CREATE [UNIQUE] INDEX i ON t (col [ASC|DESC], ...) [WITH PRIMARY]\n"
     "  INSERT INTO t [(cols)] VALUES (literals)\n"
     "  UPDATE t SET col = literal, ... [WHERE col = literal]\n"
     "  DELETE FROM t [WHERE col = literal]\n"
     "Literals: 'text' ('' for a quote), numbers, #yyyy-mm-dd hh:mm:ss#, NULL, TRUE, FALSE.\n"
     "The statement is one atomic change; a refused statement changes nothing.\n",
     declareSql, runSql});

} // namespace

} // namespace jettool
