// Index key encoding of each type: exact bytes where the layout is fixed by
// Access's files, and order: keys of random values sort as the values do,
// ascending and descending, Nulls first (ascending) or last (descending).
#include "jet/errors.h"
#include "jet/format/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// The version of the sort order stays at its default. The last test relies on this helper too and
// overrides name, number and sort order on the result.
jet::ColumnDef column(jet::ColumnType type)
{
    jet::ColumnDef c;
    c.name = "c";
    c.type = type;
    c.sortOrder = 1033;
    return c;
}

// Encodes one value into an empty key, so the result is exactly what one column contributes: a
// leading flag byte, then the value bytes. Exceptions from the encoder pass through, which the
// last test depends on.
jet::IndexKey key(jet::ColumnType type, const jet::Value& v, bool ascending = true)
{
    jet::IndexKey out;
    jet::appendColumnKey(column(type), ascending, v, out);
    return out;
}

using Bytes = std::vector<uint8_t>;

TEST(IndexKey, ExactBytesPerType)
{
    using T = jet::ColumnType;
    struct Case { const char* what; T type; jet::Value value; bool ascending; Bytes bytes; };
    // Each byte holds its own index, so the expected key shows the reordering directly: 3 2 1 0, 5
    // 4, 7 6, then bytes 8 to 15 as they stand. A 9 follows the first eight bytes because more
    // follow, and the closing 8 counts the bytes used in the last group.
    jet::Guid g;
    for (uint8_t i = 0; i < 16; ++i)
        g.bytes[i] = i;
    jet::Decimal d;
    d.magnitude = 5;
    jet::Decimal minus = d;
    minus.negative = true;
    // Integers get their sign bit flipped so that byte order equals number order: 1 becomes 80 00
    // 00 01 and -1 becomes 7F FF FF FF. Negative floating values have all bits inverted, others
    // only the sign bit. Descending keys start with 0x80 instead of 0x7F and invert the value
    // bytes, with two exceptions visible here: the sign byte of numeric 5 stays 0xFF, and the 9
    // between two binary groups stays 9, while the final count 1 becomes 0xFE.
    const Case cases[] = {
        {"null asc", T::Long, jet::Null{}, true, {0x00}},
        {"null desc", T::Long, jet::Null{}, false, {0xFF}},
        {"long 1", T::Long, int64_t{1}, true, {0x7F, 0x80, 0x00, 0x00, 0x01}},
        {"long -1", T::Long, int64_t{-1}, true, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"long 1 desc", T::Long, int64_t{1}, false, {0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
        {"integer 2", T::Integer, int64_t{2}, true, {0x7F, 0x80, 0x02}},
        {"byte 200", T::Byte, int64_t{200}, true, {0x7F, 0xC8}},
        {"byte 200 desc", T::Byte, int64_t{200}, false, {0x80, 0x37}},
        {"yes", T::Boolean, true, true, {0x7F, 0x00}},
        {"no", T::Boolean, false, true, {0x7F, 0xFF}},
        {"null yes/no is no", T::Boolean, jet::Null{}, true, {0x7F, 0xFF}},
        {"yes desc", T::Boolean, true, false, {0x80, 0xFF}},
        {"currency 1", T::Money, jet::Currency{10000}, true, {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
        {"double 1", T::Double, 1.0, true, {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"double -1", T::Double, -1.0, true, {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"single 1", T::Single, 1.0f, true, {0x7F, 0xBF, 0x80, 0, 0}},
        {"date 2.5", T::DateTime, jet::DateTime{2.5}, true, {0x7F, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {"numeric 5", T::Numeric, d, true, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        {"numeric -5", T::Numeric, minus, true,
         {0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA}},
        {"numeric 5 desc", T::Numeric, d, false,
         {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA}},
        {"binary 3 bytes", T::Binary, jet::Bytes{1, 2, 3}, true, {0x7F, 1, 2, 3, 0, 0, 0, 0, 0, 3}},
        {"binary 9 bytes", T::Binary, jet::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, true,
         {0x7F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"binary 9 bytes desc", T::Binary, jet::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, false,
         {0x80, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 0xF7, 9, 0xF6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"guid", T::Guid, g, true,
         {0x7F, 3, 2, 1, 0, 5, 4, 7, 6, 9, 8, 9, 10, 11, 12, 13, 14, 15, 8}},
        {"text", T::Text, std::string("Ab"), true, {0x7F, 0x4A, 0x4C, 0x01, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key(c.type, c.value, c.ascending), c.bytes) << c.what;
}

// gen gives a value and the number it stands for.
template <typename Gen>
void expectOrdered(jet::ColumnType type, Gen gen, std::mt19937& rng)
{
    // Both directions draw from the same generator, so the descending pass sees different values
    // from the ascending one.
    for (bool ascending : {true, false}) {
        // The number is what the order is judged by, since the key alone decides the sort. For the
        // Null item it is a filler that is never compared.
        struct Item { bool null; double number; jet::IndexKey key; };
        std::vector<Item> items;
        for (int i = 0; i < 300; ++i) {
            const auto [value, number] = gen(rng);
            items.push_back({false, number, key(type, value, ascending)});
        }
        items.push_back({true, 0, key(type, jet::Null{}, ascending)});
        // Sorting looks at nothing but the encoded keys, so an encoding that breaks the order
        // shows up as a neighbouring pair whose numbers are the wrong way round.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        for (size_t i = 1; i < items.size(); ++i) {
            const Item& a = items[i - 1];
            const Item& b = items[i];
            // With a single Null among the items, a Null anywhere but at its proper end fails
            // here: ascending, it would appear as the second of some pair.
            if (a.null || b.null) {
                // Nulls sort first ascending, last descending.
                EXPECT_TRUE(ascending ? a.null : b.null) << "type " << int(type);
                continue;
            }
            // Equality must be allowed: 300 draws of a Byte cannot all differ, as there are only
            // 256 values.
            EXPECT_TRUE(ascending ? a.number <= b.number : a.number >= b.number)
                << "type " << int(type) << " position " << i;
        }
    }
}

TEST(IndexKey, KeysSortAsTheirValues)
{
    // One generator runs through all the calls below, so adding or reordering a call changes the
    // values the later ones get.
    std::mt19937 rng(7);
    using T = jet::ColumnType;
    using P = std::pair<jet::Value, double>;
    // The cast keeps all 32 bits, so about half the values are negative; they are widened only
    // because integer values are passed as int64_t.
    expectOrdered(T::Long, [](std::mt19937& r) { const int32_t v = int32_t(r()); return P{int64_t(v), v}; }, rng);
    expectOrdered(T::Integer, [](std::mt19937& r) { const int16_t v = int16_t(r()); return P{int64_t(v), v}; }, rng);
    expectOrdered(T::Byte, [](std::mt19937& r) { const int v = int(r() & 0xFF); return P{int64_t(v), v}; }, rng);
    expectOrdered(T::Double, [](std::mt19937& r) {
        const double v = std::uniform_real_distribution<double>(-1e6, 1e6)(r);
        return P{v, v};
    }, rng);
    expectOrdered(T::DateTime, [](std::mt19937& r) {
        const double v = std::uniform_real_distribution<double>(-1e4, 1e5)(r);
        return P{jet::DateTime{v}, v};
    }, rng);
    expectOrdered(T::Single, [](std::mt19937& r) {
        const float v = std::uniform_real_distribution<float>(-1e3f, 1e3f)(r);
        return P{v, double(v)};
    }, rng);
    // The difference of two 32-bit draws takes either sign and exceeds 32 bits at times, yet is
    // small enough for a double to hold exactly.
    expectOrdered(T::Money, [](std::mt19937& r) {
        const int64_t v = int64_t(r()) - int64_t(r());
        return P{jet::Currency{v}, double(v)};
    }, rng);
}

// Jet 4 numeric keys sort ascending indexes right; a descending index puts
// all negative values before the others (each group in descending order),
// the ordering Access 2000-2003 itself gives such an index.
TEST(IndexKey, NumericKeysSortAsJet4Sorts)
{
    std::mt19937 rng(11);
    for (bool ascending : {true, false}) {
        std::vector<std::pair<double, jet::IndexKey>> items;
        for (int i = 0; i < 300; ++i) {
            jet::Decimal d;
            // The range is -1000000 to 999999. The cast comes before the subtraction, which would
            // otherwise wrap around in unsigned arithmetic.
            const int64_t v = int64_t(rng() % 2000000) - 1000000;
            // Sign and magnitude are separate fields, so -7 is stored as negative with magnitude
            // 7.
            d.negative = v < 0;
            d.magnitude = static_cast<jet::UInt128>(v < 0 ? -v : v);
            items.push_back({double(v), key(jet::ColumnType::Numeric, d, ascending)});
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        for (size_t i = 1; i < items.size(); ++i) {
            const double a = items[i - 1].first;
            const double b = items[i].first;
            // A descending run such as -3, -7, 9, 0 passes: each group falls, and the one change
            // of sign goes from negative to non-negative. The last branch rejects the opposite
            // change, so the groups cannot interleave.
            if (ascending)
                EXPECT_LE(a, b);
            else if ((a < 0) == (b < 0))
                EXPECT_GE(a, b);
            else
                EXPECT_TRUE(a < 0 && b >= 0) << "negatives first in a descending index";
        }
    }
}

TEST(IndexKey, WhatCannotBeEncodedIsSaidSo)
{
    jet::TableDef table;
    table.name = "t";
    jet::ColumnDef hungarian = column(jet::ColumnType::Text);
    hungarian.name = "name";
    hungarian.number = 1;
    hungarian.sortOrder = 1038;
    jet::ColumnDef general = column(jet::ColumnType::Text);
    general.name = "other";
    general.number = 2;
    // Keeps sort order 1033 and changes only the version; the index on this column must still
    // count as encodable.
    general.sortOrderVersion = 1;
    table.columns = {hungarian, general};
    jet::IndexDef byName;
    byName.name = "byName";
    // Index columns refer to a column by its number, not its position in the table: number 1 is
    // the first column here.
    byName.columns = {jet::IndexColumn{1, true}};
    jet::IndexDef byOther;
    byOther.name = "byOther";
    byOther.columns = {jet::IndexColumn{2, true}};
    jet::IndexDef missing;
    missing.name = "missing";
    // No column has number 9, so the index must be reported as not encodable rather than looked up
    // blindly.
    missing.columns = {jet::IndexColumn{9, true}};

    EXPECT_FALSE(jet::indexEncodable(table, byName));
    EXPECT_NE(jet::whyNotEncodable(table, byName).find("1038"), std::string::npos);
    EXPECT_TRUE(jet::indexEncodable(table, byOther));
    EXPECT_FALSE(jet::indexEncodable(table, missing));
    const jet::Row row{std::string("x"), std::string("y")};
    // Building a key must agree with the answers above: the index reported as not encodable
    // throws, the other one does not.
    EXPECT_THROW(jet::indexKey(table, byName, row), jet::UnsupportedError);
    EXPECT_NO_THROW(jet::indexKey(table, byOther, row));
    // Two kinds of failure are kept apart: a column type that has no key at all, and a value of
    // the wrong kind for a type that has one.
    EXPECT_THROW(key(jet::ColumnType::Ole, jet::Bytes{1}), jet::UnsupportedError);
    EXPECT_THROW(key(jet::ColumnType::Long, std::string("1")), jet::UsageError);
}

} // namespace
