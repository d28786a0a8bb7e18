// `jet sql FILE STATEMENT`: runs one Jet SQL statement against the file. A
// SELECT is read (the file opened read-only) and its rows written as a
// table on a terminal, else CSV, or as --format says (query_output.h); any
// other statement is a change and prints how many rows it affected.
#include "command.h"
#include "query_output.h"

#include "jet/database.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <unistd.h>

namespace jettool {

namespace {

// CLI11 writes the parsed arguments into these strings through the references declareSql hands it,
// so they must outlive the parse; the run functions read them afterwards. An empty `format` means
// --format was not given.
std::string file, statement, format;

void declareSql(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("STATEMENT", statement, "one Jet SQL statement")->required();
    // The check refuses any other name during parsing, and runSelect's lookup relies on that.
    command.add_option("--format", format, "rows of a SELECT as table, csv or json (default: table on a terminal, else csv)")
        ->check(CLI::IsMember({"table", "csv", "json"}));
}

// Passes the rows on as the query delivers them, so an error partway leaves the output begun but
// without its finish() call.
int runSelect(const GlobalOptions& global)
{
    auto db = openForReading(file, global);
    static const std::map<std::string, QueryFormat> kFormats = {
        {"table", QueryFormat::Table}, {"csv", QueryFormat::Csv}, {"json", QueryFormat::Json}};
    // The terminal is only asked about when --format is absent: `jet sql f.mdb "SELECT ..." > x`
    // gives CSV, while --format table keeps the table even in a pipe. at() throws on an unknown
    // name.
    const QueryFormat chosen = !format.empty() ? kFormats.at(format) : isatty(STDOUT_FILENO) ? QueryFormat::Table : QueryFormat::Csv;
    const auto output = makeQueryOutput(chosen, stdout);
    db->query(
        statement, [&](const std::vector<jet::ColumnDef>& columns) { output->header(columns); },
        [&](const jet::Row& row) {
            output->row(row);
            return true;
        });
    output->finish();
    return 0;
}

// The statement is classified before the file is opened, because the answer decides between
// read-only and write access. For a change, `format` is accepted but has no effect.
int runSql(const GlobalOptions& global)
{
    if (jet::Database::isQuery(statement))
        return runSelect(global);
    auto db = openForWriting(file, global);
    const int64_t affected = db->execute(statement);
    // Only a count of exactly 1 takes the singular: "0 rows affected", "1 row affected".
    std::cout << affected << " row" << (affected == 1 ? "" : "s") << " affected\n";
    return 0;
}

// The constant exists for its initializer, which registers the command during static
// initialization.
const bool registered = registerCommand(
    {"sql", "run one Jet SQL statement (a query, DDL or a row change)",
     "Statements:\n"
     "  SELECT [TOP n] * | item [AS alias], ... FROM t [WHERE condition]\n"
     "      [GROUP BY cols] [ORDER BY col [ASC|DESC], ...]\n"
     "    item: col, literal, COUNT(*), COUNT|MIN|MAX|SUM|AVG(col)\n"
     "    condition: comparisons (= <> < <= > >=), [NOT] LIKE 'pattern' (* ? # [abc] [!abc]),\n"
     "      IS [NOT] NULL, [NOT] IN (values), [NOT] BETWEEN a AND b, joined by NOT, AND, OR\n"
     "    Rows as a table on a terminal, else CSV; --format table|csv|json to choose.\n"
     "  CREATE TABLE t [(col type [NOT NULL] [PRIMARY KEY|UNIQUE], ..., [CONSTRAINT n] PRIMARY KEY (cols))]\n"
     "  ALTER TABLE t ADD [COLUMN] col type [, [COLUMN] col type ...]\n"
     "  DROP TABLE t\n"
     "  CREATE [UNIQUE] INDEX i ON t (col [ASC|DESC], ...) [WITH PRIMARY]\n"
     "  INSERT INTO t [(cols)] VALUES (literals)\n"
     "  UPDATE t SET col = literal, ... [WHERE col = literal]\n"
     "  DELETE FROM t [WHERE col = literal]\n"
     "Literals: 'text' ('' for a quote), numbers, #yyyy-mm-dd hh:mm:ss#, NULL, TRUE, FALSE.\n"
     "A change is one atomic change; a refused statement changes nothing.\n",
     declareSql, runSql});

} // namespace

} // namespace jettool
