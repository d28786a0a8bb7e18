// `jet schema FILE [--table NAME]`: tables with their columns (type, size,
// flags) and indexes (columns, order, flags), as plain text; with
// --dialect, as SQL of that dialect (schema_sql.h).
#include "command.h"
#include "schema_sql.h"

#include "jet/base/text.h"
#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

namespace jettool {

namespace {

// Prints tables as plain text, or passes the open database to printSchemaSql when a dialect is
// given. CLI11 fills the namespace-level options during parsing, and runSchema then chooses the
// path: SQL first, then a single table, then every user table in the order of tableNames. Both
// text paths go through printTable, which writes one line per column and index and adds a flag
// word only where the flag is set.
void printTable(const jet::TableDef& t, std::ostream& out)
{
    out << "table " << t.name << " (" << t.rowCount << " rows)\n";
    for (const auto& c : t.columns) {
        out << "  column " << c.name << ' ' << jet::columnTypeName(c.type);
        // Text size is stored in bytes at two per character, so a size of 100 shows as (50). The
        // line then repeats the size in bytes for every type.
        if (c.type == jet::ColumnType::Text)
            out << '(' << c.size / 2 << ')';
        else if (c.type == jet::ColumnType::Binary)
            out << '(' << c.size << ')';
        else if (c.type == jet::ColumnType::Numeric)
            out << '(' << int(c.precision) << ',' << int(c.scale) << ')';
        out << " size " << c.size;
        if (!c.nullable)
            out << " not-null";
        if (c.autoNumber)
            out << " autonumber";
        if (c.type == jet::ColumnType::Text && c.compressedUnicode)
            out << " compressed";
        // The int cast makes the version print as a number even if its type is a single byte,
        // which a stream would write as a character.
        if (c.type == jet::ColumnType::Text || c.type == jet::ColumnType::Memo)
            out << " sort " << c.sortOrder << '/' << int(c.sortOrderVersion);
        out << '\n';
    }
    for (const auto& x : t.indexes) {
        out << "  index " << x.name << " (";
        for (size_t i = 0; i < x.columns.size(); ++i) {
            if (i)
                out << ", ";
            // Indexes refer to columns by number, which need not be the position in t.columns,
            // hence the search. If no column has number 7, "#7" is printed instead of a name.
            std::string name = "#" + std::to_string(x.columns[i].columnNumber);
            for (const auto& c : t.columns) {
                if (c.number == x.columns[i].columnNumber)
                    name = c.name;
            }
            out << name << (x.columns[i].ascending ? " asc" : " desc");
        }
        out << ')';
        if (x.primary)
            out << " primary";
        if (x.foreignKey)
            out << " foreign-key";
        if (x.unique)
            out << " unique";
        if (x.ignoreNulls)
            out << " ignore-nulls";
        if (x.required)
            out << " required";
        out << '\n';
    }
}

std::string file;
// Empty optionals mean the option was not given, which runSchema tests for.
std::optional<std::string> onlyTable;
std::optional<std::string> dialect;

void declareSchema(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("--table", onlyTable, "show only this table");
    // Dialect names match in any case. Giving --table as well is a parse error, so runSchema never
    // sees both.
    command.add_option("--dialect", dialect, "print SQL: sqlite, postgres, mysql or access")
        ->check(CLI::IsMember(sqlDialectNameList(), CLI::ignore_case))
        ->excludes("--table");
}

int runSchema(const GlobalOptions& global)
{
    auto db = openForReading(file, global);
    if (dialect) {
        printSchemaSql(*db, sqlDialectNamed(*dialect), std::cout);
        return 0;
    }
    const std::vector<std::string> names = db->tableNames();
    if (const auto& only = onlyTable) {
        try {
            printTable(db->table(*only), std::cout);
        } catch (const jet::NotFoundError& e) {
            // Thrown again as the same type, with a hint drawn from the existing table names added
            // to the message.
            throw jet::NotFoundError(e.what() + didYouMean(names, *only));
        }
        return 0;
    }
    // The note goes to stderr so that standard output stays empty for a script reading it.
    if (names.empty())
        std::cerr << "jet schema: " << db->path() << " has no user tables\n";
    for (const auto& name : names)
        printTable(db->table(name), std::cout);
    return 0;
}

const bool registered = registerCommand(
    {"schema", "show tables, their columns and indexes",
     "Each table: its columns with type, defined size in bytes and flags, then its\n"
     "indexes with their columns, order and flags. A file without user tables\n"
     "prints nothing and a note on stderr (exit 0).\n"
     "--dialect sqlite|postgres|mysql|access prints SQL instead: CREATE TABLE with\n"
     "the column types of that system, NOT NULL where a column is required and\n"
     "every row has a value, the primary key; CREATE [UNIQUE] INDEX; and the\n"
     "relationships as FOREIGN KEY. Default values are not read by the engine,\n"
     "so no DEFAULT is written.\n",
     declareSchema, runSchema});

} // namespace

} // namespace jettool
