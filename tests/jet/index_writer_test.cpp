// Index maintenance against an in-memory page store: random inserts and
// removes checked against a model after every batch (order, shape, chains,
// pages given back), duplicate and missing entries, and the unique check.
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/table/index_inspect.h"
#include "jet/table/index_page_cache.h"
#include "jet/table/index_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

constexpr uint32_t kTablePage = 2;
constexpr uint32_t kRootPage = 5;

class MemoryStore : public jet::IndexPageStore {
public:
    MemoryStore()
    {
        jet::IndexPage root;
        root.number = kRootPage;
        root.tablePage = kTablePage;
        m_pages[kRootPage] = jet::buildIndexPage(root, pageSize());
    }
    size_t pageSize() const override { return 4096; }
    const uint8_t* page(uint32_t n) override
    {
        auto it = m_pages.find(n);
        if (it == m_pages.end())
            throw jet::CorruptError("no page " + std::to_string(n));
        return it->second.data();
    }
    void writePage(uint32_t n, const std::vector<uint8_t>& image) override
    {
        EXPECT_TRUE(m_pages.count(n)) << "write to unallocated page " << n;
        m_pages[n] = image;
        ++writes;
    }
    uint32_t allocatePage() override
    {
        const uint32_t n = m_next++;
        m_pages[n] = std::vector<uint8_t>(pageSize(), 0);
        return n;
    }
    void releasePage(uint32_t n) override
    {
        EXPECT_TRUE(m_pages.erase(n)) << "release of unknown page " << n;
    }
    jet::IndexPageSource source()
    {
        return [this](uint32_t n) { return std::make_shared<const std::vector<uint8_t>>(page(n), page(n) + pageSize()); };
    }
    size_t pageCount() const { return m_pages.size(); }
    size_t writes = 0;

private:
    std::map<uint32_t, std::vector<uint8_t>> m_pages;
    uint32_t m_next = 100;
};

using Model = std::set<std::pair<jet::IndexKey, std::pair<uint32_t, uint16_t>>>;

void expectMatches(MemoryStore& store, const Model& model, const std::string& when)
{
    const jet::IndexTreeReport r = jet::inspectIndexTree(store.source(), kRootPage, kTablePage, "mem");
    for (const std::string& p : r.problems)
        ADD_FAILURE() << when << ": " << p;
    ASSERT_EQ(r.entries.size(), model.size()) << when;
    size_t i = 0;
    for (const auto& [key, row] : model) {
        ASSERT_EQ(r.entries[i].key, key) << when << " entry " << i;
        ASSERT_EQ(r.entries[i].row.page, row.first) << when << " entry " << i;
        ASSERT_EQ(r.entries[i].row.slot, row.second) << when << " entry " << i;
        ++i;
    }
    // Every page the store still holds is part of the tree: nothing leaks.
    EXPECT_EQ(r.pages.size(), store.pageCount()) << when;
}

jet::IndexKey randomKey(std::mt19937& rng, size_t maxLength)
{
    std::uniform_int_distribution<size_t> len(1, maxLength);
    std::uniform_int_distribution<int> byte(0x40, 0x44);  // few values: many shared prefixes and equal keys
    jet::IndexKey k(len(rng));
    for (auto& b : k)
        b = static_cast<uint8_t>(byte(rng));
    return k;
}

using KeyMaker = std::function<jet::IndexKey(std::mt19937&)>;

