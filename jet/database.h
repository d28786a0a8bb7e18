// The engine's front door: one open Jet 4 database file.
//
// Contract:
//  - open() reads and checks the header; a file that is not a Jet 4 database,
//    is damaged, encrypted, ACE, or has a database password that was not given
//    fails with a typed error (errors.h) naming the file and what is wrong.
//  - Reads never trust the file: every offset and page number is checked, and
//    a bad one is a CorruptError naming the page.
//  - Each write call (insertRow, updateRow, deleteRow, execute) is atomic: it
//    changes the file all or nothing, even if the process dies midway (a
//    rollback journal beside the file, rolled back by the next open), and it
//    is visible to other readers as soon as it returns.
//  - A write that would break a constraint (duplicate key in a unique index,
//    missing required value, value the column cannot hold) is refused with a
//    ConstraintError before anything is written.
//  - Writers in two processes serialise through a lock on the file; one that
//    cannot get it within a short wait gets an InUseError.
//  - A Database is used by one thread at a time.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace jet {

//! What `Database::info()` tells about the file as a whole (never the password).
struct DatabaseInfo {
    std::string formatName;        // "Jet4", as formatName() says
    uint32_t pageSize = 0;
    uint16_t sortOrder = 0;        // database sort order id (1033 = General)
    uint8_t sortOrderVersion = 0;  // 0: General Legacy, 1: General (with 1033)
    uint16_t codePage = 0;
    bool hasPassword = false;
    uint64_t fileSize = 0;         // bytes
    uint32_t pageCount = 0;
    uint32_t freePages = 0;        // pages the free-page map names inside the file
};

//! What Database::query() did: the way it took to the rows ("scan T",
//! "index I lookup on C", "index I in order") and how many rows it read.
struct QueryStats {
    std::string plan;
    uint64_t rowsRead = 0;
};

struct OpenOptions {
    bool readOnly = false;
    std::string password;         // database password; empty when none is given
    size_t cachePages = 2048;     // bound of the page cache
    // Commits synced so that they survive a loss of power (four fdatasync a
    // change: storage/journal.cpp). Off by default for now: every row a
    // write of its own, the update run's 64,500 appends would take 70 times
    // as long; a change of many rows will pay the syncs once. Without it a
    // change is atomic against a killed process, not a power cut, and the
    // file is synced once, at close. ZELK_UNSAFE_NO_SYNC=1 skips every sync,
    // of every file (tests and benchmarks only).
    bool durable = false;
};

class Database {
public:
    static std::unique_ptr<Database> open(const std::string& path, const OpenOptions& options = {});
    //! Creates a new, empty Jet 4 database with the system tables Access expects.
    static std::unique_ptr<Database> create(const std::string& path);
    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const;
    //! "Jet4" (and so on) as the header's version byte says.
    std::string formatName() const;
    bool readOnly() const;
    //! The header's facts, the file's size and the free-page count; reads
    //! the free-page map (page 1, row 0), so a damaged map is a CorruptError.
    DatabaseInfo info() const;

    //! User tables (no system or linked tables), in catalog order.
    std::vector<std::string> tableNames() const;
    bool hasTable(const std::string& name) const;              // letter case ignored
    //! The table's definition; SchemaError when there is none. The reference
    //! stays valid until the next schema change or the next write: a write
    //! that finds the schema changed by another process reads it again.
    const TableDef& table(const std::string& name) const;       // letter case ignored
    //! Positions (TableDef::columns) of the columns that must have a value:
    //! those whose Required property is Yes, the NOT NULL of a statement.
    std::vector<size_t> requiredColumns(const std::string& table) const;

    //! Visits every live row of the table in physical order; stop by returning false.
    void scan(const std::string& table,
              const std::function<bool(RowId, const Row&)>& visit) const;
    Row readRow(const std::string& table, RowId id) const;

    //! Adds a row. Columns not given get what a new row gets (Null, or the
    //! next autonumber). Returns where it was written; *stored, if given,
    //! receives the row as stored (autonumber filled in).
    RowId insertRow(const std::string& table, const std::vector<ColumnValue>& values,
                    Row* stored = nullptr);
    //! Changes the given columns of a row; the others keep their values. The
    //! row keeps its RowId even when it has to move to another page.
    void updateRow(const std::string& table, RowId id, const std::vector<ColumnValue>& changes,
                   Row* stored = nullptr);
    void deleteRow(const std::string& table, RowId id);

    //! Runs one Jet SQL statement (DDL or a row change); returns rows affected.
    //! A SELECT is a SqlError that points to query().
    int64_t execute(const std::string& sql);

    //! Runs one SELECT over one table (grammar in jet/sql/select_query.h):
    //! header() once with the result's columns (name, type, scale), then
    //! row() for each result row, until it returns false. SqlError for a
    //! text that is no SELECT or does not parse (naming the position),
    //! NotFoundError for an unknown table or column.
    //! Whether the statement is a SELECT, for query(); SqlError for a text
    //! that cannot be cut into tokens.
    static bool isQuery(const std::string& sql);
    QueryStats query(const std::string& select,
                     const std::function<void(const std::vector<ColumnDef>& columns)>& header,
                     const std::function<bool(const Row& row)>& row) const;

    //! Flushes everything to stable storage.
    void sync();

    //! The engine's inside (jet/db/database_impl.h); only the engine reaches
    //! it, through implOf().
    struct Impl;

private:
    friend Impl& implOf(Database& database);
    friend const Impl& implOf(const Database& database);

    Impl& impl() { return *m_impl; }
    const Impl& impl() const { return *m_impl; }

    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace jet
