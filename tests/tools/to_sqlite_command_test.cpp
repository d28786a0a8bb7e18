// `jet to-sqlite`: the corpus and a fixture copied into SQLite (row counts,
// every value against the engine's, primary keys and indexes as
// sqlite_master and SQLite's pragmas see them), the type mapping on a
// database made with every type and awkward names, and the file rules: an
// OUT that exists is refused untouched, a failure leaves no OUT.
#include "schema_change_support.h"
#include "value_json.h"

#include "jet/base/value_text.h"
#include "jet/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zelktest;
namespace fs = std::filesystem;

// `jet to-sqlite FROM TO`, stderr with stdout; `environment` as "NAME=value" entries.
ProcessResult toSqlite(const fs::path& from, const fs::path& to, std::vector<std::string> environment = {})
{
    // Both streams arrive in the result's `out`, so a test that finds it empty has shown that
    // neither of them carried any text.
    return runJet({"to-sqlite", from.string(), to.string()}, {Stderr::WithStdout, std::move(environment)});
}

// A read-only SQLite connection, closed at the end.
class Sqlite {
public:
    // Read-only mode creates nothing, so a copy that was never written makes this constructor
    // throw instead of passing as a new, empty database.
    explicit Sqlite(const fs::path& file)
    {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
    }
    ~Sqlite() { sqlite3_close(m_db); }
    // A copied object would hold the same connection, and the second destructor would close it
    // again.
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // Each result row as one string per column: "null", "i:..", "r:..", "t:..", "b:<hex>".
    std::vector<std::vector<std::string>> query(const std::string& sql) const
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                row.push_back(cell(s, i));
            rows.push_back(std::move(row));
        }
        // The statement has to go before the connection does: sqlite3_close refuses to close a
        // connection that still has an unfinalized statement.
        sqlite3_finalize(s);
        return rows;
    }
    // The first column of the first row, for queries that expect a single value. With no row the
    // answer is "(none)", which has no type prefix and so can't be mistaken for a cell, not even
    // for a Null, which reads "null".
    std::string one(const std::string& sql) const
    {
        const auto rows = query(sql);
        return rows.empty() || rows[0].empty() ? "(none)" : rows[0][0];
    }

private:
    static std::string cell(sqlite3_stmt* s, int i)
    {
        // The storage class goes into the string, so a value kept under another type counts as a
        // difference: the integer 1 gives "i:1", the text 1 gives "t:1". Each case then calls the
        // getter of that same class, so SQLite converts nothing on the way.
        switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL:
            return "null";
        case SQLITE_INTEGER:
            return "i:" + std::to_string(sqlite3_column_int64(s, i));
        case SQLITE_FLOAT:
            return "r:" + jettool::formatDouble(sqlite3_column_double(s, i));
        case SQLITE_TEXT:
            // The length comes from SQLite, not from a terminating zero, so a text with a zero
            // character inside is compared whole.
            return "t:" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                      static_cast<size_t>(sqlite3_column_bytes(s, i)));
        default: {
            // For a blob of length zero SQLite gives a null pointer. The loop below then runs no
            // step and never reads through it, and the cell is a bare "b:", which stays different
            // from "null".
            const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
            std::string hex = "b:";
            for (int k = 0; k < sqlite3_column_bytes(s, i); ++k) {
                static const char* digits = "0123456789abcdef";
                hex += digits[p[k] >> 4];
                hex += digits[p[k] & 15];
            }
            return hex;
        }
        }
    }
    sqlite3* m_db = nullptr;
};

