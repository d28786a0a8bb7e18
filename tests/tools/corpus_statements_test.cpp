// Schema statements on a copy of every Jet 4 file of the corpus: columns
// added to its first table, a table created, filled and dropped. Afterwards
// `jet check` passes and our reader agrees with the oracle; a file whose
// catalog index uses a sort order we cannot encode refuses the creation and
// keeps every byte.
#include "schema_change_support.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

using namespace zelktest;

TEST(CorpusStatements, EveryFileTakesTheStatements)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    size_t changed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpusDir() / "jet4")) {
        if (entry.path().extension() != ".mdb")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto file = dir.copy(entry.path(), entry.path().filename().string());
        {
            auto db = jet::Database::open(file.string());
            const auto tables = db->tableNames();
            if (!tables.empty())
                db->execute("alter table [" + tables.front() + "] add zz_text text(10), zz_long long not null, zz_memo memo");
            const auto before = fileBytes(file);
            try {
                db->execute("create table zz_created (id counter primary key, name text(20) not null)");
            } catch (const jet::UnsupportedError& e) {
                EXPECT_NE(std::string(e.what()).find("sort order"), std::string::npos) << e.what();
                EXPECT_EQ(fileBytes(file), before) << "a refused creation changed the file";
                continue;
            }
            db->execute("insert into zz_created (name) values ('Łódź')");
            db->execute("create table zz_dropped (a long)");
            db->execute("drop table zz_dropped");
            EXPECT_TRUE(db->hasTable("zz_created"));
            EXPECT_FALSE(db->hasTable("zz_dropped"));
        }
        expectCheckClean(file);
        if (haveNodeOracle()) {
            const auto r = runProcess("node",
                                          {(sourceDir() / "tests/tools/compare_dump.mjs").string(), jetProgram(),
                                           oracleDir().string(), file.string(), "--exceptions",
                                           (sourceDir() / "tests/tools/oracle_exceptions.json").string()},
                                          {Stderr::WithStdout});
            EXPECT_EQ(r.exitCode, 0) << r.out;
        }
        ++changed;
    }
    EXPECT_GT(changed, 20u);
}
