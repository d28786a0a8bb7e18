// Lookup indexes stay current as rows are added, changed and removed, and
// find the first of several matching rows.
#include "data/lookup_index.h"
#include "data/position_list.h"
#include "data/row_store.h"
#include "data/text_key.h"

#include <gtest/gtest.h>

namespace {

// Checks that lookups by text and by number return the lowest matching position while rows come,
// change and go, and that the position list of one key stays sorted. A LookupIndexes does not
// watch the row store: the caller reports each change, an addition after the append, a change with
// a copy of the former row, and a removal before the row is erased. Fixed examples come first; the
// random tests then repeat the same order of calls against plain searches and a plain vector.
data::FieldDef def(const char* name, jet::ColumnType type, size_t column)
{
    jet::ColumnDef c;
    c.name = name;
    c.type = type;
    c.size = 100;
    return data::fieldDefFor(c, column);
}

// Text in column 0 and number in column 1, matching the positions given to the `key` and `id`
// definitions.
jet::Row record(const char* key, int64_t id)
{
    return {std::string(key), id};
}

// Takes the column count from the first row, so `rows` must not be empty. Row ids are left at
// their default, as these tests deal in positions only.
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
    // These three rows were stored before `indexes` was first used and never reported, so the
    // search has to take them from `records`. Rows 0 and 2 both match "bayern" without regard to
    // case, and the lower one wins.
    EXPECT_EQ(indexes.findText({key}, {"bayern"}, records), std::optional<size_t>(0));
    EXPECT_EQ(indexes.findInteger(id, 2, records), std::optional<size_t>(1));

    records.append({}, record("Tirol", 4));
    // Reported after the append, with the position the row has now: three rows were there, so it
    // is 3.
    indexes.recordAdded(3, records.row(3));
    EXPECT_EQ(indexes.findText({key}, {"TIROL"}, records), std::optional<size_t>(3));
    EXPECT_EQ(indexes.findInteger(id, 4, records), std::optional<size_t>(3));

    // Row 0 changes its key: the next "Bayern" is row 2.
    const jet::Row before = records.row(0);
    // Replacing overwrites the stored row, so the copy in `before` has to be taken first; its old
    // key tells which entry to take out.
    records.replace(0, record("Salzburg", 1));
    indexes.recordChanged(0, before, records.row(0));
    EXPECT_EQ(indexes.findText({key}, {"Bayern"}, records), std::optional<size_t>(2));
    EXPECT_EQ(indexes.findText({key}, {"salzburg"}, records), std::optional<size_t>(0));

    // Removing row 1 moves the later rows up.
    indexes.recordRemoved(1, records.row(1));
    // Erasing comes after the report, because the report reads the row's keys while position 1
    // still holds "Wien".
    records.erase(1);
    EXPECT_EQ(indexes.findText({key}, {"Wien"}, records), std::nullopt);
    // "BAYERN" moved from 2 to 1, and the row with id 4 from 3 to 2.
    EXPECT_EQ(indexes.findText({key}, {"Bayern"}, records), std::optional<size_t>(1));
    EXPECT_EQ(indexes.findInteger(id, 4, records), std::optional<size_t>(2));
}

// Both rows give "abc" when their two columns are simply joined, so a key built that way would mix
// them up. Each must be found only by its own split, and "abc" with an empty second part by none.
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

// Currency counts ten-thousandths, so 590000 is 59 and 595000 is 59.5. A search for 59 must pass
// over row 0 and find row 1, in both column kinds: fractions are not cut off.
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
    // 59.5 is not rounded up to 60 either, and the row without values matches nothing.
    EXPECT_EQ(indexes.findInteger(dbl, 60, records), std::nullopt);
}

