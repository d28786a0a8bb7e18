// `jet export` and `jet schema --dialect` on corpus files: csv parses back
// to the engine's values and agrees with tsv; --mdbtools-compatible csv is
// byte for byte mdb-export's on tables of text, numbers, currency and
// dates; the sqlite SQL of the schema and of the rows loads into sqlite3
// and gives the rows back; bad --columns and --where exit 1 with nothing on
// stdout.
#include "support/process.h"
#include "support/shared_paths.h"

#include "jet/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zelktest;
namespace fs = std::filesystem;

using Records = std::vector<std::vector<std::optional<std::string>>>;

fs::path corpusFile(const std::string& name) { return corpusDir() / "jet4" / name; }

// RFC 4180 records; an unquoted empty field is Null, "" the empty text.
Records parseCsv(const std::string& text)
{
    // At the top of the loop i stands on the first character of a field. Both branches leave it on
    // the separator after the field, and the ++i at the bottom steps over that.
    Records records;
    std::vector<std::optional<std::string>> record;
    size_t i = 0;
    while (i < text.size()) {
        std::optional<std::string> field;
        if (text[i] == '"') {
            // The field is made present before any character is read, so that "" yields empty text
            // and not Null.
            field.emplace();
            // A doubled quote stands for one quote and any other quote ends the field: "a""b"
            // gives a"b. Commas and line breaks in here are plain content.
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"')
                    field->push_back(text[++i]);
                else if (text[i] == '"')
                    break;
                else
                    field->push_back(text[i]);
            }
            ++i;
        } else {
            // Only a comma or a line feed ends an unquoted field; a CR before the line feed would
            // become part of the value. In "a,,b" the middle field has no length, so it is left
            // without a value and counts as Null.
            const size_t end = text.find_first_of(",\n", i);
            if (end != i)
                field = text.substr(i, end - i);
            i = end;
        }
        record.push_back(field);
        if (i >= text.size() || text[i] == '\n') {
            records.push_back(std::move(record));
            // A vector that was moved from is in an unspecified state, so it is cleared before the
            // next record uses it.
            record.clear();
        }
        ++i;
    }
    return records;
}

// tsv records with \t \n \r \\ undone and \N as Null.
Records parseTsv(const std::string& text)
{
    Records records;
    std::vector<std::optional<std::string>> record;
    std::string field;
    // Null is kept as a flag beside the text, because an empty tsv field means empty text here and
    // only \N means Null.
    bool null = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            // The backslash and the character after it are consumed together. An escaped backslash
            // followed by n therefore gives a backslash and the letter n, not a line break.
            const char e = text[++i];
            if (e == 'N')
                null = true;
            else
                field.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
        } else if (c == '\t' || c == '\n') {
            // A separator ends the field, and both the text and the flag are reset for the next
            // one. A record is stored only when its line feed is reached.
            record.push_back(null ? std::nullopt : std::optional<std::string>(field));
            field.clear();
            null = false;
            if (c == '\n') {
                records.push_back(std::move(record));
                record.clear();
            }
        } else {
            field.push_back(c);
        }
    }
    return records;
}

struct TableCase {
    const char* file;
    const char* table;
};

// Two tests share this list. A table added here must agree with the engine and also give the same
// bytes as mdb-export, so its column types have to be ones that both programs print alike.
const TableCase kTables[] = {
    {"statdata-Northwind.mdb", "Orders"},
    {"statdata-Northwind.mdb", "Customers"},
    {"statdata-Northwind.mdb", "Products"},
    {"jackcess-testV2000.mdb", "Table1"},
    {"zkteco-att2000.mdb", "Machines"},
    {"mvocpbbs-data.mdb", "forumconfig"},
};

