// What a writer keeps from one post to the next (parsed index pages, the
// file mapping, the lock's descriptor) must never stand in for the file: other
// connections and processes write between our posts, posts fail and are
// rolled back, posts are refused. After each such sequence every row is
// there once, the indexes are exact (`jet check`), and the next post of the
// connection that kept its pages builds on the file as it is.
#include "write_support.h"

#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/table/index_page_cache.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>

using namespace writetest;

namespace {

constexpr size_t kId = 0, kRegione = 1, kCall = 3;
constexpr uint32_t kBasicZelkRows = 124;

// A row of ZELK whose regione lands anywhere in its index (not only at the end).
std::vector<jet::ColumnValue> zelkRow(const std::string& tag, std::mt19937& random)
{
    return {{kRegione, "Regione " + std::to_string(random() % 100000) + " " + tag}, {kCall, tag}};
}

// The call signs of ZELK's rows, each with how often it occurs.
std::map<std::string, int> callsOf(const std::string& file)
{
    std::map<std::string, int> calls;
    auto db = jet::Database::open(file);
    db->scan("ZELK", [&](jet::RowId, const jet::Row& row) {
        if (const auto* s = std::get_if<std::string>(&row[kCall]))
            ++calls[*s];
        return true;
    });
    return calls;
}

int waitForChild(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WriteCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZELK_REQUIRE_SHARED();
        m_file = m_dir.copy(zelktest::fixturesDir() / "basic/zelk.mdb", "cache.mdb");
    }
    // Every post tagged with one of `tags` is in the file exactly once, and
    // the file passes the check.
    void expectPostsOnce(const std::vector<std::string>& tags, uint32_t otherRows)
    {
        const auto calls = callsOf(m_file);
        for (const std::string& tag : tags) {
            auto it = calls.find(tag);
            EXPECT_TRUE(it != calls.end() && it->second == 1) << tag << " should be there once";
        }
        auto db = jet::Database::open(m_file);
        EXPECT_EQ(db->table("ZELK").rowCount, otherRows + tags.size());
        db.reset();
        EXPECT_EQ(jetCheck(m_file), "ok\n");
    }

    TempDir m_dir;
    std::string m_file;
};

// Two connections of one process take turns on the same table: each post
// of one changes the index pages the other parsed in its last post.
TEST_F(WriteCacheTest, TwoConnectionsTakingTurnsKeepEveryIndexExact)
{
    std::mt19937 random(7);
    auto first = jet::Database::open(m_file);
    auto second = jet::Database::open(m_file);
    std::vector<std::string> tags;
    std::vector<jet::RowId> secondsRows;
    for (int i = 0; i < 120; ++i) {
        for (auto* db : {first.get(), second.get()}) {
            tags.push_back((db == first.get() ? "A" : "B") + std::to_string(i));
            const jet::RowId id = db->insertRow("ZELK", zelkRow(tags.back(), random));
            if (db == second.get())
                secondsRows.push_back(id);
        }
        // The first connection also changes and deletes rows the second wrote.
        if (i % 10 == 9) {
            first->updateRow("ZELK", secondsRows[size_t(i) - 5], {{kRegione, "Zzz " + std::to_string(i)}});
            first->deleteRow("ZELK", secondsRows[size_t(i) - 9]);
            tags.erase(std::find(tags.begin(), tags.end(), "B" + std::to_string(i - 9)));
        }
    }
    first.reset();
    second.reset();
    expectPostsOnce(tags, kBasicZelkRows);
}

// Another process writes between two posts of ours, after our cache has
// parsed the very pages it changes.
TEST_F(WriteCacheTest, AnotherProcessWritingBetweenPostsIsSeen)
{
    std::mt19937 random(11);
    auto db = jet::Database::open(m_file);
    std::vector<std::string> tags;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 30; ++i) {
            tags.push_back("P" + std::to_string(round) + "-" + std::to_string(i));
            db->insertRow("ZELK", zelkRow(tags.back(), random));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                std::mt19937 childRandom(100 + round);
                auto other = jet::Database::open(m_file);
                for (int i = 0; i < 30; ++i)
                    other->insertRow("ZELK", zelkRow("C" + std::to_string(round) + "-" + std::to_string(i), childRandom));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child: %s\n", e.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        ASSERT_EQ(waitForChild(child), 0);
        for (int i = 0; i < 30; ++i)
            tags.push_back("C" + std::to_string(round) + "-" + std::to_string(i));
    }
    db.reset();
    expectPostsOnce(tags, kBasicZelkRows);
}

