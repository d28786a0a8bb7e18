// The one decode and encode of each on-disk structure's small records: a
// usage-map row (sound or not, and what it names), a new database's header
// page read back, a long-value field and a moved row's pointer.
#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/header.h"
#include "jet/format/long_value.h"
#include "jet/format/row_writer.h"
#include "jet/format/usage_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace f = jet::format;

TEST(UsageMapRowCoding, SoundAndDamagedRows)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        std::string fault; // empty: a sound map
    };
    const std::vector<Case> cases = {
        {"empty", {}, "is empty"},
        {"inline, cut in its first page", {f::kUsageMapInline, 1, 2, 3}, "is cut short"},
        {"inline without bitmap bytes", {f::kUsageMapInline, 0, 0, 0, 0}, ""},
        {"reference without page slots", {f::kUsageMapReference}, ""},
        {"unknown kind", {0x07, 0, 0, 0, 0}, "has unknown kind 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(jet::UsageMapRow::fault(c.row), c.fault);
    }
}

TEST(UsageMapRowCoding, WhatAMapRowNames)
{
    // A new map row names its one page in a window from 0.
    const std::vector<uint8_t> own = jet::newUsageMapRow(13);
    ASSERT_EQ(own.size(), f::kUsageMapRowSize);
    const jet::UsageMapRow inlineMap(own);
    EXPECT_TRUE(inlineMap.isInline());
    EXPECT_EQ(inlineMap.firstPage(), 0u);
    EXPECT_EQ(inlineMap.bitCount(), (f::kUsageMapRowSize - f::kUsageMapInlineBitmapOffset) * 8);
    std::vector<uint64_t> named;
    jet::forEachUsageBit(inlineMap.bitmap().data(), inlineMap.bitmap().size(), inlineMap.firstPage(),
                         [&](uint64_t page) { named.push_back(page); });
    EXPECT_EQ(named, (std::vector<uint64_t>{13}));
    EXPECT_TRUE(inlineMap.bitmapPages().empty());

    // A moved window keeps the bits: page 13 now reads as 113.
    std::vector<uint8_t> moved = own;
    jet::setInlineFirstPage(moved, 100);
    EXPECT_TRUE(jet::UsageMapRow(moved).covers(113));
    EXPECT_FALSE(jet::UsageMapRow(moved).covers(99));

    // A reference map lists its bitmap pages, its empty slots left out.
    std::vector<uint8_t> reference(1 + 3 * f::kUsageMapPageRefSize, 0);
    reference[0] = f::kUsageMapReference;
    jet::setBitmapPageRef(reference, 0, 40);
    jet::setBitmapPageRef(reference, 2, 41);
    const jet::UsageMapRow refMap(reference);
    EXPECT_EQ(refMap.bitmapSlots(), 3u);
    EXPECT_EQ(refMap.bitmapPage(1), 0u);
    EXPECT_EQ(refMap.bitmapPages(), (std::vector<uint32_t>{40, 41}));
    // A slot the row has no room for is refused, not written past the row.
    EXPECT_THROW(jet::setBitmapPageRef(reference, 3, 42), jet::CorruptError);
}

TEST(HeaderCoding, ANewHeaderPageReadsBack)
{
    struct Case {
        const char* what;
        double created;
    };
    // The password field holds the mask of the date's integer part alone, so
    // it reads back as no password whatever the date.
    const std::vector<Case> cases = {{"a day in 2026", 46174.41666}, {"before 1900", -3.5}, {"day 0", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> page = jet::newHeaderPage(f::kJet4PageSize, c.created, 1252, 1033);
        const jet::DatabaseHeader h = jet::readHeader(page, "new.mdb");
        EXPECT_EQ(h.formatName, "Jet4");
        EXPECT_EQ(h.codePage, 1252);
        EXPECT_EQ(h.sortOrder, 1033);
        EXPECT_EQ(h.sortOrderVersion, 0);
        EXPECT_EQ(h.encodingKey, 0u);
        EXPECT_EQ(h.creationDate, c.created);
        EXPECT_FALSE(h.hasPassword);
        // The fields lie masked in the page itself.
        EXPECT_NE(jet::le::get16(page.data() + f::kHeaderCodePageOffset), 1252);
    }
}

TEST(LongValueCoding, FieldsReadBackAsWritten)
{
    struct Case {
        uint32_t length;
        uint8_t kind;
        uint32_t pointer;
    };
    const std::vector<Case> cases = {{0, f::kLongValueInline, 0},
                                     {3816, f::kLongValueSinglePage, jet::makeRowPointer(7, 3)},
                                     {0xFFFFFF, f::kLongValueChained, jet::makeRowPointer(0xFFFFFF, 255)}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> field = jet::encodeLongValueField(c.length, c.kind, c.pointer);
        ASSERT_EQ(field.size(), f::kLongValueHeaderSize);
        const jet::LongValueRef ref = jet::parseLongValueField(jet::ByteReader(field.data(), field.size(), {}));
        EXPECT_EQ(ref.length, c.length);
        EXPECT_EQ(ref.kind, c.kind);
        EXPECT_EQ(ref.pointer, c.pointer);
    }
}

TEST(RowPointerCoding, AMovedRowsPointerIsTheStoredRowPointer)
{
    const jet::Bytes stored = jet::encodeRowPointer(0x123456, 0x2A);
    ASSERT_EQ(stored.size(), f::kRowPointerSize);
    const uint32_t raw = jet::le::get32(stored.data());
    EXPECT_EQ(raw, jet::makeRowPointer(0x123456, 0x2A));
    EXPECT_EQ(jet::splitRowPointer(raw).page, 0x123456u);
    EXPECT_EQ(jet::splitRowPointer(raw).slot, 0x2A);
}
