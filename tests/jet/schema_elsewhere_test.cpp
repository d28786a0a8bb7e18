// A connection keeps the catalog and the table definitions it parsed from
// one write to the next. Another connection (another process, `jet sql`)
// may change the schema in between: add a column or an index, drop the table
// and create another under its name, create a table. The next write of the
// first connection must take the table as the file now holds it: its rows in
// the new layout, the new index kept, the new table written, a dropped table
// refused; and the file passes `jet check` and reads back in the oracle.
#include "write_support.h"

#include "jet/base/coding.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using namespace writetest;

namespace {

constexpr size_t kName = 1;

struct ElsewhereCase {
    const char* name;
    std::vector<std::string> elsewhere; // run by the other connection
    // The first connection's writes after the change, with what they must
    // give; `kept` are the rows it wrote before the change ("a1", "a2", "a3").
    std::function<void(jet::Database& db, const std::vector<jet::RowId>& kept)> write;
    // What a fresh connection reads afterwards.
    std::function<void(jet::Database& db)> expect;
};

void PrintTo(const ElsewhereCase& c, std::ostream* os) { *os << c.name; }

std::map<std::string, jet::Row> rowsByName(jet::Database& db, const std::string& table, size_t nameColumn)
{
    std::map<std::string, jet::Row> rows;
    db.scan(table, [&](jet::RowId, const jet::Row& row) {
        if (const auto* s = std::get_if<std::string>(&row[nameColumn]))
            rows[*s] = row;
        return true;
    });
    return rows;
}

const jet::Value kNull = jet::Null{};

const std::vector<ElsewhereCase> kCases = {
    {"AddColumn",
     {"ALTER TABLE T ADD COLUMN amount LONG"},
     [](jet::Database& db, const std::vector<jet::RowId>& kept) {
         db.insertRow("T", {{kName, std::string("new")}, {2, int64_t(42)}});
         db.updateRow("T", kept[0], {{2, int64_t(7)}});
         db.deleteRow("T", kept[1]);
         EXPECT_EQ(db.table("T").columns.size(), 3u);
     },
     [](jet::Database& db) {
         const auto rows = rowsByName(db, "T", kName);
         ASSERT_EQ(rows.size(), 3u);
         EXPECT_EQ(rows.at("new")[2], jet::Value(int64_t(42)));
         EXPECT_EQ(rows.at("a1")[2], jet::Value(int64_t(7)));
         EXPECT_EQ(rows.at("a3")[2], kNull);
     }},
    {"AddUniqueIndex",
     {"CREATE UNIQUE INDEX byName ON T (name)"},
     [](jet::Database& db, const std::vector<jet::RowId>& kept) {
         db.insertRow("T", {{kName, std::string("new")}});
         EXPECT_THROW(db.insertRow("T", {{kName, std::string("new")}}), jet::ConstraintError);
         EXPECT_THROW(db.updateRow("T", kept[0], {{kName, std::string("a3")}}), jet::ConstraintError);
         db.updateRow("T", kept[0], {{kName, std::string("a1x")}});
         db.deleteRow("T", kept[1]);
     },
     [](jet::Database& db) {
         const auto rows = rowsByName(db, "T", kName);
         EXPECT_EQ(rows.size(), 3u);
         EXPECT_TRUE(rows.count("new") && rows.count("a1x") && rows.count("a3"));
     }},
    {"DropAndCreateUnderTheName",
     {"DROP TABLE T", "CREATE TABLE T (code TEXT(5), qty LONG, note TEXT(10))"},
     [](jet::Database& db, const std::vector<jet::RowId>&) {
         const jet::RowId b1 = db.insertRow("T", {{0, std::string("B1")}, {1, int64_t(3)}, {2, std::string("n")}});
         const jet::RowId b2 = db.insertRow("T", {{0, std::string("B2")}, {1, int64_t(4)}});
         db.updateRow("T", b1, {{1, int64_t(5)}});
         db.deleteRow("T", b2);
         EXPECT_EQ(db.table("T").columns.size(), 3u);
         EXPECT_EQ(db.table("T").rowCount, 1u);
     },
     [](jet::Database& db) {
         const auto rows = rowsByName(db, "T", 0);
         ASSERT_EQ(rows.size(), 1u);
         EXPECT_EQ(rows.at("B1"), (jet::Row{std::string("B1"), int64_t(5), std::string("n")}));
     }},
    {"Drop",
     {"DROP TABLE T"},
     [](jet::Database& db, const std::vector<jet::RowId>& kept) {
         EXPECT_THROW(db.insertRow("T", {{kName, std::string("new")}}), jet::SchemaError);
         EXPECT_THROW(db.updateRow("T", kept[0], {{kName, std::string("x")}}), jet::SchemaError);
         EXPECT_THROW(db.deleteRow("T", kept[1]), jet::SchemaError);
     },
     [](jet::Database& db) { EXPECT_FALSE(db.hasTable("T")); }},
    {"CreateAnotherTable",
     {"CREATE TABLE U (code TEXT(5), qty LONG)"},
     [](jet::Database& db, const std::vector<jet::RowId>&) {
         db.insertRow("U", {{0, std::string("U1")}, {1, int64_t(1)}});
         db.insertRow("T", {{kName, std::string("new")}});
     },
     [](jet::Database& db) {
         EXPECT_EQ(rowsByName(db, "U", 0).size(), 1u);
         EXPECT_EQ(rowsByName(db, "T", kName).size(), 4u);
     }},
    {"AddColumnThenStatements",
     {"ALTER TABLE T ADD COLUMN amount LONG"},
     [](jet::Database& db, const std::vector<jet::RowId>&) {
         EXPECT_EQ(db.execute("INSERT INTO T (name, amount) VALUES ('s', 5)"), 1);
         EXPECT_EQ(db.execute("UPDATE T SET amount = 6 WHERE name = 'a1'"), 1);
         EXPECT_EQ(db.execute("DELETE FROM T WHERE name = 'a2'"), 1);
     },
     [](jet::Database& db) {
         const auto rows = rowsByName(db, "T", kName);
         ASSERT_EQ(rows.size(), 3u);
         EXPECT_EQ(rows.at("s")[2], jet::Value(int64_t(5)));
         EXPECT_EQ(rows.at("a1")[2], jet::Value(int64_t(6)));
     }},
    {"AddIndexThenStatement",
     {"CREATE UNIQUE INDEX byName ON T (name)"},
     [](jet::Database& db, const std::vector<jet::RowId>&) {
         EXPECT_EQ(db.execute("INSERT INTO T (name) VALUES ('s')"), 1);
         EXPECT_THROW(db.execute("INSERT INTO T (name) VALUES ('s')"), jet::ConstraintError);
         EXPECT_THROW(db.execute("UPDATE T SET name = 'a3' WHERE name = 'a1'"), jet::ConstraintError);
     },
     [](jet::Database& db) { EXPECT_EQ(rowsByName(db, "T", kName).size(), 4u); }},
};

class SchemaChangedElsewhere : public ::testing::TestWithParam<ElsewhereCase> {};

TEST_P(SchemaChangedElsewhere, TheNextWriteTakesTheTableAsTheFileHoldsIt)
{
    const ElsewhereCase& c = GetParam();
    TempDir dir;
    const std::string file = (dir.path() / "elsewhere.mdb").string();
    jet::Database::create(file)->execute("CREATE TABLE T (id COUNTER PRIMARY KEY, name TEXT(20))");

    // The first connection writes, so it keeps the catalog and T's definition.
    auto db = jet::Database::open(file);
    std::vector<jet::RowId> kept;
    for (const char* name : {"a1", "a2", "a3"})
        kept.push_back(db->insertRow("T", {{kName, std::string(name)}}));

    {
        auto other = jet::Database::open(file);
        for (const std::string& statement : c.elsewhere)
            other->execute(statement);
    }

    c.write(*db, kept);
    db.reset();

    auto fresh = jet::Database::open(file);
    c.expect(*fresh);
    fresh.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
    if (haveOracleAndTool()) {
        EXPECT_EQ(oracleDifferences(file), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SchemaChangedElsewhere, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A definition that spans two pages, changed only on its second (a column
// renamed in place, as another program may do): the first page is the same,
// the next write must still take the definition as it now is.
TEST(SchemaChangedElsewhereWide, AChangeOnALaterDefinitionPageIsSeen)
{
    TempDir dir;
    const std::string file = (dir.path() / "wide.mdb").string();
    std::string create = "CREATE TABLE T (id COUNTER PRIMARY KEY, name TEXT(20)";
    constexpr int kColumns = 140;
    for (int i = 2; i < kColumns; ++i)
        create += ", c" + std::to_string(i) + " LONG";
    jet::Database::create(file)->execute(create + ")");

    auto db = jet::Database::open(file);
    db->insertRow("T", {{kName, std::string("a1")}});
    const std::vector<uint32_t> pages = jet::implOf(*db).definition("T").pages;
    ASSERT_GE(pages.size(), 2u);

    // The last column's name, in the file's UTF-16, on the second page.
    const std::string last = "c" + std::to_string(kColumns - 1);
    std::string stored;
    for (char ch : last)
        stored += std::string{ch, '\0'};
    std::vector<uint8_t> bytes = fileBytes(file);
    const size_t pageSize = jet::format::kJet4PageSize;
    const auto page = bytes.begin() + static_cast<ptrdiff_t>(pages[1] * pageSize);
    const auto at = std::search(page, page + static_cast<ptrdiff_t>(pageSize), stored.begin(), stored.end());
    ASSERT_NE(at, page + static_cast<ptrdiff_t>(pageSize)) << last << " is not on the second definition page";
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(at - bytes.begin());
        out.put('d');
    }

    db->insertRow("T", {{kName, std::string("a2")}, {size_t(kColumns - 1), int64_t(9)}});
    EXPECT_TRUE(db->table("T").findColumn("d" + std::to_string(kColumns - 1)));
    EXPECT_FALSE(db->table("T").findColumn(last));
    db.reset();
    EXPECT_EQ(jetCheck(file), "ok\n");
}

} // namespace

namespace {

// Where a table's catalog row lies on its catalog page.
struct CatalogRowAt {
    uint16_t slot = 0;
    size_t start = 0; // the row's bytes: [start, end)
    size_t end = 0;
};

uint16_t read16(const uint8_t* p) { return jet::le::get16(p); }
void write16(uint8_t* p, uint16_t v) { jet::le::put16(p, v); }
size_t slotEntry(uint16_t slot) { return jet::format::kDataPageRowTableOffset + size_t(slot) * jet::format::kRowOffsetEntrySize; }

CatalogRowAt rowAt(const uint8_t* page, uint16_t slot)
{
    const size_t start = read16(page + slotEntry(slot)) & jet::format::kRowOffsetMask;
    const size_t end = slot == 0 ? jet::format::kJet4PageSize : read16(page + slotEntry(slot - 1)) & jet::format::kRowOffsetMask;
    return {slot, start, end};
}

// Changes the last letter of `name` where the row stores it (one byte a
// letter or two).
void renameInRow(uint8_t* page, const CatalogRowAt& row, const std::string& name)
{
    std::string wide;
    for (char ch : name)
        wide += std::string{ch, '\0'};
    for (const std::string& stored : {name, wide}) {
        const auto at = std::search(page + row.start, page + row.end, stored.begin(), stored.end());
        if (at != page + row.end) {
            at[static_cast<ptrdiff_t>(name.size() == stored.size() ? stored.size() - 1 : stored.size() - 2)] += 1;
            return;
        }
    }
    ADD_FAILURE() << name << " is not in its catalog row";
}

struct CatalogEditCase {
    const char* name;
    // Alters the catalog page that holds Alpha's row (at `alpha`) and
    // Omega's, the row after it.
    std::function<void(uint8_t* page, const CatalogRowAt& alpha, const CatalogRowAt& omega)> edit;
    const char* outcome; // of the next insert into Alpha: "ok" or the error's kind
};

void PrintTo(const CatalogEditCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CatalogEditCase> kCatalogEdits = {
    // The table's own row or what bounds it: the table is read again.
    {"NameChangedInTheRow", [](uint8_t* page, const CatalogRowAt& alpha, const CatalogRowAt&) { renameInRow(page, alpha, "Alpha"); },
     "SchemaError"},
    {"SlotMarkedDeleted",
     [](uint8_t* page, const CatalogRowAt& alpha, const CatalogRowAt&) {
         uint8_t* entry = page + slotEntry(alpha.slot);
         write16(entry, read16(entry) | jet::format::kRowFlagsDeleted);
     },
     "SchemaError"},
    {"RowCountEndsBeforeTheRow",
     [](uint8_t* page, const CatalogRowAt& alpha, const CatalogRowAt&) { write16(page + jet::format::kDataPageRowCountOffset, alpha.slot); },
     "SchemaError"},
    // The row before keeps its bytes but is moved below Alpha's row, whose
    // end its offset gives: Alpha's row no longer has sound bounds.
    {"RowBeforeMovedBelowTheRow",
     [](uint8_t* page, const CatalogRowAt& alpha, const CatalogRowAt& omega) {
         const CatalogRowAt before = rowAt(page, uint16_t(alpha.slot - 1));
         const size_t size = before.end - before.start;
         const size_t to = omega.start - size;
         std::memmove(page + to, page + before.start, size);
         uint8_t* entry = page + slotEntry(before.slot);
         write16(entry, uint16_t((read16(entry) & ~jet::format::kRowOffsetMask) | to));
     },
     "CorruptError"},
    {"OwnerChanged", [](uint8_t* page, const CatalogRowAt&, const CatalogRowAt&) { page[jet::format::kDataPageTableDefOffset] += 1; },
     "SchemaError"},
    {"NoLongerADataPage", [](uint8_t* page, const CatalogRowAt&, const CatalogRowAt&) { page[0] = jet::format::kPageTableDef; },
     "SchemaError"},
    // Elsewhere on the page: Alpha is written as before.
    {"AnotherRowChanged", [](uint8_t* page, const CatalogRowAt&, const CatalogRowAt& omega) { renameInRow(page, omega, "Omega"); },
     "ok"},
    {"FreeSpaceCountChanged",
     [](uint8_t* page, const CatalogRowAt&, const CatalogRowAt&) {
         uint8_t* at = page + jet::format::kDataPageFreeSpaceOffset;
         write16(at, uint16_t(read16(at) - 2));
     },
     "ok"},
};

std::string outcome(const std::function<void()>& write)
{
    try {
        write();
        return "ok";
    } catch (const jet::SchemaError&) {
        return "SchemaError";
    } catch (const jet::CorruptError&) {
        return "CorruptError";
    }
}

class CatalogPageChangedElsewhere : public ::testing::TestWithParam<CatalogEditCase> {};

// A connection that wrote Alpha keeps Alpha's catalog entry. After another
// program changed the catalog page under it, its next write of Alpha must
// do what a fresh connection does with the page as it now is.
TEST_P(CatalogPageChangedElsewhere, TheNextWriteTakesTheCatalogRowAsTheFileHoldsIt)
{
    const CatalogEditCase& c = GetParam();
    TempDir dir;
    const std::string file = (dir.path() / "catalog.mdb").string();
    {
        auto created = jet::Database::create(file);
        created->execute("CREATE TABLE Alpha (id COUNTER PRIMARY KEY, name TEXT(20))");
        created->execute("CREATE TABLE Omega (id COUNTER PRIMARY KEY, name TEXT(20))");
    }
    auto db = jet::Database::open(file);
    db->insertRow("Alpha", {{kName, std::string("before")}});
    const jet::Catalog& catalog = jet::implOf(*db).catalog;
    const jet::CatalogEntry* alphaEntry = catalog.findTable("Alpha");
    const jet::CatalogEntry* omegaEntry = catalog.findTable("Omega");
    ASSERT_TRUE(alphaEntry && omegaEntry);
    ASSERT_EQ(alphaEntry->sourcePage, omegaEntry->sourcePage) << "Alpha's and Omega's rows are on one page";
    ASSERT_GT(alphaEntry->sourceSlot, 0);
    ASSERT_EQ(omegaEntry->sourceSlot, alphaEntry->sourceSlot + 1);
    const uint32_t pageNo = catalog.pages[size_t(alphaEntry->sourcePage)].number;

    std::vector<uint8_t> bytes = fileBytes(file);
    uint8_t* page = bytes.data() + size_t(pageNo) * jet::format::kJet4PageSize;
    c.edit(page, rowAt(page, alphaEntry->sourceSlot), rowAt(page, omegaEntry->sourceSlot));
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(size_t(pageNo) * jet::format::kJet4PageSize));
        out.write(reinterpret_cast<const char*>(page), std::streamsize(jet::format::kJet4PageSize));
    }
    const std::string fresh = (dir.path() / "fresh.mdb").string();
    std::filesystem::copy_file(file, fresh);

    const auto insert = [](jet::Database& into) { into.insertRow("Alpha", {{kName, std::string("after")}}); };
    EXPECT_EQ(outcome([&] { insert(*db); }), c.outcome);
    db.reset();
    EXPECT_EQ(outcome([&] { insert(*jet::Database::open(fresh)); }), c.outcome) << "a fresh connection";
    if (std::string(c.outcome) == "ok") {
        const auto rows = rowsByName(*jet::Database::open(file), "Alpha", kName);
        EXPECT_TRUE(rows.count("before") && rows.count("after"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogPageChangedElsewhere, ::testing::ValuesIn(kCatalogEdits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Where on a one-page definition another program changes a byte.
struct DefinitionEditCase {
    const char* name;
    // The offset of the byte, given the page, the end of the index names
    // and the end of the long-value columns' map (its ending entry included).
    std::function<size_t(size_t namesEnd, size_t mapEnd)> at;
    bool readAgain; // whether the next write must take the definition anew
};

void PrintTo(const DefinitionEditCase& c, std::ostream* os) { *os << c.name; }

const std::vector<DefinitionEditCase> kDefinitionEdits = {
    {"LastByteOfTheIndexNames", [](size_t namesEnd, size_t) { return namesEnd - 1; }, true},
    {"FirstByteOfTheLongValueMap", [](size_t namesEnd, size_t) { return namesEnd; }, true},
    {"LastByteOfTheLongValueMap", [](size_t, size_t mapEnd) { return mapEnd - 1; }, true},
    {"FreeRoomAfterTheMap", [](size_t, size_t mapEnd) { return mapEnd + 7; }, false},
};

class DefinitionChangedElsewhere : public ::testing::TestWithParam<DefinitionEditCase> {};

// A connection that wrote T keeps T's definition. After another program
// changed one byte of the definition page, the next write must read the
// definition again when the byte is one the definition (with its map of
// long-value columns) is made of; a byte in the free room after them
// changes nothing a write uses, and the write goes on as before.
TEST_P(DefinitionChangedElsewhere, TheNextWriteReadsAgainWhatTheDefinitionIsMadeOf)
{
    const DefinitionEditCase& c = GetParam();
    TempDir dir;
    const std::string file = (dir.path() / "definition.mdb").string();
    jet::Database::create(file)->execute("CREATE TABLE T (id COUNTER PRIMARY KEY, name TEXT(20), note MEMO)");
    auto db = jet::Database::open(file);
    db->insertRow("T", {{kName, std::string("before")}});

    const jet::TableDefinition& kept = jet::implOf(*db).definition("T");
    ASSERT_EQ(kept.pages.size(), 1u);
    const uint32_t pageNo = kept.pages[0];
    // The long-value columns' map: 10-byte entries (a column number, two
    // page pointers) after the index names, ended by column number 0xFFFF,
    // where the definition's declared length (at 8) ends. One memo column:
    // one entry.
    const size_t mapEnd = jet::le::get32(kept.bytes.data() + 8);
    const size_t namesEnd = mapEnd - 2 - 10;
    ASSERT_EQ(read16(kept.bytes.data() + mapEnd - 2), 0xFFFF);
    ASSERT_EQ(read16(kept.bytes.data() + namesEnd), kept.def.columns[2].number) << "the memo column's entry";
    ASSERT_EQ(kept.usedEnd, mapEnd);
    const size_t at = c.at(namesEnd, mapEnd);
    ASSERT_LT(at, jet::format::kJet4PageSize);

    const uint8_t keptByte = kept.sourcePages[at];
    {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(size_t(pageNo) * jet::format::kJet4PageSize + at));
        out.put(char(keptByte ^ 0x01));
    }

    db->insertRow("T", {{kName, std::string("after")}});
    const uint8_t nowKept = jet::implOf(*db).definition("T").sourcePages[at];
    if (c.readAgain) {
        EXPECT_EQ(nowKept, keptByte ^ 0x01) << "the definition was not read again";
    }
    db.reset();
    const auto rows = rowsByName(*jet::Database::open(file), "T", kName);
    EXPECT_TRUE(rows.count("before") && rows.count("after"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DefinitionChangedElsewhere, ::testing::ValuesIn(kDefinitionEdits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
