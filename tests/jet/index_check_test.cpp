// The structural check against Access's own files: every corpus file and
// fixture passes, which means every key our encoder computes equals the key
// Access stored (text keys above all: this is what validates the derived
// sort-order table); indexes in a sort order we have no weights for are
// reported as not encodable; and damaged index pages are reported.
#include "reader_support.h"

#include "jet/checker.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/index_page.h"
#include "jet/table/index_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <filesystem>
#include <set>

using namespace readertest;

namespace {

constexpr size_t kPage = 4096;

std::vector<std::filesystem::path> checkedFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& dir : {zelktest::corpusDir() / "jet4", zelktest::fixturesDir()})
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.path().extension() == ".mdb")
                files.push_back(e.path());
    return files;
}

TEST(IndexCheck, EveryStoredKeyOfTheCorpusIsTheKeyWeCompute)
{
    ZELK_REQUIRE_SHARED();
    size_t keys = 0;
    size_t textKeys = 0;
    for (const auto& path : checkedFiles()) {
        auto db = jet::Database::open(path.string(), readOnly());
        const jet::CheckResult r = jet::checkDatabase(*db);
        for (const std::string& p : r.problems)
            ADD_FAILURE() << path.filename() << ": " << p;
        keys += r.keysCompared;
        textKeys += r.textKeysCompared;
    }
    // Northwind alone holds over two thousand text keys (German names with
    // umlauts and the sharp s among them).
    EXPECT_GT(textKeys, 5000u);
    EXPECT_GT(keys, 40000u);
}

TEST(IndexCheck, IndexesInOtherSortOrdersAreNotEncodable)
{
    ZELK_REQUIRE_SHARED();
    // A Chinese (PRC, 2052) sort order on the text columns of two user tables.
    auto db = jet::Database::open(jet4("mvocpbbs-data.mdb").string(), readOnly());
    std::set<std::string> tables;
    for (const std::string& table : db->tableNames())
        for (const jet::IndexDef& index : db->table(table).indexes)
            if (!index.encodable)
                tables.insert(table);
    EXPECT_EQ(tables, (std::set<std::string>{"list", "user"}));
    auto northwind = jet::Database::open(jet4("statdata-Northwind.mdb").string(), readOnly());
    for (const jet::IndexDef& index : northwind->table("Customers").indexes)
        EXPECT_TRUE(index.encodable) << index.name;
}

// A copy of Northwind with one change to the pages of the Orders indexes.
struct Damage {
    const char* what;
    std::function<void(uint8_t* root, uint8_t* leaf, uint32_t leafNumber)> apply;
};

