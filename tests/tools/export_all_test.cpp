// `jet export FILE --all --output-dir DIR`: every table's file is byte for
// byte what `jet export FILE TABLE` prints, in every format; table names
// that are unsafe as file names get safe, distinct ones inside DIR; a file
// already there is refused unless --force; a failure midway names the table
// and keeps the files written before it; bad combinations are usage errors.
#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include "export_file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zelktest;
namespace fs = std::filesystem;

fs::path corpusFile(const std::string& name) { return corpusDir() / "jet4" / name; }

// Goes through the raw bytes so that a comparison with captured stdout is exact, line ends and
// bytes outside ASCII included.
std::string fileText(const fs::path& path)
{
    const auto bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A line break at the end adds no empty last element: "a\nb\n" gives {"a", "b"}, and empty text
// gives an empty vector.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Walks the whole tree and lists directories as well as files, with paths relative to dir. An
// unexpected subdirectory therefore makes a set comparison fail even when it is empty.
std::set<std::string> filesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        names.insert(entry.path().lexically_relative(dir).string());
    return names;
}

// The extension is a field of its own because it is not always the format's name: json is written
// to .jsonl files.
struct AllCase {
    const char* file;
    const char* format;
    const char* extension;
};

const AllCase kAllCases[] = {
    {"statdata-Northwind.mdb", "csv", "csv"},
    {"statdata-Northwind.mdb", "json", "jsonl"},
    {"jackcess-testV2000.mdb", "tsv", "tsv"},
    {"zkteco-att2000.mdb", "sql", "sql"},
};

TEST(ExportAll, EveryTablesFileIsItsSingleTableExport)
{
    ZELK_REQUIRE_SHARED();
    for (const auto& c : kAllCases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.format);
        const TempDir temp;
        const fs::path dir = temp.path() / "made" / "here";   // missing: created
        const std::string file = corpusFile(c.file).string();
        const auto run = runJet({"export", file, "--all", "--output-dir", dir.string(), "--format", c.format});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // With --output-dir the rows go to the files, so stdout has to stay empty.
        EXPECT_EQ(run.out, "");
        const auto tables = lines(runJet({"tables", file}).out);
        // With no tables the loop below would compare nothing and the test would pass without
        // having checked a file.
        ASSERT_FALSE(tables.empty());
        std::set<std::string> expected;
        for (const auto& table : tables) {
            // The table name is used as the file name unescaped, so this test suits only corpus
            // files whose table names need no escaping and do not clash by letter case.
            const std::string name = table + "." + c.extension;
            expected.insert(name);
            const auto single = runJet({"export", file, table, "--format", c.format});
            ASSERT_EQ(single.exitCode, 0) << single.err;
            EXPECT_EQ(fileText(dir / name), single.out) << table;
        }
        // Comparing whole sets finds extra files as well as missing ones; the loop above looks
        // only at the files it expects.
        EXPECT_EQ(filesIn(dir), expected);
    }
}

