// Helpers of the row-write tests: temporary copies of shared files, random
// values for any column, an in-memory model of a table to check the file
// against, the independent readers (the oracle dumper, mdb-export), and
// posts run in a child process killed at a chosen write.
#pragma once

#include "jet/database.h"
#include "jet/storage/file_io.h"
#include "jet/base/text.h"
#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace writetest {

namespace fs = std::filesystem;

using zelktest::fileBytes;
using zelktest::TempDir;

//! `jet dump FILE` equals the oracle's dump of FILE; an empty string when
//! they agree, the differences otherwise. Skips when the oracle is missing.
inline std::string oracleDifferences(const std::string& file)
{
    const auto r = zelktest::runProcess("node",
                                        {(zelktest::sourceDir() / "tests/tools/compare_dump.mjs").string(),
                                         zelktest::jetProgram(), zelktest::oracleDir().string(), file},
                                        {zelktest::Stderr::WithStdout, {"TZ=UTC"}});
    return r.exitCode == 0 ? std::string() : r.out;
}

//! What `jet check FILE` prints on standard output ("ok\n" for a sound
//! file); its warnings, such as the pages neither free nor in use that a few
//! corpus files have, go to standard error and are not part of it.
inline std::string jetCheck(const std::string& file)
{
    return zelktest::runJet({"check", file}).out;
}

inline bool haveOracleAndTool()
{
    return zelktest::haveOracle() && fs::exists(zelktest::binDir() / "jet");
}

//! Rows mdb-export reads from the table, -1 when it fails.
inline long mdbExportRowCount(const std::string& file, const std::string& table)
{
    const std::string mark = "<row-end>";
    const auto r = zelktest::runProcess("mdb-export", {"-H", "-b", "hex", "-R", mark, file, table},
                                        {zelktest::Stderr::WithStdout});
    if (r.exitCode != 0)
        return -1;
    long records = 0;
    for (size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at + mark.size()))
        ++records;
    return records;
}

//! How a child process ended that ran `posts` on `file` with the fault point
//! at its k-th write, whole or torn (jet::setFaultPoint): the number of the
//! last post it reported done, and its exit code (0: the posts finished;
//! jet::kFaultExitCode: killed at the fault point; -1: not by exit).
struct KilledPosts {
    int returned = 0;
    int exitCode = -1;
};
using Posts = std::function<void(jet::Database& db, const std::function<void(int)>& done)>;

