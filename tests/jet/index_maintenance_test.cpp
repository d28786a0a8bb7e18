// Index maintenance on copies of Access's own files, through the page
// writer: every entry of a table's indexes removed and put back (pages
// given up, split, new levels), after which `jet check` finds the file
// exact; and the refusals a write meets before anything is changed.
#include "reader_support.h"

#include "jet/checker.h"
#include "jet/database_impl.h"
#include "jet/errors.h"
#include "jet/format.h"
#include "jet/index_maintenance.h"
#include "jet/row_reader.h"
#include "jet/usage_map_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace readertest;

namespace {

struct LiveRow {
    jet::RowId id;
    jet::Row row;
};

std::vector<LiveRow> rowsOf(jet::Database& db, const std::string& table)
{
    std::vector<LiveRow> rows;
    db.scan(table, [&](jet::RowId id, const jet::Row& row) {
        rows.push_back({id, row});
        return true;
    });
    return rows;
}

std::function<uint32_t()> allocator(jet::PageWriter& w)
{
    return [&w] {
        const uint32_t page = w.appendPage();
        jet::UsageMapEditor(w, jet::format::kFreePageMapPointer, "the free-page map", true).set(page, false);
        return page;
    };
}

std::vector<std::string> problemsOf(const std::string& path)
{
    auto db = jet::Database::open(path, readOnly());
    return jet::checkDatabase(*db).problems;
}

TEST(IndexMaintenance, EveryEntryRemovedAndPutBackLeavesExactIndexes)
{
    ZELK_REQUIRE_SHARED();
    for (const char* table : {"Order Details", "Customers"}) {
        SCOPED_TRACE(table);
        TempFile file(readFile(jet4("statdata-Northwind.mdb")));
        {
            auto db = jet::Database::open(file.path());
            const std::vector<LiveRow> rows = rowsOf(*db, table);
            jet::Database::Impl& impl = db->impl();
            const jet::TableDefinition& def = impl.definition(table);
            jet::PageWriter& w = impl.pageWriter();

            w.begin();
            {
                jet::IndexMaintenance ix(w, def, allocator(w));
                for (const LiveRow& r : rows)
                    ix.remove(r.id, r.row);
            }
            w.commit();

            std::vector<LiveRow> shuffled = rows;
            std::mt19937 rng(5);
            std::shuffle(shuffled.begin(), shuffled.end(), rng);
            w.begin();
            {
                jet::IndexMaintenance ix(w, def, allocator(w));
                for (const LiveRow& r : shuffled) {
                    ix.checkInsert(r.row);  // unique keys come back one by one: no duplicate yet
                    ix.insert(r.id, r.row);
                }
            }
            w.commit();
        }
        for (const std::string& p : problemsOf(file.path()))
            ADD_FAILURE() << p;
    }
}

TEST(IndexMaintenance, UpdatesMoveEntriesWithinTheIndex)
{
    ZELK_REQUIRE_SHARED();
    TempFile file(readFile(jet4("statdata-Northwind.mdb")));
    {
        auto db = jet::Database::open(file.path());
        const std::vector<LiveRow> rows = rowsOf(*db, "Customers");
        jet::Database::Impl& impl = db->impl();
        const jet::TableDefinition& def = impl.definition("Customers");
        const size_t city = *def.def.findColumn("City");
        jet::PageWriter& w = impl.pageWriter();
        w.begin();
        jet::IndexMaintenance ix(w, def, allocator(w));
        // Every city renamed (keys move within the index), then back.
        for (const LiveRow& r : rows) {
            jet::Row after = r.row;
            after[city] = std::string("Zürich Straße ") + std::to_string(r.id.slot);
            ix.checkUpdate(r.id, r.row, after);
            ix.update(r.id, r.row, after);
            ix.update(r.id, after, r.row);
        }
        w.commit();
    }
    for (const std::string& p : problemsOf(file.path()))
        ADD_FAILURE() << p;
}

TEST(IndexMaintenance, RefusalsComeBeforeAnyChange)
{
    ZELK_REQUIRE_SHARED();
    TempFile file(readFile(jet4("statdata-Northwind.mdb")));
    auto db = jet::Database::open(file.path());
    const std::vector<LiveRow> rows = rowsOf(*db, "Customers");
    jet::Database::Impl& impl = db->impl();
    const jet::TableDefinition& def = impl.definition("Customers");
    const size_t id = *def.def.findColumn("CustomerID");
    jet::PageWriter& w = impl.pageWriter();
    w.begin();
    jet::IndexMaintenance ix(w, def, allocator(w));

    jet::Row copy = rows[0].row;
    EXPECT_THROW(ix.checkInsert(copy), jet::ConstraintError);          // the primary key is taken
    std::string lower = std::get<std::string>(rows[0].row[id]);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    copy[id] = lower + "  ";                                           // letter case and trailing blanks aside
    EXPECT_THROW(ix.checkInsert(copy), jet::ConstraintError);
    copy[id] = jet::Null{};
    EXPECT_THROW(ix.checkInsert(copy), jet::ConstraintError);          // a primary key needs a value
    copy[id] = std::string("NEWID");
    EXPECT_NO_THROW(ix.checkInsert(copy));

    EXPECT_NO_THROW(ix.checkUpdate(rows[0].id, rows[0].row, rows[0].row));  // its own key is no duplicate
    jet::Row taken = rows[0].row;
    taken[id] = rows[1].row[id];
    EXPECT_THROW(ix.checkUpdate(rows[0].id, rows[0].row, taken), jet::ConstraintError);
    EXPECT_EQ(w.changedPages(), 0u);
    w.rollback();
}

TEST(IndexMaintenance, IndexesInOtherSortOrdersAreNeverChanged)
{
    ZELK_REQUIRE_SHARED();
    TempFile file(readFile(jet4("mvocpbbs-data.mdb")));
    auto db = jet::Database::open(file.path());
    const std::vector<LiveRow> rows = rowsOf(*db, "user");
    ASSERT_FALSE(rows.empty());
    jet::Database::Impl& impl = db->impl();
    const jet::TableDefinition& def = impl.definition("user");
    jet::PageWriter& w = impl.pageWriter();
    w.begin();
    jet::IndexMaintenance ix(w, def, allocator(w));
    EXPECT_THROW(ix.checkInsert(rows[0].row), jet::UnsupportedError);
    EXPECT_THROW(ix.checkDelete(rows[0].row), jet::UnsupportedError);
    EXPECT_NO_THROW(ix.checkUpdate(rows[0].id, rows[0].row, rows[0].row));  // nothing indexed changes
    jet::Row renamed = rows[0].row;
    for (size_t c = 0; c < def.def.columns.size(); ++c)
        if (def.def.columns[c].type == jet::ColumnType::Text && !jet::isNull(renamed[c]))
            renamed[c] = std::string("x") + std::get<std::string>(renamed[c]);
    EXPECT_THROW(ix.checkUpdate(rows[0].id, rows[0].row, renamed), jet::UnsupportedError);
    EXPECT_EQ(w.changedPages(), 0u);
    w.rollback();
}

} // namespace