// Quotes a name for SQL by doubling each double quote inside it: Say "Hi" becomes "Say ""Hi""".
// Table and index names go through here, as blanks and quotes in them would otherwise break the
// statement.
std::string identifier(const std::string& name)
{
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// A text as an SQL string literal (the test's own queries; names only).
std::string literal(const std::string& text)
{
    // The same doubling for single quotes: it's becomes 'it''s'. Inside a literal a double quote
    // needs no escape, so names such as Say "Hi" pass through unchanged.
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// What the engine's value must read back as from SQLite (docs/to-sqlite.md).
std::string expectedCell(const jet::Value& v, const jet::ColumnDef& column)
{
    // One overload for each kind of engine value, giving the same prefixed form as Sqlite::cell so
    // that the two sides compare as plain strings. The visitor carries the column because a
    // decimal's text takes its scale from the column definition, not from the value.
    struct Visitor {
        const jet::ColumnDef& column;
        std::string operator()(const jet::Null&) const { return "null"; }
        std::string operator()(bool b) const { return b ? "i:1" : "i:0"; }
        std::string operator()(int64_t i) const { return "i:" + std::to_string(i); }
        // The float is widened to double first, since SQLite's REAL is a double: 0.1f must read
        // back as 0.10000000149011612, not as 0.1.
        std::string operator()(float f) const { return "r:" + jettool::formatDouble(f); }
        std::string operator()(double d) const { return "r:" + jettool::formatDouble(d); }
        // Currency and decimals are expected as text with all their decimals, because a REAL can't
        // hold more than about 15 to 17 significant digits.
        std::string operator()(const jet::Currency& c) const { return "t:" + jet::currencyText(c.scaled, jet::DecimalForm::FullScale); }
        std::string operator()(const jet::Decimal& d) const { return "t:" + jet::decimalText(d.negative, d.magnitude, column.scale, jet::DecimalForm::FullScale); }
        std::string operator()(const jet::DateTime& t) const { return "t:" + jet::dumpDateTimeText(t.days); }
        std::string operator()(const std::string& s) const { return "t:" + s; }
        std::string operator()(const jet::Bytes& b) const
        {
            std::string hex = "b:";
            for (uint8_t x : b) {
                static const char* digits = "0123456789abcdef";
                hex += digits[x >> 4];
                hex += digits[x & 15];
            }
            return hex;
        }
        std::string operator()(const jet::Guid& g) const { return "t:" + jet::guidText(g, jet::GuidForm::Plain); }
    };
    return std::visit(Visitor{column}, v);
}

// Index definitions name their columns by number, so the lookup compares the stored number and
// doesn't take it for a position in the vector. An unknown number throws, as there is no column to
// return a reference to.
const jet::ColumnDef& columnNumbered(const jet::TableDef& t, uint16_t number)
{
    for (const auto& c : t.columns) {
        if (c.number == number)
            return c;
    }
    throw std::runtime_error("no column " + std::to_string(number));
}

// Every user table: same rows (as a sorted list, SQLite's rowid order being
// the key's for INTEGER PRIMARY KEY tables), the primary key's columns in
// order, and each other index (relationships' aside) with its columns,
// order and uniqueness.
void expectSameDatabase(const fs::path& mdb, const fs::path& sqlite, const std::string& password = "")
{
    jet::OpenOptions options;
    // The comparison only reads, so the fixture or corpus file stays as it is for other tests.
    options.readOnly = true;
    options.password = password;
    auto db = jet::Database::open(mdb.string(), options);
    Sqlite out(sqlite);
    const auto names = db->tableNames();
    // SQLite's own tables count here too. A copy that declared a key AUTOINCREMENT, for example,
    // would bring in sqlite_sequence and be one table over.
    EXPECT_EQ(out.one("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "i:" + std::to_string(names.size()));
    for (const auto& name : names) {
        SCOPED_TRACE(mdb.filename().string() + " table " + name);
        const jet::TableDef& t = db->table(name);
        std::vector<std::vector<std::string>> expected;
        db->scan(name, [&](jet::RowId, const jet::Row& row) {
            std::vector<std::string> cells;
            for (size_t i = 0; i < row.size(); ++i)
                cells.push_back(expectedCell(row[i], t.columns[i]));
            expected.push_back(std::move(cells));
            return true;
        });
        auto got = out.query("SELECT * FROM " + identifier(name));
        EXPECT_EQ(got.size(), expected.size());
        // Sorting drops the row order but keeps duplicates: a row that occurs twice in the source
        // must occur twice in the copy.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        // Comparing inside EXPECT_TRUE keeps a failure to one short message; EXPECT_EQ would print
        // the contents of both tables.
        EXPECT_TRUE(got == expected) << "the rows differ";

        // pragma table_info: name, type, notnull and the column's place in the key.
        std::vector<size_t> required = db->requiredColumns(name);
        // Two sources make a column required: the engine's requiredColumns and a column definition
        // that isn't nullable. The search before push_back keeps each position in the list once.
        for (size_t i = 0; i < t.columns.size(); ++i) {
            if (!t.columns[i].nullable && std::find(required.begin(), required.end(), i) == required.end())
                required.push_back(i);
        }
        // A second pass over the rows strikes out each required column that holds a Null
        // somewhere. SQLite would refuse such a row under NOT NULL, so there the copy must declare
        // the column without it.
        db->scan(name, [&](jet::RowId, const jet::Row& row) {
            std::erase_if(required, [&](size_t i) { return jet::isNull(row[i]); });
            return true;
        });
        const auto info = out.query("PRAGMA table_info(" + identifier(name) + ")");
        // The loop below indexes both lists with the same i, so their sizes must agree first. An
        // ASSERT in this helper leaves only the helper; the calling test goes on, in the corpus
        // test with the next file.
        ASSERT_EQ(info.size(), t.columns.size());
        std::map<std::string, std::string> keyPlace;
        for (size_t i = 0; i < info.size(); ++i) {
            EXPECT_EQ(info[i][1], "t:" + t.columns[i].name);
            // NOT NULL where the column is required and no row holds a Null there.
            const bool notNull = std::find(required.begin(), required.end(), i) != required.end();
            EXPECT_EQ(info[i][3], notNull ? "i:1" : "i:0") << t.columns[i].name;
            // The last field is the column's place in the primary key, counted from 1, and 0 for a
            // column outside the key. For Pairs this gives a = 1 and b = 2, which the index loop
            // compares with k + 1.
            keyPlace[t.columns[i].name] = info[i][5];
        }
        for (const auto& x : t.indexes) {
            if (x.primary) {
                for (size_t k = 0; k < x.columns.size(); ++k)
                    EXPECT_EQ(keyPlace[columnNumbered(t, x.columns[k].columnNumber).name], "i:" + std::to_string(k + 1));
                continue;
            }
            if (x.foreignKey)
                continue;
            // SQLite keeps the index names of a database in one namespace, so the copy's index
            // carries its table's name in front: index by "l" of table Say "Hi" is named Say
            // "Hi".by "l".
            const std::string indexName = name + "." + x.name;
            SCOPED_TRACE("index " + indexName);
            EXPECT_EQ(out.one("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = " + literal(indexName)),
                      "t:" + name);
            const auto list = out.query("PRAGMA index_list(" + identifier(name) + ")");
            const auto entry = std::find_if(list.begin(), list.end(),
                                            [&](const auto& r) { return r[1] == "t:" + indexName; });
            // The next line dereferences the iterator, so a missing index has to stop the helper
            // here.
            ASSERT_NE(entry, list.end());
            EXPECT_EQ((*entry)[2], x.unique ? "i:1" : "i:0");
            // index_xinfo is used because it also reports the direction of each column, 1 for
            // descending. It can list more rows than the index has columns, such as one for the
            // rowid, so the loop counts the engine's columns and not these rows.
            const auto keys = out.query("PRAGMA index_xinfo(" + identifier(indexName) + ")");
            for (size_t k = 0; k < x.columns.size(); ++k) {
                ASSERT_LT(k, keys.size());
                EXPECT_EQ(keys[k][2], "t:" + columnNumbered(t, x.columns[k].columnNumber).name);
                EXPECT_EQ(keys[k][3], x.columns[k].ascending ? "i:0" : "i:1");
            }
        }
    }
}

TEST(ToSqliteCommand, CorpusAndFixtureCopyEveryTableRowAndIndex)
{
    ZELK_REQUIRE_SHARED();
    std::vector<fs::path> files = {fixturesDir() / "basic" / "zelk.mdb", fixturesDir() / "basic" / "newzelk.mdb"};
    for (const auto& entry : fs::directory_iterator(corpusDir() / "jet4"))
        files.push_back(entry.path());
    // A directory iterator gives its entries in no fixed order; sorting makes each run take the
    // files in the same one.
    std::sort(files.begin(), files.end());
    TempDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        // All copies share one folder and are named by the stem alone, so no two sources may have
        // the same stem: the command would refuse the second because its OUT exists.
        const fs::path out = dir.path() / (file.stem().string() + ".sqlite");
        const ProcessResult r = toSqlite(file, out);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "") << "nothing on stderr when it is no terminal";
        expectSameDatabase(file, out);
    }
}

TEST(ToSqliteCommand, PasswordedFileWithItsPassword)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const fs::path file = corpusDir() / "jet4-password" / "kbfakt-kbfakt5.mdb";
    const fs::path out = dir.path() / "kbfakt.sqlite";
    EXPECT_EQ(toSqlite(file, out, {"JET_PASSWORD=chopper"}).exitCode, 0);
    // The command got the password through its environment; the comparison opens the source in
    // this process and has to pass it to the engine itself.
    expectSameDatabase(file, out, "chopper");
}

// A database with each type at the edges SQLite could lose (currency and
// decimals beyond 15 digits, an empty binary, a GUID, a date with
// milliseconds), names that need quoting, a composite descending key and a
// unique index.
TEST(ToSqliteCommand, TypesNamesAndKeysOfAMadeDatabase)
{
    TempDir dir;
    const fs::path file = dir.path() / "made.mdb";
    {
        // The inner scope ends the test's own use of the database before the command opens the
        // file in another process.
        auto db = jet::Database::create(file.string());
        db->execute("CREATE TABLE [Say \"Hi\"] (id COUNTER PRIMARY KEY, [it's] TEXT(20) NOT NULL, b BYTE, "
                    "s SHORT, l LONG, r REAL, d DOUBLE, c CURRENCY, dt DATETIME, y YESNO, m MEMO, o OLEOBJECT, "
                    "g GUID, n DECIMAL(28,6), bin BINARY(8))");
        db->execute("CREATE UNIQUE INDEX [by \"l\"] ON [Say \"Hi\"] (l DESC, s)");
        db->execute("CREATE TABLE Pairs (a LONG, b TEXT(10), v DOUBLE, CONSTRAINT pk PRIMARY KEY (a, b))");
        // The values below are given by column, not by name. The lambda dereferences the lookup at
        // once, so each name must be a column of the table.
        const jet::TableDef& t = db->table("Say \"Hi\"");
        auto col = [&](const char* name) { return *t.findColumn(name); };
        jet::Decimal big;
        big.negative = true;
        // 2^90 + 123 is 1237940039285380274899124347. With the column's six decimals it must read
        // back as -1237940039285380274899.124347, far more digits than a double keeps.
        big.magnitude = (jet::UInt128(1) << 90) + 123; // 28 digits
        jet::Guid guid;
        for (uint8_t i = 0; i < 16; ++i)
            guid.bytes[i] = static_cast<uint8_t>(i * 17);
        // No id is given, so the counter supplies it; the queries below rely on this row being 1
        // and the next one 2.
        db->insertRow("Say \"Hi\"",
                      {{col("it's"), std::string("Łódź \"q\" 'x'")},
                       {col("b"), int64_t(255)},
                       {col("s"), int64_t(-32768)},
                       {col("l"), int64_t(2147483647)},
                       {col("r"), 0.1f},
                       {col("d"), -2.25e-300},
                       {col("c"), jet::Currency{INT64_MAX}},
                       {col("dt"), jet::DateTime{38046.5729167}},
                       {col("y"), true},
                       {col("m"), std::string(5000, 'm')},
                       {col("o"), jet::Bytes{}},
                       {col("g"), guid},
                       {col("n"), big},
                       {col("bin"), jet::Bytes{0x00, 0xff}}});
        // Currency is stored in ten-thousandths, so -1 is the smallest negative amount, -0.0001:
        // the sign must survive although the whole part is zero.
        db->insertRow("Say \"Hi\"", {{col("it's"), std::string("second")}, {col("c"), jet::Currency{-1}}});
        db->execute("INSERT INTO Pairs (a, b, v) VALUES (1, 'x', 0.5)");
        db->execute("INSERT INTO Pairs (a, b, v) VALUES (1, 'y', NULL)");
    }
    const fs::path out = dir.path() / "made.sqlite";
    const ProcessResult r = toSqlite(file, out);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    expectSameDatabase(file, out);

    // The forms themselves, as SQLite holds them (type and text).
    Sqlite s(out);
    const std::string table = "\"Say \"\"Hi\"\"\"";
    // T stands for the quoted table name. typeof(o) || length(o) tells an empty binary ("blob0")
    // from a Null, which would make the whole expression Null. The date is cut to its minutes
    // because 38046.5729167 lies about 3 ms after 13:45.
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT c FROM T WHERE id = 1", "t:922337203685477.5807"},
        {"SELECT c FROM T WHERE id = 2", "t:-0.0001"},
        {"SELECT n FROM T WHERE id = 1", "t:-1237940039285380274899.124347"},
        {"SELECT g FROM T WHERE id = 1", "t:33221100-5544-7766-8899-aabbccddeeff"},
        {"SELECT y FROM T WHERE id = 1", "i:1"},
        {"SELECT typeof(o) || length(o) FROM T WHERE id = 1", "t:blob0"},
        {"SELECT bin FROM T WHERE id = 1", "b:00ff"},
        {"SELECT substr(dt, 1, 16) FROM T WHERE id = 1", "t:2004-02-29 13:45"},
        {"SELECT [it's] FROM T WHERE id = 1", "t:Łódź \"q\" 'x'"},
        {"SELECT typeof(r) FROM T WHERE id = 1", "t:real"},
        {"SELECT typeof(id) FROM T WHERE id = 1", "t:integer"},
    };
    for (const auto& c : cases) {
        std::string sql = c.sql;
        // Puts the quoted name in place of the first " T ", blanks included, so every query needs
        // one; without it find gives npos and replace throws.
        sql.replace(sql.find(" T "), 3, " " + table + " ");
        EXPECT_EQ(s.one(sql), c.expected) << sql;
    }
    // The Long autonumber key is SQLite's rowid; the composite key a table constraint.
    const std::string ddl = s.one("SELECT sql FROM sqlite_master WHERE name = 'Say \"Hi\"'");
    // The type has to be spelled INTEGER: only then does SQLite make a single-column primary key
    // an alias of the rowid.
    EXPECT_NE(ddl.find("\"id\" INTEGER PRIMARY KEY"), std::string::npos) << ddl;
    EXPECT_NE(ddl.find("\"it's\" TEXT NOT NULL"), std::string::npos) << ddl;
    EXPECT_NE(s.one("SELECT sql FROM sqlite_master WHERE name = 'Pairs'").find("PRIMARY KEY (\"a\" ASC, \"b\" ASC)"),
              std::string::npos);
    // Indexes that SQLite makes by itself have a Null in the sql column; the last condition leaves
    // them out, so the one row left is the index made above.
    EXPECT_EQ(s.one("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'Say \"Hi\"' AND sql IS NOT NULL"),
              "t:CREATE UNIQUE INDEX \"Say \"\"Hi\"\".by \"\"l\"\"\" ON \"Say \"\"Hi\"\"\" (\"l\" DESC, \"s\" ASC)");
}

