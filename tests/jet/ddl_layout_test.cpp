// Placement of added columns and indexes: against the column blocks of the
// fixture's already extended STATI and TOTAL, against a table whose columns
// were deleted in Access, and the all-or-nothing refusals.
#include "jet/sql/ddl_layout.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/sql/sql_parser.h"

#include "support/files.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>


using namespace jet;

namespace {

// Reads the whole file into memory and collects the table definition that starts at the given
// page, through the same chain reader and parser for fixtures and corpus files alike.
TableDefImage imageAt(const std::filesystem::path& file, uint32_t page)
{
    const std::vector<uint8_t> bytes = zelktest::fileBytes(file);
    const std::string name = file.filename().string();
    // Hands out views into bytes and copies nothing, so bytes has to outlive every call the chain
    // reader makes.
    const TdefPageSource source = [&](uint32_t p) {
        // The cast makes the product a size_t, so the byte offset of a high page is not computed
        // in a narrower type.
        return std::span<const uint8_t>(bytes.data() + size_t(p) * tdef::kPageSize, tdef::kPageSize);
    };
    const TdefChain chain = readTdefChain(page, bytes.size() / tdef::kPageSize, source, name, "definition");
    return TableDefImage::parse(chain.bytes, ByteOrigin{&name});
}

// Goes through the real SQL parser, so the specs are those a statement would give. std::get throws
// when the text parses to any other kind of statement, which fails the test.
std::vector<sql::ColumnSpec> columnsOf(const std::string& alter)
{
    return std::get<sql::AlterTableAdd>(sql::parseStatement(alter)).columns;
}

// For statements that add no memo column: the maps it returns are value-initialised and point at
// no real usage map.
const AllocateLongValueMaps kNoLongValues = [] { return LongValueMaps{}; };

// The fixture tables were extended by another engine that writes 0 where
// Access writes the sort order into non-text columns; everything else must agree.
void expectSameBlock(const TdefColumn& ours, const TdefColumn& theirs)
{
    EXPECT_EQ(ours.type, theirs.type);
    EXPECT_EQ(ours.number, theirs.number);
    EXPECT_EQ(ours.varIndex, theirs.varIndex);
    EXPECT_EQ(ours.columnId, theirs.columnId);
    if (ours.type == static_cast<uint8_t>(ColumnType::Text)) {
        EXPECT_EQ(ours.misc, theirs.misc);
    }
    EXPECT_EQ(ours.flags, theirs.flags);
    EXPECT_EQ(ours.extFlags, theirs.extFlags);
    EXPECT_EQ(ours.fixedOffset, theirs.fixedOffset);
    EXPECT_EQ(ours.length, theirs.length);
    EXPECT_EQ(ours.nameBytes, theirs.nameBytes);
}

} // namespace

TEST(DdlLayout, StatiAndTotalAsTheExtendedFixtureHasThem)
{
    ZELK_REQUIRE_SHARED();
    const auto dir = zelktest::fixturesDir();
    // STATI: created without columns, then the four text columns.
    const TableDefImage extendedStati = imageAt(dir / "updated" / "zelk.mdb", 64);
    TableDefImage stati;
    addColumns(stati, "STATI",
               columnsOf("alter table STATI\r\nADD column CTRY varchar(2), INFO varchar(1), REGNR varchar(3), "
                         "REGNM varchar(30)\r\n"),
               {}, kNoLongValues);
    // Fatal, because the loop below indexes four columns.
    ASSERT_EQ(stati.columns.size(), 4u);
    EXPECT_EQ(stati.maxColumns, extendedStati.maxColumns);
    EXPECT_EQ(stati.variableSlots, extendedStati.variableSlots);
    for (size_t i = 0; i < 4; ++i)
        expectSameBlock(stati.columns[i], extendedStati.columns[i]);

    // TOTAL: the basic user's table gets the twenty Long columns.
    TableDefImage total = imageAt(dir / "basic" / "zelk.mdb", 59);
    // The same definition page in both files, so this is the table before and after its extension.
    const TableDefImage extendedTotal = imageAt(dir / "updated" / "zelk.mdb", 59);
    const std::string line =
        "ADD column ESTCONF integer, ESTNCONF integer,LATCONF integer, LATNCONF integer,LITCONF integer, LITNCONF "
        "integer,POLCONF integer, POLNCONF integer,CZECONF integer, CZENCONF integer,SLOCONF integer, SLONCONF "
        "integer,HUNCONF integer, HUNNCONF integer,SLCONF integer, SLNCONF integer,MALCONF integer, MALNCONF "
        "integer,CYPCONF integer, CYPNCONF integer";
    addColumns(total, "total", columnsOf("alter table total\r\n" + line + "\r\n"), {}, kNoLongValues);
    ASSERT_EQ(total.columns.size(), extendedTotal.columns.size());
    EXPECT_EQ(total.maxColumns, extendedTotal.maxColumns);
    EXPECT_EQ(total.variableSlots, extendedTotal.variableSlots);
    for (size_t i = 0; i < total.columns.size(); ++i)
        expectSameBlock(total.columns[i], extendedTotal.columns[i]);
    // Only the sizes are compared: the sort order bytes of the non-text columns may differ, as
    // expectSameBlock allows.
    EXPECT_EQ(total.serialise().size(), extendedTotal.serialise().size());

    // The same statement again is refused as "already there" and changes nothing.
    const auto before = total.serialise();
    // Caught by hand rather than with EXPECT_THROW, because the message is checked too: it names
    // the first clashing column and the table as the caller spelled it.
    try {
        addColumns(total, "total", columnsOf("alter table total\r\n" + line + "\r\n"), {}, kNoLongValues);
        FAIL() << "a second identical statement must be refused";
    } catch (const AlreadyExistsError& e) {
        EXPECT_STREQ(e.what(), "Field 'ESTCONF' already exists in table 'total'");
    }
    EXPECT_EQ(total.serialise(), before);
}

