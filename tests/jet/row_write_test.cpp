// Row writes on real files: random workloads checked against an in-memory
// model and the independent readers, a process killed at every write of its
// posts, two processes appending at once, and refused writes that must leave
// the file exactly as it was.
#include "write_support.h"

#include "jet/errors.h"
#include "jet/db/database_impl.h"
#include "jet/storage/file_io.h"
#include "jet/format/index_key.h"
#include "jet/table/index_writer.h"
#include "jet/format/row_writer.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <sys/wait.h>

using namespace writetest;

namespace {

TableModel modelOf(const jet::Database& db, const std::string& table)
{
    TableModel model;
    db.scan(table, [&](jet::RowId id, const jet::Row& row) {
        model.rows[TableModel::key(id)] = row;
        return true;
    });
    return model;
}

// Values for a new row: every column but the autonumbers.
std::vector<jet::ColumnValue> newRowValues(const jet::TableDef& def, ValueMaker& make)
{
    std::vector<jet::ColumnValue> values;
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (!def.columns[i].autoNumber)
            values.emplace_back(i, make.value(def.columns[i]));
    return values;
}

std::vector<jet::ColumnValue> someChanges(const jet::TableDef& def, ValueMaker& make)
{
    std::vector<jet::ColumnValue> values;
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (!def.columns[i].autoNumber && make.pick(2) == 0)
            values.emplace_back(i, make.value(def.columns[i]));
    return values;
}

struct WorkloadCase {
    const char* file;   // under the shared directory
    const char* table;  // a table without indexes
};

// Inserts, updates (rows that grow, shrink, move, long values of every size
// class replaced) and deletes, in batches; after each batch the table equals
// the model and `jet check` passes, and at the end the oracle and mdb-export
// read the same file. Refused writes (a duplicate key, a missing required
// value) must leave the model's rows as they were.
void runRandomWorkload(const std::string& file, const std::string& table, uint64_t seed, int batches = 6)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + ", table " + table);
    ValueMaker make(seed);
    TableModel model;
    {
        auto db = jet::Database::open(file);
        const jet::TableDef def = db->table(table);
        model = modelOf(*db, table);
        int refused = 0;
        for (int batch = 0; batch < batches; ++batch) {
            for (int op = 0; op < 40; ++op) {
                const int what = model.rows.empty() ? 0 : make.pick(10);
                if (what < 5) {
                    jet::Row stored;
                    jet::RowId id;
                    try {
                        id = db->insertRow(table, newRowValues(def, make), &stored);
                    } catch (const jet::ConstraintError&) {
                        ++refused; // a duplicate or missing key: nothing written
                        continue;
                    }
                    ASSERT_EQ(model.rows.count(TableModel::key(id)), 0u) << "id reused";
                    model.rows[TableModel::key(id)] = stored;
                } else {
                    auto it = model.rows.begin();
                    std::advance(it, make.pick(int(model.rows.size())));
                    const jet::RowId id{it->first.first, it->first.second};
                    if (what < 8) {
                        jet::Row stored;
                        try {
                            db->updateRow(table, id, someChanges(def, make), &stored);
                        } catch (const jet::ConstraintError&) {
                            ++refused;
                            continue;
                        }
                        it->second = stored;
                        ASSERT_EQ(db->readRow(table, id), stored);
                    } else {
                        db->deleteRow(table, id);
                        model.rows.erase(it);
                    }
                }
            }
            ASSERT_EQ(model.differences(*db, table), "") << "after batch " << batch;
            ASSERT_EQ(db->table(table).rowCount, model.rows.size());
            ASSERT_EQ(jetCheck(file), "ok\n") << "after batch " << batch;
        }
        EXPECT_LT(refused, batches * 40 / 3) << "most writes should succeed";
    }
    auto reopened = jet::Database::open(file);
    EXPECT_EQ(model.differences(*reopened, table), "") << "after reopening";
    EXPECT_EQ(reopened->table(table).rowCount, model.rows.size());
    reopened.reset();
    EXPECT_EQ(mdbExportRowCount(file, table), long(model.rows.size()));
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

class RandomWorkload : public ::testing::TestWithParam<WorkloadCase> {};

TEST_P(RandomWorkload, MatchesModelAndIndependentReaders)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(zelktest::sharedDir() / GetParam().file, "w.mdb");
    runRandomWorkload(file, GetParam().table, 20261222);
}