TEST(ExportCommand, CsvReadsBackToTheEnginesValuesAndAgreesWithTsv)
{
    ZELK_REQUIRE_SHARED();
    for (const auto& c : kTables) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        const auto csv = runJet({"export", corpusFile(c.file).string(), c.table});
        const auto tsv = runJet({"export", corpusFile(c.file).string(), c.table, "--format", "tsv"});
        ASSERT_EQ(csv.exitCode, 0) << csv.err;
        ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
        const Records records = parseCsv(csv.out);
        // Besides the text, this compares which fields are Null, as both parsers keep Null apart
        // from empty text.
        EXPECT_EQ(records, parseTsv(tsv.out));

        auto db = jet::Database::open(corpusFile(c.file).string(), {.readOnly = true});
        const jet::TableDef& table = db->table(c.table);
        // These two checks are fatal because the loop below indexes records[0] by the table's
        // columns.
        ASSERT_FALSE(records.empty());
        ASSERT_EQ(records[0].size(), table.columns.size());
        for (size_t i = 0; i < table.columns.size(); ++i)
            EXPECT_EQ(records[0][i], table.columns[i].name);
        // Record 0 is the header, so the first scanned row belongs to record 1.
        size_t at = 1;
        db->scan(c.table, [&](jet::RowId, const jet::Row& row) {
            // An ASSERT would not compile here: it returns without a value, and the callback must
            // return a bool. So the failure is recorded by EXPECT, and the scan is then ended by
            // returning false before the index runs past the records.
            EXPECT_LT(at, records.size());
            if (at >= records.size())
                return false;
            const auto& record = records[at++];
            EXPECT_EQ(record.size(), row.size());
            for (size_t i = 0; i < row.size() && i < record.size(); ++i) {
                EXPECT_EQ(jet::isNull(row[i]), !record[i].has_value()) << table.columns[i].name;
                // Only text and whole numbers are compared with the engine's value. Other types
                // are checked here for being Null or not, and above for agreeing with the tsv.
                if (const auto* s = std::get_if<std::string>(&row[i])) {
                    EXPECT_EQ(record[i], *s);
                }
                if (const auto* n = std::get_if<int64_t>(&row[i])) {
                    EXPECT_EQ(record[i], std::to_string(*n));
                }
            }
            return true;
        });
        // Each row moved at on by one from 1, so a mismatch here means that the csv has records
        // with no row behind them.
        EXPECT_EQ(at, records.size());
    }
}

TEST(ExportCommand, MdbtoolsCompatibleCsvIsMdbExportsOutput)
{
    ZELK_REQUIRE_SHARED();
    // 127 is the shell's exit code for a command that was not found; here it is taken to mean that
    // the program is missing, and the test is skipped.
    if (runProcess("mdb-export", {"--version"}).exitCode == 127)
        GTEST_SKIP() << "mdb-export is not installed";
    for (const auto& c : kTables) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table);
        const auto theirs = runProcess("mdb-export", {corpusFile(c.file).string(), c.table});
        const auto ours = runJet({"export", corpusFile(c.file).string(), c.table, "--mdbtools-compatible"});
        ASSERT_EQ(ours.exitCode, 0) << ours.err;
        // The raw output is compared, not parsed records, so quoting, number forms and line ends
        // have to match as well.
        EXPECT_EQ(ours.out, theirs.out);
    }
}