TEST(ExportAll, UnsafeTableNamesBecomeSafeFilesInsideTheDirectory)
{
    const TempDir temp;
    const std::string db = (temp.path() / "names.mdb").string();
    ASSERT_EQ(runJet({"create", db}).exitCode, 0);
    // Each unsafe byte becomes % and its two hex digits: '/' is 2F, '\' is 5C. The % itself must
    // be escaped too, or a table named "a%2Fb" would get the same file as "a/b". Letters such as É
    // stay as they are.
    const std::vector<std::pair<std::string, std::string>> kNames = {
        {"a/b", "a%2Fb.csv"}, {"x%y", "x%25y.csv"}, {"back\\slash", "back%5Cslash.csv"}, {"Été", "Été.csv"}};
    for (const auto& [table, _] : kNames) {
        const auto made = runJet({"sql", db, "CREATE TABLE [" + table + "] (n INTEGER, t TEXT(20))"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_EQ(runJet({"sql", db, "INSERT INTO [" + table + "] (n, t) VALUES (1, 'one')"}).exitCode, 0);
    }
    const fs::path dir = temp.path() / "out";
    const auto run = runJet({"export", db, "--all", "--output-dir", dir.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> expected;
    for (const auto& [table, name] : kNames) {
        expected.insert(name);
        // The single export gets the table's real name; the escaping concerns only the file name.
        EXPECT_EQ(fileText(dir / name), runJet({"export", db, table}).out) << table;
    }
    EXPECT_EQ(filesIn(dir), expected);           // no subdirectory "a", nothing else
    // These paths are relative to temp, not to out, so "b.csv" would mean a file that landed
    // beside the output directory.
    EXPECT_EQ(filesIn(temp.path()).count("b.csv"), 0u);
}

TEST(ExportAll, SafeFileStems)
{
    // Dots that follow a slash are escaped like those at the start, as the path case shows. The
    // case with a zero byte gives its length, since a plain literal would end at the zero. The
    // empty name becomes a lone "%", which cannot clash with a table named "%", because that one
    // becomes "%25".
    const std::pair<std::string, std::string> kCases[] = {
        {"Orders", "Orders"},
        {"Order Details", "Order Details"},
        {"a.b.", "a.b."},                    // only leading dots are escaped
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"..hidden", "%2E%2Ehidden"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
        {std::string("a\0b", 3), "a%00b"},
        {"tab\there\x7F", "tab%09here%7F"},
        {"100%", "100%25"},
        {"C:\\x", "C:%5Cx"},
        {"", "%"},
    };
    for (const auto& [table, stem] : kCases) {
        EXPECT_EQ(jettool::safeFileStem(table), stem) << table;
        EXPECT_EQ(stem.find('/'), std::string::npos);
    }
}

TEST(ExportAll, NamesEqualButForLetterCaseGetNumbers)
{
    // Names are compared without regard to case, beyond ASCII too, and a name made by numbering
    // counts as taken. "ORDERS" clashes with "Orders" and becomes "ORDERS~2"; the real table
    // "orders~2" then clashes with that one and becomes "orders~2~2".
    const std::vector<std::string> tables = {"Orders", "ORDERS", "orders~2", "Été", "éTÉ", "Other"};
    EXPECT_EQ(jettool::exportFileNames(tables, "csv"),
              (std::vector<std::string>{"Orders.csv", "ORDERS~2.csv", "orders~2~2.csv", "Été.csv", "éTÉ~2.csv",
                                        "Other.csv"}));
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ExportAll, AFileAlreadyThereIsRefusedUnlessForce)
{
    ZELK_REQUIRE_SHARED();
    const TempDir temp;
    const std::string file = corpusFile("statdata-Northwind.mdb").string();
    // Two entries stand in the way of the export, a plain file and a symbolic link named like a
    // table's file. The other two files are bystanders that must come through both runs unchanged.
    writeText(temp.path() / "Shippers.csv", "old");
    writeText(temp.path() / "notes.txt", "mine");
    writeText(temp.path() / "elsewhere.txt", "not to be written");
    fs::create_symlink(temp.path() / "elsewhere.txt", temp.path() / "Orders.csv");

    const auto refused = runJet({"export", file, "--all", "--output-dir", temp.path().string()});
    EXPECT_EQ(refused.exitCode, 1);
    // Both clashes have to be in the message of one run, so the check covers all target files and
    // does not stop at the first.
    EXPECT_NE(refused.err.find("Shippers.csv"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Orders.csv"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(filesIn(temp.path()),
              (std::set<std::string>{"Shippers.csv", "notes.txt", "elsewhere.txt", "Orders.csv"}));   // nothing written
    EXPECT_EQ(fileText(temp.path() / "Shippers.csv"), "old");

    const auto forced = runJet({"export", file, "--all", "--output-dir", temp.path().string(), "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(fileText(temp.path() / "Shippers.csv"), runJet({"export", file, "Shippers"}).out);
    EXPECT_EQ(fileText(temp.path() / "notes.txt"), "mine");
    // The link is replaced by the table's file; what it pointed to is left alone.
    EXPECT_FALSE(fs::is_symlink(temp.path() / "Orders.csv"));
    EXPECT_EQ(fileText(temp.path() / "Orders.csv"), runJet({"export", file, "Orders"}).out);
    // Opening Orders.csv for writing through the link would have overwritten this file instead.
    EXPECT_EQ(fileText(temp.path() / "elsewhere.txt"), "not to be written");
}

TEST(ExportAll, AFailureMidwayNamesTheTableAndKeepsTheFilesBefore)
{
    ZELK_REQUIRE_SHARED();
    const TempDir temp;
    const std::string file = corpusFile("statdata-Northwind.mdb").string();
    const auto tables = lines(runJet({"tables", file}).out);
    // Taking the middle table leaves some before and some after the failure: with 8 tables the
    // index is 4, so 0 to 3 must be written and 5 to 7 must not.
    const size_t failing = tables.size() / 2;
    // A directory where the table's file goes: it cannot be written, even with --force.
    fs::create_directory(temp.path() / (tables[failing] + ".csv"));

    const auto run = runJet({"export", file, "--all", "--output-dir", temp.path().string(), "--force"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("table \"" + tables[failing] + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stay"), std::string::npos) << run.err;
    // This relies on the export taking the tables in the order in which `jet tables` lists them.
    // In another order the files before and after the failure would be different ones.
    for (size_t i = 0; i < tables.size(); ++i) {
        const fs::path path = temp.path() / (tables[i] + ".csv");
        if (i < failing) {
            EXPECT_EQ(fileText(path), runJet({"export", file, tables[i]}).out) << tables[i];
        } else if (i > failing) {
            EXPECT_FALSE(fs::exists(path)) << tables[i];
        }
    }
    // --force replaces files and links, but a directory in the way must survive it.
    EXPECT_TRUE(fs::is_directory(temp.path() / (tables[failing] + ".csv")));
}

TEST(ExportAll, BadCombinationsAreUsageErrors)
{
    ZELK_REQUIRE_SHARED();
    const TempDir temp;
    const std::string file = corpusFile("statdata-Northwind.mdb").string();
    const std::string dir = (temp.path() / "out").string();
    // In order: --all without a directory, a table along with --all, --output-dir and --force
    // without --all, --columns and --where with --all, and neither a table nor --all.
    const std::vector<std::vector<std::string>> kCases = {
        {"export", file, "--all"},
        {"export", file, "Shippers", "--all", "--output-dir", dir},
        {"export", file, "Shippers", "--output-dir", dir},
        {"export", file, "Shippers", "--force"},
        {"export", file, "--all", "--output-dir", dir, "--columns", "a"},
        {"export", file, "--all", "--output-dir", dir, "--where", "a > 1"},
        {"export", file},
    };
    for (const auto& arguments : kCases) {
        const auto run = runJet(arguments);
        // Exit code 2 stands for a wrong command line, as against 1 for an export that was refused
        // or failed.
        EXPECT_EQ(run.exitCode, 2) << arguments.size() << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("jet export: "), std::string::npos) << run.err;
        // The arguments have to be checked before the directory is made. All cases share one path,
        // so a directory left by one case would fail the later ones as well.
        EXPECT_FALSE(fs::exists(dir));
    }
}

} // namespace
