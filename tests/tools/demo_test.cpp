// `jet demo DIR`: the demo pair has the fixture pair's tables, columns and
// indexes, reads the same through every reader, holds the rows an update run
// looks for, and is never made over existing files.
#include "schema_change_support.h"

#include "jet/database.h"

#include <gtest/gtest.h>

using namespace zelktest;

namespace {

// `jet schema` without the row counts: tables, columns, indexes.
std::string shapeOf(const std::filesystem::path& file)
{
    // Only the part of a table line before the first " (" is kept: "table T (5 ...)" becomes
    // "table T". Where there is no " (", find gives npos and substr returns the whole line.
    std::string out;
    for (const auto& line : lines(runJet({"schema", file.string()}).out)) {
        if (line.rfind("table ", 0) == 0)
            out += line.substr(0, line.find(" (")) + "\n";
        else
            out += line + "\n";
    }
    return out;
}

size_t countRows(jet::Database& db, const std::string& table, const std::string& column, const std::string& value)
{
    // The column must exist, since the lookup is dereferenced directly. The position holds for the
    // whole scan, so it is looked up once.
    const size_t at = *db.table(table).findColumn(column);
    size_t n = 0;
    db.scan(table, [&](jet::RowId, const jet::Row& row) {
        // get_if gives a null pointer for Null and for values that are not text, so those rows are
        // not counted. The comparison is byte for byte, so case and accents matter.
        if (const auto* s = std::get_if<std::string>(&row[at]); s && *s == value)
            ++n;
        return true;
    });
    return n;
}

} // namespace

TEST(Demo, PairShapedLikeTheFixtures)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto folder = dir.path() / "demo";
    ASSERT_EQ(runJet({"demo", folder.string()}).exitCode, 0);
    for (const char* name : {"newzelk.mdb", "zelk.mdb"}) {
        const auto file = folder / name;
        SCOPED_TRACE(name);
        expectCheckClean(file);
        if (haveNodeOracle())
            expectOurDumpMatchesOracle(file);
        // Row counts are left out of this comparison because the demo pair may hold other rows
        // than the fixtures; only the structure has to match.
        EXPECT_EQ(shapeOf(file), shapeOf(fixturesDir() / "basic" / name));
    }

    auto user = jet::Database::open((folder / "zelk.mdb").string(), {true});
    auto delivered = jet::Database::open((folder / "newzelk.mdb").string(), {true});
    const jet::TableDef& zelk = user->table("ZELK");
    // The expectation inside the callback runs only if the row turns up. Without this flag, a file
    // with no id 59 would pass unnoticed.
    bool found59 = false;
    user->scan("ZELK", [&](jet::RowId, const jet::Row& row) {
        if (row[*zelk.findColumn("id")] == jet::Value(int64_t(59))) {
            found59 = true;
            EXPECT_EQ(row[*zelk.findColumn("regione")], jet::Value(std::string("Oberbaiern")));
        }
        return true;
    });
    EXPECT_TRUE(found59);
    // The two files spell this region differently: the delivered one has "Oberbayern" once and the
    // user's not at all, its row 59 having "Oberbaiern". That gives an update run a row to
    // correct.
    EXPECT_EQ(countRows(*delivered, "ZELK", "regione", "Oberbayern"), 1u);
    EXPECT_EQ(countRows(*user, "ZELK", "regione", "Oberbayern"), 0u);
    EXPECT_EQ(countRows(*delivered, "ZELK", "regione", "Gorenjska"), 2u) << "a key missing twice";
    EXPECT_EQ(countRows(*user, "ZELK", "regione", "Gorenjska"), 0u);
    EXPECT_EQ(countRows(*user, "ZELK", "regione", "Valle d'Aosta"), 1u);
    EXPECT_EQ(countRows(*delivered, "ZELK", "regione", "Łódzkie"), 1u);
    EXPECT_EQ(countRows(*user, "ZELK", "regione", "Łódzkie"), 0u);
    EXPECT_GE(countRows(*user, "DL", "dok", "C"), 1u);
    EXPECT_GE(countRows(*user, "PREF", "stpref", "SM"), 2u);
    EXPECT_EQ(countRows(*delivered, "PREF", "pref", "IA'5"), 1u);
    EXPECT_EQ(countRows(*user, "PREF", "pref", "IA'5"), 0u);
    EXPECT_TRUE(delivered->hasTable("STATI"));
    EXPECT_FALSE(user->hasTable("STATI"));
    size_t rows = 0;
    for (const auto& t : user->tableNames())
        rows += user->table(t).rowCount;
    EXPECT_GT(rows, 200u);

    // The bytes are taken before the second run, so the refusal is shown twice: by the exit code
    // and by a file that did not change.
    const auto before = fileBytes(folder / "zelk.mdb");
    EXPECT_EQ(runJet({"demo", folder.string()}).exitCode, 1) << "made over existing files";
    EXPECT_EQ(fileBytes(folder / "zelk.mdb"), before);
}