TEST(DdlLayout, TableWithDeletedColumnsTakesFreeNumbers)
{
    ZELK_REQUIRE_SHARED();
    // Table1: columns id (0), id2 (2), data (3, var slot 0), data2 (5, var slot 2);
    // Access keeps 6 column numbers and 3 variable slots.
    TableDefImage t = imageAt(zelktest::corpusDir() / "jet4" / "jackcess-delColTestV2003.mdb", 24);
    // Four live columns under six numbers: 1 and 4 belonged to deleted columns. The expected
    // values below all build on these two counts, so a different file stops the test here.
    ASSERT_EQ(t.maxColumns, 6);
    ASSERT_EQ(t.variableSlots, 3);
    int allocations = 0;
    addColumns(t, "Table1", columnsOf("alter table Table1 add n text(10), m long, b yesno, note memo"), {},
               [&] {
                   ++allocations;
                   return LongValueMaps{makeRowPointer(40, 2), makeRowPointer(40, 3)};
               });
    ASSERT_EQ(t.columns.size(), 8u);
    const TdefColumn& n = t.columns[4];
    const TdefColumn& m = t.columns[5];
    const TdefColumn& b = t.columns[6];
    const TdefColumn& note = t.columns[7];
    // Numbering goes on from the old maxColumns, 6; the gaps at 1 and 4 stay empty. The variable
    // slot likewise goes on from 3, though no live column holds slot 1.
    EXPECT_EQ(n.number, 6);
    EXPECT_EQ(n.varIndex, 3);
    // Lengths are in bytes: ten characters at two bytes each.
    EXPECT_EQ(n.length, 20);
    EXPECT_EQ(m.number, 7);
    EXPECT_EQ(m.fixedOffset, 12) << "after id2, the last fixed column (offset 8, 4 bytes)";
    EXPECT_EQ(m.flags, tdef::kColumnFixed | tdef::kColumnUpdatable);
    EXPECT_EQ(b.fixedOffset, 0) << "Yes/No lives in the null mask";
    EXPECT_EQ(note.varIndex, 4);
    EXPECT_EQ(note.length, 0);
    EXPECT_EQ(t.maxColumns, 10);
    // Three old slots plus one each for n and note; m and b are fixed columns and take none.
    EXPECT_EQ(t.variableSlots, 5);
    // One memo column, one call. Its maps are filed under column number 9, after n (6), m (7) and
    // b (8).
    EXPECT_EQ(allocations, 1);
    ASSERT_EQ(t.columnUsageMaps.size(), 1u);
    EXPECT_EQ(t.columnUsageMaps[0].columnNumber, 9);
    // Column ids go on above every id in use.
    EXPECT_EQ(n.columnId, 6);
    EXPECT_EQ(note.columnId, 9);
    const auto reparsed = TableDefImage::parse(t.serialise(), ByteOrigin{});
    EXPECT_EQ(reparsed.columns.size(), 8u);
    EXPECT_EQ(reparsed.columnUsageMaps.size(), 1u);
}