// A post refused for a duplicate primary key writes nothing, and the post
// after it is whole; so is one after a refused update.
TEST_F(WriteCacheTest, RefusedPostThenGoodPost)
{
    std::mt19937 random(3);
    auto db = jet::Database::open(m_file);
    std::vector<std::string> tags;
    for (int i = 0; i < 20; ++i) {
        tags.push_back("G" + std::to_string(i));
        db->insertRow("ZELK", zelkRow(tags.back(), random));
    }
    auto before = fileBytes(m_file);
    struct Refusal {
        const char* what;
        std::function<void()> post;
    };
    jet::RowId someRow{};
    db->scan("ZELK", [&](jet::RowId id, const jet::Row&) {
        someRow = id;
        return false;
    });
    const std::vector<Refusal> refusals = {
        {"insert with a taken id", [&] { db->insertRow("ZELK", {{kId, int64_t(59)}, {kRegione, std::string("Dup")}}); }},
        {"update of the autonumber", [&] { db->updateRow("ZELK", someRow, {{kId, int64_t(60)}}); }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_THROW(r.post(), jet::ConstraintError);
        EXPECT_EQ(fileBytes(m_file), before);
        tags.push_back("R" + std::to_string(tags.size()));
        db->insertRow("ZELK", zelkRow(tags.back(), random));
        before = fileBytes(m_file);
    }
    db.reset();
    expectPostsOnce(tags, kBasicZelkRows);
}

// A post that fails in its commit (the file may not grow, as on a full disk)
// is rolled back after its index pages were built; the pages kept from it
// describe a change the file never took, and the next posts must not use them.
TEST_F(WriteCacheTest, PostRolledBackInItsCommitLeavesNothingBehind)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 done, 2 no post failed, 3 a post failed otherwise, 4 something else.
        try {
            ::signal(SIGXFSZ, SIG_IGN);
            std::mt19937 random(5);
            auto db = jet::Database::open(m_file);
            db->insertRow("ZELK", zelkRow("warm", random)); // the cache holds the index pages now
            const rlim_t size = rlim_t(fs::file_size(m_file));
            rlimit limit{size, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            bool failed = false;
            for (int i = 0; i < 400 && !failed; ++i) {
                try {
                    db->insertRow("ZELK", zelkRow("L" + std::to_string(i), random));
                } catch (const jet::IoError&) {
                    failed = true; // the post that needed a new page
                }
            }
            if (!failed)
                ::_exit(2);
            limit.rlim_cur = RLIM_INFINITY;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            for (int i = 0; i < 50; ++i)
                db->insertRow("ZELK", zelkRow("after" + std::to_string(i), random));
        } catch (const jet::Error& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            ::_exit(3);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    ASSERT_EQ(waitForChild(child), 0);
    std::vector<std::string> tags = {"warm"};
    const auto calls = callsOf(m_file);
    for (const auto& [call, count] : calls)
        if (call.rfind("L", 0) == 0 && call.size() > 1 && std::isdigit(static_cast<unsigned char>(call[1])))
            tags.push_back(call);
    for (int i = 0; i < 50; ++i)
        tags.push_back("after" + std::to_string(i));
    expectPostsOnce(tags, kBasicZelkRows);
}

} // namespace

// The cache of parsed index pages on its own: a page is handed out only for
// the very bytes it came from, and damaged bytes never leave an entry.
TEST(IndexPageCache, HandsOutOnlyWhatTheBytesHold)
{
    constexpr size_t kPage = 4096;
    auto pageWith = [&](std::vector<std::pair<uint8_t, uint32_t>> keysAndRows) {
        jet::CompactIndexPage page;
        page.leaf = true;
        page.tablePage = 2;
        for (const auto& [key, row] : keysAndRows) {
            const std::vector<uint8_t> k = {0x7F, key};
            page.entries.push_back(page.make(k, jet::RowId{row, 0}));
        }
        return jet::buildIndexPage(page, kPage);
    };
    const std::vector<uint8_t> a = pageWith({{1, 10}, {2, 11}});
    const std::vector<uint8_t> b = pageWith({{1, 10}, {2, 11}, {3, 12}});
    jet::IndexPageCache cache(2);
    const auto held = cache.parse(5, a.data(), kPage, "f");
    EXPECT_EQ(held->entries.size(), 2u);
    EXPECT_EQ(cache.parse(5, b.data(), kPage, "f")->entries.size(), 3u) << "new bytes, new parse";
    EXPECT_EQ(held->entries.size(), 2u) << "a page handed out stays as it was";
    EXPECT_EQ(cache.parse(5, a.data(), kPage, "f")->entries.size(), 2u);

    // Remembered as built: the next parse of those bytes gives that page.
    jet::CompactIndexPage built;
    built.tablePage = 2;
    const std::vector<uint8_t> key = {0x7F, 9};
    built.entries.push_back(built.make(key, jet::RowId{40, 1}));
    const std::vector<uint8_t> image = jet::buildIndexPage(built, kPage);
    cache.remember(6, image, built);
    EXPECT_EQ(cache.parse(6, image.data(), kPage, "f")->entries.at(0).row, (jet::RowId{40, 1}));
    EXPECT_EQ(cache.parse(6, a.data(), kPage, "f")->entries.size(), 2u) << "the file holds other bytes";

    std::vector<uint8_t> damaged = b;
    damaged[0] = 0x55; // no index page type
    EXPECT_THROW(cache.parse(7, damaged.data(), kPage, "f"), jet::CorruptError);
    std::vector<uint8_t> unordered = pageWith({{2, 11}, {1, 10}});
    EXPECT_THROW(cache.parse(7, unordered.data(), kPage, "f"), jet::CorruptError);
    EXPECT_THROW(cache.parse(7, unordered.data(), kPage, "f"), jet::CorruptError) << "no entry left behind";
    EXPECT_LE(cache.size(), 2u);
}

// A writer changes a parsed page in place only once it is out of the cache
// and shared with no one: whoever else holds the page keeps it as it was, and
// the next parse of the same bytes gives the page those bytes hold, however
// the taken page was changed.
TEST(IndexPageCache, APageIsTakenOverOnlyWhenNoOneElseHoldsIt)
{
    constexpr size_t kPage = 4096;
    jet::CompactIndexPage page;
    page.tablePage = 2;
    for (uint8_t k = 1; k <= 3; ++k)
        page.entries.push_back(page.make(std::vector<uint8_t>{0x7F, k}, jet::RowId{uint32_t(10 + k), 0}));
    const std::vector<uint8_t> a = jet::buildIndexPage(page, kPage);
    jet::IndexPageCache cache(4);

    struct Case {
        const char* what;
        bool secondHolder; // another tree holds the same parse
        bool replaced;     // the cache parsed other bytes for the page since
        bool taken;
    };
    const std::vector<Case> cases = {
        {"held by the writer alone", false, false, true},
        {"held by another as well", true, false, false},
        {"no longer the cache's page", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cache.clear();
        std::shared_ptr<const jet::CompactIndexPage> held = cache.parse(5, a.data(), kPage, "f");
        std::shared_ptr<const jet::CompactIndexPage> other = c.secondHolder ? held : nullptr;
        if (c.replaced) {
            std::vector<uint8_t> b = a;
            b[jet::format::kIndexNextPageOffset] = 9;
            cache.parse(5, b.data(), kPage, "f");
        }
        const size_t before = cache.size();
        std::shared_ptr<jet::CompactIndexPage> own = cache.takeOver(5, held);
        ASSERT_EQ(own != nullptr, c.taken);
        if (!c.taken) {
            ASSERT_NE(held, nullptr) << "a page not taken stays with its holder";
            EXPECT_EQ(held->entries.size(), 3u);
            EXPECT_EQ(cache.size(), before);
            continue;
        }
        EXPECT_EQ(held, nullptr);
        EXPECT_EQ(cache.size(), before - 1);
        ASSERT_EQ(own->entries.size(), 3u);
        own->entries.pop_back();
        own->next = 77;
        const auto again = cache.parse(5, a.data(), kPage, "f");
        EXPECT_EQ(again->entries.size(), 3u) << "parsed afresh from the bytes";
        EXPECT_EQ(again->next, 0u);
    }
}

// Pages the writer hands back keep their entries and keys but not the room
// their buffers grew to: a cache of hundreds of pages must not hold on to it.
TEST(IndexPageCache, RememberedPagesKeepLittleUnusedRoom)
{
    constexpr size_t kPage = 4096;
    jet::CompactIndexPage page;
    page.tablePage = 2;
    page.keys.reserve(64 * 1024);
    page.entries.reserve(4096);
    for (uint8_t k = 1; k <= 40; ++k)
        page.entries.push_back(page.make(std::vector<uint8_t>{0x7F, k, k}, jet::RowId{uint32_t(10 + k), 0}));
    const std::vector<uint8_t> image = jet::buildIndexPage(page, kPage);
    jet::IndexPageCache cache(4);
    const auto kept = cache.remember(5, image, page);
    ASSERT_EQ(kept->entries.size(), page.entries.size());
    for (size_t i = 0; i < page.entries.size(); ++i) {
        const jet::KeyView a = kept->key(kept->entries[i]);
        const jet::KeyView b = page.key(page.entries[i]);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "entry " << i;
    }
    EXPECT_LT(kept->keys.capacity(), 4u * 1024) << "a few KiB of room at most";
    EXPECT_LT(kept->entries.capacity(), page.entries.size() + 64);
    EXPECT_EQ(cache.find(5, image.data(), kPage), kept);
}

// The cache keeps about as many bytes as its bound allows, whatever the
// number of pages: the least recently used go first, the page just parsed
// or remembered always stays.
TEST(IndexPageCache, KeepsNoMoreBytesThanItsBound)
{
    constexpr size_t kPage = 4096;
    auto pageWith = [&](uint8_t first) {
        jet::CompactIndexPage page;
        page.tablePage = 2;
        for (uint8_t k = 0; k < 50; ++k)
            page.entries.push_back(page.make(std::vector<uint8_t>(20, uint8_t(first + k)), jet::RowId{uint32_t(10 + k), 0}));
        return jet::buildIndexPage(page, kPage);
    };
    std::vector<std::vector<uint8_t>> images;
    for (uint8_t i = 0; i < 6; ++i)
        images.push_back(pageWith(uint8_t(i * 2)));
    jet::IndexPageCache unbounded(100, size_t(1) << 30);
    unbounded.parse(1, images[0].data(), kPage, "f");
    const size_t onePage = unbounded.bytes();
    ASSERT_GT(onePage, kPage);

    jet::IndexPageCache cache(100, 3 * onePage + onePage / 2);
    for (uint32_t n = 0; n < images.size(); ++n) {
        cache.parse(n + 1, images[n].data(), kPage, "f");
        EXPECT_LE(cache.bytes(), 3 * onePage + onePage / 2) << "after page " << n + 1;
    }
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.find(1, images[0].data(), kPage), nullptr) << "the least recently used went";
    EXPECT_NE(cache.find(6, images[5].data(), kPage), nullptr);
    EXPECT_NE(cache.find(4, images[3].data(), kPage), nullptr);

    jet::IndexPageCache tiny(100, 1);
    tiny.parse(1, images[0].data(), kPage, "f");
    tiny.parse(2, images[1].data(), kPage, "f");
    EXPECT_EQ(tiny.size(), 1u);
    EXPECT_NE(tiny.find(2, images[1].data(), kPage), nullptr) << "the page just parsed stays";
    tiny.clear();
    EXPECT_EQ(tiny.bytes(), 0u);
}

// Pages come and go in any order (parsed, taken by a writer, remembered,
// pushed out by the bound): every page the cache counts is found for its
// bytes and for no other page's, whatever page numbers collide in its table
// or wrap around its end, and a page that left is not found.
TEST(IndexPageCache, FindsExactlyThePagesItKeepsWhileTheyComeAndGo)
{
    constexpr size_t kPage = 4096;
    // A page's bytes tell its number and version apart (its one entry's row).
    auto imageOf = [&](uint32_t number, uint32_t version) {
        jet::CompactIndexPage page;
        page.tablePage = 2;
        page.entries.push_back(page.make(std::vector<uint8_t>{0x7F, 1}, jet::RowId{number & 0xFFFFFF, uint16_t(version & 0xFF)}));
        return jet::buildIndexPage(page, kPage);
    };
    struct Case {
        const char* what;
        size_t maxPages;
        std::vector<uint32_t> numbers;
    };
    std::vector<uint32_t> consecutive, strided, scattered;
    std::mt19937 random(7);
    for (uint32_t i = 0; i < 40; ++i) {
        consecutive.push_back(100 + i);
        strided.push_back(1 + i * 4096);
        scattered.push_back(1 + random() % 0xFFFFFF);
    }
    const std::vector<Case> cases = {
        {"one page kept, consecutive numbers", 1, consecutive},
        {"a few kept, consecutive numbers", 3, consecutive},
        {"a few kept, numbers a power of two apart", 5, strided},
        {"half kept, scattered numbers", 20, scattered},
        {"all kept, numbers a power of two apart", 64, strided},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jet::IndexPageCache cache(c.maxPages, size_t(1) << 30);
        std::map<uint32_t, uint32_t> version; // of each page, as last given to the cache
        std::map<uint32_t, std::vector<uint8_t>> image;
        std::map<uint32_t, std::shared_ptr<jet::CompactIndexPage>> taken;
        for (int step = 0; step < 2000; ++step) {
            const uint32_t n = c.numbers[random() % c.numbers.size()];
            const int op = int(random() % 4);
            if (taken.count(n)) {
                // The writer gives its page back, one entry changed.
                ++version[n];
                image[n] = imageOf(n, version[n]);
                auto page = taken[n];
                page->entries[0].row = jet::RowId{n & 0xFFFFFF, uint16_t(version[n] & 0xFF)};
                cache.remember(n, image[n], page);
                taken.erase(n);
            } else if (op == 0 && image.count(n)) {
                std::shared_ptr<const jet::CompactIndexPage> held = cache.find(n, image[n].data(), kPage);
                if (auto own = held ? cache.takeOver(n, held) : nullptr)
                    taken[n] = own;
            } else {
                if (op == 1 || !image.count(n)) {
                    ++version[n];
                    image[n] = imageOf(n, version[n]);
                }
                const auto page = cache.parse(n, image[n].data(), kPage, "f");
                ASSERT_EQ(page->entries.at(0).row.page, n & 0xFFFFFF);
            }
            ASSERT_LE(cache.size(), c.maxPages);
            size_t found = 0;
            for (const auto& [number, bytes] : image) {
                const auto page = cache.find(number, bytes.data(), kPage);
                if (!page)
                    continue;
                ++found;
                ASSERT_EQ(page->entries.at(0).row, (jet::RowId{number & 0xFFFFFF, uint16_t(version[number] & 0xFF)}))
                    << "page " << number << " at step " << step;
                ASSERT_EQ(taken.count(number), 0u) << "a page with its writer is not handed out";
            }
            ASSERT_EQ(found, cache.size()) << "every page counted is found, at step " << step;
        }
    }
}

// A kept page is handed out only for a file page equal to it in every byte:
// a difference anywhere, in its entries, at the edge of its empty end or in
// that end, is seen, whether the kept page ends in zeros or not.
TEST(IndexPageCache, ComparesEveryByteOfThePage)
{
    constexpr size_t kPage = 4096;
    jet::CompactIndexPage page;
    page.tablePage = 2;
    for (uint8_t k = 1; k <= 20; ++k)
        page.entries.push_back(page.make(std::vector<uint8_t>{0x7F, k, k}, jet::RowId{uint32_t(10 + k), 0}));
    const std::vector<uint8_t> zeroEnd = jet::buildIndexPage(page, kPage);
    size_t used = kPage;
    while (used > 0 && zeroEnd[used - 1] == 0)
        --used;
    ASSERT_LT(used, kPage - 64);
    std::vector<uint8_t> ownEnd = zeroEnd; // what a page Access wrote may hold past its entries
    ownEnd[kPage - 1] = 0x5A;
    ownEnd[used + 10] = 0x33;

    struct Case {
        const char* what;
        size_t at; // the byte of the file's page that differs (kPage: none)
        bool found;
    };
    const std::vector<Case> cases = {
        {"the same bytes", kPage, true},
        {"the first byte", 0, false},
        {"the last byte the page uses", used - 1, false},
        {"the first byte past that", used, false},
        {"in the empty end", used + 700, false},
        {"the page's last byte", kPage - 1, false},
    };
    for (const std::vector<uint8_t>* kept : {&zeroEnd, static_cast<const std::vector<uint8_t>*>(&ownEnd)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (kept == &zeroEnd ? ", kept page ends in zeros" : ", kept page does not"));
            jet::IndexPageCache cache(4);
            cache.parse(5, kept->data(), kPage, "f");
            std::vector<uint8_t> file = *kept;
            if (c.at < kPage)
                file[c.at] ^= 0x01;
            EXPECT_EQ(cache.find(5, file.data(), kPage) != nullptr, c.found);
        }
    }
}
