// Long values (memo, OLE) of a real file: all three kinds, chains that
// loop, end early or promise more than they hold, and fields that claim
// more bytes than the whole file could carry.
#include "reader_support.h"

#include "jet/format/data_page.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/long_value.h"
#include "jet/table/row_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace readertest;

namespace {

struct FoundValue {
    std::string table;
    jet::LongValueRef ref;
    std::vector<std::pair<uint32_t, uint16_t>> rows; // outside the row, in chain order
    uint64_t fieldOffset = 0;                         // of the 12-byte field in the file
};

// Every long value of every user table, with where it lives.
std::vector<FoundValue> longValues(jet::Database& db)
{
    std::vector<FoundValue> found;
    auto& impl = jet::implOf(db);
    const jet::Pager& pager = *impl.pager;
    for (const auto& name : db.tableNames()) {
        const jet::TableDefinition& t = impl.definition(name);
        const jet::RowDecoder decoder(pager, t);
        for (uint32_t p : jet::tableDataPages(pager, t)) {
            jet::DataPage page(pager.read(p), p, pager.path());
            if (page.owner() != t.def.definitionPage)
                continue;
            for (uint16_t s = 0; s < page.slotCount(); ++s) {
                const jet::RowSlot slot = page.slot(s);
                if (slot.deleted() || slot.pointer())
                    continue;
                const jet::ByteReader row = page.rowBytes(slot);
                for (size_t i = 0; i < t.def.columns.size(); ++i) {
                    const auto type = t.def.columns[i].type;
                    if (type != jet::ColumnType::Memo && type != jet::ColumnType::Ole)
                        continue;
                    const auto field = decoder.columnBytes(row, i);
                    if (!field)
                        continue;
                    FoundValue v{name, jet::parseLongValueField(*field), jet::longValueRows(pager, *field),
                                 uint64_t(p) * jet::format::kJet4PageSize
                                     + static_cast<uint64_t>(field->data() - page.image()->data())};
                    found.push_back(std::move(v));
                }
            }
        }
    }
    return found;
}

uint64_t rowOffset(const std::vector<uint8_t>& file, uint32_t page, uint16_t slot)
{
    const size_t at = size_t(page) * jet::format::kJet4PageSize + jet::format::kDataPageRowTableOffset + 2u * slot;
    const uint16_t entry = static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
    return uint64_t(page) * jet::format::kJet4PageSize + (entry & jet::format::kRowOffsetMask);
}

void put32(std::vector<uint8_t>& file, uint64_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string readError(const std::vector<uint8_t>& bytes)
{
    TempFile file(bytes);
    try {
        readEverything(file.path());
    } catch (const jet::CorruptError& e) {
        return e.what();
    }
    return {};
}

const char* const kFile = "statdata-Northwind.mdb";

// What jet::longValueCapacity gives for a file of this many bytes.
uint64_t longValueCapacityOf(size_t fileBytes)
{
    return uint64_t(fileBytes / jet::format::kJet4PageSize)
        * (jet::format::kJet4PageSize - jet::format::kDataPageRowTableOffset);
}

} // namespace

TEST(LongValues, AllThreeKindsReadWhole)
{
    ZELK_REQUIRE_SHARED();
    auto db = jet::Database::open(jet4(kFile).string(), readOnly());
    std::map<uint8_t, int> kinds;
    for (const auto& v : longValues(*db)) {
        ++kinds[v.ref.kind];
        if (v.ref.kind == jet::format::kLongValueInline)
            EXPECT_TRUE(v.rows.empty());
        else if (v.ref.kind == jet::format::kLongValueSinglePage)
            EXPECT_EQ(v.rows.size(), 1u);
        else
            EXPECT_GE(v.rows.size(), 1u);
    }
    EXPECT_GT(kinds[jet::format::kLongValueInline], 0);
    EXPECT_GT(kinds[jet::format::kLongValueSinglePage], 0);
    EXPECT_GT(kinds[jet::format::kLongValueChained], 0);
}

TEST(LongValues, BrokenChainsAreCorrupt)
{
    ZELK_REQUIRE_SHARED();
    const auto original = fileBytes(jet4(kFile));
    auto db = jet::Database::open(jet4(kFile).string(), readOnly());
    const FoundValue* chained = nullptr;
    std::vector<FoundValue> all = longValues(*db);
    for (const auto& v : all) {
        if (v.ref.kind == jet::format::kLongValueChained && v.rows.size() >= 2)
            chained = &v;
    }
    ASSERT_NE(chained, nullptr);
    const auto [page, slot] = chained->rows.front();
    const uint64_t link = rowOffset(original, page, slot);
    const uint32_t self = (page << 8) | slot;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* expected;
    };
    const Case cases[] = {
        {"loop", [&](auto& f) { put32(f, link, self); }, "comes back"},
        {"ends early", [&](auto& f) { put32(f, link, 0); }, "ends after"},
        {"longer than its rows", [&](auto& f) {
             f[chained->fieldOffset] = 0xff;
             f[chained->fieldOffset + 1] = 0xff;
             f[chained->fieldOffset + 2] = 0x7f;
         }, "long value"},
        {"unknown kind", [&](auto& f) { f[chained->fieldOffset + jet::format::kLongValueKindOffset] = 0x11; },
         "unknown long value kind"},
        {"row gone", [&](auto& f) { put32(f, chained->fieldOffset + jet::format::kLongValuePointerOffset, (page << 8) | 0xfe); },
         "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = original;
        c.damage(bytes);
        const std::string msg = readError(bytes);
        EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    }
}

TEST(LongValues, ClaimsBeyondTheFileAreCorruptBeforeAnyRead)
{
    ZELK_REQUIRE_SHARED();
    const auto original = fileBytes(jet4(kFile));
    auto db = jet::Database::open(jet4(kFile).string(), readOnly());
    const std::vector<FoundValue> all = longValues(*db);
    for (const uint8_t kind : {jet::format::kLongValueSinglePage, jet::format::kLongValueChained}) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const FoundValue& v) { return v.ref.kind == kind; });
        ASSERT_NE(it, all.end()) << "kind " << int(kind);
        const uint64_t fieldPage = it->fieldOffset / jet::format::kJet4PageSize;
        struct Case {
            const char* what;
            uint32_t length;
            const char* expected;
            uint64_t page; // the page the message names
        };
        // The largest length a field can state (16 MB) is far more than this
        // file of some 3 MB can hold: refused at the field. One byte more than
        // the value's rows is not: refused where the rows run out.
        const uint64_t lastRowPage = it->rows.back().first;
        const Case cases[] = {
            {"largest claim", 0xFFFFFF, "more than the", fieldPage},
            {"just past its rows", it->ref.length + 1, kind == jet::format::kLongValueChained ? "ends after" : "holds",
             kind == jet::format::kLongValueChained ? fieldPage : lastRowPage},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", kind " + std::to_string(kind));
            auto bytes = original;
            for (int i = 0; i < 3; ++i)
                bytes[it->fieldOffset + i] = static_cast<uint8_t>(c.length >> (8 * i));
            const std::string msg = readError(bytes);
            EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
            EXPECT_NE(msg.find("page " + std::to_string(c.page) + ":"), std::string::npos) << msg;
        }
    }
}

