// `jet sql FILE STATEMENT`: runs one Jet SQL statement against the file.
#include "command.h"

#include "jet/database.h"

#include <iostream>

namespace jettool {

namespace {

// Runs a single SQL statement given on the command line and reports how many rows it affected. The
// arguments are checked before the file is opened, and the count is printed only after execute
// returns, so an exception from either step leaves no success line.
int runSql(const std::vector<std::string>& args, const GlobalOptions& global)
{
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.positional.size() != 2)
        throw UsageFailure("expects FILE and one STATEMENT");
    // The database is opened directly, not through openForReading as in the schema command,
    // because the statement may change the file. Only the password is taken from the global
    // options.
    jet::OpenOptions options;
    options.password = global.password;
    auto db = jet::Database::open(parsed.positional[0], options);
    const int64_t affected = db->execute(parsed.positional[1]);
    // Only a count of exactly 1 takes the singular; zero prints "0 rows affected".
    std::cout << affected << " row" << (affected == 1 ? "" : "s") << " affected\n";
    return 0;
}

const bool registered = registerCommand(
    {"sql", "sql FILE STATEMENT", "run one Jet SQL statement (DDL or a row change)",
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
     runSql});

} // namespace

} // namespace jettool
