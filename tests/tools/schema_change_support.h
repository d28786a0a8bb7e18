// Helpers for tests that change copies of real database files and look at
// the result with independent readers: the oracle dumper (mdb-reader) and
// mdbtools. Nothing here writes outside the test's own temporary directory.
#pragma once

#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zelktest {

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelk-sql-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary directory");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path copy(const std::filesystem::path& from, const std::string& as) const
    {
        const auto to = m_path / as;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        return to;
    }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int status = -1;
    std::string out;
};

// Runs a command line (arguments quoted by the caller with quoted()); stdout captured.
inline CommandResult runCommand(const std::string& command)
{
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[8192];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        r.out.append(buffer, n);
    const int rc = pclose(pipe);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline std::vector<uint8_t> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The oracle's dump, one table header or row a line (see its README).
inline std::vector<std::string> oracleDump(const std::filesystem::path& file)
{
    const auto r = runCommand("TZ=UTC node " + quoted((oracleDir() / "dump.mjs").string()) + " " + quoted(file.string())
                              + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return lines(r.out);
}

// `jet dump` of our reader equals the oracle's dump as parsed JSON.
inline void expectOurDumpMatchesOracle(const std::filesystem::path& file)
{
    const auto r = runCommand("node " + quoted((sourceDir() / "tests/tools/compare_dump.mjs").string()) + " "
                              + quoted((binDir() / "jet").string()) + " " + quoted(oracleDir().string()) + " "
                              + quoted(file.string()) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
}

// The table's block in mdb-schema's output, from "CREATE TABLE [T]" to ");".
inline std::string mdbSchemaOf(const std::filesystem::path& file, const std::string& table)
{
    const auto r = runCommand("mdb-schema " + quoted(file.string()) + " access 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto at = r.out.find("CREATE TABLE [" + table + "]");
    if (at == std::string::npos)
        return {};
    return r.out.substr(at, r.out.find(");", at) - at);
}

// `jet check FILE` finds nothing wrong.
inline void expectCheckClean(const std::filesystem::path& file)
{
    const auto r = runCommand(quoted((binDir() / "jet").string()) + " check " + quoted(file.string()) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
}

inline CommandResult mdbExport(const std::filesystem::path& file, const std::string& table)
{
    return runCommand("mdb-export " + quoted(file.string()) + " " + quoted(table) + " 2>&1");
}

inline bool haveNodeOracle() { return haveOracle() && runCommand("node --version >/dev/null 2>&1").status == 0; }

} // namespace zelktest
