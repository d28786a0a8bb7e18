// A schema statement stopped at any write (the write path's fault point, in
// a `jet sql` process of its own, with the write skipped or torn) leaves the
// file, once reopened, exactly as before or exactly as after: never between.
#include "schema_change_support.h"

#include "jet/storage/file_io.h"

#include <gtest/gtest.h>

using namespace zelktest;

namespace {

std::string jetSql(const std::filesystem::path& file, const std::string& statement, const std::string& env = {})
{
    return env + " " + shellQuoted((binDir() / "jet").string()) + " sql " + shellQuoted(file.string()) + " "
           + shellQuoted(statement) + " >/dev/null 2>&1";
}

// What the file holds as our reader sees it: its schema (indexes included) and rows.
std::string ourDump(const std::filesystem::path& file)
{
    const std::string jet = shellQuoted((binDir() / "jet").string());
    const auto schema = runShell(jet + " schema " + shellQuoted(file.string()) + " 2>&1");
    const auto rows = runShell(jet + " dump " + shellQuoted(file.string()) + " 2>&1");
    EXPECT_EQ(schema.exitCode, 0) << schema.out;
    EXPECT_EQ(rows.exitCode, 0) << rows.out.substr(0, 500);
    return schema.out + rows.out;
}

// Runs the statement on fresh copies, stopping it at its k-th write for
// every k until it completes; `sameAsAfter` compares a recovered copy with
// the completed one.
void crashEveryWrite(const std::filesystem::path& original, const std::string& statement)
{
    TempDir dir;
    const auto afterFile = dir.copy(original, "after.mdb");
    ASSERT_EQ(runShell(jetSql(afterFile, statement)).exitCode, 0) << statement;
    const std::string afterDump = ourDump(afterFile);
    const auto beforeBytes = fileBytes(original);
    const std::string beforeDump = ourDump(original);
    ASSERT_FALSE(afterDump == beforeDump) << "the statement changed nothing";

    int stopped = 0;
    for (bool torn : {false, true}) {
        for (int k = 1;; ++k) {
            const auto file = dir.copy(original, "crash.mdb");
            const std::string env = "ZELK_FAULT_WRITE_AT=" + std::to_string(k) + (torn ? " ZELK_FAULT_TORN=1" : "");
            const int status = runShell(jetSql(file, statement, env)).exitCode;
            if (status != jet::kFaultExitCode) {
                ASSERT_EQ(status, 0) << "write " << k;
                break;
            }
            ++stopped;
            // Reopening rolls back what the stopped process left.
            expectCheckClean(file);
            const std::string dump = ourDump(file);
            if (dump == beforeDump)
                EXPECT_EQ(fileBytes(file), beforeBytes) << "write " << k << (torn ? " torn" : "");
            else
                EXPECT_TRUE(dump == afterDump) << "write " << k << (torn ? " torn" : "") << ": neither before nor after";
            ASSERT_LT(k, 200) << "the statement never completes";
        }
    }
    EXPECT_GT(stopped, 2);
}

} // namespace

TEST(StatementCrash, AlterTableAtEveryWrite)
{
    ZELK_REQUIRE_SHARED();
    crashEveryWrite(fixturesDir() / "basic" / "zelk.mdb",
                    "alter table total\r\nADD column ESTCONF integer, ESTNCONF integer, NOTE memo, T text(10)\r\n");
}

TEST(StatementCrash, CreateIndexAtEveryWrite)
{
    ZELK_REQUIRE_SHARED();
    crashEveryWrite(fixturesDir() / "basic" / "zelk.mdb", "create index qth on ZELK (qth)");
}

TEST(StatementCrash, CreateTableAtEveryWrite)
{
    ZELK_REQUIRE_SHARED();
    crashEveryWrite(fixturesDir() / "basic" / "zelk.mdb",
                    "create table STATI (CTRY varchar(2), n counter primary key, REGNM memo)\r\n");
}

TEST(StatementCrash, DropTableAtEveryWrite)
{
    ZELK_REQUIRE_SHARED();
    crashEveryWrite(fixturesDir() / "updated" / "zelk.mdb", "drop table TOTAL");
}

TEST(StatementCrash, UpdateOfManyRowsAtEveryWrite)
{
    ZELK_REQUIRE_SHARED();
    crashEveryWrite(fixturesDir() / "basic" / "zelk.mdb", "update PREF set country = 'Type the Call Area', "
                                                          "search = '*' where stpref = 'SM'");
}
