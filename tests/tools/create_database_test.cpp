// A new database from `jet create`: its system tables and catalog rows are
// those of the empty databases Jet and Access made in the corpus, the oracle
// and mdbtools read it, and tables, indexes and rows made in it read back
// the same through every reader.
#include "schema_change_support.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

#include <set>

using namespace zelktest;

namespace {

// Makes databases with the `jet` program and compares them with reference files of the corpus, by
// schema text and by catalog rows. A helper runs the creation and hands back the path; the file is
// then read through `jet check`, our library, the mdbtools programs and, where there is one, the
// node oracle. Tables and rows are written in an inner scope, so our handle is gone before another
// program opens the file. A separate case calls the library directly to show that creation does
// not overwrite.
const char* const kSystemTables[] = {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"};

// Turns a table definition into one line of text, so two definitions compare as plain strings and
// a failure prints both. Index order stays as stored, and an index column appears by its number: a
// primary, unique index k on column 0 gives "| k primary unique 0".
std::string describeColumns(const jet::TableDef& t)
{
    std::set<std::string> columns;   // stored order may differ; compare as a set
    for (const auto& c : t.columns)
        columns.insert(c.name + ":" + jet::columnTypeName(c.type) + ":" + std::to_string(c.size) + ":"
                       + std::to_string(c.number) + (c.fixed ? ":fixed" : ":var"));
    std::string out;
    for (const auto& c : columns)
        out += c + " ";
    for (const auto& i : t.indexes) {
        out += "| " + i.name + (i.primary ? " primary" : "") + (i.unique ? " unique" : "");
        for (const auto& c : i.columns)
            out += " " + std::to_string(c.columnNumber);
    }
    return out;
}

// ASSERT_ cannot be used in a function that returns a value, so a failed creation is recorded and
// the caller still gets the path and goes on.
std::filesystem::path created(const TempDir& dir, const char* name = "new.mdb")
{
    const auto file = dir.path() / name;
    const auto r = runJet({"create", file.string()}, {Stderr::WithStdout});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return file;
}

} // namespace

TEST(CreateDatabase, SystemTablesAsJetMakesThem)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = created(dir);
    expectCheckClean(file);
    EXPECT_EQ(runProcess("mdb-ver", {file.string()}).out, "JET4\n");
    // Without -S only user tables are listed, so a new file prints nothing; with -S the four names
    // must also come in this order.
    EXPECT_EQ(runProcess("mdb-tables", {"-1", file.string()}).out, "");
    EXPECT_EQ(runProcess("mdb-tables", {"-1", "-S", file.string()}).out,
              "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\n");
    if (haveNodeOracle()) {
        const auto dump = oracleDump(file);
        // An opening and a closing line, with no table line between them.
        EXPECT_EQ(dump, (std::vector<std::string>{"{\"format\":\"Jet4\",\"tables\":[", "]}"}));
    }

    auto ours = jet::Database::open(file.string(), {true});
    EXPECT_EQ(ours->formatName(), "Jet4");
    EXPECT_TRUE(ours->tableNames().empty());
    for (const char* reference : {"jackcess-adox_jet4.mdb", "jackcess-empty.mdb"}) {
        auto theirs = jet::Database::open((corpusDir() / "jet4" / reference).string(), {true});
        for (const char* table : kSystemTables)
            EXPECT_EQ(describeColumns(ours->table(table)), describeColumns(theirs->table(table)))
                << table << " as in " << reference;
    }

    // The catalog rows of an empty database Jet made: names, types, parents and flags.
    auto catalog = [](const std::filesystem::path& f) {
        // Fields 4 to 6, the two times and the owner, stay out of the comparison; the times depend
        // on when a file was made. The header line goes in as well, so the column names must
        // agree, and the set makes row order irrelevant.
        std::set<std::string> rows;
        for (const auto& line : lines(mdbExport(f, "MSysObjects").out)) {
            std::vector<std::string> fields;
            std::string field;
            std::istringstream cut(line);
            while (std::getline(cut, field, ','))
                fields.push_back(field);
            // getline gives no field after a trailing comma, so a line can come out shorter than
            // its column count. The test keeps fields[7] in range and leaves shorter lines out.
            if (fields.size() > 7)
                rows.insert(fields[0] + "," + fields[1] + "," + fields[2] + "," + fields[3] + "," + fields[7]);
        }
        return rows;
    };
    EXPECT_EQ(catalog(file), catalog(corpusDir() / "jet4" / "jackcess-adox_jet4.mdb"));
}

TEST(CreateDatabase, RefusesAnExistingFile)
{
    TempDir dir;
    const auto file = dir.path() / "there.mdb";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // its bytes are read for the comparison.
    std::ofstream(file) << "not a database";
    const auto bytes = fileBytes(file);
    EXPECT_THROW(jet::Database::create(file.string()), jet::IoError);
    EXPECT_EQ(fileBytes(file), bytes);
}

TEST(CreateDatabase, TablesIndexesAndRowsReadBackEverywhere)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = created(dir);
    {
        auto db = jet::Database::open(file.string());
        db->execute("CREATE TABLE ZELK (id COUNTER PRIMARY KEY, regione TEXT(50) NOT NULL, qth TEXT(50), "
                    "data DATETIME, anno SHORT, note MEMO)");
        db->execute("CREATE INDEX regione ON ZELK (regione)");
        db->execute("create table STATI\r\n");
        db->execute("alter table STATI\r\nADD column CTRY varchar(2), INFO varchar(1), REGNR varchar(3), "
                    "REGNM varchar(30)\r\n");
        // Row i has a note of 7 * i characters, from 7 up to 1750, and a doubled quote that stands
        // for one apostrophe. The year runs from 1990 to 2009 with i % 20.
        for (int i = 1; i <= 250; ++i)
            db->execute("INSERT INTO ZELK (regione, qth, data, anno, note) VALUES ('Regione d''" + std::to_string(i)
                        + "', 'Łódź " + std::to_string(i) + "', #2001-02-03 04:05:06#, " + std::to_string(1990 + i % 20)
                        + ", '" + std::string(size_t(i * 7), 'n') + "')");
        db->execute("insert into STATI values ('I', 'E', 'LOM', 'Lombardia')");
        // 1995 needs i % 20 == 5, so i is 5, 25 and so on up to 245: 13 rows.
        EXPECT_EQ(db->execute("delete from ZELK where anno = 1995"), 13);
    }
    expectCheckClean(file);
    if (haveNodeOracle())
        expectOurDumpMatchesOracle(file);
    // 250 rows less the 13 deleted leave 237, and the header line makes 238.
    EXPECT_EQ(lines(mdbExport(file, "ZELK").out).size(), 238u);
    EXPECT_EQ(lines(mdbExport(file, "STATI").out).back(), "\"I\",\"E\",\"LOM\",\"Lombardia\"");
    const std::string indexes =
        runProcess("mdb-schema", {"--indexes", file.string(), "postgres"}, {Stderr::WithStdout}).out;
    EXPECT_NE(indexes.find("ALTER TABLE \"zelk\" ADD CONSTRAINT \"zelk_pkey\" PRIMARY KEY (\"id\");"), std::string::npos)
        << indexes;
    EXPECT_NE(indexes.find("CREATE INDEX \"zelk_regione_idx\" ON \"zelk\" (\"regione\");"), std::string::npos);
}
