// Usage maps that outgrow their row on the holder page and turn into page
// references: a table's owned pages, its free-space map, its index's map and
// a long-value column's map, each at the insert (or delete) that turns it;
// the file then reads the same in our reader, the oracle and mdb-export, and
// checks clean, also after most rows are deleted again; a process killed at
// any write of the turning change leaves the file before or after it; the
// check finds a bitmap page listed as free. The free-page map's turn and the
// refusals (no room for the reference row, the 2 GB limit) are tested on
// files made for them.
#include "jet/checker.h"
#include "jet/database.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/data_page_writer.h"
#include "jet/format/format.h"
#include "jet/format/usage_map.h"
#include "jet/storage/file_io.h"
#include "jet/storage/page_writer.h"
#include "jet/table/usage_map_writer.h"
#include "write_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zelktest::fileBytes;
using zelktest::TempDir;

constexpr uint32_t kPage = 4096;
// The 54 map rows of 27 memo columns leave the table's holder page 35 bytes
// to grow its maps in: they turn within a few hundred rows.
constexpr int kMemoColumns = 27;

// The form of each map of table T (format::kUsageMapInline or ...Reference).
struct MapKinds {
    uint8_t owned = 0;
    uint8_t freeSpace = 0;
    uint8_t index = 0;
    uint8_t longValue = 0; // the owned map of column m0
    bool operator==(const MapKinds&) const = default;
};

MapKinds mapKinds(const jet::Database& db)
{
    const jet::Database::Impl& impl = jet::implOf(db);
    const jet::TableDefinition& t = impl.definition("T");
    auto kind = [&](uint32_t pointer) { return jet::readUsageMap(*impl.pager, pointer).kind; };
    return {kind(t.usageMapPointer), kind(t.freeMapPointer), kind(t.realIndexes.at(0).usageMapPointer),
            kind(t.longValueMaps.at(0).ownedMap)};
}

std::unique_ptr<jet::Database> createTable(const std::string& file)
{
    auto db = jet::Database::create(file);
    std::string memos;
    for (int k = 0; k < kMemoColumns; ++k)
        memos += ", m" + std::to_string(k) + " MEMO";
    db->execute("CREATE TABLE T (id LONG, name TEXT(255), pad TEXT(255)" + memos + ")");
    db->execute("CREATE INDEX byName ON T (name)");
    return db;
}

// Row i: always the same values, a text key in scattered order and a memo
// of its own long-value page.
jet::RowId insertRow(jet::Database& db, int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "n%07d", (i * 7919) % 1000003);
    const std::string pad(200, 'x');
    return db.insertRow("T", {{0, int64_t(i)},
                              {1, std::string(name) + pad},
                              {2, pad},
                              {3, std::string(size_t(1000 + i % 1500), char('a' + i % 26))}});
}

// Rows inserted into a new T until `turned` says the maps have turned;
// returns how many.
int growUntil(jet::Database& db, const std::function<bool(const MapKinds&)>& turned, int limit = 20000)
{
    for (int i = 0; i < limit; ++i) {
        insertRow(db, i);
        if (turned(mapKinds(db)))
            return i + 1;
    }
    ADD_FAILURE() << "the maps never turned";
    return limit;
}

long liveRows(const jet::Database& db)
{
    long n = 0;
    db.scan("T", [&](jet::RowId, const jet::Row&) { return ++n, true; });
    return n;
}

// Our check, the oracle and mdb-export agree on the file.
void expectSoundAndReadable(const std::string& file, long rows)
{
    EXPECT_EQ(writetest::jetCheck(file), "ok\n");
    if (writetest::haveOracleAndTool()) {
        EXPECT_EQ(writetest::oracleDifferences(file), "");
    }
    EXPECT_EQ(writetest::mdbExportRowCount(file, "T"), rows);
}

constexpr uint8_t kRef = jet::format::kUsageMapReference;
constexpr uint8_t kInline = jet::format::kUsageMapInline;

} // namespace

