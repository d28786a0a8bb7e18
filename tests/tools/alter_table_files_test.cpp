// ALTER TABLE ... ADD on copies of the fixtures and of a corpus file whose
// columns were deleted in Access: afterwards the oracle and mdbtools see the
// new columns with their types and sizes, rows written before read them as
// null, every other table reads as before, our reader agrees with the oracle,
// and the same statement again is refused as "already there" without a byte
// of the file changing.
#include "schema_change_support.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

using namespace zelktest;

namespace {

// The names stand in pairs and in the order that totalColumnNames() builds them. The uneven
// spacing is part of the test: some commas have no space after them and the parser must still
// split the list there.
const std::string kTotalLine =
    "ADD column ESTCONF integer, ESTNCONF integer,LATCONF integer, LATNCONF integer,LITCONF integer, LITNCONF "
    "integer,POLCONF integer, POLNCONF integer,CZECONF integer, CZENCONF integer,SLOCONF integer, SLONCONF "
    "integer,HUNCONF integer, HUNNCONF integer,SLCONF integer, SLNCONF integer,MALCONF integer, MALNCONF "
    "integer,CYPCONF integer, CYPNCONF integer";
// The statement spans two lines with CR LF and ends in one, so line breaks have to count as plain
// white space.
const std::string kTotalStatement = "alter table total\r\n" + kTotalLine + "\r\n";
// Used where STATI has these columns already and where STATI does not exist, so the two refusals
// can be told apart.
const std::string kStatiColumns =
    "alter table STATI\r\nADD column CTRY varchar(2), INFO varchar(1), REGNR varchar(3), REGNM varchar(30)\r\n";

// Keep the stems in the order of kTotalLine: the dump lists columns by position, so a swapped pair
// would fail the comparison. "EST" gives ESTCONF, then ESTNCONF.
std::vector<std::string> totalColumnNames()
{
    std::vector<std::string> names;
    for (const char* stem : {"EST", "LAT", "LIT", "POL", "CZE", "SLO", "HUN", "SL", "MAL", "CYP"}) {
        names.push_back(std::string(stem) + "CONF");
        names.push_back(std::string(stem) + "NCONF");
    }
    return names;
}

// The oracle's dump after the change equals the dump before, but for the
// table's columns line (the added columns at its end) and its rows (a null
// for each added column at their end; a Yes/No column has no null and reads
// as false).
void expectColumnsAppended(const std::vector<std::string>& before, const std::vector<std::string>& after,
                           const std::string& table, const std::vector<std::string>& addedColumns)
{
    // Lines are compared one to one and after[i] is read for each index of before, so unequal
    // counts must stop here. The assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(before.size(), after.size());
    // The closing quote after the name keeps a table whose name merely begins the same from
    // matching. The name must be spelled as the dump spells it.
    const std::string header = "{\"name\":\"" + table + "\",\"columns\":[";
    std::string columns, nulls;
    // Every entry gets a leading comma, as it follows existing columns and values. A long and a
    // boolean column together give ",null,false" for each row.
    for (const auto& c : addedColumns) {
        columns += "," + c;
        nulls += c.find("\"boolean\"") != std::string::npos ? ",false" : ",null";
    }
    bool inTable = false, found = false;
    for (size_t i = 0; i < before.size(); ++i) {
        std::string expected = before[i];
        if (before[i].rfind(header, 0) == 0) {
            const auto at = expected.find("],\"rows\":[");
            ASSERT_NE(at, std::string::npos);
            expected.insert(at, columns);
            found = true;
            // An empty table has its whole rows array on the header line. Without this check the
            // flag would stay set and the rows of the next table would be extended instead.
            inTable = expected.find("\"rows\":[]}") == std::string::npos;
        } else if (inTable && !before[i].empty() && before[i][0] == '[') {
            // A row line ends "]," or, as the table's last row, "]]}" (or "]]},").
            const bool last = expected.find("]]}") != std::string::npos;
            // Both cases find the bracket that closes the row itself, and the nulls go in before
            // it. With one added column, "[1,2]," becomes "[1,2,null]," and the last row "[1,2]]}"
            // becomes "[1,2,null]]}".
            const size_t end = last ? expected.rfind("]]}") : expected.rfind(']');
            expected.insert(end, nulls);
            inTable = !last;
        }
        // A non-fatal check, so one run lists every line that differs.
        EXPECT_EQ(after[i], expected) << "line " << i;
    }
    // Without this, a misspelled table name would leave all expected lines as they were, and a
    // change that did nothing would pass.
    EXPECT_TRUE(found) << "no table " << table << " in the dump";
}

} // namespace

