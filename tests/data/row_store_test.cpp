// The compact row store gives back every value exactly as it was given,
// whatever its kind, through appends, replacements and erasures, also once
// the buffer has been compacted.
#include "data/row_store.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

jet::Guid guid()
{
    jet::Guid g;
    for (size_t i = 0; i < g.bytes.size(); ++i)
        g.bytes[i] = static_cast<uint8_t>(0xF0 + i);
    return g;
}

// One value of each kind, with the edges of each.
std::vector<jet::Value> everyKind()
{
    jet::Decimal big;
    big.negative = true;
    big.magnitude = (static_cast<jet::UInt128>(0x0123456789ABCDEFull) << 64) | 0xFEDCBA9876543210ull;
    return {
        jet::Null{},
        true,
        false,
        int64_t{0},
        std::numeric_limits<int64_t>::min(),
        std::numeric_limits<int64_t>::max(),
        1.5f,
        -std::numeric_limits<float>::max(),
        0.1,
        std::numeric_limits<double>::lowest(),
        jet::Currency{-123456789},
        big,
        jet::Decimal{},
        jet::DateTime{35927.5},
        jet::DateTime{-1.25},
        std::string(),
        std::string("Bayern"),
        std::string("Žilina, Ústí nad Labem"),
        std::string("a\0b", 3),
        std::string(1000, 'x'),          // longer than any short-text buffer
        std::string(200000, 'm'),        // a memo of some size
        jet::Bytes{},
        jet::Bytes{0, 1, 0, 255},
        guid(),
    };
}

TEST(RowStore, GivesBackEveryKindOfValue)
{
    const std::vector<jet::Value> values = everyKind();
    // Each value once alone, and all of them in one row.
    data::RowStore single;
    single.reset(1);
    for (const jet::Value& v : values)
        single.append(jet::RowId{7, 3}, {v});
    data::RowStore wide;
    wide.reset(values.size());
    wide.append(jet::RowId{1, 2}, values);

    ASSERT_EQ(single.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        EXPECT_EQ(single.value(i, 0), values[i]);
        EXPECT_EQ(wide.value(0, i), values[i]);
        EXPECT_EQ(single.isNull(i, 0), jet::isNull(values[i]));
        const auto* text = std::get_if<std::string>(&values[i]);
        const std::optional<std::string_view> stored = wide.text(0, i);
        ASSERT_EQ(stored.has_value(), text != nullptr);
        if (text) {
            EXPECT_EQ(std::string(*stored), *text);
        }
    }
    EXPECT_EQ(wide.row(0), values);
    EXPECT_EQ(single.id(5), (jet::RowId{7, 3}));
    EXPECT_EQ(wide.id(0), (jet::RowId{1, 2}));
}

TEST(RowStore, RowsOfOtherLengthsAndPositionsBeyondTheEnd)
{
    data::RowStore store;
    store.reset(3);
    store.append({}, {std::string("a")});                                    // completed with no value
    store.append({}, {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}});      // cut to three
    EXPECT_EQ(store.row(0), (jet::Row{std::string("a"), jet::Null{}, jet::Null{}}));
    EXPECT_EQ(store.row(1), (jet::Row{int64_t{1}, int64_t{2}, int64_t{3}}));
    EXPECT_THROW(store.value(0, 3), std::out_of_range);
    EXPECT_THROW(store.value(2, 0), std::out_of_range);
    EXPECT_THROW(store.replace(2, {}), std::out_of_range);
    EXPECT_THROW(store.erase(2), std::out_of_range);

    data::RowStore none;
    none.reset(0);
    none.append({}, {});
    EXPECT_EQ(none.row(0), jet::Row{});
    EXPECT_THROW(none.value(0, 0), std::out_of_range);
}

// Random appends, replacements (rows growing and shrinking) and erasures
// against a plain vector of rows; the rows are large enough that the store
// compacts its buffer many times over (a fixed seed; the step is printed).
TEST(RowStore, MatchesAVectorOfRowsThroughChanges)
{
    uint32_t seed = 2212;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto rowFor = [&](uint32_t n) {
        return jet::Row{std::string(n % 3000, static_cast<char>('a' + n % 26)), int64_t{n},
                        n % 5 == 0 ? jet::Value(jet::Null{}) : jet::Value(jet::Bytes(n % 40, 7))};
    };
    data::RowStore store;
    store.reset(3);
    std::vector<jet::Row> model;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t op = next() % 4;
        const uint32_t n = next();
        if (op <= 1 || model.empty()) {
            store.append(jet::RowId{n, 0}, rowFor(n));
            model.push_back(rowFor(n));
        } else if (op == 2) {
            const size_t at = n % model.size();
            store.replace(at, rowFor(n + 1));
            model[at] = rowFor(n + 1);
        } else {
            const size_t at = n % model.size();
            store.erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(store.size(), model.size()) << "step " << step;
        if (step % 100 == 0 || step == 2999) {
            for (size_t r = 0; r < model.size(); ++r)
                ASSERT_EQ(store.row(r), model[r]) << "step " << step << " row " << r;
        }
    }
    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.columnCount(), 3u);
}

} // namespace
