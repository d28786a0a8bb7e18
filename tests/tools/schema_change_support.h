// Helpers for tests that change copies of real database files and look at
// the result with independent readers: the oracle dumper (mdb-reader) and
// mdbtools, and the check that a refused statement leaves a file's bytes as
// they were. Nothing here writes outside the test's own temporary directory.
#pragma once

#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zelktest {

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
    const auto r = runProcess("node", {(oracleDir() / "dump.mjs").string(), file.string()},
                              {Stderr::WithStdout, {"TZ=UTC"}});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return lines(r.out);
}

// `jet dump` of our reader equals the oracle's dump as parsed JSON.
inline void expectOurDumpMatchesOracle(const std::filesystem::path& file)
{
    const auto r = runProcess("node",
                              {(sourceDir() / "tests/tools/compare_dump.mjs").string(), jetProgram(),
                               oracleDir().string(), file.string()},
                              {Stderr::WithStdout});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// The table's block in mdb-schema's output, from "CREATE TABLE [T]" to ");".
inline std::string mdbSchemaOf(const std::filesystem::path& file, const std::string& table)
{
    const auto r = runProcess("mdb-schema", {file.string(), "access"}, {Stderr::WithStdout});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const auto at = r.out.find("CREATE TABLE [" + table + "]");
    if (at == std::string::npos)
        return {};
    return r.out.substr(at, r.out.find(");", at) - at);
}

// `jet check FILE` finds nothing wrong.
inline void expectCheckClean(const std::filesystem::path& file)
{
    const auto r = runJet({"check", file.string()}, {Stderr::WithStdout});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

inline ProcessResult mdbExport(const std::filesystem::path& file, const std::string& table)
{
    return runProcess("mdb-export", {file.string(), table}, {Stderr::WithStdout});
}

// How the engine must refuse a statement: as "already exists", or with any
// other of its errors.
enum class Refusal { AlreadyExists, Other };

// `statement` on the open database is refused as `refusal` says; with
// `message`, an "already exists" refusal says exactly that.
inline void expectStatementRefused(jet::Database& db, const std::string& statement, Refusal refusal,
                                   const std::string& message = {})
{
    try {
        db.execute(statement);
        ADD_FAILURE() << "not refused: " << statement;
    } catch (const jet::AlreadyExistsError& e) {
        EXPECT_EQ(refusal, Refusal::AlreadyExists) << statement << ": " << e.what();
        if (!message.empty()) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    } catch (const jet::Error& e) {
        EXPECT_EQ(refusal, Refusal::Other) << statement << ": " << e.what();
    }
}

// The same on the file, opened for this statement only: its bytes stay as they were.
inline void expectRefused(const std::filesystem::path& file, const std::string& statement, Refusal refusal,
                          const std::string& message = {})
{
    const auto bytes = fileBytes(file);
    {
        auto db = jet::Database::open(file.string());
        expectStatementRefused(*db, statement, refusal, message);
    }
    EXPECT_EQ(fileBytes(file), bytes) << "a refused statement changed the file: " << statement;
}

inline bool haveNodeOracle() { return haveOracle() && runProcess("node", {"--version"}).exitCode == 0; }

} // namespace zelktest
