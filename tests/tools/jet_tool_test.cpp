// The `jet` tool as a program: exit codes, help, errors on stderr, and the
// commands' output on real files.
#include "support/process.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelktest::ProcessResult;
using zelktest::runJet;
using Args = std::vector<std::string>;

// Resolves a path below the corpus directory. The tests that call it run ZELK_REQUIRE_SHARED
// first; the usage and help tests need no database file.
std::string corpus(const std::string& rel) { return (zelktest::corpusDir() / rel).string(); }

} // namespace

// The file names here need not exist: bad arguments must give 2 before a file is opened, since a
// file that cannot be opened gives 1 (see BadFilesExitWithOne).
TEST(JetTool, UsageErrorsExitWithTwo)
{
    // In order: no arguments, an unknown command, no file, one file too many, an option without
    // its value, an unknown option, and a global option without value or command.
    const Args bad[] = {{},
                        {"nosuchcommand", "x.mdb"},
                        {"tables"},
                        {"tables", "a.mdb", "b.mdb"},
                        {"dump", "x.mdb", "--table"},
                        {"dump", "x.mdb", "--bogus", "1"},
                        {"--password"}};
    for (const Args& args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult r = runJet(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(JetTool, HelpForTheToolAndEachCommand)
{
    // Help that was asked for is a success: it exits with 0 and goes to stdout, while usage errors
    // must write to stderr.
    const ProcessResult all = runJet({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    for (const char* command : {"tables", "schema", "dump"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(all.out.find(command), std::string::npos);
        const ProcessResult one = runJet({command, "--help"});
        EXPECT_EQ(one.exitCode, 0);
        EXPECT_NE(one.out.find(std::string("Usage: jet ") + command + " [OPTIONS] FILE"), std::string::npos) << one.out;
    }
}

TEST(JetTool, BadFilesExitWithOne)
{
    ZELK_REQUIRE_SHARED();
    // The message must carry the path as it was given, so that a user can tell which file failed.
    ProcessResult r = runJet({"tables", "/nonexistent/x.mdb"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("/nonexistent/x.mdb"), std::string::npos) << r.err;
    r = runJet({"dump", corpus("jet3/jackcess-testV1997.mdb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Jet 3 (Access 97)"), std::string::npos) << r.err;
    // Without a password the message has to mention it; with a wrong one only the exit code is
    // checked.
    r = runJet({"tables", corpus("jet4-password/kbfakt-kbfakt5.mdb")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("password"), std::string::npos) << r.err;
    EXPECT_EQ(runJet({"--password", "wrong", "tables", corpus("jet4-password/kbfakt-kbfakt5.mdb")}).exitCode, 1);
    // The arguments are well formed and the file opens, so an unknown table counts as a failure of
    // the run (1) and not of usage (2).
    r = runJet({"dump", corpus("jet4/jackcess-testV2000.mdb"), "--table", "NoSuchTable"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("NoSuchTable"), std::string::npos) << r.err;
}

TEST(JetTool, TablesSchemaAndDumpOfARealFile)
{
    ZELK_REQUIRE_SHARED();
    const std::string file = corpus("jet4/jackcess-testV2000.mdb");
    const ProcessResult tables = runJet({"tables", file});
    EXPECT_EQ(tables.exitCode, 0);
    EXPECT_NE(tables.out.find("Table1\n"), std::string::npos) << tables.out;
    EXPECT_EQ(tables.out.find("MSys"), std::string::npos);

    const ProcessResult schema = runJet({"schema", file, "--table", "Table1"});
    EXPECT_EQ(schema.exitCode, 0);
    // Jet 4 counts two bytes for each character of a text column, so text(50) has size 100.
    EXPECT_NE(schema.out.find("column A text(50) size 100"), std::string::npos) << schema.out;

    const ProcessResult dump = runJet({"dump", file, "--table", "Table1"});
    EXPECT_EQ(dump.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix: the result is 0
    // or npos.
    EXPECT_EQ(dump.out.rfind("{\"format\":\"Jet4\",\"tables\":[\n{\"name\":\"Table1\"", 0), 0u) << dump.out;
    // One row covers several value kinds: 444.555 is a bare number, while the date and "3.5000"
    // with its four decimals are written as strings.
    EXPECT_NE(dump.out.find("[\"abcdefg\",\"hijklmnop\",2,222,333333333,444.555,\"1974-09-21 00:00:00\",\"3.5000\",true]"),
              std::string::npos)
        << dump.out;

    // The same file that is refused above opens once the password is given; the option stands
    // before the command.
    const ProcessResult withPassword =
        runJet({"--password", "chopper", "tables", corpus("jet4-password/kbfakt-kbfakt5.mdb")});
    EXPECT_EQ(withPassword.exitCode, 0);
    EXPECT_FALSE(withPassword.out.empty());
}