// Each map of the table turns when it next has to grow and cannot: the
// index's and the table's with inserts, the free-space map with a delete
// that gives an early page room again; the rows read back everywhere.
TEST(UsageMapTurn, EveryKindOfMapTurnsAndTheFileStaysReadable)
{
    TempDir dir;
    const std::string file = (dir.path() / "t.mdb").string();
    long rows = 0;
    {
        auto db = createTable(file);
        EXPECT_EQ(mapKinds(*db), (MapKinds{kInline, kInline, kInline, kInline}));
        const int grown = growUntil(*db, [](const MapKinds& k) {
            return k.owned == kRef && k.index == kRef && k.longValue == kRef;
        });
        EXPECT_EQ(mapKinds(*db).freeSpace, kInline);
        // Past the turn, the reference maps take the next pages as any map.
        for (int i = grown; i < grown + 300; ++i)
            insertRow(*db, i);
        jet::RowId first{};
        db->scan("T", [&](jet::RowId id, const jet::Row&) { return first = id, false; });
        db->deleteRow("T", first); // its page has room again
        EXPECT_EQ(mapKinds(*db), (MapKinds{kRef, kRef, kRef, kRef}));
        rows = liveRows(*db);
        EXPECT_EQ(rows, grown + 300 - 1);
    }
    expectSoundAndReadable(file, rows);

    // Deleted back to a handful of rows, the maps keep their form.
    {
        auto db = jet::Database::open(file);
        std::vector<jet::RowId> ids;
        db->scan("T", [&](jet::RowId id, const jet::Row&) { return ids.push_back(id), true; });
        for (size_t i = 0; i + 5 < ids.size(); ++i)
            db->deleteRow("T", ids[i]);
        EXPECT_EQ(liveRows(*db), 5);
        EXPECT_EQ(mapKinds(*db), (MapKinds{kRef, kRef, kRef, kRef}));
    }
    expectSoundAndReadable(file, 5);
}

