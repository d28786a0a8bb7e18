// CREATE TABLE and DROP TABLE on copies of the fixtures: the statements of
// the update run as it sends them, the catalog and permission rows Access
// writes for a new table, tables of every column type with keys, and the
// refusals that must leave the file as it was.
#include "schema_change_support.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace zelktest;

namespace {

// Runs CREATE, ALTER and DROP TABLE on copies of fixture databases and looks at the result from
// outside. A test changes its copy through the library in an inner scope, lets the handle go, then
// reads the file with `jet check`, mdbtools and, where there is one, the node oracle. The
// definition page noted while the database is open links the two halves, since the catalog and
// permission rows are looked up by it afterwards. Refused statements are tried on the file by
// path, while the test itself holds no database open.
const std::string kCreateStati = "create table STATI\r\n";
// Fills the table without columns that the statement above leaves. Run a second time, it is
// refused at its first column, CTRY.
const std::string kStatiColumns =
    "alter table STATI\r\nADD column CTRY varchar(2), INFO varchar(1), REGNR varchar(3), REGNM varchar(30)\r\n";

// Rows of a system table as mdbtools exports them, binary as hex, split at commas
// (the tables read here hold no commas in their values).
std::vector<std::vector<std::string>> exportRows(const std::filesystem::path& file, const std::string& table)
{
    // Both output streams are joined, so a failed export shows the tool's own message.
    const auto r = runProcess("mdb-export", {"-b", "hex", file.string(), table}, {Stderr::WithStdout});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::vector<std::string>> rows;
    for (const auto& line : lines(r.out)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream cut(line);
        while (std::getline(cut, field, ','))
            fields.push_back(field);
        // Text values keep the quotes mdb-export puts round them while numbers are bare, so
        // callers compare with "STATI" in quotes but with a plain 1.
        rows.push_back(fields);
    }
    // Erasing begin() of an empty vector is undefined, hence the test first.
    if (!rows.empty())
        rows.erase(rows.begin());   // the header line
    return rows;
}

// The table's schema as mdb-schema gives it with NOT NULL shown.
std::string mdbSchemaNotNull(const std::filesystem::path& file, const std::string& table)
{
    return runProcess("mdb-schema", {"--not-null", "-T", table, file.string(), "access"}, {Stderr::WithStdout}).out;
}

} // namespace