// One insert or remove a tree: growing for the first two thirds of the ops
// (three inserts in four), then shrinking to empty; the tree checked against
// the model every 97 ops and at the end.
void runRandomWorkload(MemoryStore& store, uint32_t seed, int ops, const KeyMaker& makeKey)
{
    Model model;
    std::mt19937 rng(seed);
    for (int op = 0; op < ops; ++op) {
        const bool grow = op < ops * 2 / 3 ? rng() % 4 != 0 : false;
        jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
        if (grow || model.empty()) {
            const jet::IndexKey key = makeKey(rng);
            const uint32_t page = 1 + rng() % 50;
            const uint16_t slot = static_cast<uint16_t>(rng() % 256);
            if (model.count({key, {page, slot}}))
                continue;
            tree.insert(key, jet::RowId{page, slot});
            model.insert({key, {page, slot}});
        } else {
            auto it = model.begin();
            std::advance(it, static_cast<long>(rng() % model.size()));
            tree.remove(it->first, jet::RowId{it->second.first, it->second.second});
            model.erase(it);
        }
        tree.flush();
        if (op % 97 == 0 || op + 1 == ops)
            expectMatches(store, model, "after op " + std::to_string(op));
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_TRUE(model.empty() || ops > 0);
}

TEST(IndexWriter, RandomWorkloadsKeepTheTreeExact)
{
    struct Case { uint32_t seed; size_t maxKey; int ops; };
    const Case cases[] = {{1, 12, 4000}, {2, 300, 3000}, {3, 1200, 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        MemoryStore store;
        runRandomWorkload(store, c.seed, c.ops, [&](std::mt19937& rng) { return randomKey(rng, c.maxKey); });
        if (HasFailure())
            return;
    }
}

// One tree used for two indexes in turn (as the engine reuses its trees from
// change to change): after reset() it knows nothing of its last use. Each
// insert follows a lookup of the same key in the other index (which leaves
// its pages and where the key would go there behind), so anything kept
// across the reset would put the entry in the wrong place.
TEST(IndexWriter, AResetTreeKnowsNothingOfItsLastUse)
{
    MemoryStore stores[2];
    Model models[2];
    std::mt19937 rng(7);
    jet::IndexTree tree(stores[0], kRootPage, kTablePage, "mem");
    for (int op = 0; op < 3000; ++op) {
        const int to = op % 2;
        const jet::IndexKey key = randomKey(rng, 40);
        const jet::RowId row{1 + static_cast<uint32_t>(rng() % 50), static_cast<uint16_t>(rng() % 256)};
        tree.reset(stores[1 - to], kRootPage, kTablePage, "mem");
        tree.rowsWithKey(key);
        tree.reset(stores[to], kRootPage, kTablePage, "mem");
        if (models[to].count({key, {row.page, row.slot}}))
            continue;
        if (op % 4 < 2)
            tree.rowsWithKey(key); // as a unique index's check does
        tree.insert(key, row);
        tree.flush();
        models[to].insert({key, {row.page, row.slot}});
        if (op % 101 == 0 || op >= 2998) {
            expectMatches(stores[0], models[0], "first index after op " + std::to_string(op));
            expectMatches(stores[1], models[1], "second index after op " + std::to_string(op));
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(stores[0].pageCount(), 3u);
}

// A store that keeps parsed pages across trees (as the engine does) and
// checks every page written: an entry moved into a page read before must
// leave exactly the page the builder makes of the same entries. An insert
// also tells whether its key is new, also where equal keys sit on the leaf
// before or after.
class CheckingStore : public MemoryStore {
public:
    explicit CheckingStore(bool cached) : m_cached(cached) {}
    void writePage(uint32_t n, const std::vector<uint8_t>& image) override
    {
        const jet::CompactIndexPage parsed = jet::readIndexPage(image.data(), image.size(), n, "mem");
        const std::vector<uint8_t> built = jet::buildIndexPage(parsed, pageSize());
        if (image != built) {
            size_t at = 0;
            while (image[at] == built[at])
                ++at;
            ADD_FAILURE() << "page " << n << " as written differs from the page built of its entries at byte " << at
                          << " (" << int(image[at]) << ", built " << int(built[at]) << "; " << parsed.entries.size()
                          << " entries)";
        }
        MemoryStore::writePage(n, image);
    }
    jet::IndexPageCache* parsedPages() override { return m_cached ? &m_cache : nullptr; }

private:
    bool m_cached;
    jet::IndexPageCache m_cache;
};

TEST(IndexWriter, WrittenPagesAreWhatTheBuilderMakes)
{
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "parsed pages kept" : "every page parsed afresh");
        CheckingStore store(cached);
        Model model;
        std::mt19937 rng(cached ? 21 : 22);
        // Long keys, each a few times: short runs of equal keys, some ending
        // just where a leaf ends.
        std::vector<jet::IndexKey> fewTimes;
        for (int k = 0; k < 300; ++k) {
            jet::IndexKey key(30, 0x41);
            key[28] = uint8_t(0x41 + k / 20);
            key[29] = uint8_t(0x41 + k % 20);
            fewTimes.push_back(key);
        }
        for (int op = 0; op < 2500 && !HasFailure(); ++op) {
            jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
            // One to three changes a tree: a lone insert takes the short way.
            const int changes = 1 + int(rng() % 4 == 0) + int(rng() % 8 == 0);
            for (int k = 0; k < changes; ++k) {
                if (model.empty() || rng() % 5 != 0) {
                    const jet::IndexKey key = rng() % 2 ? randomKey(rng, 1 + rng() % 40) : fewTimes[rng() % fewTimes.size()];
                    const jet::RowId row{1 + uint32_t(rng() % 50), uint16_t(rng() % 256)};
                    if (model.count({key, {row.page, row.slot}}))
                        continue;
                    auto same = model.lower_bound({key, {0, 0}});
                    const bool keyIsNew = same == model.end() || same->first != key;
                    // As a unique index's check does: the key looked up first
                    // (the insert then goes where the lookup ended when no
                    // entry has the key), at times another key in between.
                    if (rng() % 2 == 0) {
                        EXPECT_EQ(tree.rowsWithKey(key).empty(), keyIsNew) << "op " << op << ": rows with the key";
                    }
                    if (rng() % 8 == 0)
                        (void)tree.rowsWithKey(randomKey(rng, 40));
                    model.insert({key, {row.page, row.slot}});
                    EXPECT_EQ(tree.insert(key, row), keyIsNew) << "op " << op << ": is the key new?";
                } else {
                    auto it = model.begin();
                    std::advance(it, static_cast<long>(rng() % model.size()));
                    tree.remove(it->first, jet::RowId{it->second.first, it->second.second});
                    model.erase(it);
                }
            }
            tree.flush();
            if (op % 250 == 0)
                expectMatches(store, model, "after op " + std::to_string(op));
        }
        expectMatches(store, model, "at the end");
    }
}

// Keys of very different lengths: removing the last entry of a leaf can make
// the next-to-last one, much longer, the key its parent holds for the leaf,
// and a parent that was nearly full must then split although the leaf
// itself lost room. Inserts and removes in every order, the tree checked
// against the model and every page written against the builder.
TEST(IndexWriter, AParentSplitsWhenAChildsLastKeyGrowsLonger)
{
    // Keys of one to four bytes or of 100 to 400, of twenty letters.
    const KeyMaker shortOrLong = [](std::mt19937& rng) {
        jet::IndexKey key(rng() % 2 ? 1 + rng() % 4 : 100 + rng() % 300);
        for (auto& b : key)
            b = static_cast<uint8_t>(0x41 + rng() % 20);
        return key;
    };
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        for (bool cached : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (cached ? ", parsed pages kept" : ""));
            CheckingStore store(cached);
            runRandomWorkload(store, seed, 3000, shortOrLong);
            if (HasFailure())
                return;
        }
    }
}

