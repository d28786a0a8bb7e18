// Lookup indexes stay current as rows are added, changed and removed, and
// find the first of several matching rows.
#include "data/lookup_index.h"
#include "data/position_list.h"
#include "data/row_store.h"

#include <gtest/gtest.h>

namespace {

data::FieldDef def(const char* name, jet::ColumnType type, size_t column)
{
    jet::ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = 100;
    return data::fieldDefFor(c, column);
}

jet::Row record(const char* key, int64_t id)
{
    return {std::string(key), id};
}

data::RowStore storeOf(const std::vector<jet::Row>& rows)
{
    data::RowStore store;
    store.reset(rows.front().size());
    for (const jet::Row& row : rows)
        store.append({}, row);
    return store;
}

TEST(LookupIndexes, KeepCurrentThroughAddChangeAndRemove)
{
    const data::FieldDef key = def("key", jet::ColumnType::Text, 0);
    const data::FieldDef id = def("id", jet::ColumnType::Long, 1);
    data::RowStore records = storeOf({record("Bayern", 1), record("Wien", 2), record("BAYERN", 3)});
    data::LookupIndexes indexes;
    EXPECT_EQ(indexes.findText({key}, {"bayern"}, records), std::optional<size_t>(0));
    EXPECT_EQ(indexes.findInteger(id, 2, records), std::optional<size_t>(1));

    records.append({}, record("Tirol", 4));
    indexes.recordAdded(3, records.row(3));
    EXPECT_EQ(indexes.findText({key}, {"TIROL"}, records), std::optional<size_t>(3));
    EXPECT_EQ(indexes.findInteger(id, 4, records), std::optional<size_t>(3));

    // Row 0 changes its key: the next "Bayern" is row 2.
    const jet::Row before = records.row(0);
    records.replace(0, record("Salzburg", 1));
    indexes.recordChanged(0, before, records.row(0));
    EXPECT_EQ(indexes.findText({key}, {"Bayern"}, records), std::optional<size_t>(2));
    EXPECT_EQ(indexes.findText({key}, {"salzburg"}, records), std::optional<size_t>(0));

    // Removing row 1 moves the later rows up.
    indexes.recordRemoved(1, records.row(1));
    records.erase(1);
    EXPECT_EQ(indexes.findText({key}, {"Wien"}, records), std::nullopt);
    EXPECT_EQ(indexes.findText({key}, {"Bayern"}, records), std::optional<size_t>(1));
    EXPECT_EQ(indexes.findInteger(id, 4, records), std::optional<size_t>(2));
}

TEST(LookupIndexes, CompositeKeysDoNotRunTogether)
{
    const data::FieldDef a = def("a", jet::ColumnType::Text, 0);
    const data::FieldDef b = def("b", jet::ColumnType::Text, 1);
    const data::RowStore records = storeOf({
        {std::string("ab"), std::string("c")},
        {std::string("a"), std::string("bc")},
    });
    data::LookupIndexes indexes;
    EXPECT_EQ(indexes.findText({a, b}, {"a", "bc"}, records), std::optional<size_t>(1));
    EXPECT_EQ(indexes.findText({a, b}, {"ab", "c"}, records), std::optional<size_t>(0));
    EXPECT_EQ(indexes.findText({a, b}, {"abc", ""}, records), std::nullopt);
}

TEST(LookupIndexes, IntegerKeysCompareAsNumbers)
{
    const data::FieldDef money = def("m", jet::ColumnType::Money, 0);
    const data::FieldDef dbl = def("d", jet::ColumnType::Double, 1);
    const data::RowStore records = storeOf({
        {jet::Currency{595000}, 59.5},
        {jet::Currency{590000}, 59.0},
        {jet::Null{}, jet::Null{}},
    });
    data::LookupIndexes indexes;
    EXPECT_EQ(indexes.findInteger(money, 59, records), std::optional<size_t>(1));
    EXPECT_EQ(indexes.findInteger(dbl, 59, records), std::optional<size_t>(1));
    EXPECT_EQ(indexes.findInteger(dbl, 60, records), std::nullopt);
}

} // namespace

namespace {

// The positions of one key against a plain sorted vector, over random adds,
// inserts, removals and shifts (a fixed seed; the step is printed).
TEST(PositionList, MatchesASortedVector)
{
    uint32_t seed = 2026;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    data::PositionList list;
    std::vector<size_t> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = next() % 4;
        const size_t p = next() % 64;
        if (op == 0 && (model.empty() || p > model.back())) {
            list.pushBack(p);
            model.push_back(p);
        } else if (op == 1) {
            list.insert(p);
            model.insert(std::lower_bound(model.begin(), model.end(), p), p);
        } else if (op == 2) {
            list.erase(p);
            if (auto it = std::lower_bound(model.begin(), model.end(), p); it != model.end() && *it == p)
                model.erase(it);
        } else if (op == 3) {
            list.erase(p);
            if (auto it = std::lower_bound(model.begin(), model.end(), p); it != model.end() && *it == p)
                model.erase(it);
            list.shiftAfterRemoval(p);
            for (size_t& q : model)
                if (q > p) --q;
        }
        ASSERT_EQ(list.all(), model) << "step " << step;
        ASSERT_EQ(list.empty(), model.empty()) << "step " << step;
        if (!model.empty()) {
            ASSERT_EQ(list.front(), model.front()) << "step " << step;
        }
    }
}

} // namespace