TEST(CreateTableFiles, StatiAsTheUpdateRunMakesIt)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    uint32_t page = 0;
    {
        auto db = jet::Database::open(file.string());
        EXPECT_FALSE(db->hasTable("stati"));
        db->execute(kCreateStati);
        ASSERT_TRUE(db->hasTable("stati"));
        // A table with no columns at all must be accepted and stored, because the update sends the
        // columns in a second statement.
        EXPECT_TRUE(db->table("STATI").columns.empty());
        page = db->table("STATI").definitionPage;
    }
    expectCheckClean(file);
    EXPECT_NE(runProcess("mdb-tables", {"-1", file.string()}).out.find("STATI\n"), std::string::npos);

    // The catalog row: Id is the definition page, in the Tables container,
    // owned as the other user tables are.
    std::string owner;
    std::vector<std::string> row;
    // TOTAL is a user table the fixture already has; its owner is the value the new row must
    // match. The size tests keep index 7 in range for both rows.
    for (const auto& r : exportRows(file, "MSysObjects")) {
        if (r.size() > 7 && r[2] == "\"TOTAL\"")
            owner = r[6];
        if (r.size() > 7 && r[2] == "\"STATI\"")
            row = r;
    }
    // This stops the test when no STATI row was found, as the lines below index into the row.
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(row[0], std::to_string(page));
    // The parent id of the Tables container, 0x0F000001 in hex; the same number selects the
    // container's permission rows further down.
    EXPECT_EQ(row[1], "251658241");
    EXPECT_EQ(row[3], "1");
    EXPECT_EQ(row[6], owner);
    EXPECT_EQ(row[7], "0");
    EXPECT_EQ(row[4], row[5]) << "created and updated at once";

    // Its permission rows: the Tables container's inheritable accounts with
    // their rights, not inheritable, without the creator template.
    std::map<std::string, std::string> container, stati;
    // Both maps go from account to rights, so row order does not matter and the comparison works
    // both ways: a missing account, an extra one or different rights each make it fail.
    for (const auto& r : exportRows(file, "MSysACEs")) {
        if (r.size() < 4)
            continue;
        // The fields used are the object id, the account, the rights and the inheritable flag. A
        // row with rights 983294 is the creator template, which a new table does not receive.
        if (r[0] == "251658241" && r[2] != "983294" && r[3] == "1")
            container[r[1]] = r[2];
        if (r[0] == std::to_string(page)) {
            stati[r[1]] = r[2];
            EXPECT_EQ(r[3], "0");
        }
    }
    // Two empty maps would be equal, so without this line the next one could pass with no
    // permission rows at all.
    EXPECT_FALSE(stati.empty());
    EXPECT_EQ(stati, container);

    // Table names are matched without regard to letter case: [stati] collides with STATI, and zelk
    // with the fixture's ZELK.
    expectRefused(file, kCreateStati, Refusal::AlreadyExists, "Table 'STATI' already exists");
    expectRefused(file, "CREATE TABLE [stati] (x long)", Refusal::AlreadyExists);
    expectRefused(file, "create table zelk", Refusal::AlreadyExists);

    {
        auto db = jet::Database::open(file.string());
        db->execute(kStatiColumns);
        const jet::TableDef& t = db->table("stati");
        ASSERT_EQ(t.columns.size(), 4u);
        // Each value is paired with its column's position, from 0 for CTRY to 3 for REGNM.
        db->insertRow("stati", {{0, std::string("I")}, {1, std::string("E")}, {2, std::string("LOM")},
                                {3, std::string("Lombardia")}});
        db->insertRow("stati", {{0, std::string("OK")}, {1, std::string("E")}, {2, std::string("JHC")},
                                {3, std::string("Jihočeský kraj")}});
    }
    expectCheckClean(file);
    if (haveNodeOracle()) {
        bool found = false;
        for (const auto& line : oracleDump(file)) {
            // rfind with position 0 can match only at the start of the line, which makes it a
            // prefix test.
            if (line.rfind("{\"name\":\"STATI\"", 0) == 0) {
                found = true;
                // The sizes are in bytes, two for each declared character: varchar(2) gives 4 and
                // varchar(30) gives 60.
                EXPECT_EQ(line, "{\"name\":\"STATI\",\"columns\":[{\"name\":\"CTRY\",\"type\":\"text\",\"size\":4},"
                                "{\"name\":\"INFO\",\"type\":\"text\",\"size\":2},{\"name\":\"REGNR\",\"type\":\"text\","
                                "\"size\":6},{\"name\":\"REGNM\",\"type\":\"text\",\"size\":60}],\"rows\":[");
            }
        }
        // The loop would pass silently if no line began with STATI.
        EXPECT_TRUE(found);
        expectOurDumpMatchesOracle(file);
    }
    const auto exported = lines(mdbExport(file, "STATI").out);
    // The header and two rows, so index 2 is the second row inserted.
    ASSERT_EQ(exported.size(), 3u);
    EXPECT_EQ(exported[2], "\"OK\",\"E\",\"JHC\",\"Jihočeský kraj\"");
    expectRefused(file, kStatiColumns, Refusal::AlreadyExists, "Field 'CTRY' already exists in table 'STATI'");
}

// This fixture already holds STATI, so the first statement of the update must be refused as
// AlreadyExists, a kind kept apart from Other.
TEST(CreateTableFiles, ExistingStatiIsAlreadyThere)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "updated" / "zelk.mdb", "zelk.mdb");
    expectRefused(file, kCreateStati, Refusal::AlreadyExists, "Table 'STATI' already exists");
}