// Random adds, changes and removals against a search of every row, on two
// text key columns (letter case varying, many keys shared) and an integer
// column; enough distinct keys that the tables grow many times, and keys
// whose rows all went away (a fixed seed; the step is printed).
TEST(LookupIndexes, MatchAFullSearchThroughChanges)
{
    const data::FieldDef a = def("a", jet::ColumnType::Text, 0);
    const data::FieldDef b = def("b", jet::ColumnType::Text, 1);
    const data::FieldDef n = def("n", jet::ColumnType::Long, 2);
    uint32_t seed = 7;
    auto next = [&] {
        // The multiplication wraps at 32 bits, which unsigned arithmetic defines, so the sequence
        // is the same on each run. The low bits of such a generator repeat quickly, hence the
        // shift by 8.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // The remainder picks the spelling and the quotient the number: 19 gives "WIEN2" and 20 gives
    // "wien2", two texts with one match key.
    auto text = [&](uint32_t r) {
        static const char* const kSpellings[] = {"Wien", "WIEN", "wien", "Graz", "graz", "Linz", "", "Öd", "öD"};
        return std::string(kSpellings[r % 9]) + std::to_string(r / 9 % 300);
    };
    // The second text uses the shifted number so that it differs from the first. Where r divides
    // by 7 the number column has no value.
    auto rowFor = [&](uint32_t r) {
        return jet::Row{text(r), text(r >> 4), r % 7 == 0 ? jet::Value(jet::Null{}) : jet::Value(int64_t(r % 500))};
    };
    data::RowStore store;
    store.reset(3);
    for (uint32_t i = 0; i < 200; ++i)
        store.append({}, rowFor(next()));
    data::LookupIndexes indexes;
    // The reference answer: a walk from row 0, so the first hit is the lowest position.
    // Dereferencing the texts is allowed because rowFor() puts a text in both columns, never a
    // null.
    auto firstText = [&](const std::string& x, const std::string& y) -> std::optional<size_t> {
        for (size_t r = 0; r < store.size(); ++r)
            if (data::textMatchKey(*store.text(r, 0)) == data::textMatchKey(x)
                && data::textMatchKey(*store.text(r, 1)) == data::textMatchKey(y))
                return r;
        return std::nullopt;
    };
    auto firstNumber = [&](int64_t v) -> std::optional<size_t> {
        for (size_t r = 0; r < store.size(); ++r)
            if (store.value(r, 2) == jet::Value(v))
                return r;
        return std::nullopt;
    };
    for (int step = 0; step < 6000; ++step) {
        const uint32_t op = next() % 6;
        const uint32_t r = next();
        // Two of six operations add a row, and an empty store always gets one, so the remainders
        // by store.size() below never divide by zero.
        if (op <= 1 || store.empty()) {
            const jet::Row row = rowFor(r);
            store.append({}, row);
            indexes.recordAdded(store.size() - 1, row);
        } else if (op == 2) {
            const size_t at = r % store.size();
            const jet::Row before = store.row(at);
            store.replace(at, rowFor(next()));
            indexes.recordChanged(at, before, store.row(at));
        } else if (op == 3 && store.size() > 50) {
            const size_t at = r % store.size();
            // As in the fixed example, the removal is reported while the row can still be read.
            indexes.recordRemoved(at, store.row(at));
            store.erase(at);
        } else {
            // Half the time a key some row holds, else any.
            const jet::Row probe = op == 4 && !store.empty() ? store.row(r % store.size()) : rowFor(r);
            const std::string x = std::get<std::string>(probe[0]);
            const std::string y = std::get<std::string>(probe[1]);
            ASSERT_EQ(indexes.findText({a, b}, {x, y}, store), firstText(x, y)) << "step " << step;
            // Rows hold numbers up to 499, so 500 to 519 are sure misses.
            const int64_t v = int64_t(r % 520);
            ASSERT_EQ(indexes.findInteger(n, v, store), firstNumber(v)) << "step " << step;
        }
    }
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
        // pushBack() is called only with a position above the last one, which keeps the list
        // ascending. When that does not hold, the step changes nothing and only the comparison
        // below runs.
        if (op == 0 && (model.empty() || p > model.back())) {
            list.pushBack(p);
            model.push_back(p);
        } else if (op == 1) {
            // The model takes a position it already holds a second time, and an erase removes one
            // copy. With only 64 possible positions this happens often.
            list.insert(p);
            model.insert(std::lower_bound(model.begin(), model.end(), p), p);
        } else if (op == 2) {
            list.erase(p);
            if (auto it = std::lower_bound(model.begin(), model.end(), p); it != model.end() && *it == p)
                model.erase(it);
        } else if (op == 3) {
            // What removing a row means for one key: drop its position, then lower each greater
            // one. From 3, 7, 9 with p = 7 this gives 3, 9 and then 3, 8.
            list.erase(p);
            if (auto it = std::lower_bound(model.begin(), model.end(), p); it != model.end() && *it == p)
                model.erase(it);
            list.shiftAfterRemoval(p);
            for (size_t& q : model)
                if (q > p) --q;
        }
        ASSERT_EQ(list.all(), model) << "step " << step;
        ASSERT_EQ(list.empty(), model.empty()) << "step " << step;
        // front() on an empty vector is undefined, so it is compared only when a position is left.
        if (!model.empty()) {
            ASSERT_EQ(list.front(), model.front()) << "step " << step;
        }
    }
}

} // namespace
