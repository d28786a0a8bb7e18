// `jet to-sqlite FILE OUT.sqlite`: every user table, with its rows, primary
// key and indexes, into a new SQLite database (docs/to-sqlite.md has the
// type mapping).
//
// Invariants:
//  - OUT is made by this command (O_EXCL): an OUT that exists is refused and
//    left as it was; on any failure the partial OUT is removed, so OUT is
//    either complete or absent.
//  - Everything goes in one transaction: tables, then each table's rows,
//    then its indexes (built once over all rows, faster than kept up row by
//    row).
//  - A column gets NOT NULL when it must have a value and every row has one
//    (notNullColumns()).
//  - Rows are streamed (Database::scan) through one prepared INSERT per
//    table; every value is bound to a parameter, never written into SQL.
#include "command.h"
#include "sqlite_schema.h"
#include "value_json.h"

#include "jet/base/value_text.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace jettool {

namespace {

// Tables of at least this many rows show progress on a terminal.
constexpr uint32_t kProgressRows = 10000;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

[[noreturn]] void sqliteFailure(sqlite3* db, const std::string& out, const std::string& what)
{
    throw jet::IoError(out + ": " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

class Statement {
public:
    Statement(sqlite3* db, const std::string& out, const std::string& sql) : m_db(db), m_out(out)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_statement, nullptr) != SQLITE_OK)
            sqliteFailure(db, out, "cannot prepare " + sql);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_statement; }
    //! Runs the statement once and makes it ready for the next values.
    void run(const std::string& what)
    {
        if (sqlite3_step(m_statement) != SQLITE_DONE)
            sqliteFailure(m_db, m_out, what);
        sqlite3_reset(m_statement);
    }

private:
    sqlite3* m_db;
    const std::string& m_out;
    sqlite3_stmt* m_statement = nullptr;
};

// Runs SQL text of our own (pragmas, the schema): never any value of a row.
void execute(sqlite3* db, const std::string& out, const std::string& sql)
{
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqliteFailure(db, out, sql);
}

// Binds one row's values to the table's INSERT. Texts made here live in
// `scratch` (one a column, reused row after row) until the statement runs.
class RowBinder {
public:
    RowBinder(const jet::TableDef& table, sqlite3_stmt* insert)
        : m_table(table), m_insert(insert), m_scratch(table.columns.size())
    {
    }

