// Large indexes Access built (several levels, tail pages, shared prefixes)
// emptied and grown again through the row writes: every row of a table
// deleted, then inserted again in another order, then updated so its keys
// move; `jet check` must find the file exact after each step.
#include "reader_support.h"

#include "jet/checker.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace readertest;

namespace {

// The id is good for deleting or updating the row where it was found; after the delete only the
// values are still of use.
struct LiveRow {
    jet::RowId id;
    jet::Row row;
};

// Collects everything before returning, so callers can delete or update rows without changing the
// table in the middle of a scan.
std::vector<LiveRow> rowsOf(jet::Database& db, const std::string& table)
{
    std::vector<LiveRow> rows;
    db.scan(table, [&](jet::RowId id, const jet::Row& row) {
        rows.push_back({id, row});
        return true;
    });
    return rows;
}

// Opens the file afresh, which is why the tests close their own database, by ending its scope,
// before calling this.
void expectSound(const std::string& path, const std::string& when)
{
    auto db = jet::Database::open(path, readOnly());
    for (const std::string& p : jet::checkDatabase(*db).problems)
        ADD_FAILURE() << when << ": " << p;
}

// Pairs each value with its column position, so an insert names every column of the row.
std::vector<jet::ColumnValue> allValues(const jet::Row& row)
{
    std::vector<jet::ColumnValue> values;
    for (size_t i = 0; i < row.size(); ++i)
        values.emplace_back(i, row[i]);
    return values;
}

TEST(IndexMaintenance, AccessBuiltIndexesEmptiedAndGrownAgain)
{
    ZELK_REQUIRE_SHARED();
    for (const char* table : {"Order Details", "Customers"}) {
        SCOPED_TRACE(table);
        TempFile file(fileBytes(jet4("statdata-Northwind.mdb")));
        // Lives outside the database scopes because the rows read before the deletes are the ones
        // inserted after the file is reopened.
        std::vector<LiveRow> rows;
        {
            auto db = jet::Database::open(file.path());
            rows = rowsOf(*db, table);
            ASSERT_FALSE(rows.empty());
            for (const LiveRow& r : rows)
                db->deleteRow(table, r.id);
        }
        expectSound(file.path(), "all deleted");
        {
            auto db = jet::Database::open(file.path());
            std::mt19937 rng(5);
            // A shuffled order makes new keys land between existing ones instead of arriving in
            // the order the scan gave; the fixed seed keeps a failure repeatable.
            std::shuffle(rows.begin(), rows.end(), rng);
            for (const LiveRow& r : rows)
                db->insertRow(table, allValues(r.row));
            EXPECT_EQ(rowsOf(*db, table).size(), rows.size());
        }
        expectSound(file.path(), "all inserted again");
    }
}

TEST(IndexMaintenance, UpdatedKeysMoveWithinTheIndexes)
{
    ZELK_REQUIRE_SHARED();
    TempFile file(fileBytes(jet4("statdata-Northwind.mdb")));
    {
        auto db = jet::Database::open(file.path());
        const size_t city = *db->table("Customers").findColumn("City");
        // Only City is given a new value. The slot number varies the keys, though rows on
        // different pages may share one, and ü and ß bring non-ASCII letters into the text keys.
        for (const LiveRow& r : rowsOf(*db, "Customers"))
            db->updateRow("Customers", r.id, {{city, std::string("Zürich ß") + std::to_string(r.id.slot)}});
    }
    expectSound(file.path(), "cities renamed");
}

} // namespace