TEST(CreateTableFiles, EveryTypeWithKeys)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    {
        auto db = jet::Database::open(file.string());
        db->execute("CREATE TABLE [Every Type] (id COUNTER PRIMARY KEY, t TEXT(20) NOT NULL, b BYTE, s SHORT, "
                    "l LONG, r REAL, d DOUBLE, c CURRENCY, dt DATETIME, y YESNO, m MEMO, o OLEOBJECT, g GUID, "
                    "n DECIMAL(12,4), bin BINARY(8), CONSTRAINT tl UNIQUE (t, l))");
        const jet::TableDef& t = db->table("every type");
        // Fifteen columns, and two indexes in the order of their clauses: the key of id, which
        // gets the name PrimaryKey as none was given, then the constraint on t and l.
        ASSERT_EQ(t.columns.size(), 15u);
        ASSERT_EQ(t.indexes.size(), 2u);
        EXPECT_TRUE(t.indexes[0].primary);
        EXPECT_EQ(t.indexes[0].name, "PrimaryKey");
        EXPECT_TRUE(t.indexes[1].unique);
        EXPECT_TRUE(t.columns[0].autoNumber);
        // 255, -32768 and 2147483647 are limits of BYTE, SHORT and LONG, 12.3456 and 123.4567 use
        // four decimals, and the date is a leap day. Columns o, g and bin are left out and stay
        // null.
        EXPECT_EQ(db->execute("INSERT INTO [Every Type] (t, b, s, l, r, d, c, dt, y, m, n) VALUES ('Łódź', 255, -32768, "
                              "2147483647, 1.5, -2.25e-3, 12.3456, #2004-02-29 13:45:00#, TRUE, 'a memo', 123.4567)"),
                  1);
        db->execute("insert into [every type] (t, l) values ('Gießen', 7)");
        // The same t as the first row is allowed because the unique key covers the pair (t, l),
        // and l differs.
        db->execute("insert into [every type] (t, l) values ('Łódź', 8)");
        // Here both parts collide: l is 8 again, and the upper-case text equals the stored one as
        // a key.
        EXPECT_THROW(db->execute("insert into [every type] (t, l) values ('ŁÓDŹ', 8)"), jet::ConstraintError)
            << "the unique key ignores letter case";
        EXPECT_THROW(db->execute("insert into [every type] (l) values (9)"), jet::ConstraintError)
            << "t is NOT NULL";
        // Text comparison in WHERE ignores case too, so both rows with that name match, l =
        // 2147483647 and l = 8.
        EXPECT_EQ(db->execute("update [every type] set d = 0.5 where t = 'łódź'"), 2);
        EXPECT_EQ(db->execute("delete from [every type] where l = 7"), 1);
    }
    expectCheckClean(file);
    if (haveNodeOracle())
        expectOurDumpMatchesOracle(file);
    // mdbtools uses its own type names: SHORT shows as Integer, REAL as Single and GUID as
    // Replication ID.
    const std::string schema = mdbSchemaOf(file, "Every Type");
    for (const char* expected : {"[id]\t\t\tLong Integer", "[t]\t\t\tText (20)", "[b]\t\t\tByte", "[s]\t\t\tInteger",
                                 "[r]\t\t\tSingle", "[d]\t\t\tDouble", "[c]\t\t\tCurrency", "[dt]\t\t\tDateTime",
                                 "[y]\t\t\tBoolean", "[m]\t\t\tMemo/Hyperlink", "[o]\t\t\tOLE", "[g]\t\t\tReplication ID",
                                 "[n]\t\t\tNumeric"})
        EXPECT_NE(schema.find(expected), std::string::npos) << expected << "\n" << schema;
    // Three rows were stored and the one with l = 7 deleted; the two left and the header make
    // three lines.
    EXPECT_EQ(lines(mdbExport(file, "Every Type").out).size(), 3u);
    // NOT NULL is the column's Required property, as mdbtools reads it.
    const std::string required =
        mdbSchemaNotNull(file, "Every Type");
    EXPECT_NE(required.find("[t]\t\t\tText (20) NOT NULL"), std::string::npos) << required;
    // The opposite case: a column declared without NOT NULL must not be shown as required.
    EXPECT_EQ(required.find("[b]\t\t\tByte NOT NULL"), std::string::npos) << required;

    // Columns added NOT NULL later join the table's properties.
    {
        auto db = jet::Database::open(file.string());
        // The table still holds two rows without values for the new columns, and the NOT NULL
        // columns are accepted all the same; the rule is then tested on new rows.
        db->execute("alter table [every type] add z1 long not null, z2 text(3), z3 text(4) not null");
        // l is missing here as well but may be null, so z1 is what causes the refusal. The next
        // insert supplies z1 and leaves out only columns that allow null.
        EXPECT_THROW(db->execute("insert into [every type] (t, z3) values ('a', 'b')"), jet::ConstraintError)
            << "z1 is NOT NULL";
        db->execute("insert into [every type] (t, l, z1, z3) values ('a', 1, 2, 'b')");
    }
    expectCheckClean(file);
    const std::string after =
        mdbSchemaNotNull(file, "Every Type");
    // The comma straight after Text (3) shows that z2 did not become NOT NULL, while t must keep
    // the mark it had before the change.
    for (const char* expected : {"[t]\t\t\tText (20) NOT NULL", "[z1]\t\t\tLong Integer NOT NULL",
                                 "[z2]\t\t\tText (3),", "[z3]\t\t\tText (4) NOT NULL"})
        EXPECT_NE(after.find(expected), std::string::npos) << expected << "\n" << after;
}

