// The `jet` tool as a program: exit codes, help, errors on stderr, and the
// commands' output on real files.
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Result {
    int code = -1;
    std::string out;
};

// Runs `jet ARGS` with stderr sent to a file; returns exit code and stdout.
Result runJet(const std::string& args, std::string* err = nullptr)
{
    const std::string errFile = ::testing::TempDir() + "jet_tool_test." + std::to_string(::getpid()) + ".err";
    const std::string cmd = (zelktest::binDir() / "jet").string() + " " + args + " 2>" + errFile;
    Result r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (err) {
        err->clear();
        if (FILE* e = std::fopen(errFile.c_str(), "r")) {
            while ((n = std::fread(buf.data(), 1, buf.size(), e)) > 0)
                err->append(buf.data(), n);
            std::fclose(e);
        }
    }
    return r;
}

std::string corpus(const std::string& rel) { return "'" + (zelktest::corpusDir() / rel).string() + "'"; }

} // namespace

TEST(JetTool, UsageErrorsExitWithTwo)
{
    std::string err;
    const char* bad[] = {"", "nosuchcommand x.mdb", "tables", "tables a.mdb b.mdb", "dump x.mdb --table",
                         "dump x.mdb --bogus 1", "--password"};
    for (const char* args : bad) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runJet(args, &err).code, 2);
        EXPECT_FALSE(err.empty());
    }
}

TEST(JetTool, HelpForTheToolAndEachCommand)
{
    const Result all = runJet("--help");
    EXPECT_EQ(all.code, 0);
    for (const char* command : {"tables", "schema", "dump"}) {
        SCOPED_TRACE(command);
        EXPECT_NE(all.out.find(command), std::string::npos);
        const Result one = runJet(std::string(command) + " --help");
        EXPECT_EQ(one.code, 0);
        EXPECT_NE(one.out.find(std::string("Usage: jet ") + command + " [OPTIONS] FILE"), std::string::npos) << one.out;
    }
}

TEST(JetTool, BadFilesExitWithOne)
{
    ZELK_REQUIRE_SHARED();
    std::string err;
    EXPECT_EQ(runJet("tables /nonexistent/x.mdb", &err).code, 1);
    EXPECT_NE(err.find("/nonexistent/x.mdb"), std::string::npos) << err;
    EXPECT_EQ(runJet("dump " + corpus("jet3/jackcess-testV1997.mdb"), &err).code, 1);
    EXPECT_NE(err.find("Jet 3 (Access 97)"), std::string::npos) << err;
    EXPECT_EQ(runJet("tables " + corpus("jet4-password/kbfakt-kbfakt5.mdb"), &err).code, 1);
    EXPECT_NE(err.find("password"), std::string::npos) << err;
    EXPECT_EQ(runJet("--password wrong tables " + corpus("jet4-password/kbfakt-kbfakt5.mdb"), &err).code, 1);
    EXPECT_EQ(runJet("dump " + corpus("jet4/jackcess-testV2000.mdb") + " --table NoSuchTable", &err).code, 1);
    EXPECT_NE(err.find("NoSuchTable"), std::string::npos) << err;
}

TEST(JetTool, TablesSchemaAndDumpOfARealFile)
{
    ZELK_REQUIRE_SHARED();
    const std::string file = corpus("jet4/jackcess-testV2000.mdb");
    const Result tables = runJet("tables " + file);
    EXPECT_EQ(tables.code, 0);
    EXPECT_NE(tables.out.find("Table1\n"), std::string::npos) << tables.out;
    EXPECT_EQ(tables.out.find("MSys"), std::string::npos);

    const Result schema = runJet("schema " + file + " --table Table1");
    EXPECT_EQ(schema.code, 0);
    EXPECT_NE(schema.out.find("column A text(50) size 100"), std::string::npos) << schema.out;

    const Result dump = runJet("dump " + file + " --table Table1");
    EXPECT_EQ(dump.code, 0);
    EXPECT_EQ(dump.out.rfind("{\"format\":\"Jet4\",\"tables\":[\n{\"name\":\"Table1\"", 0), 0u) << dump.out;
    EXPECT_NE(dump.out.find("[\"abcdefg\",\"hijklmnop\",2,222,333333333,444.555,\"1974-09-21 00:00:00\",\"3.5000\",true]"),
              std::string::npos)
        << dump.out;

    const Result withPassword = runJet("--password chopper tables " + corpus("jet4-password/kbfakt-kbfakt5.mdb"));
    EXPECT_EQ(withPassword.code, 0);
    EXPECT_FALSE(withPassword.out.empty());
}