TEST(DdlLayout, RefusalsChangeNothing)
{
    // The counter and the text column are there to be clashed with: the cases below repeat the
    // name of one and the autonumber of the other.
    TableDefImage t;
    addColumns(t, "T", columnsOf("alter table T add id counter, a text(5)"), {}, kNoLongValues);
    const auto before = t.serialise();

    struct Case { std::string statement; bool alreadyExists; };
    std::string tooMany = "alter table T add c0 int";
    for (int i = 1; i < 254; ++i)
        tooMany += ", c" + std::to_string(i) + " int";   // 2 + 254 columns
    // 240 more columns make 242, fewer than the 256 of tooMany, so the width has to be the reason
    // here. At 17 bytes a decimal they need 4080 bytes, too much for one row in a 4096-byte page.
    std::string tooWide = "alter table T add d0 decimal";
    for (int i = 1; i < 240; ++i)
        tooWide += ", d" + std::to_string(i) + " decimal";
    const Case cases[] = {
        {"alter table T add x long, A text(3)", true},          // names ignore letter case
        {"alter table T add x long, y long, X short", true},    // twice in one statement
        {"alter table T add n counter", false},                 // a second autonumber
        {tooMany, false},
        {tooWide, false},
    };
    // All cases share one table, which works only because each refusal leaves it as it was.
    for (const auto& c : cases) {
        try {
            addColumns(t, "T", columnsOf(c.statement), {}, [] () -> LongValueMaps {
                // ADD_FAILURE, since the fatal FAIL cannot be used in a lambda that returns a
                // value.
                ADD_FAILURE() << "no pages may be allocated for a refused statement";
                return {};
            });
            ADD_FAILURE() << "not refused: " << c.statement.substr(0, 50);
        } catch (const AlreadyExistsError&) {
            // The type of the exception is part of the contract: a name clash arrives as
            // AlreadyExistsError, a broken limit or a second autonumber as SchemaError. Anything
            // else escapes and fails the test.
            EXPECT_TRUE(c.alreadyExists) << c.statement.substr(0, 50);
        } catch (const SchemaError&) {
            EXPECT_FALSE(c.alreadyExists) << c.statement.substr(0, 50);
        }
        EXPECT_EQ(t.serialise(), before) << c.statement.substr(0, 50);
    }
}

TEST(DdlLayout, Indexes)
{
    TableDefImage t;
    addColumns(t, "T", columnsOf("alter table T add id counter, a text(5), b long"), {}, kNoLongValues);
    // Columns are given by number with true for ascending, so this is id alone.
    NewIndex pk{"PrimaryKey", {{0, true}}, true, true, true, makeRowPointer(30, 2), 31};
    addIndex(t, "T", pk);
    // Column a ascending, then b descending. Of the three switches only the middle one is set, and
    // the flags below show it as unique without required.
    NewIndex ab{"ab", {{1, true}, {2, false}}, false, true, false, makeRowPointer(30, 3), 32};
    addIndex(t, "T", ab);
    ASSERT_EQ(t.realIndexes.size(), 2u);
    EXPECT_EQ(t.realIndexes[0].flags, tdef::kIndexWrittenByJet4 | tdef::kIndexUnique | tdef::kIndexRequired);
    EXPECT_EQ(t.realIndexes[1].flags, tdef::kIndexWrittenByJet4 | tdef::kIndexUnique);
    EXPECT_EQ(t.realIndexes[1].columns[1].number, 2);
    // Descending is stored as order 0.
    EXPECT_EQ(t.realIndexes[1].columns[1].order, 0);
    // Column places an index does not use hold kNoColumn, not 0, which would mean the first
    // column.
    EXPECT_EQ(t.realIndexes[1].columns[2].number, tdef::kNoColumn);
    EXPECT_EQ(t.logicalIndexes[0].indexType, tdef::kIndexTypePrimary);
    // A logical index refers to its real index by position, here the second one.
    EXPECT_EQ(t.logicalIndexes[1].realNumber, 1u);
    EXPECT_EQ(indexNames(t), (std::vector<std::string>{"PrimaryKey", "ab"}));

    // Differs from "ab" only in letter case, which index names ignore just as column names do.
    EXPECT_THROW(addIndex(t, "T", NewIndex{"AB", {{1, true}}}), AlreadyExistsError);
    NewIndex second = pk;
    // With a fresh name the clash is ruled out, so the refusal has to come from the rest of the
    // copied primary key.
    second.name = "pk2";
    EXPECT_THROW(addIndex(t, "T", second), SchemaError);
    const auto reparsed = TableDefImage::parse(t.serialise(), ByteOrigin{});
    // Still two after the round trip, so neither refused index left an entry behind.
    EXPECT_EQ(reparsed.logicalIndexes.size(), 2u);
    EXPECT_EQ(decodeTdefName(reparsed.logicalIndexes[1].nameBytes), "ab");
}