// Column names that differ only in case count as the same name and give AlreadyExists; the other
// definitions give Other. They are two counters, two primary keys, a key on an unknown column, a
// key on a memo, and a text longer than the 255 characters Jet allows. The name T can be used
// again each time because no attempt creates it.
TEST(CreateTableFiles, RefusedDefinitions)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "basic" / "zelk.mdb", "zelk.mdb");
    expectRefused(file, "create table T (a long, A text(5))", Refusal::AlreadyExists);
    expectRefused(file, "create table T (a counter, b counter)", Refusal::Other);
    expectRefused(file, "create table T (a long primary key, b long primary key)", Refusal::Other);
    expectRefused(file, "create table T (a long, constraint k unique (nope))", Refusal::Other);
    expectRefused(file, "create table T (a long, m memo, constraint k unique (m))", Refusal::Other);
    expectRefused(file, "create table T (a text(300))", Refusal::Other);
}

TEST(DropTableFiles, DropThenCreateAgain)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const auto file = dir.copy(fixturesDir() / "updated" / "zelk.mdb", "zelk.mdb");
    uint32_t page = 0;
    {
        auto db = jet::Database::open(file.string());
        // Read before the drop, since the definition cannot be looked up afterwards and the checks
        // below search for leftovers by this number.
        page = db->table("STATI").definitionPage;
        db->execute("drop table stati");
        EXPECT_FALSE(db->hasTable("STATI"));
    }
    expectCheckClean(file);
    EXPECT_EQ(runProcess("mdb-tables", {"-1", file.string()}).out.find("STATI"), std::string::npos);
    for (const auto& r : exportRows(file, "MSysObjects"))
        EXPECT_NE(r[0], std::to_string(page)) << "catalog row left";
    for (const auto& r : exportRows(file, "MSysACEs"))
        EXPECT_NE(r[0], std::to_string(page)) << "permission row left";
    if (haveNodeOracle())
        expectOurDumpMatchesOracle(file);

    // Dropping a table that is gone is an error, not a silent success, and system tables cannot be
    // dropped.
    expectRefused(file, "drop table STATI", Refusal::Other);
    expectRefused(file, "drop table MSysObjects", Refusal::Other);
    {
        auto db = jet::Database::open(file.string());
        // The name must be free again after the drop, for the table as well as for its columns.
        db->execute(kCreateStati);
        db->execute(kStatiColumns);
        // Only CTRY gets a value; the other three columns stay null.
        db->insertRow("STATI", {{0, std::string("I")}});
        db->execute("drop table TOTAL");   // a table with rows and a primary key
        EXPECT_FALSE(db->hasTable("total"));
    }
    expectCheckClean(file);
    if (haveNodeOracle())
        expectOurDumpMatchesOracle(file);
}
