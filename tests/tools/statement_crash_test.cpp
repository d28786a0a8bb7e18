// A schema statement stopped at any write (the write path's fault point, in
// a `jet sql` process of its own, with the write skipped or torn) leaves the
// file, once reopened, exactly as before or exactly as after: never between.
// One case a statement kind, each on the fixture it changes.
#include "schema_change_support.h"

#include "jet/storage/file_io.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace zelktest;

namespace {

// `jet sql FILE STATEMENT`, its output dropped; `environment` sets the fault point.
int jetSql(const std::filesystem::path& file, const std::string& statement,
           const std::vector<std::string>& environment = {})
{
    return runJet({"sql", file.string(), statement}, {Stderr::Apart, environment}).exitCode;
}

// What the file holds as our reader sees it: its schema (indexes included) and rows.
std::string ourDump(const std::filesystem::path& file)
{
    const auto schema = runJet({"schema", file.string()}, {Stderr::WithStdout});
    const auto rows = runJet({"dump", file.string()}, {Stderr::WithStdout});
    EXPECT_EQ(schema.exitCode, 0) << schema.out;
    EXPECT_EQ(rows.exitCode, 0) << rows.out.substr(0, 500);
    return schema.out + rows.out;
}

struct CrashCase {
    const char* name;
    const char* fixture; // the pair in fixtures/ whose user's file the statement changes
    const char* statement;
    friend void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }
};

class StatementCrash : public ::testing::TestWithParam<CrashCase> {};

// Runs the statement on fresh copies, stopping it at its k-th write for
// every k until it completes, first skipping that write, then tearing it;
// each recovered copy is compared with the original and the completed one.
TEST_P(StatementCrash, EveryWriteLeavesBeforeOrAfter)
{
    ZELK_REQUIRE_SHARED();
    const std::filesystem::path original = fixturesDir() / GetParam().fixture / "zelk.mdb";
    const std::string statement = GetParam().statement;
    TempDir dir;
    const auto afterFile = dir.copy(original, "after.mdb");
    ASSERT_EQ(jetSql(afterFile, statement), 0) << statement;
    const std::string afterDump = ourDump(afterFile);
    const auto beforeBytes = fileBytes(original);
    const std::string beforeDump = ourDump(original);
    ASSERT_FALSE(afterDump == beforeDump) << "the statement changed nothing";

    int stopped = 0;
    for (bool torn : {false, true}) {
        for (int k = 1;; ++k) {
            const auto file = dir.copy(original, "crash.mdb");
            std::vector<std::string> environment = {"ZELK_FAULT_WRITE_AT=" + std::to_string(k)};
            if (torn)
                environment.push_back("ZELK_FAULT_TORN=1");
            const int status = jetSql(file, statement, environment);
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

INSTANTIATE_TEST_SUITE_P(
    Statements, StatementCrash,
    ::testing::Values(
        CrashCase{"AlterTable", "basic",
                  "alter table total\r\nADD column ESTCONF integer, ESTNCONF integer, NOTE memo, T text(10)\r\n"},
        CrashCase{"CreateIndex", "basic", "create index qth on ZELK (qth)"},
        CrashCase{"CreateTable", "basic", "create table STATI (CTRY varchar(2), n counter primary key, REGNM memo)\r\n"},
        CrashCase{"DropTable", "updated", "drop table TOTAL"},
        CrashCase{"UpdateOfManyRows", "basic",
                  "update PREF set country = 'Type the Call Area', search = '*' where stpref = 'SM'"}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

} // namespace
