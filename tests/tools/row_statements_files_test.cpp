// INSERT, UPDATE and DELETE through `jet sql` and Database::execute on copies
// of the fixtures: rows selected as Jet compares texts, one change per
// statement (a refused row drops the whole statement), and the tool's exit
// codes for refusals and bad usage.
#include "schema_change_support.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

using namespace zelktest;

// The counts depend on the order of the statements, because each one works on what the earlier
// ones left in the same copy.
TEST(RowStatementsFiles, UpdateAndDeleteAsTheRunUsesThem)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    {
        // The block closes the database before other processes read the file.
        auto db = jet::Database::open(file.string());
        const int64_t sm = db->execute("UPDATE pref SET country = 'Type the Call Area', search = '*' WHERE stpref = 'sm'");
        EXPECT_GT(sm, 2) << "texts compare without regard to letter case";
        EXPECT_EQ(db->execute("update ZELK set regione = 'OberBayern' where id = 59"), 1);
        // An update that matches no row is a success with count 0, not an error.
        EXPECT_EQ(db->execute("update ZELK set regione = 'x' where id = 100000"), 0);
        // The doubled quote stands for one, so the stored text is IK2'X; the export below checks
        // it.
        EXPECT_EQ(db->execute("insert into TOTAL ([call], ITACONF) values ('IK2''X', 3)"), 1);
        EXPECT_EQ(db->execute("delete from TOTAL where call = 'IK2ABC'"), 2);
        EXPECT_EQ(db->execute("delete from TOTAL where call = NULL"), 0) << "= NULL selects nothing";
    }
    expectCheckClean(file);
    if (haveNodeOracle())
        expectOurDumpMatchesOracle(file);
    // The first line is the header. TOTAL starts with 3 rows, gains 1 and loses 2, which leaves 2
    // rows and so 3 lines. The ASSERT stops the test before total[2] is read from a shorter list.
    const auto total = lines(mdbExport(file, "TOTAL").out);
    ASSERT_EQ(total.size(), 3u);
    // The first 12 characters end after the second inserted value. The insert names no value for
    // the first column, which gets 4 here.
    EXPECT_EQ(total[2].substr(0, 12), "4,\"IK2'X\",3,");
}

TEST(RowStatementsFiles, ARefusedRowDropsTheWholeStatement)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    // Taken before the first open, so the later comparison also covers what opening and closing
    // the database might write.
    const auto bytes = fileBytes(file);
    {
        auto db = jet::Database::open(file.string());
        const uint32_t rows = db->table("PREF").rowCount;
        // Every row's key becomes the same: the second is refused by the primary key.
        EXPECT_THROW(db->execute("update PREF set pref = 'SAME'"), jet::ConstraintError);
        // Asked of the same open database: the refusal must also leave the row count it reports
        // unchanged, not just the file.
        EXPECT_EQ(db->table("PREF").rowCount, rows);
        // Unknown columns and tables raise SchemaError, while values that the table does not
        // accept raise ConstraintError.
        EXPECT_THROW(db->execute("update PREF set nope = 1"), jet::SchemaError);
        EXPECT_THROW(db->execute("insert into PREF (pref) values (12345678901)"), jet::ConstraintError);
        EXPECT_THROW(db->execute("delete from NOPE"), jet::SchemaError);
    }
    EXPECT_EQ(fileBytes(file), bytes);
    {
        auto db = jet::Database::open(file.string());
        // A valid insert after the refusals shows that the file still takes changes and passes the
        // check.
        db->execute("insert into PREF (pref, stpref) values ('ZZ9', 'ZZ')");
    }
    expectCheckClean(file);
}

TEST(RowStatementsFiles, ToolExitCodesAndReadOnlyFiles)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "updated" / "zelk.mdb", "zelk.mdb");
    // Puts the command and file before the statement, so an empty list becomes `jet sql FILE`, a
    // usage error. Stderr is joined to stdout, so messages are looked for in `out`.
    auto jetSql = [&](std::vector<std::string> statement) {
        statement.insert(statement.begin(), {"sql", file.string()});
        return runJet(statement, {Stderr::WithStdout});
    };
    // STATI is already in this fixture. The trailing line break is accepted, and the existing
    // table is reported although the statement has no column list.
    const auto created = jetSql({"create table STATI\r\n"});
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_NE(created.out.find("Table 'STATI' already exists"), std::string::npos) << created.out;
    EXPECT_EQ(jetSql({"selec nothing"}).exitCode, 1);
    EXPECT_EQ(jetSql({}).exitCode, 2);
    const auto ok = jetSql({"delete from STATI where ctry = 'DL'"});
    EXPECT_EQ(ok.exitCode, 0);
    // The whole output is compared, with stderr in it, so a successful delete may print nothing
    // else; one row takes the singular.
    EXPECT_EQ(ok.out, "1 row affected\n");

    // Read after the delete above, so only the read-only statements can account for a difference.
    const auto bytes = fileBytes(file);
    auto db = jet::Database::open(file.string(), {true});   // opened read-only
    EXPECT_THROW(db->execute("drop table STATI"), jet::ReadOnlyError);
    EXPECT_THROW(db->execute("delete from STATI"), jet::ReadOnlyError);
    EXPECT_THROW(db->execute("alter table STATI add x long"), jet::ReadOnlyError);
    // Closes the database first, so that anything written on closing would show in the comparison.
    db.reset();
    EXPECT_EQ(fileBytes(file), bytes);
}