TEST(IndexCheck, DamagedIndexPagesAreReported)
{
    ZELK_REQUIRE_SHARED();
    const auto original = fileBytes(jet4("statdata-Northwind.mdb"));
    uint32_t root = 0;
    {
        auto db = jet::Database::open(jet4("statdata-Northwind.mdb").string(), readOnly());
        for (const jet::IndexDef& index : db->table("Orders").indexes)
            if (index.name == "CustomerID")
                root = index.firstPage;
    }
    ASSERT_NE(root, 0u);
    const jet::IndexPage rootPage = jet::parseIndexPage(original.data() + root * kPage, kPage, root, "copy");
    ASSERT_FALSE(rootPage.leaf);
    const uint32_t leaf = rootPage.entries.front().child;
    namespace f = jet::format;
    const Damage damages[] = {
        {"a key byte changed", [](uint8_t*, uint8_t* l, uint32_t) { l[f::kIndexEntriesOffset + 3] ^= 0x20; }},
        {"entry bitmap cleared", [](uint8_t*, uint8_t* l, uint32_t) { std::memset(l + f::kIndexBitmapOffset, 0, f::kIndexBitmapSize); }},
        {"entry ends beyond the page", [](uint8_t*, uint8_t* l, uint32_t) { std::memset(l + f::kIndexBitmapOffset, 0xFF, f::kIndexBitmapSize); }},
        {"leaf turned into a data page", [](uint8_t*, uint8_t* l, uint32_t) { l[0] = 0x01; }},
        {"leaf of another table", [](uint8_t*, uint8_t* l, uint32_t) { l[f::kIndexTablePageOffset] ^= 0x01; }},
        {"child pointer loops to the root", [](uint8_t* r, uint8_t*, uint32_t) {
             // The first entry's child: the last 4 bytes of the first entry.
             size_t end = 0;
             while (!(r[f::kIndexBitmapOffset + end / 8] & (1u << (end % 8))))
                 ++end;
             uint8_t* child = r + f::kIndexEntriesOffset + end - 4;
             const uint32_t self = 761;
             child[0] = 0; child[1] = 0; child[2] = uint8_t(self >> 8); child[3] = uint8_t(self);
         }},
        {"shared prefix beyond the page", [](uint8_t*, uint8_t* l, uint32_t) {
             l[f::kIndexPrefixLengthOffset] = 0xFF;
             l[f::kIndexPrefixLengthOffset + 1] = 0xFF;
         }},
        {"every bitmap bit set and a long prefix", [](uint8_t*, uint8_t* l, uint32_t) {
             std::memset(l + f::kIndexBitmapOffset + 1, 0xFF, f::kIndexBitmapSize - 1);
             l[f::kIndexPrefixLengthOffset] = 0x00;
             l[f::kIndexPrefixLengthOffset + 1] = 0x0E;  // 3584 bytes shared by thousands of entries
         }},
        {"leaf chain broken", [](uint8_t*, uint8_t* l, uint32_t) { l[f::kIndexNextPageOffset] ^= 0x01; }},
        {"row of an entry changed", [](uint8_t*, uint8_t* l, uint32_t) {
             size_t end = 0;
             while (!(l[f::kIndexBitmapOffset + end / 8] & (1u << (end % 8))))
                 ++end;
             l[f::kIndexEntriesOffset + end - 1] ^= 0x40;  // the slot byte of the first entry
         }},
    };
    ASSERT_EQ(root, 761u);  // the loop above points the child at the root itself
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = original;
        d.apply(bytes.data() + root * kPage, bytes.data() + leaf * kPage, leaf);
        TempFile file(bytes);
        auto db = jet::Database::open(file.path(), readOnly());
        const jet::CheckResult r = jet::checkDatabase(*db);
        bool named = false;
        for (const std::string& p : r.problems)
            named = named || p.find("index \"CustomerID\"") != std::string::npos;
        EXPECT_TRUE(named) << d.what << ": " << (r.problems.empty() ? "no problem found" : r.problems.front());
    }
}

// Random bytes changed in the pages of real files (fixed seed): the open
// fails with a jet::Error, or the check lists problems; the check itself
// never throws, crashes or hangs. Also run in the sanitizer build.
TEST(IndexCheck, DamagedCopiesNeverCrashTheCheck)
{
    ZELK_REQUIRE_SHARED();
    std::mt19937 rng(20261222);
    size_t reported = 0;
    for (const char* name : {"statdata-Northwind.mdb", "jackcess-bigIndexTestV2003.mdb", "jackcess-testV2000.mdb",
                             "jackcess-testIndexPropertiesV2000.mdb"}) {
        const auto original = fileBytes(jet4(name));
        const size_t pages = original.size() / kPage;
        for (int round = 0; round < 25; ++round) {
            std::vector<uint8_t> bytes = original;
            for (int flips = 0; flips < 40; ++flips) {
                const size_t page = 1 + rng() % (pages - 1);
                bytes[page * kPage + rng() % kPage] ^= static_cast<uint8_t>(1 + rng() % 255);
            }
            TempFile file(bytes);
            std::unique_ptr<jet::Database> db;
            try {
                db = jet::Database::open(file.path(), readOnly());
            } catch (const jet::Error&) {
                ++reported;
                continue;
            }
            // What the check finds is reported, never thrown.
            if (!jet::checkDatabase(*db).ok())
                ++reported;
        }
    }
    EXPECT_GT(reported, 0u);
}

} // namespace