TEST(ToSqliteCommand, ExistingOutIsRefusedAndLeftAsItWas)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const fs::path out = dir.path() / "there.sqlite";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command looks at the file.
    std::ofstream(out) << "keep me";
    const ProcessResult r = toSqlite(fixturesDir() / "basic" / "zelk.mdb", out);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("exists"), std::string::npos) << r.out;
    const auto bytes = fileBytes(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep me");
}

// A failure before, at and after making OUT: none leaves a file behind.
TEST(ToSqliteCommand, FailureLeavesNoFile)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const fs::path northwind = corpusDir() / "jet4" / "statdata-Northwind.mdb";
    const struct {
        const char* what;
        fs::path from;
        fs::path out;
        std::string prefix;
    } cases[] = {
        {"a source that is no database", dir.path() / "missing.mdb", dir.path() / "a.sqlite", ""},
        {"a directory that does not exist", northwind, dir.path() / "no" / "b.sqlite", ""},
        // The file may not grow past 16 KiB (the copy needs some MiB): a
        // write fails midway, after OUT was made.
        {"a write that fails midway", northwind, dir.path() / "c.sqlite", "ulimit -f 32; trap '' XFSZ; "},
    };
    for (const auto& c : cases) {
        // The shell is needed for the prefix. exec puts `jet` in its place, so the size limit and
        // the ignored signal carry over and the exit code is the command's own. With XFSZ ignored,
        // a write past the limit returns an error instead of killing the process. The program and
        // the two paths are passed as $0, $1 and $2, so blanks in them need no quoting.
        const ProcessResult r = runProcess("sh", {"-c", c.prefix + "exec \"$0\" to-sqlite \"$1\" \"$2\"", jetProgram(),
                                                  c.from.string(), c.out.string()},
                                           {Stderr::WithStdout, {}});
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.out;
        EXPECT_NE(r.out, "") << c.what;
        EXPECT_FALSE(fs::exists(c.out)) << c.what;
    }
    // Catches what the checks by name can't: a journal or temporary file left beside OUT, or the
    // folder "no" made on the way.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