TEST(IndexWriter, BuildsSeveralLevelsAndShrinksBackToOnePage)
{
    MemoryStore store;
    Model model;
    for (uint32_t i = 0; i < 400; ++i) {
        jet::IndexKey key(900, static_cast<uint8_t>(i % 7));
        key.push_back(static_cast<uint8_t>(i / 7));
        jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
        tree.insert(key, jet::RowId{i + 1, 0});
        tree.flush();
        model.insert({key, {i + 1, 0}});
    }
    expectMatches(store, model, "grown");
    const jet::IndexTreeReport grown = jet::inspectIndexTree(store.source(), kRootPage, kTablePage, "mem");
    EXPECT_GT(grown.pages.size(), 100u);
    EXPECT_GE(grown.leafDepth, 2);  // root, intermediate pages, leaves
    while (!model.empty()) {
        auto it = model.begin();
        jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
        tree.remove(it->first, jet::RowId{it->second.first, it->second.second});
        tree.flush();
        model.erase(it);
    }
    expectMatches(store, model, "emptied");
    EXPECT_EQ(store.pageCount(), 1u);
}

TEST(IndexWriter, KeyLookupAndRefusals)
{
    MemoryStore store;
    jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
    const jet::IndexKey a{0x7F, 0x4A, 0x01, 0x00};
    const jet::IndexKey b{0x7F, 0x4C, 0x01, 0x00};
    tree.insert(a, jet::RowId{7, 1});
    tree.insert(a, jet::RowId{3, 2});
    EXPECT_TRUE(tree.hasKey(a));
    EXPECT_FALSE(tree.hasKey(b));
    EXPECT_FALSE(tree.hasKey(jet::IndexKey{0x7F, 0x4A}));  // a prefix is not the key
    const std::vector<jet::RowId> rows = tree.rowsWithKey(a);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (jet::RowId{3, 2}));
    EXPECT_EQ(rows[1], (jet::RowId{7, 1}));
    EXPECT_THROW(tree.insert(a, jet::RowId{7, 1}), jet::UsageError);
    EXPECT_THROW(tree.remove(b, jet::RowId{7, 1}), jet::CorruptError);
    EXPECT_THROW(tree.insert(jet::IndexKey(4000, 1), jet::RowId{1, 1}), jet::UnsupportedError);
    EXPECT_THROW(tree.insert(b, jet::RowId{0x1000000, 1}), jet::UsageError);
    tree.flush();
    Model model{{a, {3, 2}}, {a, {7, 1}}};
    expectMatches(store, model, "two entries");
}