TEST(AlterTableFiles, TotalGetsTwentyLongColumns)
{
    ZELK_REQUIRE_SHARED();
    if (!haveNodeOracle())
        GTEST_SKIP() << "the oracle dumper is not installed";
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    // Taken before the database is opened for the change, as the copy is altered in place.
    const auto before = oracleDump(file);
    {
        auto db = jet::Database::open(file.string());
        EXPECT_EQ(db->execute(kTotalStatement), 0);
        const jet::TableDef& total = db->table("TOTAL");
        // 8 existing columns and 20 new ones: the first new one is at index 8 and the last at 27.
        // Fatal, because those indexes are read next.
        ASSERT_EQ(total.columns.size(), 28u);
        EXPECT_EQ(total.columns[8].name, "ESTCONF");
        EXPECT_EQ(total.columns[8].type, jet::ColumnType::Long);
        EXPECT_TRUE(total.columns[27].nullable);
    }
    std::vector<std::string> added;
    for (const auto& name : totalColumnNames())
        added.push_back("{\"name\":\"" + name + "\",\"type\":\"long\",\"size\":4}");
    expectColumnsAppended(before, oracleDump(file), "TOTAL", added);
    expectOurDumpMatchesOracle(file);
    expectCheckClean(file);

    const std::string schema = mdbSchemaOf(file, "TOTAL");
    for (const auto& name : totalColumnNames())
        EXPECT_NE(schema.find("[" + name + "]\t\t\tLong Integer"), std::string::npos) << name << "\n" << schema;
    const auto exported = lines(mdbExport(file, "TOTAL").out);
    // A header line and three rows; the loop below starts at 1 to pass over the header.
    ASSERT_EQ(exported.size(), 4u);
    // A null is exported as an empty field, so 20 null columns at the end of a row leave exactly
    // 20 commas with nothing after them.
    for (size_t i = 1; i < exported.size(); ++i)
        EXPECT_EQ(exported[i].substr(exported[i].size() - 20), std::string(20, ',')) << exported[i];

    // The catalog row records the change: DateUpdate moves on, DateCreate stays.
    std::string originalRow, changedRow;
    // The row before the change comes from the shared fixture, since the copy has already been
    // altered.
    for (const auto& line : lines(mdbExport(fixturesDir() / "basic" / "zelk.mdb", "MSysObjects").out))
        if (line.find(",\"TOTAL\",") != std::string::npos)
            originalRow = line;
    for (const auto& line : lines(mdbExport(file, "MSysObjects").out))
        if (line.find(",\"TOTAL\",") != std::string::npos)
            changedRow = line;
    ASSERT_FALSE(originalRow.empty());
    ASSERT_FALSE(changedRow.empty());
    EXPECT_NE(changedRow, originalRow);
    // Cuts the row before its fifth comma, which leaves five fields. The loop must stop at npos,
    // because npos + 1 wraps to 0 and the search would start over; substr(0, npos) then returns
    // the whole row.
    auto firstFields = [](const std::string& row) {   // id, parent, name, type, DateCreate
        size_t at = 0;
        for (int i = 0; i < 5 && at != std::string::npos; ++i)
            at = row.find(',', at + 1);
        return row.substr(0, at);
    };
    EXPECT_EQ(firstFields(changedRow), firstFields(originalRow)) << "id, parent, name, type and DateCreate stay";

    // ESTCONF is the first column in the list, so it is the one the message names.
    expectRefused(file, kTotalStatement, Refusal::AlreadyExists,
                  "Field 'ESTCONF' already exists in table 'TOTAL'");
}

TEST(AlterTableFiles, ExtendedDatabaseRefusesBothStatements)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "updated" / "zelk.mdb", "zelk.mdb");
    // This fixture already has the columns of both statements, so each is refused on its first
    // run. Nothing is dumped, hence no check for the oracle.
    expectRefused(file, kTotalStatement, Refusal::AlreadyExists,
                  "Field 'ESTCONF' already exists in table 'TOTAL'");
    expectRefused(file, kStatiColumns, Refusal::AlreadyExists, "Field 'CTRY' already exists in table 'STATI'");
}

TEST(AlterTableFiles, MissingTableIsNoAlreadyThere)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    const auto bytes = fileBytes(file);
    auto db = jet::Database::open(file.string());
    try {
        db->execute(kStatiColumns);
        ADD_FAILURE() << "STATI does not exist in the basic user's database";
    } catch (const jet::AlreadyExistsError& e) {
        // Handlers are tried in order, so this one takes an already-exists refusal before the
        // SchemaError handler below could accept it.
        ADD_FAILURE() << "a missing table is no 'already exists': " << e.what();
    } catch (const jet::SchemaError& e) {
        EXPECT_NE(std::string(e.what()).find("STATI"), std::string::npos) << e.what();
    }
    // A system table keeps its columns.
    EXPECT_THROW(db->execute("alter table MSysObjects add x long"), jet::SchemaError);
    // The database object goes first, so that the comparison also covers anything written while
    // closing.
    db.reset();
    EXPECT_EQ(fileBytes(file), bytes);
}