    //! Returns the first failing SQLite result, SQLITE_OK when all bound.
    int bind(const jet::Row& row)
    {
        for (size_t i = 0; i < m_table.columns.size(); ++i) {
            // A row shorter than the table (never handed out) binds Null,
            // not what the previous row left bound.
            const int at = static_cast<int>(i) + 1;
            const int rc = i < row.size() ? std::visit(Visitor{*this, at, i}, row[i]) : sqlite3_bind_null(m_insert, at);
            if (rc != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }

private:
    int text(int at, std::string value)
    {
        std::string& kept = m_scratch[static_cast<size_t>(at - 1)];
        kept = std::move(value);
        return sqlite3_bind_text(m_insert, at, kept.data(), static_cast<int>(kept.size()), SQLITE_STATIC);
    }

    struct Visitor {
        RowBinder& b;
        int at;
        size_t column;
        int operator()(const jet::Null&) const { return sqlite3_bind_null(b.m_insert, at); }
        int operator()(bool v) const { return sqlite3_bind_int(b.m_insert, at, v ? 1 : 0); }
        int operator()(int64_t v) const { return sqlite3_bind_int64(b.m_insert, at, v); }
        int operator()(float v) const { return sqlite3_bind_double(b.m_insert, at, v); }
        int operator()(double v) const { return sqlite3_bind_double(b.m_insert, at, v); }
        int operator()(const jet::Currency& v) const { return b.text(at, jet::currencyText(v.scaled, jet::DecimalForm::FullScale)); }
        int operator()(const jet::Decimal& v) const
        {
            return b.text(at, jet::decimalText(v.negative, v.magnitude, b.m_table.columns[column].scale,
                                              jet::DecimalForm::FullScale));
        }
        int operator()(const jet::DateTime& v) const { return b.text(at, jet::dumpDateTimeText(v.days)); }
        int operator()(const jet::Guid& v) const { return b.text(at, jet::guidText(v, jet::GuidForm::Plain)); }
        int operator()(const std::string& v) const
        {
            return sqlite3_bind_text(b.m_insert, at, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        }
        int operator()(const jet::Bytes& v) const
        {
            // A null pointer would bind Null: an empty value is a zero-length blob.
            if (v.empty())
                return sqlite3_bind_zeroblob(b.m_insert, at, 0);
            return sqlite3_bind_blob(b.m_insert, at, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        }
    };

    const jet::TableDef& m_table;
    sqlite3_stmt* m_insert;
    std::vector<std::string> m_scratch;
};

// "rows done of rowCount" on stderr, at most ten times a second, for a large
// table when stderr is a terminal; cleared when the table is done.
class Progress {
public:
    Progress(const jet::TableDef& table)
        : m_table(table), m_shown(::isatty(STDERR_FILENO) && table.rowCount >= kProgressRows)
    {
    }
    ~Progress()
    {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void rowDone()
    {
        ++m_done;
        if (!m_shown || (m_done & 255) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_last < kProgressInterval)
            return;
        m_last = now;
        std::fprintf(stderr, "\r%s: %llu of %u rows", m_table.name.c_str(), static_cast<unsigned long long>(m_done),
                     m_table.rowCount);
    }

private:
    const jet::TableDef& m_table;
    const bool m_shown;
    uint64_t m_done = 0;
    std::chrono::steady_clock::time_point m_last{};
};

void copyRows(jet::Database& source, const jet::TableDef& table, sqlite3* db, const std::string& out)
{
    Statement insert(db, out, sqliteInsert(table));
    RowBinder binder(table, insert.get());
    Progress progress(table);
    const std::string what = "cannot insert a row into \"" + table.name + "\"";
    source.scan(table.name, [&](jet::RowId, const jet::Row& row) {
        if (binder.bind(row) != SQLITE_OK)
            sqliteFailure(db, out, what);
        insert.run(what);
        progress.rowDone();
        return true;
    });
}

void copyDatabase(jet::Database& source, sqlite3* db, const std::string& out)
{
    // The file is new and removed on any failure, so neither a rollback
    // journal nor syncs during the import buy anything; the file is synced
    // once when it is complete (runToSqlite).
    execute(db, out, "PRAGMA journal_mode=OFF");
    execute(db, out, "PRAGMA synchronous=OFF");
    execute(db, out, "BEGIN");
    std::set<std::string> taken;
    const std::vector<std::string> names = source.tableNames();
    for (const auto& name : names)
        taken.insert(sqliteNameKey(name));
    for (const auto& name : names) {
        const jet::TableDef& table = source.table(name);
        execute(db, out, sqliteCreateTable(table, notNullColumns(source, table)));
        copyRows(source, table, db, out);
        // table() again: the reference is only good until the next read of the schema.
        for (const auto& sql : sqliteCreateIndexes(source.table(name), taken))
            execute(db, out, sql);
    }
    execute(db, out, "COMMIT");
}

std::string file;
std::string out;

void declareToSqlite(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("OUT", out, "the SQLite database to make (must not exist)")->required();
}

int runToSqlite(const GlobalOptions& global)
{
    auto source = openForReading(file, global);
    const int fd = ::open(out.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            std::cerr << "jet to-sqlite: " << out << " exists; nothing written\n";
            return 1;
        }
        throw jet::IoError(out + ": cannot create: " + std::strerror(errno));
    }
    sqlite3* db = nullptr;
    try {
        if (sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            sqliteFailure(db, out, "cannot open");
        copyDatabase(*source, db, out);
        if (sqlite3_close(db) != SQLITE_OK)
            sqliteFailure(db, out, "cannot close");
        db = nullptr;
        if (::fsync(fd) != 0)
            throw jet::IoError(out + ": cannot sync: " + std::strerror(errno));
    } catch (...) {
        sqlite3_close(db);
        ::close(fd);
        ::unlink(out.c_str());
        throw;
    }
    ::close(fd);
    return 0;
}

const bool registered = registerCommand(
    {"to-sqlite", "copy the user tables into a new SQLite database",
     "Makes OUT, a new SQLite database, with every user table: its columns (types\n"
     "as docs/to-sqlite.md maps them), its rows, its primary key and its indexes,\n"
     "in one transaction. An OUT that exists is refused; on a failure OUT is\n"
     "removed. Currency, decimals, dates and GUIDs are text in the forms `jet dump`\n"
     "prints, so no digit is lost.\n",
     declareToSqlite, runToSqlite});

} // namespace

} // namespace jettool