TEST(IndexWriter, NothingIsWrittenBeforeFlush)
{
    MemoryStore store;
    jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
    for (uint32_t i = 0; i < 50; ++i)
        tree.insert(jet::IndexKey(200, static_cast<uint8_t>(i)), jet::RowId{i + 1, 0});
    EXPECT_EQ(store.writes, 0u);
    tree.flush();
    EXPECT_GT(store.writes, 0u);
}

// The unique check finds a key in either sharp-s form, and refuses a Null in
// a primary key, before anything is written.
TEST(IndexWriter, UniqueCheckSeesEitherFormOfASharpSKey)
{
    jet::TableDef table;
    table.name = "t";
    table.definitionPage = kTablePage;
    jet::ColumnDef name;
    name.name = "name";
    name.type = jet::ColumnType::Text;
    name.number = 1;
    name.sortOrder = 1033;
    table.columns = {name};
    jet::IndexDef index;
    index.name = "byName";
    index.columns = {jet::IndexColumn{1, true}};
    index.unique = true;
    index.primary = true;
    index.firstPage = kRootPage;
    table.indexes = {index};

    MemoryStore store;
    const jet::Row stored{std::string("Großäcker")};
    const jet::IndexKey oneForm = jet::indexKey(table, index, stored, jet::SharpS::OnePosition);
    ASSERT_NE(oneForm, jet::indexKey(table, index, stored));
    {
        jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
        tree.insert(oneForm, jet::RowId{3, 1});
        tree.flush();
    }
    const size_t writes = store.writes;
    EXPECT_THROW(jet::checkIndexConstraints(store, "mem", table, index, jet::Row{std::string("GROßÄCKER")}),
                 jet::ConstraintError);
    const jet::RowId self{3, 1};
    EXPECT_NO_THROW(jet::checkIndexConstraints(store, "mem", table, index, stored, &self));
    EXPECT_NO_THROW(jet::checkIndexConstraints(store, "mem", table, index, jet::Row{std::string("Großacker")}));
    EXPECT_THROW(jet::checkIndexConstraints(store, "mem", table, index, jet::Row{jet::Null{}}), jet::ConstraintError);
    EXPECT_EQ(store.writes, writes);
}

} // namespace