// Fields that all name one real chain: each value alone fits the file, but
// read once per field they would add up without bound. A row's values
// together, and a table's, are held to what the file can carry.
TEST(LongValues, FieldsSharingOneChainAreBoundedByTheFile)
{
    const std::string path = ::testing::TempDir() + "zelk-shared-chain-" + std::to_string(::getpid()) + ".mdb";
    constexpr size_t kColumns = 8, kRows = 8;
    {
        auto db = jet::Database::create(path);
        db->execute("CREATE TABLE Notes (c0 MEMO, c1 MEMO, c2 MEMO, c3 MEMO, c4 MEMO, c5 MEMO, c6 MEMO, c7 MEMO)");
        for (size_t r = 0; r < kRows; ++r) {
            std::vector<jet::ColumnValue> values;
            for (size_t c = 0; c < kColumns; ++c)
                values.emplace_back(c, r == 0 && c == 0 ? std::string(100000, 'x') : std::string("y"));
            db->insertRow("Notes", values);
        }
    }
    const auto original = fileBytes(path);
    std::filesystem::remove(path);
    TempFile sound(original);
    auto db = jet::Database::open(sound.path(), readOnly());
    const std::vector<FoundValue> all = longValues(*db);
    ASSERT_EQ(all.size(), kColumns * kRows);
    const auto chain = std::find_if(all.begin(), all.end(),
                                    [](const FoundValue& v) { return v.ref.kind == jet::format::kLongValueChained; });
    ASSERT_NE(chain, all.end());
    const uint64_t capacity = longValueCapacityOf(original.size());
    // The numbers the cases rely on: one value and one row's worth of the
    // chain fit the file, a whole row of it or a column of it do not.
    ASSERT_LT(chain->ref.length, capacity);
    ASSERT_GT(chain->ref.length * kColumns, capacity);
    ASSERT_GT(chain->ref.length * kRows, capacity);

    struct Case {
        const char* what;
        std::function<bool(size_t index)> points; // which fields (in longValues order) name the chain
        const char* expected;
    };
    const size_t firstRow = static_cast<size_t>(chain - all.begin()) / kColumns;
    const Case cases[] = {
        {"every field of one row", [&](size_t i) { return i / kColumns == firstRow; }, "of a row claim"},
        {"one field of every row", [](size_t i) { return i % kColumns == 0; }, "of table Notes claim"},
    };
    EXPECT_EQ(readError(original), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = original;
        for (size_t i = 0; i < all.size(); ++i) {
            if (c.points(i))
                std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(chain->fieldOffset),
                            jet::format::kLongValueHeaderSize,
                            bytes.begin() + static_cast<std::ptrdiff_t>(all[i].fieldOffset));
        }
        const std::string msg = readError(bytes);
        EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    }
}
