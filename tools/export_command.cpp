// `jet export FILE TABLE`: one table's rows as csv, tsv, JSON lines or SQL
// INSERT statements (export_writers.h has the formats), streamed as the
// table is scanned: memory stays the same whatever the table's size.
//
// Invariants: the columns and the filter are checked before anything is
// written, so a bad --columns or --where (exit 1) leaves stdout empty; the
// filter is the data layer's (data/row_filter.h) and sees every column of
// the row, whatever --columns picks.
#include "command.h"
#include "export_writers.h"

#include "data/errors.h"
#include "data/field_kind.h"
#include "data/row_filter.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

namespace jettool {

namespace {

const std::map<std::string, ExportFormat> kFormats{
    {"csv", ExportFormat::Csv}, {"tsv", ExportFormat::Tsv}, {"json", ExportFormat::Json}, {"sql", ExportFormat::Sql}};

ExportFormat formatNamed(std::string name)
{
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const auto it = kFormats.find(name);
    return it == kFormats.end() ? ExportFormat::Csv : it->second;
}

std::string file;
std::string tableName;
std::string format = "csv";
std::string dialect = "sqlite";
std::vector<std::string> columnNames;
std::optional<std::string> where;
bool mdbtoolsCompatible = false;

void declareExport(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("TABLE", tableName, "the table (letter case ignored)")->required();
    command.add_option("--format", format, "csv (default), tsv, json (JSON lines) or sql")
        ->check(CLI::IsMember(kFormats, CLI::ignore_case));
    command.add_option("--dialect", dialect, "the SQL of --format sql: sqlite (default), postgres, mysql, access")
        ->check(CLI::IsMember(sqlDialectNameList(), CLI::ignore_case));
    command.add_option("--columns", columnNames, "only these columns, in this order (a,b,c; letter case ignored)")
        ->delimiter(',');
    command.add_option("--where", where, "only the rows that pass this filter (the data layer's syntax)");
    command.add_flag("--mdbtools-compatible", mdbtoolsCompatible, "csv values in the forms mdb-export prints");
}

ExportLayout layoutOf(const jet::TableDef& table)
{
    ExportLayout layout;
    layout.table = table.name;
    layout.forms = mdbtoolsCompatible ? ValueForms::Mdbtools : ValueForms::DataLayer;
    layout.dialect = sqlDialectNamed(dialect);
    if (columnNames.empty()) {
        for (size_t i = 0; i < table.columns.size(); ++i)
            layout.positions.push_back(i);
    }
    for (const auto& name : columnNames) {
        const std::optional<size_t> at = table.findColumn(name);
        if (!at)
            throw jet::NotFoundError("table \"" + table.name + "\" has no column named \"" + name + "\"");
        layout.positions.push_back(*at);
    }
    for (size_t at : layout.positions)
        layout.columns.push_back(&table.columns[at]);
    return layout;
}

std::unique_ptr<data::RowFilter> filterOf(const jet::TableDef& table)
{
    if (!where)
        return nullptr;
    std::vector<data::FieldDef> fields;
    for (size_t i = 0; i < table.columns.size(); ++i)
        fields.push_back(data::fieldDefFor(table.columns[i], i));
    return std::make_unique<data::RowFilter>(*where, fields);
}

int runExport(const GlobalOptions& global)
{
    if (mdbtoolsCompatible && formatNamed(format) != ExportFormat::Csv)
        throw UsageFailure("--mdbtools-compatible goes with --format csv only");
    auto db = openForReading(file, global);
    const jet::TableDef& table = db->table(tableName);
    const ExportLayout layout = layoutOf(table);
    std::unique_ptr<data::RowFilter> filter;
    try {
        filter = filterOf(table);
    } catch (const data::DataError& e) {
        std::cerr << "jet export: --where: " << e.what() << '\n';
        return 1;
    }
    JsonWriter out(stdout);
    const std::unique_ptr<ExportWriter> writer = makeExportWriter(formatNamed(format), layout, out);
    writer->begin();
    try {
        db->scan(layout.table, [&](jet::RowId, const jet::Row& row) {
            if (!filter || filter->passes(row))
                writer->row(row);
            return true;
        });
    } catch (const data::DataError& e) {
        out.flush();
        std::cerr << "jet export: --where: " << e.what() << '\n';
        return 1;
    }
    out.flush();
    if (!out.ok() || std::fflush(stdout) != 0)
        throw jet::IoError("cannot write the export to standard output");
    return 0;
}

const bool registered = registerCommand(
    {"export", "write one table's rows as csv, tsv, JSON lines or SQL",
     "Writes TABLE's rows to standard output, as they are scanned.\n"
     "  csv   RFC 4180 with a header row and LF line ends; a field is quoted when\n"
     "        it holds a comma, quote, CR or LF (quotes doubled); an empty text is\n"
     "        \"\", a Null nothing.\n"
     "  tsv   a header row, tab separated; tab, LF, CR and backslash in a value as\n"
     "        \\t \\n \\r \\\\; a Null as \\N.\n"
     "  json  JSON lines: one object a row, keyed by column name; numbers (currency\n"
     "        and decimals exact) as numbers, booleans true/false, Null null.\n"
     "  sql   an INSERT a row for --dialect sqlite|postgres|mysql|access.\n"
     "Values in the data layer's forms: dates YYYY-MM-DD HH:MM:SS[.mmm], shortest\n"
     "floats, exact decimals, GUIDs {..} in braces, binary as hex, booleans\n"
     "True/False. --mdbtools-compatible (csv only) prints the forms of mdb-export:\n"
     "text, memo, dates and GUIDs quoted, an empty text as nothing, dates\n"
     "%m/%d/%y %H:%M:%S, booleans 1/0, currency with four decimals, floats as\n"
     "%.15g (%.8g for Single); binary stays hex (mdb-export writes raw bytes);\n"
     "dates before 1900 differ (mdb-export prints 01/00/00 for them).\n"
     "--columns a,b,c picks columns; --where EXPR keeps the rows that pass the\n"
     "filter (e.g. \"Price > 10 AND Name LIKE 'A*'\").\n"
     "An unknown column or a bad filter: exit 1, nothing written.\n",
     declareExport, runExport});

} // namespace

} // namespace jettool