// A leaf filled to 4 bytes short of its room (keys "PPPP" and four digits,
// the prefix "PPPP" stored once) takes one more entry without a split only
// when the entry fits after the prefix: the check that spares adding up the
// page's entries must never let an entry in that overflows the page.
TEST(IndexWriter, AFullLeafSplitsExactlyWhenTheNewEntryDoesNotFit)
{
    auto numbered = [](size_t n) {
        jet::IndexKey k = {'P', 'P', 'P', 'P', '0', '0', '0', '0'};
        for (size_t at = 7; n != 0; --at, n /= 10)
            k[at] = static_cast<uint8_t>('0' + n % 10);
        return k;
    };
    const size_t room = jet::entriesCapacity(4096);
    // The first entry whole (8 + 4 bytes), each other 4 + 4 bytes.
    const size_t count = 1 + (room - 12) / 8;
    ASSERT_EQ(room - 12 - (count - 1) * 8, 4u) << "the page must be left 4 bytes short";
    MemoryStore full;
    Model model;
    {
        jet::IndexTree tree(full, kRootPage, kTablePage, "mem");
        for (size_t i = 0; i < count; ++i) {
            tree.insert(numbered(i * 22), jet::RowId{1, uint16_t(i % 200)});
            model.insert({numbered(i * 22), {1, uint16_t(i % 200)}});
        }
        tree.flush();
    }
    ASSERT_EQ(full.page(kRootPage)[0], jet::format::kPageIndexLeaf);

    struct Case {
        const char* what;
        jet::IndexKey key;
        bool splits;
    };
    const std::vector<Case> cases = {
        {"the prefix alone, first: 4 bytes after it", {'P', 'P', 'P', 'P'}, false},
        {"the prefix and one byte, between: 5 bytes", {'P', 'P', 'P', 'P', '1'}, true},
        {"the prefix and one byte, first: 5 bytes", {'P', 'P', 'P', 'P', '0'}, true},
        {"a longer key, between: 9 bytes", {'P', 'P', 'P', 'P', '0', '0', '0', '0', '5'}, true},
        {"a key of the same length, between: 8 bytes", numbered(1001), true},
        {"a key of the same length, last: 8 bytes", numbered(9999), true},
        {"a key without the whole prefix, first", {'P', 'P', 'P'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store = full;
        Model expected = model;
        jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
        tree.insert(c.key, jet::RowId{2, 7});
        tree.flush();
        expected.insert({c.key, {2, 7}});
        EXPECT_EQ(store.page(kRootPage)[0] != jet::format::kPageIndexLeaf, c.splits);
        expectMatches(store, expected, c.what);
    }
}

namespace {

// Another writer of the same pages (another process): no parsed pages kept.
class OtherWriter : public jet::IndexPageStore {
public:
    explicit OtherWriter(MemoryStore& pages) : m_pages(pages) {}
    size_t pageSize() const override { return m_pages.pageSize(); }
    const uint8_t* page(uint32_t n) override { return m_pages.page(n); }
    void writePage(uint32_t n, const std::vector<uint8_t>& image) override { m_pages.writePage(n, image); }
    uint32_t allocatePage() override { return m_pages.allocatePage(); }
    void releasePage(uint32_t n) override { m_pages.releasePage(n); }

private:
    MemoryStore& m_pages;
};

} // namespace

// A tree reads an intermediate page's tail chain only where a change needs
// the last entry under the tail: splits of pages whose tail was not read,
// removals of a tail page or of the child before it, new last entries below
// tails. Most keys are new last keys (the tail chain changes on almost every
// change) or remove the last entry; between the changes another writer, who
// keeps no parsed pages, changes the same tails, so the pages kept by the
// first must be read afresh where they differ.
TEST(IndexWriter, TailsReadOnlyWhenNeededStayExact)
{
    struct Case {
        const char* what;
        uint32_t seed;
        size_t keyLength; // long keys: several levels within a few hundred entries
        int otherWriterEvery; // 0: one writer alone
    };
    const Case cases[] = {
        {"one writer, keys at the end", 31, 300, 0},
        {"another writer every third change", 32, 300, 3},
        {"another writer on every other change, shorter keys", 33, 120, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckingStore store(true);
        OtherWriter other(store);
        Model model;
        std::mt19937 rng(c.seed);
        uint32_t next = 1000; // keys at the end of the index, ascending
        auto keyFor = [&](uint32_t n) {
            // Lengths differ: a new last key may be longer than the one before.
            jet::IndexKey key(c.keyLength - rng() % 40, 0x41);
            for (size_t i = 0; i < 4; ++i)
                key[3 - i] = static_cast<uint8_t>(n >> (8 * i));
            return key;
        };
        for (int op = 0; op < 2500 && !HasFailure(); ++op) {
            const bool byOther = c.otherWriterEvery != 0 && op % c.otherWriterEvery == 0;
            jet::IndexPageStore& writer = byOther ? static_cast<jet::IndexPageStore&>(other) : store;
            jet::IndexTree tree(writer, kRootPage, kTablePage, "mem");
            const int kind = static_cast<int>(rng() % 10);
            if (model.empty() || kind < 7 || op < 300) {
                const jet::IndexKey key = kind == 6 ? keyFor(uint32_t(rng() % next)) : keyFor(next++);
                const jet::RowId row{1 + uint32_t(rng() % 50), uint16_t(rng() % 256)};
                if (model.count({key, {row.page, row.slot}}))
                    continue;
                tree.insert(key, row);
                model.insert({key, {row.page, row.slot}});
            } else {
                // The last entry mostly (tail leaves run empty), else any.
                auto it = kind < 9 ? std::prev(model.end()) : std::next(model.begin(), long(rng() % model.size()));
                tree.remove(it->first, jet::RowId{it->second.first, it->second.second});
                model.erase(it);
            }
            tree.flush();
            if (op % 100 == 0)
                expectMatches(store, model, "after op " + std::to_string(op));
        }
        expectMatches(store, model, "at the end");
        const jet::IndexTreeReport report = jet::inspectIndexTree(store.source(), kRootPage, kTablePage, "mem");
        EXPECT_GE(report.leafDepth, 2) << "the case must grow intermediate pages with tails";
    }
}

// A lookup that goes on along the leaf chain (entries with the key may go on
// in the next leaf) refuses a chain that comes back to a leaf it passed,
// the first one included, instead of going round for ever.
TEST(IndexWriter, ALeafChainThatComesBackIsRefused)
{
    enum Next { None, First, Second };
    struct Case {
        const char* what;
        Next firstNext;  // of the root leaf
        Next secondNext; // of the leaf after it
    };
    const Case cases[] = {
        {"the leaf is its own next", First, None},
        {"the next leaf leads back to the first", Second, First},
        {"the next leaf is its own next", Second, Second},
    };
    const jet::IndexKey key{0x7F, 0x41};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStore store;
        const uint32_t second = store.allocatePage();
        auto number = [&](Next n) { return n == First ? kRootPage : n == Second ? second : 0u; };
        // Both leaves hold only the key: a lookup of it goes on to the next leaf.
        auto leaf = [&](uint32_t page, uint32_t prev, Next next) {
            jet::CompactIndexPage p;
            p.number = page;
            p.tablePage = kTablePage;
            p.prev = prev;
            p.next = number(next);
            p.entries.push_back(p.make(key, jet::RowId{3, uint16_t(page % 200)}));
            store.writePage(page, jet::buildIndexPage(p, store.pageSize()));
        };
        leaf(kRootPage, 0, c.firstNext);
        leaf(second, kRootPage, c.secondNext);
        jet::IndexTree tree(store, kRootPage, kTablePage, "mem");
        EXPECT_THROW(tree.rowsWithKey(key), jet::CorruptError);
    }
}