inline KilledPosts runPostsKilledAt(const std::string& file, uint64_t k, bool torn, const Posts& posts)
{
    KilledPosts result;
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return result;
    const pid_t child = ::fork();
    if (child < 0)
        return result;
    if (child == 0) {
        ::close(pipeFd[0]);
        try {
            auto db = jet::Database::open(file);
            jet::setFaultPoint(k, torn);
            posts(*db, [&](int n) {
                const char ch = char(n);
                (void)!::write(pipeFd[1], &ch, 1);
            });
            jet::setFaultPoint(0);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    char ch;
    while (::read(pipeFd[0], &ch, 1) == 1)
        result.returned = ch;
    ::close(pipeFd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

// Random values of any column type, from a seed the test prints on failure.
class ValueMaker {
public:
    explicit ValueMaker(uint64_t seed) : m_random(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    std::string text(size_t maxChars)
    {
        static const char16_t alphabet[] = u"abcdefghijklmnopqrstuvwxyzABCXYZ 0123456789-'äöüßéèçñØÅŁłŚśŻžČřőűĀ€中";
        const size_t n = maxChars == 0 ? 0 : size_t(pick(int(maxChars) + 1));
        std::u16string s;
        const bool latin = pick(2) == 0;
        const size_t letters = latin ? 32 : sizeof(alphabet) / sizeof(char16_t) - 1;
        for (size_t i = 0; i < n; ++i)
            s.push_back(alphabet[pick(int(letters))]);
        return jet::utf16ToUtf8(s);
    }

    //! Memo text of one of the size classes: inline, one page, chained.
    std::string memo()
    {
        switch (pick(4)) {
        case 0: return text(30);
        case 1: return text(1800);
        case 2: return std::string(size_t(2000 + pick(8000)), char('a' + pick(26))) + text(20);
        default: return text(3);
        }
    }

    jet::Bytes bytes(size_t maxBytes)
    {
        jet::Bytes b(size_t(pick(int(maxBytes) + 1)));
        for (auto& x : b)
            x = uint8_t(pick(256));
        return b;
    }

    jet::Value value(const jet::ColumnDef& c, bool allowNull = true)
    {
        using jet::ColumnType;
        if (allowNull && c.type != ColumnType::Boolean && pick(8) == 0)
            return jet::Null{};
        switch (c.type) {
        case ColumnType::Boolean: return pick(2) == 0;
        case ColumnType::Byte: return int64_t(pick(256));
        case ColumnType::Integer: return int64_t(pick(65536) - 32768);
        case ColumnType::Long: return int64_t(std::uniform_int_distribution<int32_t>()(m_random));
        case ColumnType::Money: return jet::Currency{std::uniform_int_distribution<int64_t>(-1e15, 1e15)(m_random)};
        // Two decimals below 10^5: no value falls exactly between two shortest
        // forms (where our dump and the oracle break the tie differently).
        case ColumnType::Single: return float(double(pick(20000000) - 10000000) / 100.0);
        case ColumnType::Double: return std::uniform_real_distribution<double>(-1e12, 1e12)(m_random);
        case ColumnType::DateTime:
            // Whole seconds between the years 100 and 9999.
            return jet::DateTime{double(std::uniform_int_distribution<int64_t>(-657434LL * 86400, 2958465LL * 86400)(m_random)) / 86400.0};
        case ColumnType::Binary: return bytes(c.size);
        case ColumnType::Text: return text(c.size / 2);
        case ColumnType::Ole: return bytes(size_t(pick(3) == 0 ? 9000 : 300));
        case ColumnType::Memo: return memo();
        case ColumnType::Guid: {
            jet::Guid g;
            for (auto& x : g.bytes)
                x = uint8_t(pick(256));
            return g;
        }
        case ColumnType::Numeric: {
            jet::Decimal d;
            d.negative = pick(2) == 0;
            __extension__ unsigned __int128 m = 0;
            const int digits = pick(std::max<int>(1, c.precision) + 1);
            for (int i = 0; i < digits; ++i)
                m = m * 10 + unsigned(pick(10));
            d.magnitude = m;
            if (m == 0)
                d.negative = false;
            return d;
        }
        }
        return jet::Null{};
    }

private:
    std::mt19937_64 m_random;
};

// What a table should hold: rows by id, compared with what a scan gives.
struct TableModel {
    std::map<std::pair<uint32_t, uint16_t>, jet::Row> rows;

    static std::pair<uint32_t, uint16_t> key(jet::RowId id) { return {id.page, id.slot}; }

    //! Empty when the table holds exactly the model's rows, else what differs.
    std::string differences(const jet::Database& db, const std::string& table) const
    {
        std::map<std::pair<uint32_t, uint16_t>, jet::Row> seen;
        db.scan(table, [&](jet::RowId id, const jet::Row& row) {
            seen[key(id)] = row;
            return true;
        });
        if (seen.size() != rows.size())
            return "table holds " + std::to_string(seen.size()) + " rows, expected " + std::to_string(rows.size());
        for (const auto& [id, row] : rows) {
            auto it = seen.find(id);
            if (it == seen.end())
                return "row " + std::to_string(id.first) + ":" + std::to_string(id.second) + " is missing";
            if (it->second != row) {
                for (size_t i = 0; i < row.size(); ++i)
                    if (!(it->second[i] == row[i]))
                        return "row " + std::to_string(id.first) + ":" + std::to_string(id.second) +
                               " differs in column " + std::to_string(i);
            }
        }
        return {};
    }
};

} // namespace writetest
