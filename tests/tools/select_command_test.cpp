// `jet sql FILE "SELECT ..."` on the basic fixture: CSV when not on a
// terminal, --format table and json, the file left as it was, errors with
// exit 1, and other statements still printing "N rows affected".
#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zelktest;

// Options follow the statement on the command line. Stdout and stderr are read separately, which
// lets the tests compare the rows exactly.
ProcessResult jetSql(const std::string& file, const std::string& statement, std::vector<std::string> options = {})
{
    std::vector<std::string> arguments = {"sql", file, statement};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return runJet(arguments);
}

} // namespace

TEST(SelectCommand, FormatsOfTheRows)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb").string();
    const auto before = fileBytes(file);
    // TOP 2 is an upper bound: a single row matches the pattern, in which * stands for any run of
    // characters, so each expected output holds one row.
    const std::string select = "SELECT TOP 2 id, dok, gruendung, aktiv FROM DL WHERE dok LIKE 'A*' ORDER BY id DESC";

    struct Case { std::vector<std::string> options; const char* out; };
    // The first case gives no format and must equal csv, as the output is captured and not a
    // terminal. A date at midnight loses its time in CSV and table but keeps it in JSON, where the
    // boolean is also lower case. Table columns are as wide as their longest entry: gruendung has
    // 9 letters and is padded to the 10 of 1995-03-24.
    const Case cases[] = {
        {{}, "id,dok,gruendung,aktiv\n11,A01,1995-03-24,True\n"},
        {{"--format", "csv"}, "id,dok,gruendung,aktiv\n11,A01,1995-03-24,True\n"},
        {{"--format", "table"}, "id | dok | gruendung  | aktiv\n"
                                "-- | --- | ---------- | -----\n"
                                "11 | A01 | 1995-03-24 | True\n"
                                "(1 row)\n"},
        {{"--format", "json"}, "[\n  {\"id\": 11, \"dok\": \"A01\", \"gruendung\": \"1995-03-24 00:00:00\", \"aktiv\": true}\n]\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = jetSql(file, select, c.options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // options[1] is the format's name; the default case has no options, hence the test for
        // empty.
        EXPECT_EQ(r.out, c.out) << (c.options.empty() ? "default" : c.options[1]);
    }
    // CSV quotes what needs it; no row is an empty array in JSON.
    EXPECT_EQ(jetSql(file, "SELECT 'a,\"b' AS x FROM TOTAL WHERE 1 = 0 OR 1 = 1", {"--format", "csv"}).out,
              "x\n\"a,\"\"b\"\n\"a,\"\"b\"\n\"a,\"\"b\"\n");
    EXPECT_EQ(jetSql(file, "SELECT id FROM DL WHERE id < 0", {"--format", "json"}).out, "[]\n");
    EXPECT_EQ(fileBytes(file), before);   // a query writes nothing
}

TEST(SelectCommand, ErrorsAndOtherStatements)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const std::string file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb").string();
    struct Case { const char* statement; const char* message; };
    // Positions count from 1: the first statement has 23 characters, so 24 is just past its end,
    // where the condition is missing.
    const Case errors[] = {
        {"SELECT id FROM DL WHERE", "at position 24"},
        {"SELECT colour FROM DL", "'colour'"},
        {"SELECT id FROM Nowhere", "Nowhere"},
    };
    for (const Case& c : errors) {
        const ProcessResult r = jetSql(file, c.statement);
        EXPECT_EQ(r.exitCode, 1) << c.statement;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // An unknown format is a usage error and gives 2, unlike the faulty statements above, which
    // give 1.
    EXPECT_EQ(jetSql(file, "SELECT id FROM DL", {"--format", "xml"}).exitCode, 2);
    // The lower-case 'a01' must match the stored A01, as text comparison ignores case.
    const ProcessResult del = jetSql(file, "DELETE FROM DL WHERE dok = 'a01'");
    EXPECT_EQ(del.exitCode, 0) << del.err;
    EXPECT_EQ(del.out, "1 row affected\n");
    // A new process reads the file again, so the delete must have reached it. COUNT over no rows
    // still returns one row, holding 0.
    EXPECT_EQ(jetSql(file, "SELECT COUNT(*) AS n FROM DL WHERE dok = 'A01'").out, "n\n0\n");
}
