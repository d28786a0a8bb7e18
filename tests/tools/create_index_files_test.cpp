// CREATE [UNIQUE] INDEX on copies of the fixtures: the index is built over
// the rows already there, `jet check` finds it exact, mdbtools lists it, and
// a refused statement (name taken, duplicate keys, no such column) leaves
// the file as it was.
#include "schema_change_support.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

using namespace zelktest;

namespace {

std::string postgresIndexes(const std::filesystem::path& file)
{
    return runProcess("mdb-schema", {"--indexes", file.string(), "postgres"}, {Stderr::WithStdout}).out;
}

} // namespace

TEST(CreateIndexFiles, BuiltOverExistingRows)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    {
        auto db = jet::Database::open(file.string());
        db->execute("CREATE INDEX qth_call ON ZELK (qth, [call] DESC)");
        db->execute("create unique index ix_pref on PREF (pref)\r\n");
        db->execute("CREATE INDEX anno ON zelk (anno)");
        const jet::TableDef& zelk = db->table("ZELK");
        ASSERT_EQ(zelk.indexes.size(), 4u);
        EXPECT_EQ(zelk.indexes[2].name, "qth_call");
        ASSERT_EQ(zelk.indexes[2].columns.size(), 2u);
        EXPECT_FALSE(zelk.indexes[2].columns[1].ascending);
        EXPECT_TRUE(db->table("PREF").indexes.back().unique);
    }
    expectCheckClean(file);
    const std::string schema = postgresIndexes(file);
    EXPECT_NE(schema.find("CREATE INDEX \"zelk_qth_call_idx\" ON \"zelk\" (\"qth\", \"call\" DESC);"), std::string::npos)
        << schema;
    EXPECT_NE(schema.find("CREATE UNIQUE INDEX \"pref_ix_pref_idx\" ON \"pref\" (\"pref\");"), std::string::npos);
    if (haveNodeOracle())
        expectOurDumpMatchesOracle(file);
}

TEST(CreateIndexFiles, RefusalsChangeNothing)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    const auto bytes = fileBytes(file);
    auto db = jet::Database::open(file.string());
    struct Case { const char* statement; Refusal refusal; };
    const Case cases[] = {
        {"create index REGIONE on ZELK (qth)", Refusal::AlreadyExists},  // the fixture's own index name
        {"create unique index u on ZELK (nazione)", Refusal::Other},    // duplicate keys in the rows
        {"create index i on ZELK (nope)", Refusal::Other},
        {"create index i on NOPE (id)", Refusal::Other},
        {"create index i on ZELK (note)", Refusal::Other},              // a memo cannot be indexed
        {"create index pk2 on ZELK (qth) with primary", Refusal::Other},
        {"create index i on MSysObjects (Name)", Refusal::Other},
    };
    // One after the other on the same open database.
    for (const auto& c : cases)
        expectStatementRefused(*db, c.statement, c.refusal);
    db.reset();
    EXPECT_EQ(fileBytes(file), bytes);
}