// The insert that turns a map, killed at each of its writes (whole, then
// torn): reopened, the file is byte for byte as before the insert or as
// after it, both of which check clean.
TEST(UsageMapTurn, AKillAtAnyWriteOfTheTurnLeavesBeforeOrAfter)
{
    struct Case {
        const char* what;
        std::function<bool(const MapKinds&)> turned;
    };
    const std::vector<Case> cases = {
        {"the index's map", [](const MapKinds& k) { return k.index == kRef; }},
        {"the table's map", [](const MapKinds& k) { return k.owned == kRef; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string probe = (dir.path() / "probe.mdb").string();
        int turningRow = 0;
        {
            auto db = createTable(probe);
            turningRow = growUntil(*db, c.turned) - 1;
        }
        // The file just before the turning insert, made the same way again.
        const std::string before = (dir.path() / "before.mdb").string();
        {
            auto db = createTable(before);
            for (int i = 0; i < turningRow; ++i)
                insertRow(*db, i);
            ASSERT_FALSE(c.turned(mapKinds(*db)));
        }
        const std::string after = dir.copy(before, "after.mdb").string();
        {
            auto db = jet::Database::open(after);
            insertRow(*db, turningRow);
            ASSERT_TRUE(c.turned(mapKinds(*db)));
        }
        EXPECT_TRUE(jet::checkDatabase(*jet::Database::open(before)).ok());
        EXPECT_TRUE(jet::checkDatabase(*jet::Database::open(after)).ok());
        const std::vector<uint8_t> beforeBytes = fileBytes(before);
        const std::vector<uint8_t> afterBytes = fileBytes(after);

        int stopped = 0;
        for (bool torn : {false, true}) {
            for (int k = 1;; ++k) {
                const std::string crash = dir.copy(before, "crash.mdb").string();
                const pid_t child = ::fork();
                if (child == 0) {
                    jet::setFaultPoint(uint64_t(k), torn);
                    auto db = jet::Database::open(crash);
                    insertRow(*db, turningRow);
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                ASSERT_TRUE(WIFEXITED(status));
                if (WEXITSTATUS(status) != jet::kFaultExitCode) {
                    ASSERT_EQ(WEXITSTATUS(status), 0) << "write " << k;
                    break;
                }
                ++stopped;
                jet::Database::open(crash); // rolls back what the killed insert left
                const std::vector<uint8_t> now = fileBytes(crash);
                EXPECT_TRUE(now == beforeBytes || now == afterBytes)
                    << "write " << k << (torn ? " torn" : "") << ": neither before nor after";
                ASSERT_LT(k, 500) << "the insert never completes";
            }
        }
        EXPECT_GT(stopped, 2);
    }
}

// The check finds a bitmap page of a reference map listed as free (the
// allocator would hand it out and the map would be overwritten).
TEST(UsageMapTurn, TheCheckFindsABitmapPageListedAsFree)
{
    TempDir dir;
    const std::string file = (dir.path() / "t.mdb").string();
    uint32_t bitmap = 0;
    {
        auto db = createTable(file);
        growUntil(*db, [](const MapKinds& k) { return k.index == kRef; });
        EXPECT_TRUE(jet::checkDatabase(*db).ok());
        const jet::Database::Impl& impl = jet::implOf(*db);
        bitmap = jet::readUsageMap(*impl.pager, impl.definition("T").realIndexes.at(0).usageMapPointer)
                     .bitmapPages.at(0);
    }
    {
        jet::PageWriter w(file, kPage);
        w.begin();
        jet::UsageMapEditor(w, jet::format::kFreePageMapPointer, "the free-page map", true).set(bitmap, true);
        w.commit();
    }
    const jet::CheckResult check = jet::checkDatabase(*jet::Database::open(file));
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_NE(check.problems[0].find("bitmap page " + std::to_string(bitmap) + " is in use and also listed as free"),
              std::string::npos)
        << check.problems[0];
}

namespace {

// A file of `pages` zeroed pages whose page 1 holds, as row 0, an inline
// map of `bitmapBytes` from page 0 with `set` named, then a row that leaves
// `room` bytes free on the page.
void writeMapFile(const std::string& path, uint32_t pages, size_t bitmapBytes,
                  const std::vector<uint32_t>& set, size_t room)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    fs::resize_file(path, uint64_t(pages) * kPage);
    jet::PageWriter w(path, kPage);
    w.begin();
    uint8_t* holder = w.modify(1);
    jet::DataPageEditor::initialise(holder, kPage, 9);
    jet::DataPageEditor page(holder, kPage, 1, path);
    jet::Bytes map = jet::newInlineUsageMap(0, bitmapBytes, false);
    for (uint32_t p : set)
        jet::setUsageBit(map.data() + jet::format::kUsageMapInlineBitmapOffset, p, true);
    page.add(map);
    const size_t filler = page.freeSpace() - room - jet::format::kRowOffsetEntrySize;
    page.add(jet::Bytes(filler, 0xAB));
    w.commit();
}

// The first `n` bytes of a file (of a sparse one, the part with data).
std::vector<uint8_t> leadingBytes(const fs::path& path, uint64_t n)
{
    std::vector<uint8_t> bytes(n);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(n));
    return bytes;
}

} // namespace

// The free-page map (pages outside its window count as free) turns with a
// bitmap for each range of the file: what it named stays named, the pages
// past its window but in the file read as free, the page being taken and
// the new bitmap pages as used. A second range of the file gets its own.
TEST(UsageMapTurn, TheFreePageMapTurnsWithABitmapForEachRangeOfTheFile)
{
    struct Case {
        const char* what;
        uint32_t pages;
        size_t bitmaps;
    };
    const uint32_t perBitmap = uint32_t(jet::pagesPerUsageBitmap(kPage));
    const std::vector<Case> cases = {
        {"a small file", 600, 1},
        {"a file of two ranges (sparse)", perBitmap + 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = (dir.path() / "t.mdb").string();
        writeMapFile(file, c.pages, 64, {5, 40}, 3); // the usual row: a window of pages 0..511
        jet::PageWriter w(file, kPage);
        w.begin();
        jet::UsageMapEditor map(w, jet::format::kFreePageMapPointer, "the free-page map", true);
        const uint32_t taken = c.pages - 1;
        map.set(taken, false);
        ASSERT_EQ(map.bitmapPages().size(), c.bitmaps);
        for (uint32_t b : map.bitmapPages()) {
            EXPECT_GE(b, c.pages); // appended
            EXPECT_FALSE(map.contains(b));
        }
        EXPECT_TRUE(map.contains(5));
        EXPECT_TRUE(map.contains(40));
        EXPECT_FALSE(map.contains(6));
        EXPECT_TRUE(map.contains(520));         // past the window: free
        EXPECT_TRUE(map.contains(taken - 1));
        EXPECT_FALSE(map.contains(taken));
        w.commit();
        EXPECT_EQ(jet::readUsageMap(jet::Pager(file, true, 16, kPage), jet::format::kFreePageMapPointer).kind, kRef);
    }
}

// A map whose row is shorter than the reference row, on a page without the
// room for it, cannot turn: refused, and the change holds no page changed.
TEST(UsageMapTurn, NoRoomForTheReferenceRowIsRefusedBeforeAnyChange)
{
    TempDir dir;
    const std::string file = (dir.path() / "t.mdb").string();
    writeMapFile(file, 100, 4, {3}, 10); // a 9-byte map, 10 bytes of room
    jet::PageWriter w(file, kPage);
    w.begin();
    jet::UsageMapEditor map(w, jet::makeRowPointer(1, 0), "map");
    try {
        map.set(300, true, [&] { return w.appendPage(); });
        ADD_FAILURE() << "no refusal";
    } catch (const jet::UnsupportedError& e) {
        EXPECT_NE(std::string(e.what()).find("no room for the row of page references"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(w.changedPages(), 0u);
    EXPECT_EQ(w.pageCount(), 100u);
    w.rollback();
}

// A file just below 2 GB (sparse: a fixture grown with a hole) takes rows
// until it needs a page at the limit; that insert is refused with the
// limit named and the file left as it was; the check warns of the size.
TEST(UsageMapTurn, AFileAtTheTwoGigabyteLimitRefusesToGrow)
{
    ZELK_REQUIRE_SHARED();
    TempDir dir;
    const fs::path file = dir.copy(zelktest::fixturesDir() / "basic" / "zelk.mdb", "big.mdb");
    const uint64_t original = fs::file_size(file);
    const uint64_t size = jet::kMaxFileSize - 8 * kPage;
    fs::resize_file(file, size);
    auto db = jet::Database::open(file.string());
    // A memo of a page of its own: each row takes about a page.
    const std::vector<jet::ColumnValue> row = {{1, std::string("regione of the limit")}, {3, std::string("I0ZZZ")},
                                               {9, std::string(3000, 'n')}};
    std::string refusal;
    int inserted = 0;
    for (; inserted < 3000 && refusal.empty(); ++inserted) {
        try {
            db->insertRow("ZELK", row);
        } catch (const jet::UnsupportedError& e) {
            refusal = e.what();
        }
    }
    ASSERT_NE(refusal.find("has reached the 2 GB limit of an Access 2000 database"), std::string::npos) << refusal;
    EXPECT_GT(inserted, 1);
    // Refused again, nothing of the file changes.
    const std::vector<uint8_t> head = leadingBytes(file, original);
    EXPECT_THROW(db->insertRow("ZELK", row), jet::UnsupportedError);
    EXPECT_TRUE(leadingBytes(file, original) == head);
    EXPECT_EQ(fs::file_size(file), size);
    const jet::CheckResult check = jet::checkDatabase(*db);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
    // The size first; the pages the file was padded with are in no map.
    ASSERT_EQ(check.warnings.size(), 2u);
    EXPECT_NE(check.warnings[0].find("near the 2 GB limit"), std::string::npos);
    EXPECT_NE(check.warnings[1].find("neither free nor in use"), std::string::npos);
}
