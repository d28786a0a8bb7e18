// `jet info`: the facts of known files (format, page size, sort order, code
// page, size and pages as the file system says), a password reported and
// never printed, and the tables' row counts against mdbtools' mdb-count.
#include "schema_change_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace zelktest;
namespace fs = std::filesystem;

// `jet info FILE [OPTIONS]`, stderr with stdout; `environment` as "NAME=value" entries.
ProcessResult jetInfo(const fs::path& file, std::vector<std::string> options = {},
                      std::vector<std::string> environment = {})
{
    options.insert(options.begin(), {"info", file.string()});
    return runJet(options, {Stderr::WithStdout, std::move(environment)});
}

struct TableRows {
    std::string name;
    std::string rows;
};

// The tables of `jet info --format json` (names without escapes: the corpus has none).
std::vector<TableRows> tablesOf(const std::string& json)
{
    std::vector<TableRows> tables;
    static const std::regex entry("\\{\"name\":\"([^\"\\\\]*)\",\"rows\":([0-9]+)\\}");
    for (std::sregex_iterator it(json.begin(), json.end(), entry), end; it != end; ++it)
        tables.push_back({(*it)[1], (*it)[2]});
    return tables;
}

TEST(InfoCommand, FactsOfKnownFiles)
{
    ZELK_REQUIRE_SHARED();
    const fs::path zelk = fixturesDir() / "basic" / "zelk.mdb";
    const ProcessResult text = jetInfo(zelk);
    ASSERT_EQ(text.exitCode, 0) << text.out;
    const uintmax_t size = fs::file_size(zelk);
    for (const std::string line : {"format:      Jet4\n", "page size:   4096\n",
                                   "sort order:  1033 version 0 (General Legacy)\n", "code page:   1252\n",
                                   "password:    no\n", "tables:      5\n", "  ZELK          124\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "in\n" << text.out;
    EXPECT_NE(text.out.find("file size:   " + std::to_string(size) + " bytes\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pages:       " + std::to_string(size / 4096) + "\n"), std::string::npos) << text.out;

    const ProcessResult json = jetInfo(corpusDir() / "jet4" / "statdata-Northwind.mdb", {"--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.out;
    EXPECT_EQ(json.out.rfind("{\"format\":\"Jet4\",\"pageSize\":4096,\"sortOrder\":{\"id\":1033,\"version\":0,"
                             "\"name\":\"General Legacy\"},\"codePage\":1252,\"password\":false,",
                             0),
              0u)
        << json.out;
    const std::smatch free = [&] {
        std::smatch m;
        std::regex_search(json.out, m, std::regex("\"pages\":([0-9]+),\"freePages\":([0-9]+)"));
        return m;
    }();
    ASSERT_FALSE(free.empty()) << json.out;
    EXPECT_LT(std::stoul(free[2]), std::stoul(free[1]));

    EXPECT_EQ(jetInfo(zelk, {"--format", "yaml"}).exitCode, 2);
    EXPECT_EQ(jetInfo(fixturesDir() / "missing.mdb").exitCode, 1);
}

// kbfakt's password is "chopper": with it the file is described, the
// password is reported and never printed; without it the file is not opened.
TEST(InfoCommand, PasswordIsReportedNeverPrinted)
{
    ZELK_REQUIRE_SHARED();
    const fs::path file = corpusDir() / "jet4-password" / "kbfakt-kbfakt5.mdb";
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"--format", "json"}}) {
        const ProcessResult r = jetInfo(file, format, {"JET_PASSWORD=chopper"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.find("password:    yes\n") != std::string::npos ||
                    r.out.find("\"password\":true") != std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("chopper"), std::string::npos) << r.out;
    }
    const ProcessResult without = jetInfo(file);
    EXPECT_EQ(without.exitCode, 1);
    EXPECT_EQ(without.out.find("chopper"), std::string::npos);
}

// Every table's row count against mdb-count, on every corpus file (passwords
// given where the corpus has one) and the fixture.
TEST(InfoCommand, RowCountsAgreeWithMdbCount)
{
    ZELK_REQUIRE_SHARED();
    if (runProcess("mdb-count", {}).exitCode == 127)
        GTEST_SKIP() << "mdbtools' mdb-count is not installed";
    std::vector<std::pair<fs::path, std::vector<std::string>>> files = {
        {fixturesDir() / "basic" / "zelk.mdb", {}},
        {corpusDir() / "jet4-password" / "kbfakt-kbfakt5.mdb", {"JET_PASSWORD=chopper"}}};
    for (const auto& entry : fs::directory_iterator(corpusDir() / "jet4"))
        files.emplace_back(entry.path(), std::vector<std::string>{});
    size_t compared = 0;
    for (const auto& [file, env] : files) {
        SCOPED_TRACE(file.string());
        const ProcessResult r = jetInfo(file, {"--format", "json"}, env);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        for (const auto& t : tablesOf(r.out)) {
            const ProcessResult count = runProcess("mdb-count", {file.string(), t.name});
            if (count.exitCode != 0)
                continue; // mdbtools cannot read this one
            EXPECT_EQ(count.out, t.rows + "\n") << t.name;
            ++compared;
        }
    }
    EXPECT_GT(compared, 50u) << "mdb-count ran on too few tables to compare";
}

} // namespace
