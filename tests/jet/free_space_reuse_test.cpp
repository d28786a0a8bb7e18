// Pages freed by deletes and DROP TABLE are taken again before the file
// grows: deletes in several patterns, on tables with and without an index or
// long values, then as many inserts again; a table dropped and another
// created and filled in its place; and a process killed at every write of
// deletes that empty a page and inserts after them. After each step the file
// passes `jet check` and the independent readers read every row.
#include "write_support.h"

#include <functional>

using namespace writetest;

namespace {

constexpr int kRows = 1200;
constexpr size_t kNameColumn = 1;

std::string nameOf(int i) { return "row " + std::to_string(i) + " " + std::string(150, char('a' + i % 26)); }

uint64_t fileSize(const std::string& file) { return fs::file_size(file); }

long liveRows(const std::string& file, const std::string& table)
{
    auto db = jet::Database::open(file);
    long n = 0;
    db->scan(table, [&](jet::RowId, const jet::Row&) {
        ++n;
        return true;
    });
    return n;
}

// `jet check` on both outputs: "ok" and no warning (no page is left neither
// free nor in use).
std::string strictCheck(const std::string& file)
{
    return zelktest::runJet({"check", file}, {zelktest::Stderr::WithStdout}).out;
}

// `jet check` is clean, and our reader, mdb-export and the oracle read the
// same rows.
void expectReadable(const std::string& file, const std::string& table, const std::string& step)
{
    SCOPED_TRACE(step);
    EXPECT_EQ(strictCheck(file), "ok\n");
    EXPECT_EQ(mdbExportRowCount(file, table), liveRows(file, table));
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

// Rows i = from.., with a memo of `memo` characters in column 2 when not 0.
std::vector<jet::RowId> insertRows(jet::Database& db, const std::string& table, int from, int count, size_t memo = 0)
{
    std::vector<jet::RowId> ids;
    for (int i = from; i < from + count; ++i) {
        std::vector<jet::ColumnValue> values = {{0, int64_t(i)}, {kNameColumn, nameOf(i)}};
        if (memo)
            values.emplace_back(2, std::to_string(i) + std::string(memo, char('a' + i % 26)));
        ids.push_back(db.insertRow(table, values));
    }
    return ids;
}

enum class Pattern { EveryOther, ContiguousHalf, LastHalf };

struct ReuseCase {
    const char* name;
    Pattern pattern;
    const char* createTable;
    const char* refill; // the table the inserts after the deletes go to
    int rows = kRows;
    size_t memo = 0;    // characters of a memo in column 2 (0: no memo column)
};

class DeleteReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// N rows, half of them deleted, as many inserted again (into the same table,
// or into another one, which can take only the pages given back whole): the
// file grows by at most 10 % over its size after the first inserts.
TEST_P(DeleteReuseTest, InsertsAfterDeletesTakeTheFreedRoom)
{
    const ReuseCase c = GetParam();
    TempDir dir;
    const std::string file = (dir.path() / "reuse.mdb").string();
    std::vector<jet::RowId> ids;
    {
        auto db = jet::Database::create(file);
        db->execute(c.createTable);
        db->execute("CREATE TABLE U (id LONG PRIMARY KEY, name TEXT(200))");
        ids = insertRows(*db, "T", 0, c.rows, c.memo);
    }
    const uint64_t filled = fileSize(file);
    expectReadable(file, "T", "after the first inserts");

    std::vector<jet::RowId> doomed;
    for (int i = 0; i < c.rows; ++i) {
        const bool goes = c.pattern == Pattern::EveryOther ? i % 2 == 0
                          : c.pattern == Pattern::ContiguousHalf ? i < c.rows / 2
                                                                  : i >= c.rows / 2;
        if (goes)
            doomed.push_back(ids[size_t(i)]);
    }
    {
        auto db = jet::Database::open(file);
        for (const jet::RowId& id : doomed)
            db->deleteRow("T", id);
    }
    EXPECT_EQ(liveRows(file, "T"), c.rows - long(doomed.size()));
    EXPECT_EQ(fileSize(file), filled);
    if (c.pattern != Pattern::EveryOther || c.memo) { // pages left with no row are free pages now
        EXPECT_GT(jet::Database::open(file)->info().freePages, uint32_t(c.rows / 60));
    }
    expectReadable(file, "T", "after the deletes");

    {
        auto db = jet::Database::open(file);
        insertRows(*db, c.refill, c.rows, int(doomed.size()), c.memo);
    }
    EXPECT_EQ(liveRows(file, "T") + liveRows(file, "U"), c.rows);
    EXPECT_LE(fileSize(file), filled + filled / 10) << "after the first inserts: " << filled << " bytes";
    expectReadable(file, "T", "after the inserts again");
    expectReadable(file, "U", "after the inserts again");
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, DeleteReuseTest,
    ::testing::Values(
        ReuseCase{"EveryOther", Pattern::EveryOther, "CREATE TABLE T (id LONG, name TEXT(200))", "T"},
        ReuseCase{"EveryOtherIndexed", Pattern::EveryOther, "CREATE TABLE T (id LONG PRIMARY KEY, name TEXT(200))", "T"},
        ReuseCase{"ContiguousHalf", Pattern::ContiguousHalf, "CREATE TABLE T (id LONG, name TEXT(200))", "T"},
        ReuseCase{"ContiguousHalfIndexed", Pattern::ContiguousHalf,
                  "CREATE TABLE T (id LONG PRIMARY KEY, name TEXT(200))", "T"},
        ReuseCase{"ContiguousHalfIntoAnotherTable", Pattern::ContiguousHalf, "CREATE TABLE T (id LONG, name TEXT(200))",
                  "U"},
        ReuseCase{"LastHalfIndexedIntoAnotherTable", Pattern::LastHalf,
                  "CREATE TABLE T (id LONG PRIMARY KEY, name TEXT(200))", "U"},
        // Long values of several pages each: their pages are given back whole.
        ReuseCase{"EveryOtherWithLongValues", Pattern::EveryOther,
                  "CREATE TABLE T (id LONG PRIMARY KEY, name TEXT(200), memo MEMO)", "T", 200, 6000},
        ReuseCase{"ContiguousHalfWithLongValues", Pattern::ContiguousHalf,
                  "CREATE TABLE T (id LONG, name TEXT(200), memo MEMO)", "T", 200, 6000}),
    [](const auto& info) { return std::string(info.param.name); });

// A table dropped and another created and filled as it was: the new table's
// pages are the dropped one's, so the file does not grow.
TEST(DropReuse, ANewTableTakesTheDroppedTablesPages)
{
    TempDir dir;
    const std::string file = (dir.path() / "drop.mdb").string();
    {
        auto db = jet::Database::create(file);
        db->execute("CREATE TABLE A (id LONG PRIMARY KEY, name TEXT(200))");
        insertRows(*db, "A", 0, kRows);
    }
    const uint64_t filled = fileSize(file);
    {
        auto db = jet::Database::open(file);
        db->execute("DROP TABLE A");
    }
    EXPECT_EQ(strictCheck(file), "ok\n") << "after DROP TABLE";
    EXPECT_GT(jet::Database::open(file)->info().freePages, uint32_t(kRows / 30));
    {
        auto db = jet::Database::open(file);
        db->execute("CREATE TABLE B (id LONG PRIMARY KEY, name TEXT(200))");
    }
    EXPECT_EQ(fileSize(file), filled) << "CREATE TABLE took a dropped page";
    expectReadable(file, "B", "after CREATE TABLE");
    {
        auto db = jet::Database::open(file);
        insertRows(*db, "B", 0, kRows);
    }
    EXPECT_EQ(fileSize(file), filled);
    EXPECT_EQ(liveRows(file, "B"), kRows);
    expectReadable(file, "B", "after filling the new table");
}

// The posts of the crash test: every row of one page deleted (the last
// delete gives the page back), then inserts that take it again.
struct CrashPlan {
    std::vector<jet::RowId> onePage;
};

void crashPosts(jet::Database& db, const CrashPlan& plan, const std::function<void(int)>& done)
{
    int n = 0;
    for (const jet::RowId& id : plan.onePage) {
        db.deleteRow("T", id);
        done(++n);
    }
    for (int i = 0; i < 3; ++i) {
        db.insertRow("T", {{0, int64_t(10000 + i)}, {kNameColumn, nameOf(i)}});
        done(++n);
    }
}

// A process killed at its k-th write, whole or torn: the reopened file holds
// the rows of the posts that returned (or, torn at a commit mark, of the one
// in flight too) and passes the check.
TEST(FreedPageCrash, KilledAtEveryWriteLeavesTheFileBeforeOrAfter)
{
    TempDir dir;
    const std::string source = (dir.path() / "source.mdb").string();
    CrashPlan plan;
    {
        auto db = jet::Database::create(source);
        db->execute("CREATE TABLE T (id LONG PRIMARY KEY, name TEXT(200))");
        const std::vector<jet::RowId> ids = insertRows(*db, "T", 0, 120);
        for (const jet::RowId& id : ids)
            if (id.page == ids.front().page)
                plan.onePage.push_back(id);
    }
    ASSERT_GT(plan.onePage.size(), 2u);
    const int posts = int(plan.onePage.size()) + 3;
    // Rows after each number of posts: deletes take one each, inserts add one.
    auto rowsAfter = [&](int returned) {
        const int deletes = std::min<int>(returned, int(plan.onePage.size()));
        return 120 - deletes + (returned - deletes);
    };

    for (bool torn : {false, true}) {
        bool finished = false;
        for (uint64_t k = 1; !finished; ++k) {
            ASSERT_LT(k, 2000u) << "the posts never finished";
            const std::string file = dir.copy(source, "crash.mdb").string();
            const KilledPosts run = runPostsKilledAt(file, k, torn, [&](jet::Database& db, const auto& done) {
                crashPosts(db, plan, done);
            });
            const int returned = run.returned;
            const int code = run.exitCode;
            ASSERT_TRUE(code == 0 || code == jet::kFaultExitCode) << "k=" << k << ": exit " << code;
            finished = code == 0;

            const long now = liveRows(file, "T"); // opening rolls the journal back
            const bool inFlightWhole = torn && returned < posts && now == rowsAfter(returned + 1);
            if (!inFlightWhole) {
                ASSERT_EQ(now, rowsAfter(returned))
                    << "killed at write " << k << (torn ? " (torn)" : "") << " after " << returned << " posts";
            }
            ASSERT_EQ(strictCheck(file), "ok\n") << "killed at write " << k << (torn ? " (torn)" : "");
            if (finished || k % 7 == 0) {
                EXPECT_EQ(mdbExportRowCount(file, "T"), now) << "killed at write " << k;
            }
        }
    }
}

} // namespace
