// `jet export FILE TABLE`: one table's rows as csv, tsv, JSON lines or SQL
// INSERT statements (export_writers.h has the formats), streamed as the
// table is scanned: memory stays the same whatever the table's size.
// `jet export FILE --all --output-dir DIR`: every user table, each into its
// own file of DIR (names from export_file_names.h), in one opening.
//
// Invariants: the columns and the filter are checked before anything is
// written, so a bad --columns or --where (exit 1) leaves stdout empty; the
// filter is the data layer's (data/row_filter.h) and sees every column of
// the row, whatever --columns picks. --all checks every target file before
// it writes the first, so a refusal (a file there without --force) leaves
// DIR as it was; a failure midway keeps the whole files written before it
// and removes the failed table's part.
#include "command.h"
#include "export_file_names.h"
#include "export_writers.h"

#include "data/errors.h"
#include "data/field_kind.h"
#include "data/row_filter.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

namespace jettool {

namespace {

namespace fs = std::filesystem;

// One table serves both the --format check in declareExport and the lookup in formatNamed, so a
// name accepted there is also found here. Keys must be lower case, because formatNamed folds what
// it looks up.
const std::map<std::string, ExportFormat> kFormats{
    {"csv", ExportFormat::Csv}, {"tsv", ExportFormat::Tsv}, {"json", ExportFormat::Json}, {"sql", ExportFormat::Sql}};

ExportFormat formatNamed(std::string name)
{
    // The option accepts any letter case, so JSON is folded to json before the lookup. Only A to Z
    // are changed, without regard to the locale.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const auto it = kFormats.find(name);
    // A name outside the table falls back to Csv; the check on the option refuses such names
    // before this runs.
    return it == kFormats.end() ? ExportFormat::Csv : it->second;
}

// CLI11 keeps references to these variables from declareExport on and fills them while parsing, so
// they must outlive the parse. The functions below read them directly instead of taking them as
// parameters.
std::string file;
std::string tableName;
std::string format = "csv";
std::string dialect = "sqlite";
std::vector<std::string> columnNames;
// Being optional, it tells "no --where" from a filter text that was given; filterOf and the --all
// check in runExport both test for that.
std::optional<std::string> where;
bool mdbtoolsCompatible = false;
bool allTables = false;
std::string outputDir;
bool force = false;

void declareExport(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    // Not marked required, since --all goes without it; runExport checks which of the two was
    // given.
    command.add_option("TABLE", tableName, "the table (letter case ignored); not with --all");
    command.add_option("--format", format, "csv (default), tsv, json (JSON lines) or sql")
        ->check(CLI::IsMember(kFormats, CLI::ignore_case));
    command.add_option("--dialect", dialect, "the SQL of --format sql: sqlite (default), postgres, mysql, access")
        ->check(CLI::IsMember(sqlDialectNameList(), CLI::ignore_case));
    // The order given is the output order: layoutOf walks this list as it stands, and a name given
    // twice yields the column twice.
    command.add_option("--columns", columnNames, "only these columns, in this order (a,b,c; letter case ignored)")
        ->delimiter(',');
    command.add_option("--where", where, "only the rows that pass this filter (the data layer's syntax)");
    command.add_flag("--mdbtools-compatible", mdbtoolsCompatible, "csv values in the forms mdb-export prints");
    command.add_flag("--all", allTables, "every user table, each into a file of --output-dir");
    command.add_option("--output-dir", outputDir, "where --all writes (created when missing)");
    command.add_flag("--force", force, "with --all: replace files already in --output-dir");
}

const char* extensionOf(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv: return "csv";
    case ExportFormat::Tsv: return "tsv";
    // The file holds one JSON object a line and not a single JSON document, hence jsonl and not
    // json.
    case ExportFormat::Json: return "jsonl";
    case ExportFormat::Sql: return "sql";
    }
    return "txt";
}

// Turns the column options into two parallel lists: positions[i] is where output column i sits in
// a row, columns[i] its definition. The definitions are pointers into table, so table must stay
// alive and unchanged for as long as the layout is used.
ExportLayout layoutOf(const jet::TableDef& table)
{
    ExportLayout layout;
    // The name comes from the definition, not from the command line, so the SQL statements carry
    // the table's own spelling.
    layout.table = table.name;
    layout.forms = mdbtoolsCompatible ? ValueForms::Mdbtools : ValueForms::DataLayer;
    layout.dialect = sqlDialectNamed(dialect);
    // Without --columns every column is taken in table order, and the loop over columnNames below
    // has nothing to do.
    if (columnNames.empty()) {
        for (size_t i = 0; i < table.columns.size(); ++i)
            layout.positions.push_back(i);
    }
    for (const auto& name : columnNames) {
        // For a table with Id, Name, Price, the option --columns Price,Id gives positions 2, 0. An
        // unknown name throws here, before a writer exists, which keeps the output empty.
        const std::optional<size_t> at = table.findColumn(name);
        if (!at)
            throw jet::NotFoundError("table \"" + table.name + "\" has no column named \"" + name + "\"");
        layout.positions.push_back(*at);
    }
    for (size_t at : layout.positions)
        layout.columns.push_back(&table.columns[at]);
    return layout;
}

// Returns null when there is no --where, which writeTable takes as "every row passes".
std::unique_ptr<data::RowFilter> filterOf(const jet::TableDef& table)
{
    if (!where)
        return nullptr;
    std::vector<data::FieldDef> fields;
    // Every column of the table is described with its position in the row, not just those picked
    // for output, so a filter may test a column that is not exported.
    for (size_t i = 0; i < table.columns.size(); ++i)
        fields.push_back(data::fieldDefFor(table.columns[i], i));
    return std::make_unique<data::RowFilter>(*where, fields);
}

// Writes the table's rows (those passing the filter) to file; false when a
// write failed. DataError of the filter goes through.
bool writeTable(const jet::Database& db, const ExportLayout& layout, const data::RowFilter* filter,
                std::FILE* file)
{
    // Serves all four formats as the buffered byte sink in front of the stdio file, not just JSON.
    JsonWriter out(file);
    // The writer keeps references to layout and out, so it is declared after out and goes away
    // before it.
    const std::unique_ptr<ExportWriter> writer = makeExportWriter(formatNamed(format), layout, out);
    // Runs before the scan and not on the first row, so an empty table still gets its csv or tsv
    // header.
    writer->begin();
    db.scan(layout.table, [&](jet::RowId, const jet::Row& row) {
        // The filter gets the whole row as scanned; picking columns is left to the writer, which
        // reads the row through layout.positions.
        if (!filter || filter->passes(row))
            writer->row(row);
        return true;
    });
    // Buffered bytes can still fail on their way out, so ok() is read after the flush. Stdio may
    // hold bytes of its own beyond this point, which is why both callers also check fflush or
    // fclose.
    out.flush();
    return out.ok();
}

// The table lookup, the layout and the filter all come before writeTable, because its begin() may
// already produce output. Errors about the table or its columns go to the caller; a DataError is
// reported here and becomes exit code 1.
int exportOneTable(const jet::Database& db)
{
    const jet::TableDef& table = db.table(tableName);
    const ExportLayout layout = layoutOf(table);
    std::unique_ptr<data::RowFilter> filter;
    bool written = false;
    // One try covers building the filter and running it, since a DataError may also come from a
    // row in the middle of the scan.
    try {
        filter = filterOf(table);
        written = writeTable(db, layout, filter.get(), stdout);
    } catch (const data::DataError& e) {
        // Pushes out what stdout still holds before the message goes to stderr, so the two keep
        // their order when both reach the same terminal.
        std::fflush(stdout);
        std::cerr << "jet export: --where: " << e.what() << '\n';
        return 1;
    }
    // A full disk or closed pipe may show up only when stdio empties its buffer, so the flush
    // result counts as part of the write.
    if (!written || std::fflush(stdout) != 0)
        throw jet::IoError("cannot write the export to standard output");
    return 0;
}

// Every target file, refused (nothing written) when one is there already
// and --force is not given.
std::vector<fs::path> targetFiles(const std::vector<std::string>& tables)
{
    std::error_code error;
    // The error code alone decides nothing: the directory test that follows does, and a directory
    // that already exists is fine. The code only adds the reason to the message.
    fs::create_directories(outputDir, error);
    if (!fs::is_directory(outputDir))
        throw jet::IoError("cannot make the directory \"" + outputDir + "\"" +
                           (error ? ": " + error.message() : std::string()));
    std::vector<fs::path> paths;
    std::vector<std::string> present;
    // The names come back in the order of tables, so paths[i] belongs to tables[i];
    // exportAllTables relies on that pairing.
    for (const auto& name : exportFileNames(tables, extensionOf(formatNamed(format)))) {
        paths.push_back(fs::path(outputDir) / name);
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as a file already there.
        if (fs::exists(fs::symlink_status(paths.back())))
            present.push_back(name);
    }
    // The loop above has collected every clash first, so one message can name them all, for
    // example "A.csv, B.csv". With --force the list is simply not used.
    if (!present.empty() && !force) {
        std::string list;
        for (const auto& name : present)
            list += (list.empty() ? "" : ", ") + name;
        throw jet::AlreadyExistsError("\"" + outputDir + "\" already holds " + list +
                                      "; nothing written (--force replaces them)");
    }
    return paths;
}

void exportTableToFile(const jet::Database& db, const std::string& name, const fs::path& path)
{
    // A file there (only with --force) is replaced, a symbolic link too, never
    // what it points to; a new file of its own (O_EXCL) so nothing is followed.
    const fs::file_status there = fs::symlink_status(path);
    // Checked before the removal below, because fs::remove would also delete an empty directory.
    if (fs::is_directory(there))
        throw jet::IoError("\"" + path.string() + "\" is a directory");
    // A failed removal needs no handling of its own: the old entry is then still there, O_EXCL
    // makes open fail, and that error is reported.
    std::error_code ignored;
    if (fs::exists(there))
        fs::remove(path, ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Once fdopen succeeds the stream owns the descriptor, and fclose closes both. If it fails,
    // the descriptor is still ours and is closed in the branch below.
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!file) {
        // Saved at once, since close may overwrite errno before the message is built.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw jet::IoError("cannot create \"" + path.string() + "\": " + std::strerror(error));
    }
    bool written = false;
    try {
        // No filter is passed, and layoutOf sees an empty columnNames, because runExport refuses
        // --where and --columns together with --all.
        written = writeTable(db, layoutOf(db.table(name)), nullptr, file);
    } catch (...) {
        // Whatever was thrown, the stream is closed and the partial file removed before the
        // exception goes on, so a file that stays in the directory is a whole one.
        std::fclose(file);
        std::remove(path.c_str());
        throw;
    }
    // fclose stands first in the condition so that it runs even when written is already false. It
    // also flushes the last bytes, so its result decides whether the file is complete.
    if (std::fclose(file) != 0 || !written) {
        std::remove(path.c_str());
        throw jet::IoError("cannot write \"" + path.string() + "\": " + std::strerror(errno));
    }
}

int exportAllTables(const jet::Database& db)
{
    const std::vector<std::string> tables = db.tableNames();
    // All targets are checked here, before the loop creates the first file.
    const std::vector<fs::path> paths = targetFiles(tables);
    for (size_t i = 0; i < tables.size(); ++i) {
        // The first failure ends the run. Since i counts the tables finished so far, a failure on
        // the third table (i = 2) reports 2 files kept.
        try {
            exportTableToFile(db, tables[i], paths[i]);
        } catch (const std::exception& e) {
            std::cerr << "jet export: table \"" << tables[i] << "\": " << e.what() << '\n'
                      << "jet export: the " << i << " file(s) written before it stay in \"" << outputDir
                      << "\"\n";
            return 1;
        }
    }
    return 0;
}

// Checks how the options combine before the database is opened, so a usage mistake is reported
// without touching the file. The functions called from here rely on these checks and do not repeat
// them.
int runExport(const GlobalOptions& global)
{
    if (mdbtoolsCompatible && formatNamed(format) != ExportFormat::Csv)
        throw UsageFailure("--mdbtools-compatible goes with --format csv only");
    if (allTables) {
        if (!tableName.empty())
            throw UsageFailure("give TABLE or --all, not both");
        if (outputDir.empty())
            throw UsageFailure("--all needs --output-dir DIR");
        if (!columnNames.empty() || where)
            throw UsageFailure("--columns and --where go with one TABLE, not with --all");
    } else {
        if (tableName.empty())
            throw UsageFailure("give a TABLE, or --all with --output-dir DIR");
        if (!outputDir.empty() || force)
            throw UsageFailure("--output-dir and --force go with --all");
    }
    // Held here until the export returns, because the layouts point at column definitions obtained
    // through it.
    auto db = openForReading(file, global);
    return allTables ? exportAllTables(*db) : exportOneTable(*db);
}

// Initializing this constant is what registers the command. The help text repeats rules coded in
// the writers, the value forms and the file names, so a change there needs one here too.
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
     "An unknown column or a bad filter: exit 1, nothing written.\n"
     "--all --output-dir DIR writes every user table into DIR/NAME.csv (.tsv,\n"
     ".jsonl, .sql by --format), in catalog order, from one opening; DIR is made\n"
     "when missing. NAME is the table's name with control characters, / \\ and %\n"
     "and leading dots as %XX (hex), and ~2, ~3 ... added to a name that equals\n"
     "an earlier one but for letter case. A file already there: exit 1, nothing\n"
     "written, unless --force (which replaces only the files it writes, a link\n"
     "there too, never what it points to). A failure midway: exit 1 naming the\n"
     "table; the files written before it stay, the failed table's part is\n"
     "removed.\n",
     declareExport, runExport});

} // namespace

} // namespace jettool
