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
    return env + " " + quoted((binDir() / "jet").string()) + " sql " + quoted(file.string()) + " "
           + quoted(statement) + " >/dev/null 2>&1";
}

// What the file holds as our reader sees it: its schema (indexes included) and rows.
std::string ourDump(const std::filesystem::path& file)
{
    const std::string jet = quoted((binDir() / "jet").string());
    const auto schema = runCommand(jet + " schema " + quoted(file.string()) + " 2>&1");
    const auto rows = runCommand(jet + " dump " + quoted(file.string()) + " 2>&1");
    EXPECT_EQ(schema.status, 0) << schema.out;
    EXPECT_EQ(rows.status, 0) << rows.out.substr(0, 500);
    return schema.out + rows.out;
}

// Runs the statement on fresh copies, stopping it at its k-th write for
// every k until it completes; `sameAsAfter` compares a recovered copy with
// the completed one.
void crashEveryWrite(const std::filesystem::path& original, const std::string& statement)
{
    TempDir dir;
    const auto afterFile = dir.copy(original, "after.mdb");
    ASSERT_EQ(runCommand(jetSql(afterFile, statement)).status, 0) << statement;
    const std::string afterDump = ourDump(afterFile);
    const auto beforeBytes = fileBytes(original);
    const std::string beforeDump = ourDump(original);
    ASSERT_FALSE(afterDump == beforeDump) << "the statement changed nothing";

    int stopped = 0;
    for (bool torn : {false, true}) {
        for (int k = 1;; ++k) {
            const auto file = dir.copy(original, "crash.mdb");
            const std::string env = "ZELK_FAULT_WRITE_AT=" + std::to_string(k) + (torn ? " ZELK_FAULT_TORN=1" : "");
            const int status = runCommand(jetSql(file, statement, env)).status;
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