// Every table of every fixture file takes the workload (a fresh copy each).
class FixtureTables : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureTables, EveryTableTakesRandomWrites)
{
    ZELK_REQUIRE_SHARED();
    const fs::path source = zelktest::fixturesDir() / GetParam();
    ASSERT_TRUE(fs::exists(source)) << source;
    TempDir dir;
    jet::OpenOptions readOnly;
    readOnly.readOnly = true;
    const std::vector<std::string> names = jet::Database::open(source.string(), readOnly)->tableNames();
    EXPECT_GE(names.size(), 4u);
    uint64_t seed = 7;
    for (const std::string& table : names) {
        SCOPED_TRACE(source.string() + " " + table);
        const std::string file = dir.copy(source, "fixture.mdb");
        runRandomWorkload(file, table, seed++, 2);
        if (HasFatalFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTables,
                         ::testing::Values("basic/zelk.mdb", "basic/newzelk.mdb", "nostati/zelk.mdb",
                                           "nostati/newzelk.mdb", "nozip/zelk.mdb", "nozip/newzelk.mdb",
                                           "updated/zelk.mdb", "updated/newzelk.mdb"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A column made NOT NULL (its Required property) refuses Null on insert and
// update, before anything is written; a value goes through.
TEST(RequiredColumns, RefuseNullAndLeaveTheFileAsBefore)
{
    TempDir dir;
    const std::string file = (dir.path() / "req.mdb").string();
    jet::Database::create(file)->execute("CREATE TABLE People (id COUNTER PRIMARY KEY, name TEXT(20) NOT NULL, note MEMO)");
    auto db = jet::Database::open(file);
    const jet::RowId ann = db->insertRow("People", {{1, std::string("Ann")}});
    db.reset();
    const auto before = fileBytes(file);
    db = jet::Database::open(file);
    for (auto write : std::vector<std::function<void()>>{
             [&] { db->insertRow("People", {{2, std::string("no name")}}); },
             [&] { db->insertRow("People", {{1, jet::Null{}}}); },
             [&] { db->updateRow("People", ann, {{1, jet::Null{}}}); }}) {
        try {
            write();
            ADD_FAILURE() << "a Null in a required column was accepted";
        } catch (const jet::ConstraintError& e) {
            EXPECT_NE(std::string(e.what()).find("column 'name' requires a value"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fileBytes(file), before);
    }
    db->updateRow("People", ann, {{2, std::string("fine")}});
    db->insertRow("People", {{1, std::string("")}}); // the empty text is a value
    EXPECT_EQ(db->table("People").rowCount, 2u);
    db.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
}

// A connection that writes a table, changes the schema and writes again
// takes the table as it now is: its new column, or the new table of the
// same name.
TEST(SchemaChange, WritesAfterwardsSeeTheTableAsItNowIs)
{
    TempDir dir;
    const std::string file = (dir.path() / "alter.mdb").string();
    jet::Database::create(file)->execute("CREATE TABLE T (id COUNTER PRIMARY KEY, name TEXT(20))");
    auto db = jet::Database::open(file);
    db->insertRow("T", {{1, std::string("before")}});
    db->execute("ALTER TABLE T ADD COLUMN amount LONG");
    const auto amount = db->table("T").findColumn("amount");
    ASSERT_TRUE(amount);
    const jet::RowId id = db->insertRow("T", {{1, std::string("after")}, {*amount, int64_t(42)}});
    EXPECT_EQ(db->readRow("T", id)[*amount], jet::Value(int64_t(42)));

    db->execute("DROP TABLE T");
    db->execute("CREATE TABLE T (code TEXT(5), qty LONG)");
    const jet::RowId again = db->insertRow("T", {{0, std::string("A1")}, {1, int64_t(3)}});
    EXPECT_EQ(db->readRow("T", again), (jet::Row{std::string("A1"), int64_t(3)}));
    EXPECT_EQ(db->table("T").rowCount, 1u);
    db.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
}

// The largest row a page takes is kMaxRowSize bytes: one that reaches it is
// written and reads back, one a character longer is refused and leaves the
// file as it was. Nine text columns (stored uncompressed, two bytes a
// character): seven of 255 characters, one sized to fill the row, one
// empty; the row adds its column count, nine offsets, the end, the count
// and a two-byte null mask.
TEST(RowSize, TheLargestRowIsWrittenAndALongerOneIsRefused)
{
    TempDir dir;
    const std::string file = (dir.path() / "size.mdb").string();
    jet::Database::create(file)->execute("CREATE TABLE W (a TEXT(255), b TEXT(255), c TEXT(255), d TEXT(255), "
                                         "e TEXT(255), f TEXT(255), g TEXT(255), h TEXT(255), i TEXT(255))");
    std::string wide;
    for (int k = 0; k < 255; ++k)
        wide += "\xC5\x81"; // U+0141
    constexpr size_t kOverhead = 2 + 2 * 9 + 2 + 2 + 2;
    const size_t fillChars = (jet::kMaxRowSize - kOverhead - 7 * 510) / 2;
    auto values = [&](size_t chars) {
        std::vector<jet::ColumnValue> v;
        for (size_t c = 0; c < 7; ++c)
            v.emplace_back(c, wide);
        v.emplace_back(7, std::string(chars, 'x'));
        v.emplace_back(8, std::string());
        return v;
    };
    auto db = jet::Database::open(file);
    const auto before = fileBytes(file);
    try {
        db->insertRow("W", values(fillChars + 1));
        ADD_FAILURE() << "a row past the largest size was accepted";
    } catch (const jet::ConstraintError& e) {
        EXPECT_NE(std::string(e.what()).find("record is too large (" + std::to_string(jet::kMaxRowSize + 2) + " bytes"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(fileBytes(file), before);
    jet::Row stored;
    const jet::RowId id = db->insertRow("W", values(fillChars), &stored);
    EXPECT_EQ(db->readRow("W", id), stored);
    db.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
}

// A table of every Jet 4 type, with indexes on non-ASCII text, a number, a
// date (descending), a decimal, and a unique two-column one.
TEST(AllTypes, RandomWorkloadOnEveryTypeAndIndexKind)
{
    TempDir dir;
    const std::string file = (dir.path() / "all.mdb").string();
    {
        auto db = jet::Database::create(file);
        db->execute("CREATE TABLE AllTypes (id COUNTER PRIMARY KEY, name TEXT(40), code TEXT(8), b BYTE, "
                    "i SHORT, l LONG, m CURRENCY, s SINGLE, d DOUBLE, t DATETIME, bin BINARY(16), "
                    "note MEMO, pic OLEOBJECT, g GUID, n DECIMAL(18,4), yes YESNO)");
        db->execute("CREATE INDEX byName ON AllTypes (name)");
        db->execute("CREATE INDEX byTime ON AllTypes (t DESC)");
        db->execute("CREATE UNIQUE INDEX byCode ON AllTypes (code, l)");
        db->execute("CREATE INDEX byDecimal ON AllTypes (n)");
        db->execute("CREATE INDEX byNumbers ON AllTypes (i, d DESC)");
    }
    ASSERT_EQ(jetCheck(file), "ok\n");
    for (uint64_t seed : {1u, 2u})
        runRandomWorkload(file, "AllTypes", seed);

    // Each real index's count of distinct keys, kept by every write from the
    // empty table on, equals the distinct keys of the rows it holds.
    auto db = jet::Database::open(file);
    const jet::TableDefinition& t = jet::implOf(*db).definition("AllTypes");
    std::vector<jet::Row> rows;
    db->scan("AllTypes", [&](jet::RowId, const jet::Row& row) {
        rows.push_back(row);
        return true;
    });
    for (const jet::IndexDef& index : jet::realIndexes(t.def)) {
        std::set<jet::IndexKey> keys;
        for (const jet::Row& row : rows)
            if (jet::indexHoldsRow(t.def, index, row))
                keys.insert(jet::indexKey(t.def, index, row));
        for (const jet::RealIndex& real : t.realIndexes) {
            if (real.number == index.realIndexNumber) {
                EXPECT_EQ(real.rowCount, keys.size()) << index.name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    IndexedTables, RandomWorkload,
    ::testing::Values(WorkloadCase{"fixtures/basic/zelk.mdb", "ZELK"},
                      WorkloadCase{"fixtures/basic/zelk.mdb", "DL"},
                      WorkloadCase{"fixtures/basic/zelk.mdb", "ZIP"},
                      WorkloadCase{"fixtures/basic/zelk.mdb", "PREF"},
                      WorkloadCase{"fixtures/basic/zelk.mdb", "TOTAL"},
                      WorkloadCase{"corpus/jet4/jackcess-compIndexTestV2000.mdb", "Table1"},
                      WorkloadCase{"corpus/jet4/jackcess-testIndexPropertiesV2000.mdb", "TableIgnoreNulls1"},
                      WorkloadCase{"corpus/jet4/jackcess-testIndexPropertiesV2000.mdb", "TableIgnoreNulls2"},
                      WorkloadCase{"corpus/jet4/jackcess-testUnicodeCompV2003.mdb", "Table"},
                      WorkloadCase{"corpus/jet4/jackcess-testV2000.mdb", "Table1"}),
    [](const auto& info) {
        std::string name = std::string(info.param.file).substr(std::string(info.param.file).rfind('/') + 1) +
                           "_" + info.param.table;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

INSTANTIATE_TEST_SUITE_P(
    UnindexedTables, RandomWorkload,
    ::testing::Values(WorkloadCase{"fixtures/basic/newzelk.mdb", "STATI"},
                      WorkloadCase{"corpus/jet4/mdbtestdata-DateTestDatabase.mdb", "DateTest"},
                      WorkloadCase{"corpus/jet4/jackcess-fixedNumericTestV2000.mdb", "test"},
                      WorkloadCase{"corpus/jet4/ucanaccess-functionsV2000.mdb", "t_funcs"},
                      WorkloadCase{"corpus/jet4/jackcess-overflowTestV2000.mdb", "Table1"},
                      WorkloadCase{"corpus/jet4/mvocpbbs-data.mdb", "forumconfig"}),
    [](const auto& info) { return std::string(info.param.table); });

// The posts of the crash test, the same in the parent (to know what each
// state must be) and in the child (which is killed): long values of every
// size class, an update that changes a key and then moves its row, a
// delete, and enough inserts to fill a page.
struct CrashTable {
    const char* file;
    const char* table;
    size_t memo;     // a memo column
    size_t text;     // a text column (indexed, where the table has indexes)
    size_t textMax;  // its size in characters
};

void crashPosts(jet::Database& db, const CrashTable& c, const std::function<void(int)>& done)
{
    auto text = [&](size_t n, char x) { return std::string(std::min(n, c.textMax - 2), x); };
    jet::RowId first = db.insertRow(c.table, {{c.memo, std::string(9000, 'c')}, {c.text, std::string("one")}});
    done(1);
    jet::RowId second = db.insertRow(c.table, {{c.memo, std::string(1500, 'p')}, {c.text, std::string("two")}});
    done(2);
    db.updateRow(c.table, first, {{c.memo, std::string("short now")}, {c.text, text(200, 'w')}});
    done(3);
    db.deleteRow(c.table, second);
    done(4);
    for (int i = 0; i < 16; ++i) {
        db.insertRow(c.table, {{c.text, text(250, char('a' + i % 26)) + std::to_string(i)}});
        done(5 + i);
    }
    db.updateRow(c.table, first, {{c.memo, std::string(5000, 'g')}, {c.text, text(255, 'x')}});
    done(21);
}

class CrashTest : public ::testing::TestWithParam<CrashTable> {};

// A process killed at its k-th write, for every k over several posts (also
// with that write torn in half): the reopened file holds exactly the posts
// that had returned (or, torn at a commit mark, that one too), passes the
// check, and the independent readers agree with it.
TEST_P(CrashTest, KilledAtEveryWriteHoldsExactlyTheReturnedPosts)
{
    ZELK_REQUIRE_SHARED();
    const CrashTable c = GetParam();
    TempDir dir;
    const std::string source = (zelktest::sharedDir() / c.file).string();
    // The states after 0..21 posts, from an uninterrupted run.
    std::vector<TableModel> states;
    {
        const std::string reference = dir.copy(source, "reference.mdb");
        auto db = jet::Database::open(reference);
        states.push_back(modelOf(*db, c.table));
        crashPosts(*db, c, [&](int) { states.push_back(modelOf(*db, c.table)); });
    }
    ASSERT_EQ(states.size(), 22u);

    for (bool torn : {false, true}) {
        bool finished = false;
        for (uint64_t k = 1; !finished; ++k) {
            ASSERT_LT(k, 2000u) << "the posts never finished";
            const std::string file = dir.copy(source, "crash.mdb");
            const KilledPosts run = runPostsKilledAt(file, k, torn, [&](jet::Database& db, const auto& done) {
                crashPosts(db, c, done);
            });
            const int returned = run.returned;
            const int code = run.exitCode;
            ASSERT_TRUE(code == 0 || code == jet::kFaultExitCode) << "k=" << k << ": exit " << code;
            finished = code == 0;

            auto db = jet::Database::open(file); // rolls the journal back
            const std::string now = states[size_t(returned)].differences(*db, c.table);
            if (!now.empty() && torn && returned + 1 < int(states.size()) &&
                states[size_t(returned) + 1].differences(*db, c.table).empty())
                continue; // torn at the commit mark: the post in flight is whole
            ASSERT_EQ(now, "") << "killed at write " << k << (torn ? " (torn)" : "") << " after "
                               << returned << " posts";
            if (k % 5 == 0 || finished) {
                db.reset();
                ASSERT_EQ(jetCheck(file), "ok\n") << "killed at write " << k;
                EXPECT_EQ(mdbExportRowCount(file, c.table), long(states[size_t(returned)].rows.size()));
                if (haveOracleAndTool() && (k % 20 == 0 || finished)) {
                    ASSERT_EQ(oracleDifferences(file), "") << "killed at write " << k;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, CrashTest,
                         ::testing::Values(CrashTable{"corpus/jet4/mdbtestdata-DateTestDatabase.mdb", "DateTest", 4, 5, 255},
                                           CrashTable{"fixtures/basic/zelk.mdb", "ZELK", 9, 1, 50},
                                           // new pages come from the pages Access left free
                                           CrashTable{"corpus/jet4/statdata-Northwind.mdb", "Categories", 2, 1, 15}),
                         [](const auto& info) { return std::string(info.param.table); });

// Processes append to one indexed table at once: the lock makes them take
// turns, every row is there once, and the file passes the check. Eight
// writers open and close the file again and again, so one may see the
// journal and find it removed by another's close: no error either.
struct ConcurrentRun {
    int writers;
    int opens;         // of each writer, one after the other
    int rowsEachOpen;
};

class ConcurrentWriters : public ::testing::TestWithParam<ConcurrentRun> {};

TEST_P(ConcurrentWriters, AppendEveryRowOnce)
{
    ZELK_REQUIRE_SHARED();
    const ConcurrentRun run = GetParam();
    TempDir dir;
    const std::string file = dir.copy(zelktest::fixturesDir() / "basic/zelk.mdb", "shared.mdb");
    const int rowsEach = run.opens * run.rowsEachOpen;
    constexpr size_t kRegione = 1, kNote = 9;
    std::vector<pid_t> children;
    for (int writer = 0; writer < run.writers; ++writer) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (int open = 0, i = 0; open < run.opens; ++open) {
                    auto db = jet::Database::open(file);
                    for (int row = 0; row < run.rowsEachOpen; ++row, ++i)
                        db->insertRow("ZELK", {{kRegione, "w" + std::to_string(writer) + "-" + std::to_string(i)},
                                               {kNote, std::string(size_t(i % 3) * 1500, 'n')}});
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "writer %d: %s\n", writer, e.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto db = jet::Database::open(file);
    std::map<std::string, int> seen;
    db->scan("ZELK", [&](jet::RowId, const jet::Row& row) {
        if (auto* s = std::get_if<std::string>(&row[kRegione]); s && s->size() > 1 && (*s)[0] == 'w' && (*s)[2] == '-')
            ++seen[*s];
        return true;
    });
    const size_t rows = size_t(run.writers) * size_t(rowsEach);
    EXPECT_EQ(seen.size(), rows);
    for (const auto& [text, count] : seen)
        EXPECT_EQ(count, 1) << text;
    EXPECT_EQ(db->table("ZELK").rowCount, 124u + rows);
    db.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
    EXPECT_EQ(mdbExportRowCount(file, "ZELK"), long(124 + rows));
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ConcurrentWriters,
                         ::testing::Values(ConcurrentRun{2, 1, 150}, ConcurrentRun{8, 50, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.writers) + "WritersOpening" +
                                    std::to_string(info.param.opens) + "Times";
                         });

// Writes the engine must refuse: each says why, and the file is unchanged.
TEST(RefusedWrites, LeaveTheFileExactlyAsBefore)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(zelktest::corpusDir() / "jet4/ucanaccess-functionsV2000.mdb", "r.mdb");
    const auto before = fileBytes(file);
    struct Case {
        const char* what;
        std::vector<jet::ColumnValue> values;
    };
    // t_funcs: integer, memo, numeric(12,3), datetime.
    const std::vector<Case> cases = {
        {"integer out of range", {{0, int64_t(40000)}}},
        {"text for an integer", {{0, std::string("12")}}},
        {"too many digits", {{2, jet::Decimal{false, 10000000000000ull}}}},
        {"date as text", {{3, std::string("2020-01-01")}}},
        {"no such column", {{9, int64_t(1)}}},
    };
    auto db = jet::Database::open(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            db->insertRow("t_funcs", c.values);
            ADD_FAILURE() << "accepted";
        } catch (const jet::ConstraintError& e) {
            EXPECT_NE(std::string(e.what()).find("column"), std::string::npos) << e.what();
        } catch (const jet::SchemaError&) {
        }
        EXPECT_EQ(fileBytes(file), before);
    }
    jet::RowId first{};
    db->scan("t_funcs", [&](jet::RowId id, const jet::Row&) {
        first = id;
        return false;
    });
    EXPECT_THROW(db->updateRow("t_funcs", first, {{0, int64_t(-40000)}}), jet::ConstraintError);
    EXPECT_THROW(db->deleteRow("t_funcs", jet::RowId{first.page, 200}), jet::UsageError);
    EXPECT_EQ(fileBytes(file), before);
    db.reset();

    jet::OpenOptions readOnly;
    readOnly.readOnly = true;
    auto ro = jet::Database::open(file, readOnly);
    EXPECT_THROW(ro->insertRow("t_funcs", {{0, int64_t(1)}}), jet::ReadOnlyError);
    EXPECT_THROW(ro->deleteRow("t_funcs", first), jet::ReadOnlyError);
    EXPECT_EQ(fileBytes(file), before);
}

// A row that outgrows its page moves, keeps its RowId, and moves back when
// it shrinks; the independent readers see it once, with its latest values.
TEST(MovedRows, KeepTheirIdThroughGrowthAndShrinking)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(zelktest::fixturesDir() / "basic/newzelk.mdb", "m.mdb");
    auto db = jet::Database::open(file);
    std::vector<jet::RowId> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(db->insertRow("STATI", {{3, std::string(60, char('a' + i % 26))}}));
    // Fill the page of ids[5] so that it cannot grow in place.
    const jet::RowId victim = ids[5];
    for (int i = 0; i < 60; ++i)
        db->updateRow("STATI", ids[size_t(i)], {{3, jet::utf8ToUtf16("x").empty() ? std::string() : std::string(60, 'Z')}});
    const std::string big = std::string(30, 'e') + "ł" + std::string(29, 'e'); // no longer compressible: twice the bytes
    for (int round = 0; round < 3; ++round) {
        db->updateRow("STATI", victim, {{0, std::string("ctry") + std::to_string(round)}, {3, big}});
        EXPECT_EQ(std::get<std::string>(db->readRow("STATI", victim)[3]), big);
        db->updateRow("STATI", victim, {{3, std::string("tiny")}});
        EXPECT_EQ(std::get<std::string>(db->readRow("STATI", victim)[3]), "tiny");
    }
    db->updateRow("STATI", victim, {{3, big}});
    int found = 0;
    db->scan("STATI", [&](jet::RowId id, const jet::Row& row) {
        if (id == victim) {
            ++found;
            EXPECT_EQ(std::get<std::string>(row[3]), big);
        }
        return true;
    });
    EXPECT_EQ(found, 1);
    db->deleteRow("STATI", victim);
    EXPECT_THROW(db->readRow("STATI", victim), jet::Error);
    db.reset();
    EXPECT_EQ(mdbExportRowCount(file, "STATI"), 29 + 59);
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

} // namespace

namespace {

// The user table of this file has a unique index on a text column in a sort
// order we have no weights for (2052): a write that would change that index
// is refused with a clear error and leaves the file unchanged; a change that
// does not touch it goes through and keeps the file sound.
TEST(UnencodableIndex, WritesThatWouldChangeItAreRefused)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(zelktest::corpusDir() / "jet4/mvocpbbs-data.mdb", "u.mdb");
    const auto before = fileBytes(file);
    auto db = jet::Database::open(file);
    jet::RowId first{};
    db->scan("user", [&](jet::RowId id, const jet::Row&) {
        first = id;
        return false;
    });
    auto expectRefused = [&](const std::function<void()>& write, const char* what) {
        SCOPED_TRACE(what);
        try {
            write();
            ADD_FAILURE() << "accepted";
        } catch (const jet::UnsupportedError& e) {
            EXPECT_NE(std::string(e.what()).find("user"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fileBytes(file), before);
    };
    expectRefused([&] { db->insertRow("user", {{1, std::string("newcomer")}}); }, "insert");
    expectRefused([&] { db->updateRow("user", first, {{1, std::string("renamed")}}); }, "update of the key");
    expectRefused([&] { db->deleteRow("user", first); }, "delete");

    db->updateRow("user", first, {{4, int64_t(77)}});
    EXPECT_EQ(std::get<int64_t>(db->readRow("user", first)[4]), 77);
    db.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

} // namespace

namespace {

// Writes to damaged copies (bytes flipped in the pages a write reads: data,
// definition, usage-map, index and long-value pages) end in a jet::Error or
// succeed; never a crash, a hang or another kind of failure. Under the
// sanitizers this also shows that no damaged offset makes the writer read or
// write outside its buffers.
TEST(DamagedWrites, FailCleanly)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const fs::path source = zelktest::fixturesDir() / "basic/zelk.mdb";
    const auto pristine = fileBytes(source.string());
    const size_t pages = pristine.size() / 4096;
    std::mt19937_64 random(4242);
    int opened = 0, failed = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " (seed 4242)");
        auto bytes = pristine;
        const size_t page = 1 + random() % (pages - 1);
        for (int flips = 1 + int(random() % 8); flips > 0; --flips)
            bytes[page * 4096 + random() % 4096] ^= uint8_t(1 + random() % 255);
        const std::string file = (dir.path() / "damaged.mdb").string();
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        try {
            auto db = jet::Database::open(file);
            ++opened;
            for (const char* table : {"ZELK", "DL", "PREF"}) {
                try {
                    std::vector<jet::RowId> ids;
                    db->scan(table, [&](jet::RowId id, const jet::Row&) {
                        ids.push_back(id);
                        return ids.size() < 3;
                    });
                    db->insertRow(table, {{1, std::string("damaged ") + std::to_string(round)}});
                    if (!ids.empty()) {
                        db->updateRow(table, ids[0], {{1, std::string(40, 'u')}});
                        db->deleteRow(table, ids.back());
                    }
                } catch (const jet::Error&) {
                    ++failed;
                }
            }
        } catch (const jet::Error&) {
        }
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(failed, 0) << "some damage should be found";
}

} // namespace

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The database's free-page map (page 1, row 0, inline) of a file's bytes:
// its first page and its bits.
std::pair<uint32_t, std::vector<bool>> freePageMap(const std::vector<uint8_t>& file)
{
    const uint8_t* page = file.data() + 4096;
    const uint16_t start = uint16_t(page[14] | page[15] << 8) & 0x1FFF;
    const uint8_t* row = page + start;
    EXPECT_EQ(row[0], 0) << "an inline map";
    std::vector<bool> bits;
    for (size_t i = 5; i < 4096u - start; ++i)
        for (int b = 0; b < 8; ++b)
            bits.push_back(row[i] >> b & 1);
    return {le32(row + 1), bits};
}

// Pages the writer adds are taken out of the database's free-page map, which
// grows to cover them, as Access keeps it: every page of the file is marked
// used, and the pages past the end of the file within the map stay free.
TEST(PageAllocation, NewPagesLeaveTheFreePageMap)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(zelktest::fixturesDir() / "basic/zelk.mdb", "grow.mdb");
    const size_t pagesBefore = fileBytes(file).size() / 4096;
    {
        auto db = jet::Database::open(file);
        for (int i = 0; i < 700; ++i)
            db->insertRow("ZELK", {{1, "grow " + std::to_string(i)}, {9, std::string(5000, char('a' + i % 26))}});
    }
    const auto bytes = fileBytes(file);
    const size_t pages = bytes.size() / 4096;
    ASSERT_GT(pages, 1500u) << "the file should outgrow the map's first 512 pages";
    const auto [start, bits] = freePageMap(bytes);
    EXPECT_EQ(start, 0u);
    ASSERT_GE(bits.size(), pages);
    for (size_t p = pagesBefore; p < pages; ++p)
        ASSERT_FALSE(bits[p]) << "page " << p << " is in use but marked free";
    for (size_t p = pages; p < bits.size(); ++p)
        ASSERT_TRUE(bits[p]) << "page " << p << " past the end should stay free";
    EXPECT_EQ(jetCheck(file), "ok\n");
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

} // namespace

namespace {

// Pages of the file that its free-page map names.
size_t freePagesInFile(const std::vector<uint8_t>& bytes)
{
    const auto [start, bits] = freePageMap(bytes);
    const size_t pages = bytes.size() / 4096;
    size_t n = 0;
    for (size_t i = 0; i < bits.size(); ++i)
        n += bits[i] && start + i < pages;
    return n;
}

// New pages come from the free-page map before the file grows: the pages a
// dropped table gave back, and the pages Access left free in Northwind. The
// rows need data and long-value pages (a 3,000-character memo takes a page
// of its own kind) and index pages.
TEST(PageAllocation, FreePagesAreTakenBeforeTheFileGrows)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        const char* table;
        std::function<std::vector<jet::ColumnValue>(int)> row;
    };
    const std::string dropped = dir.copy(zelktest::fixturesDir() / "basic/zelk.mdb", "dropped.mdb");
    {
        auto db = jet::Database::open(dropped);
        db->execute("CREATE TABLE SCRATCH (name TEXT(50), notes MEMO)");
        db->execute("CREATE INDEX byName ON SCRATCH (name)");
        for (int i = 0; i < 400; ++i)
            db->insertRow("SCRATCH", {{0, "scratch " + std::to_string(i)}, {1, std::string(3000, 'x')}});
        db->execute("DROP TABLE SCRATCH");
    }
    const std::vector<Case> cases = {
        {"pages of a dropped table", dropped, "ZELK",
         [](int i) {
             return std::vector<jet::ColumnValue>{{1, "reuse " + std::to_string(i)}, {9, std::string(3000, char('a' + i % 26))}};
         }},
        {"pages Access left free",
         dir.copy(zelktest::corpusDir() / "jet4/statdata-Northwind.mdb", "northwind.mdb"), "Shippers",
         [](int i) {
             return std::vector<jet::ColumnValue>{{1, "Shipper " + std::to_string(i)}, {2, "(503) 555-" + std::to_string(1000 + i)}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = fileBytes(c.file);
        const size_t freeBefore = freePagesInFile(before);
        ASSERT_GT(freeBefore, 40u);
        {
            auto db = jet::Database::open(c.file);
            for (int i = 0; i < 300; ++i)
                db->insertRow(c.table, c.row(i));
        }
        const auto after = fileBytes(c.file);
        EXPECT_EQ(after.size(), before.size()) << "the file grew while free pages were left";
        EXPECT_LT(freePagesInFile(after), freeBefore);
        EXPECT_EQ(jetCheck(c.file), "ok\n");
        if (haveOracleAndTool()) {
            EXPECT_EQ(oracleDifferences(c.file), "");
        }
        // Once the free pages are used up the file grows again, still sound.
        {
            auto db = jet::Database::open(c.file);
            for (int i = 300; i < 100000 && fs::file_size(c.file) == before.size(); ++i)
                db->insertRow(c.table, c.row(i));
        }
        ASSERT_GT(fileBytes(c.file).size(), before.size());
        EXPECT_EQ(freePagesInFile(fileBytes(c.file)), 0u);
        EXPECT_EQ(jetCheck(c.file), "ok\n");
    }
}

} // namespace

// A table without columns (as a damaged file can declare one) still encodes
// its row: the column count alone, no null mask.
TEST(RowEncoding, ATableWithoutColumnsGivesTheColumnCountAlone)
{
    jet::TableDef table;
    table.name = "Empty";
    jet::RowEncoder encoder;
    encoder.start(table);
    EXPECT_EQ(encoder.finish(), jet::Bytes({0, 0}));
}

// Posts that do not ask for the stored row build each row in buffers kept
// from the post before. Whatever that post held (longer or shorter texts,
// other columns, a post refused halfway through its values), a row holds
// exactly the values given to it and Null elsewhere.
TEST(RowBuffers, EachInsertHoldsOnlyItsOwnValues)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(zelktest::fixturesDir() / "basic/zelk.mdb", "b.mdb");
    // ZELK: 0 id (autonumber), 1 regione, 2 nazione, 3 call, 4 qth (texts),
    // 5 data (date), 6 anno (integer), 7 conf, 8 pref (texts), 9 note (memo).
    const std::string longText(40, 'x');
    struct Post {
        const char* what;
        std::vector<jet::ColumnValue> values;
        bool refused;
    };
    const std::vector<Post> posts = {
        {"long texts everywhere",
         {{1, std::string("Region with a long name ") + "ŁÓDŹ"}, {2, longText}, {3, std::string("IK0LONGCALL")},
          {4, longText}, {5, jet::DateTime{40000.5}}, {6, int64_t(1999)}, {7, std::string("conf")},
          {8, std::string("pref")}, {9, std::string("a note")}},
         false},
        {"fewer columns, shorter texts", {{1, std::string("R")}, {3, std::string("I1")}}, false},
        {"refused after some values",
         {{1, std::string("Refused region, long enough")}, {2, longText}, {6, std::string("not a number")}},
         true},
        {"other columns than before", {{2, std::string("Italia")}, {6, int64_t(7)}, {9, longText}}, false},
        {"a column given twice", {{1, std::string("first of two, a long text")}, {1, std::string("second")}}, false},
        {"nothing but the autonumber", {}, false},
    };
    auto db = jet::Database::open(file);
    const size_t columns = db->table("ZELK").columns.size();
    std::vector<std::pair<jet::RowId, jet::Row>> written;
    for (const Post& post : posts) {
        SCOPED_TRACE(post.what);
        jet::Row expected(columns, jet::Null{});
        for (const auto& [position, value] : post.values)
            expected[position] = value;
        jet::RowId id{};
        try {
            id = db->insertRow("ZELK", post.values);
        } catch (const jet::ConstraintError&) {
            EXPECT_TRUE(post.refused) << "refused";
            continue;
        }
        EXPECT_FALSE(post.refused) << "accepted";
        jet::Row row = db->readRow("ZELK", id);
        EXPECT_NE(row[0], jet::Value(jet::Null{})) << "autonumber";
        expected[0] = row[0];
        EXPECT_EQ(row, expected);
        written.emplace_back(id, expected);
    }
    db.reset();
    auto reopened = jet::Database::open(file);
    for (const auto& [id, expected] : written)
        EXPECT_EQ(reopened->readRow("ZELK", id), expected);
    reopened.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
}

// A damaged definition may number a column 65535: a row's 16-bit column count
// cannot hold it (it would wrap to 0 and the column's null-mask bit fall
// outside the mask), so the row is refused, and the encoder takes no value.
TEST(RowEncoding, AColumnNumberNoRowCanHoldIsRefused)
{
    for (jet::ColumnType type : {jet::ColumnType::Long, jet::ColumnType::Text, jet::ColumnType::Boolean}) {
        SCOPED_TRACE(jet::columnTypeName(type));
        jet::TableDef table;
        table.name = "Damaged";
        jet::ColumnDef column;
        column.name = "Far";
        column.type = type;
        column.number = 65535;
        column.fixed = type == jet::ColumnType::Long;
        column.size = type == jet::ColumnType::Long ? 4 : type == jet::ColumnType::Text ? 20 : 0;
        table.columns.push_back(column);
        jet::RowEncoder encoder;
        EXPECT_THROW(encoder.start(table), jet::CorruptError);
        EXPECT_THROW(encoder.setValue(0, jet::Value(int64_t(1))), jet::UsageError);
    }
}