TEST(AlterTableFiles, TableWithDeletedColumns)
{
    ZELK_REQUIRE_SHARED();
    if (!haveNodeOracle())
        GTEST_SKIP() << "the oracle dumper is not installed";
    TempDir dir;
    const auto file = dir.copy(corpusDir() / "jet4" / "jackcess-delColTestV2003.mdb", "delcol.mdb");
    const auto before = oracleDump(file);
    {
        auto db = jet::Database::open(file.string());
        // One statement mixes the forms the parser must take: COLUMN given once for several
        // columns and then repeated, a bracketed name, and types with one, two or no arguments.
        db->execute("ALTER TABLE Table1 ADD COLUMN note TEXT(40), amount CURRENCY, COLUMN flag YESNO, "
                    "[when] DATETIME, ratio DOUBLE, small SHORT, tiny BYTE, price DECIMAL(10,2), remarks MEMO, blob OLEOBJECT");
    }
    // TEXT(40) shows as size 80, two bytes for each character, while memo and OLE columns show 0.
    // The brackets of [when] are not part of its name.
    expectColumnsAppended(before, oracleDump(file), "Table1",
                          {"{\"name\":\"note\",\"type\":\"text\",\"size\":80}",
                           "{\"name\":\"amount\",\"type\":\"currency\",\"size\":8}",
                           "{\"name\":\"flag\",\"type\":\"boolean\",\"size\":0}",
                           "{\"name\":\"when\",\"type\":\"datetime\",\"size\":8}",
                           "{\"name\":\"ratio\",\"type\":\"double\",\"size\":8}",
                           "{\"name\":\"small\",\"type\":\"integer\",\"size\":2}",
                           "{\"name\":\"tiny\",\"type\":\"byte\",\"size\":1}",
                           "{\"name\":\"price\",\"type\":\"numeric\",\"size\":17,\"precision\":10,\"scale\":2}",
                           "{\"name\":\"remarks\",\"type\":\"memo\",\"size\":0}",
                           "{\"name\":\"blob\",\"type\":\"ole\",\"size\":0}"});
    expectOurDumpMatchesOracle(file);
    expectCheckClean(file);
    const std::string schema = mdbSchemaOf(file, "Table1");
    EXPECT_NE(schema.find("[note]\t\t\tText (40)"), std::string::npos) << schema;
    EXPECT_NE(schema.find("[amount]\t\t\tCurrency"), std::string::npos) << schema;
    // Names match without regard to case: "NOTE" collides with "note". The message spells the
    // field as the statement does and the table as it is stored.
    expectRefused(file, "alter table table1 add NOTE text(2)", Refusal::AlreadyExists,
                  "Field 'NOTE' already exists in table 'Table1'");
}

TEST(AlterTableFiles, DefinitionGrowsOntoNewPages)
{
    ZELK_REQUIRE_SHARED();
    if (!haveNodeOracle())
        GTEST_SKIP() << "the oracle dumper is not installed";
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    const auto before = oracleDump(file);
    std::string statement = "alter table ZELK add ";
    std::vector<std::string> added;
    for (int i = 0; i < 100; ++i) {
        // The long names are what makes the definition grow: 100 of them, with 27 or 28 characters
        // each, come to 2790 characters.
        const std::string name = "a_rather_long_column_name_" + std::to_string(i);
        statement += (i ? ", " : "") + name + (i % 2 ? " long" : " text(12)");
        // Even numbers are text(12), dumped as size 24, and odd ones long; this choice must stay
        // in step with the line above.
        added.push_back("{\"name\":\"" + name + "\",\"type\":\"" + (i % 2 ? "long\",\"size\":4}" : "text\",\"size\":24}"));
    }
    const auto sizeBefore = std::filesystem::file_size(file);
    {
        auto db = jet::Database::open(file.string());
        db->execute(statement);
        // 10 existing columns and 100 new ones, looked up by a lower-case table name.
        EXPECT_EQ(db->table("zelk").columns.size(), 110u);
    }
    EXPECT_GT(std::filesystem::file_size(file), sizeBefore) << "the definition needs further pages";
    expectColumnsAppended(before, oracleDump(file), "ZELK", added);
    expectOurDumpMatchesOracle(file);
    expectCheckClean(file);
    // The last column added, number 99 and so a long, shows that mdbtools reads the definition
    // through to its end.
    EXPECT_NE(mdbSchemaOf(file, "ZELK").find("[a_rather_long_column_name_99]\t\t\tLong Integer"), std::string::npos);
}