// The failed ASSERT returns only from this function. A calling test goes on, although the failure
// is recorded.
void writeText(const fs::path& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(ExportCommand, JsonLinesParseWithTypedValues)
{
    ZELK_REQUIRE_SHARED();
    if (runProcess("python3", {"--version"}).exitCode == 127)
        GTEST_SKIP() << "python3 is not installed";
    const std::string file = corpusFile("statdata-Northwind.mdb").string();
    const auto json = runJet({"export", file, "Products", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The process id in the name keeps test processes that run at the same time from using each
    // other's file.
    const fs::path lines = fs::temp_directory_path() / ("jet-export-" + std::to_string(::getpid()) + ".jsonl");
    writeText(lines, json.out);
    // Each line an object; the types JSON gives the values, one line a row.
    const auto typed = runProcess(
        "python3", {"-c",
                    "import json,sys\n"
                    "for line in open(sys.argv[1]):\n"
                    "    o = json.loads(line)\n"
                    "    print(o['ProductName'], type(o['UnitPrice']).__name__, type(o['Discontinued']).__name__,"
                    " type(o['ProductID']).__name__)\n",
                    lines.string()});
    // The file goes before the exit code is asserted, so a failed run does not leave it behind.
    fs::remove(lines);
    ASSERT_EQ(typed.exitCode, 0) << typed.err;
    const Records csv = parseCsv(runJet({"export", file, "Products", "--columns", "ProductName"}).out);
    std::string expected;
    for (size_t i = 1; i < csv.size(); ++i) {
        // Whole prices are JSON integers, the others floats: both are numbers.
        expected += csv[i][0].value_or("") + " ";
        // Each printed line is the product's name, a space and three type names. For "Tea int bool
        // int" the search text is "Tea ", and what remains up to the line break is "int bool int".
        const size_t at = typed.out.find(expected);
        ASSERT_NE(at, std::string::npos) << expected;
        const size_t end = typed.out.find('\n', at);
        const std::string types = typed.out.substr(at + expected.size(), end - at - expected.size());
        EXPECT_TRUE(types == "int bool int" || types == "float bool int") << types;
        // The search text is built with +=, so it has to be emptied or the next name would be
        // appended to this one.
        expected.clear();
    }
    // The csv has one record more than there are rows, its header.
    EXPECT_EQ(std::count(typed.out.begin(), typed.out.end(), '\n'), static_cast<long>(csv.size() - 1));
}

// sqlite3's shell on a database file, the statements read from a file
// (runProcess has no input).
ProcessResult sqlite3(const fs::path& db, const std::string& command)
{
    // With -bail the shell stops at the first failing statement, which lets the callers judge a
    // whole script by the exit code. -batch keeps it from running interactively.
    return runProcess("sqlite3", {"-bail", "-batch", db.string(), command});
}

TEST(ExportCommand, SqliteSchemaOfEveryCorpusFileLoads)
{
    ZELK_REQUIRE_SHARED();
    if (runProcess("sqlite3", {"-version"}).exitCode == 127)
        GTEST_SKIP() << "sqlite3 is not installed";
    const fs::path dir = fs::temp_directory_path() / ("jet-export-schema-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(corpusDir() / "jet4")) {
        if (entry.path().extension() != ".mdb")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto schema = runJet({"schema", entry.path().string(), "--dialect", "sqlite"});
        if (schema.exitCode != 0)
            continue; // a file the tool refuses (password, damage) is checked elsewhere
        const fs::path sql = dir / "schema.sql", db = dir / "schema.db";
        // The same database path serves every corpus file. Tables left from the previous one could
        // clash with the new CREATE TABLE statements.
        fs::remove(db);
        writeText(sql, schema.out);
        const auto loaded = sqlite3(db, ".read " + sql.string());
        EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    }
    fs::remove_all(dir);
}

TEST(ExportCommand, SqliteInsertsReproduceTheRows)
{
    ZELK_REQUIRE_SHARED();
    if (runProcess("sqlite3", {"-version"}).exitCode == 127)
        GTEST_SKIP() << "sqlite3 is not installed";
    const fs::path dir = fs::temp_directory_path() / ("jet-export-sql-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = corpusFile("statdata-Northwind.mdb").string();
    // The schema has to come first in the script, since the INSERT statements appended below need
    // their tables to exist.
    std::string script = runJet({"schema", file, "--dialect", "sqlite"}).out;
    auto db = jet::Database::open(file, {.readOnly = true});
    for (const auto& name : db->tableNames()) {
        const auto rows = runJet({"export", file, name, "--format", "sql", "--dialect", "sqlite"});
        ASSERT_EQ(rows.exitCode, 0) << rows.err;
        script += rows.out;
    }
    const fs::path sql = dir / "all.sql", out = dir / "all.db";
    writeText(sql, script);
    const auto loaded = sqlite3(out, ".read " + sql.string());
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    for (const auto& name : db->tableNames()) {
        SCOPED_TRACE(name);
        uint64_t count = 0;
        // The comma operator counts the row and then yields true, which keeps the scan going.
        db->scan(name, [&](jet::RowId, const jet::Row&) { return ++count, true; });
        // The name is quoted because table names may hold spaces, as "Order Details" does. The
        // shell ends its answer with a line feed, hence the one added to the count.
        EXPECT_EQ(sqlite3(out, "SELECT count(*) FROM \"" + name + "\"").out, std::to_string(count) + "\n");
    }
    // Text and whole numbers come back as the exports give them; the
    // addresses of Customers hold CR LF, which must survive sqlite3's shell.
    const auto csv = runJet({"export", file, "Customers"});
    // Bare line feeds are asked for between rows because parseCsv would take a CR as part of an
    // unquoted last field.
    const auto back = runProcess("sqlite3", {"-batch", "-csv", "-header", "-newline", "\n", out.string(), "SELECT * FROM Customers"});
    Records fromSqlite = parseCsv(back.out), exported = parseCsv(csv.out); // SQLite's order is its own
    // The header is sorted in among the rows, which does no harm as it is the same on both sides.
    // A Null field sorts before any text.
    std::sort(fromSqlite.begin(), fromSqlite.end());
    std::sort(exported.begin(), exported.end());
    EXPECT_EQ(fromSqlite, exported);
    const auto names = runJet({"export", file, "Shippers", "--format", "tsv"});
    // char(9) is a tab, so the query builds tsv lines itself; the export's header line is cut off
    // for the comparison. In SQL, || with a Null gives Null, so this works only for a table
    // without Nulls in these columns. Both sides must also give the rows in the same order.
    EXPECT_EQ(sqlite3(out, "SELECT ShipperID || char(9) || CompanyName || char(9) || Phone FROM Shippers").out,
              names.out.substr(names.out.find('\n') + 1));
    fs::remove_all(dir);
}

TEST(ExportCommand, ColumnsAndWherePickAndRefuse)
{
    ZELK_REQUIRE_SHARED();
    const std::string file = corpusFile("statdata-Northwind.mdb").string();
    // A condition or column that cannot be used gives exit code 1, options that are wrong in
    // themselves give 2. Column names are matched without regard to case.
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        const char* out;    // stdout, exactly
        const char* error;  // a part of stderr
    } cases[] = {
        {{"--columns", "companyname,SHIPPERID", "--where", "ShipperID >= 2"}, 0, "", ""},
        {{"--columns", "CompanyName", "--where", "CompanyName LIKE 'United*'"}, 0, "CompanyName\nUnited Package\n", ""},
        {{"--columns", "CompanyName,Nope"}, 1, "", "no column named \"Nope\""},
        {{"--where", "ShipperID = "}, 1, "", "--where"},
        {{"--where", "Nope = 1"}, 1, "", "Nope"},
        {{"--format", "xml"}, 2, "", ""},
        {{"--format", "sql", "--mdbtools-compatible"}, 2, "", "csv only"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"export", file, "Shippers"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = runJet(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty expected output means two things: after a failure stdout must really be empty,
        // but after a success it means that the output is not checked here.
        if (c.exitCode != 0 || *c.out) {
            EXPECT_EQ(r.out, c.out);
        }
        // Searching for an empty string succeeds at position 0, so cases with "" accept any
        // message.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    // --columns orders the output; the first case above checked only its exit.
    const auto picked = runJet({"export", file, "Shippers", "--columns", "companyname,shipperid", "--where", "ShipperID >= 2"});
    // The columns come in the order asked for, but are headed with the table's own spelling, not
    // with the lower case of the option.
    EXPECT_EQ(picked.out.substr(0, picked.out.find('\n')), "CompanyName,ShipperID");
    // The header and the shippers 2 and 3.
    EXPECT_EQ(parseCsv(picked.out).size(), 3u);
}

} // namespace
