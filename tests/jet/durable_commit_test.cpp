// Durable commits: the syncs every change makes and their order, seen
// through the log of writes and syncs (file_io.h). The suite runs with
// ZELK_UNSAFE_NO_SYNC=1; these tests turn the syncs back on.
//   - the journal is synced before the first byte of the database is
//     changed in place, the database before the journal is let go, the
//     zeroed journal before the commit returns;
//   - the directory is synced once the journal is made and once it is
//     removed, and after Database::create makes its file;
//   - commits without OpenOptions::durable make no sync (a close syncs the
//     file once), ZELK_UNSAFE_NO_SYNC makes none at all.
#include "jet/database.h"
#include "jet/storage/file_io.h"
#include "jet/storage/journal.h"
#include "jet/storage/page_writer.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPage = 4096;

jet::OpenOptions durable()
{
    jet::OpenOptions options;
    options.durable = true;
    return options;
}

using jet::IoEvent;

// The log as a line of letters: J and D a write of the journal or the
// database, j and d a sync of either, / a sync of the directory.
std::string shape(const std::vector<IoEvent>& log, const std::string& db)
{
    const std::string journal = jet::Journal::pathFor(db);
    const std::string dir = fs::path(db).parent_path().string();
    std::string out;
    for (const IoEvent& e : log) {
        const bool ofJournal = e.path == journal;
        const bool ofDatabase = e.path == db;
        switch (e.kind) {
        case IoEvent::Kind::Write:
            out += ofJournal ? 'J' : ofDatabase ? 'D' : '?';
            break;
        case IoEvent::Kind::Sync:
            out += ofJournal ? 'j' : ofDatabase ? 'd' : '?';
            break;
        case IoEvent::Kind::DirectorySync:
            out += e.path == dir ? '/' : '?';
            break;
        }
    }
    return out;
}

// The order a durable commit keeps, checked over a whole log: no database
// write while the journal holds unsynced bytes, no journal write after
// database writes (its commit mark) before the database is synced, and at
// the end every file synced. Empty when the log keeps it, else the fault.
std::string orderFault(const std::string& shape)
{
    bool journalDirty = false;
    bool databaseDirty = false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const std::string at = " at " + std::to_string(i) + " of " + shape;
        switch (shape[i]) {
        case 'J':
            if (databaseDirty)
                return "the journal let go before the database was synced" + at;
            journalDirty = true;
            break;
        case 'D':
            if (journalDirty)
                return "the database changed before the journal was synced" + at;
            databaseDirty = true;
            break;
        case 'j':
            journalDirty = false;
            break;
        case 'd':
            databaseDirty = false;
            break;
        case '/':
            break;
        default:
            return "a write or sync of another file" + at;
        }
    }
    if (journalDirty || databaseDirty)
        return "a write left unsynced: " + shape;
    return {};
}

class DurableCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_skipped = jet::syncsSkipped();
        jet::setSyncsSkipped(false);
        m_db = (m_dir.path() / "t.mdb").string();
    }
    void TearDown() override
    {
        jet::setIoEventLog(nullptr);
        jet::setSyncsSkipped(m_skipped);
    }
    void writePlainFile(uint32_t pages)
    {
        const std::vector<char> bytes(size_t(pages) * kPage, 'x');
        std::ofstream(m_db, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    zelktest::TempDir m_dir;
    std::string m_db;
    std::vector<IoEvent> m_log;
    bool m_skipped = false;
};

TEST_F(DurableCommitTest, PageWriterSyncsEachStepInOrder)
{
    writePlainFile(8);
    {
        jet::PageWriter w(m_db, kPage);
        jet::setIoEventLog(&m_log);
        auto change = [&](uint8_t fill) {
            w.begin();
            std::memset(w.modify(2), fill, kPage);
            std::memset(w.modify(5), fill, kPage);
            std::memset(w.modify(w.appendPage()), fill, kPage);
            w.commit();
        };
        change(0x11);
        // The journal made (its name synced), its body and its magic each
        // synced, three pages and the database synced, the commit mark synced.
        EXPECT_EQ(shape(m_log, m_db), "/JjJjDDDdJj");
        m_log.clear();
        change(0x22);
        EXPECT_EQ(shape(m_log, m_db), "JjJjDDDdJj") << "the journal is kept: no directory sync";
        m_log.clear();
    }
    EXPECT_EQ(shape(m_log, m_db), "/") << "closing removes the journal and syncs its directory, nothing more";
    EXPECT_FALSE(fs::exists(jet::Journal::pathFor(m_db)));
}

TEST_F(DurableCommitTest, EveryWriteOfADurableDatabaseIsDurable)
{
    jet::setIoEventLog(&m_log);
    jet::Database::create(m_db).reset();
    const std::string created = shape(m_log, m_db);
    EXPECT_EQ(orderFault(created), "");
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.back(), '/') << "the new file's name is synced last: " << created;
    auto db = jet::Database::open(m_db, durable());

    struct Step {
        const char* name;
        std::function<void(jet::Database&)> run;
    };
    jet::RowId id{};
    const std::vector<Step> steps = {
        {"DDL", [](jet::Database& d) { d.execute("CREATE TABLE T (Id LONG, Name TEXT(50))"); }},
        {"insertRow", [&](jet::Database& d) { id = d.insertRow("T", {{0, int64_t(1)}, {1, std::string("one")}}); }},
        {"updateRow", [&](jet::Database& d) { d.updateRow("T", id, {{1, std::string("uno")}}); }},
        {"execute", [](jet::Database& d) { d.execute("UPDATE T SET Name = 'eins' WHERE Id = 1"); }},
        {"deleteRow", [&](jet::Database& d) { d.deleteRow("T", id); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        m_log.clear();
        step.run(*db);
        const std::string s = shape(m_log, m_db);
        EXPECT_EQ(orderFault(s), "");
        EXPECT_NE(s.find('d'), std::string::npos) << "the database is synced: " << s;
        EXPECT_EQ(s.back(), 'j') << "the commit mark is synced last: " << s;
    }
}

TEST_F(DurableCommitTest, CommitsNotAskedDurableAndTheUnsafeSwitchMakeNoSync)
{
    jet::Database::create(m_db).reset();
    jet::setIoEventLog(&m_log);
    {
        auto db = jet::Database::open(m_db);
        db->execute("CREATE TABLE T (Id LONG)");
        db->insertRow("T", {{0, int64_t(7)}});
    }
    std::string s = shape(m_log, m_db);
    EXPECT_EQ(std::count(s.begin(), s.end(), 'j'), 0) << "commits not durable: " << s;
    EXPECT_EQ(s.substr(s.find('d')), "d/") << "the database synced once, at close: " << s;

    m_log.clear();
    jet::setSyncsSkipped(true);
    {
        auto db = jet::Database::open(m_db, durable());
        db->insertRow("T", {{0, int64_t(8)}});
    }
    s = shape(m_log, m_db);
    EXPECT_NE(s.find('D'), std::string::npos);
    EXPECT_EQ(s.find_first_of("jd/"), std::string::npos) << "ZELK_UNSAFE_NO_SYNC: " << s;
}

} // namespace
