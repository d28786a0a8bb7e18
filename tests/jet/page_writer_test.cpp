// Atomic page changes: commit and rollback, a process killed at every write
// of a change (also with the write torn in half), a failed write that must
// leave the file as it was, and the writer lock between processes.
#include "jet/base/crc32c.h"
#include "jet/errors.h"
#include "jet/storage/file_io.h"
#include "jet/storage/journal.h"
#include "jet/storage/page_writer.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPage = 4096;

using zelktest::fileBytes;

// Runs `change` in a child process with the fault point set to kill it at
// its fourth write (the journal's body, its magic, the first page, then the
// second page) and returns how the child ended: kFaultExitCode when the
// fault point killed it.
int exitOfChangeKilledAtFourthWrite(const std::function<void()>& change)
{
    const pid_t child = ::fork();
    if (child == 0) {
        jet::setFaultPoint(4);
        change();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

class PageWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("zelk_pw_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_db = (m_dir / "t.mdb").string();
        std::vector<uint8_t> bytes(kPage * 8);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i / kPage + 1);
        std::ofstream(m_db, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The change every test makes: pages 1, 3 and 6 rewritten, two pages appended.
    static void makeChange(jet::PageWriter& w)
    {
        w.begin();
        for (uint32_t p : {1u, 3u, 6u})
            std::memset(w.modify(p), 0xA0 + int(p), kPage);
        for (int i = 0; i < 2; ++i)
            std::memset(w.modify(w.appendPage()), 0xEE, kPage);
        w.commit();
    }

    std::vector<uint8_t> expectedAfterChange()
    {
        std::vector<uint8_t> after = fileBytes(m_db);
        for (uint32_t p : {1u, 3u, 6u})
            std::fill_n(after.begin() + p * kPage, kPage, uint8_t(0xA0 + p));
        after.resize(after.size() + 2 * kPage, 0xEE);
        return after;
    }

    // Number of counted writes of one change: the journal's body and its
    // magic, three pages, two new pages, commit mark.
    static constexpr uint64_t kWritesPerChange = 8;

    fs::path m_dir;
    std::string m_db;
};

TEST_F(PageWriterTest, CommitWritesEveryPageAndRollbackNone)
{
    const auto before = fileBytes(m_db);
    const auto after = expectedAfterChange();
    {
        jet::PageWriter w(m_db, kPage);
        w.begin();
        std::memset(w.modify(2), 0x55, kPage);
        w.appendPage();
        w.rollback();
        EXPECT_EQ(fileBytes(m_db), before);
        makeChange(w);
        EXPECT_EQ(fileBytes(m_db), after);
        EXPECT_FALSE(jet::Journal(m_db, kPage).isHot());
    }
    EXPECT_FALSE(fs::exists(jet::Journal::pathFor(m_db))) << "journal left after close";
}

TEST_F(PageWriterTest, PagesLeftAsTheyWereAreNotWritten)
{
    jet::PageWriter w(m_db, kPage);
    w.begin();
    std::vector<uint8_t> same(w.page(2), w.page(2) + kPage);
    std::memcpy(w.modify(2), same.data(), kPage);
    jet::setFaultPoint(0);
    w.commit();
    EXPECT_EQ(jet::countedWrites(), 0u) << "nothing changed, nothing journalled or written";
    w.begin();
    std::memset(w.modify(2), 0x77, kPage);
    w.modify(3); // touched, left unchanged
    w.commit();
    EXPECT_EQ(jet::countedWrites(), 4u) << "the journal (body, then magic), page 2 and the commit mark";
}

TEST_F(PageWriterTest, PagesOutsideAChangeAreRefused)
{
    jet::PageWriter w(m_db, kPage);
    EXPECT_THROW(w.page(1), jet::UsageError);
    w.begin();
    EXPECT_THROW(w.page(8), jet::CorruptError);
    EXPECT_THROW(w.begin(), jet::UsageError);
    w.rollback();
}

// Kills the process at its k-th write, for every k of the change, with the
// k-th write skipped or torn; the recovered file is exactly the old one or
// exactly the new one, and the new one only when every write was made.
TEST_F(PageWriterTest, KilledAtEveryWriteLeavesOldOrNewFile)
{
    const auto before = fileBytes(m_db);
    const auto after = expectedAfterChange();
    for (bool torn : {false, true}) {
        for (uint64_t k = 1;; ++k) {
            std::ofstream(m_db, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    jet::PageWriter w(m_db, kPage);
                    jet::setFaultPoint(k, torn);
                    makeChange(w);
                    jet::setFaultPoint(0);
                } catch (...) {
                    ::_exit(3);
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == jet::kFaultExitCode) << "k=" << k << " exit " << code;
            jet::PageWriter::recover(m_db, kPage);
            const auto now = fileBytes(m_db);
            if (code == 0) {
                EXPECT_EQ(now, after) << "k=" << k;
                EXPECT_GT(k, 2u) << "a change needs a journal write and page writes";
                break;
            }
            // The last write voids the journal: the commit point. Torn, it
            // may already count (the change is in) or not; either is whole.
            const bool commitPoint = torn && k == kWritesPerChange;
            if (!(commitPoint && now == after)) {
                EXPECT_EQ(now, before) << "killed at write " << k << (torn ? " (torn)" : "");
            }
            ASSERT_LT(k, 100u);
        }
    }
}

// The file may not grow (as when the disk is full): the change fails with an
// IoError and the pages it had already overwritten are put back.
TEST_F(PageWriterTest, FailedWriteLeavesFileAsBefore)
{
    const auto before = fileBytes(m_db);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{before.size(), before.size()};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            jet::PageWriter w(m_db, kPage);
            makeChange(w);
        } catch (const jet::IoError&) {
            ::_exit(0);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the change should fail with an IoError";
    EXPECT_FALSE(jet::Journal(m_db, kPage).isHot());
    EXPECT_EQ(fileBytes(m_db), before);
}

// Between two changes of a writer another writer closes, which removes the
// journal, and a third may make a new one (and may be killed in its change,
// leaving that journal hot). The first writer's next change must find what
// is at the path: roll a hot journal back, and journal into the file at the
// path, or a crash in that change could not be rolled back.
TEST_F(PageWriterTest, JournalRemovedOrReplacedByOtherWritersIsFoundAtThePath)
{
    enum class Third { None, Commits, KilledInItsChange };
    for (Third third : {Third::None, Third::Commits, Third::KilledInItsChange}) {
        SCOPED_TRACE(int(third));
        SetUp();
        jet::PageWriter first(m_db, kPage);
        first.begin();
        std::memset(first.modify(1), 0x11, kPage);
        first.commit();
        {
            jet::PageWriter second(m_db, kPage);
            second.begin();
            std::memset(second.modify(2), 0x22, kPage);
            second.commit();
        }
        ASSERT_FALSE(fs::exists(jet::Journal::pathFor(m_db))) << "the second writer removes the journal at close";
        auto before = fileBytes(m_db);
        std::unique_ptr<jet::PageWriter> kept; // the third writer, open while the first writes
        if (third == Third::Commits) {
            kept = std::make_unique<jet::PageWriter>(m_db, kPage);
            kept->begin();
            std::memset(kept->modify(5), 0x55, kPage);
            kept->commit();
            before = fileBytes(m_db);
        } else if (third == Third::KilledInItsChange) {
            ASSERT_EQ(exitOfChangeKilledAtFourthWrite([&] {
                          jet::PageWriter w(m_db, kPage);
                          w.begin();
                          std::memset(w.modify(5), 0x55, kPage);
                          std::memset(w.modify(6), 0x66, kPage);
                          w.commit();
                      }),
                      jet::kFaultExitCode);
            ASSERT_TRUE(jet::Journal(m_db, kPage).isHot());
            first.begin();
            EXPECT_EQ(std::vector<uint8_t>(first.page(5), first.page(5) + kPage),
                      std::vector<uint8_t>(before.begin() + 5 * kPage, before.begin() + 6 * kPage))
                << "the third writer's change is rolled back";
            std::memset(first.modify(7), 0x77, kPage);
            first.commit();
            EXPECT_FALSE(jet::Journal(m_db, kPage).isHot());
            std::fill_n(before.begin() + 7 * kPage, kPage, uint8_t(0x77));
            EXPECT_EQ(fileBytes(m_db), before);
        }
        ASSERT_EQ(exitOfChangeKilledAtFourthWrite([&] {
                      first.begin();
                      std::memset(first.modify(3), 0x33, kPage);
                      std::memset(first.modify(4), 0x44, kPage);
                      first.commit();
                  }),
                  jet::kFaultExitCode);
        EXPECT_TRUE(jet::PageWriter::recover(m_db, kPage));
        EXPECT_EQ(fileBytes(m_db), before);
        // And the first writer's own changes go on committing.
        first.begin();
        std::memset(first.modify(3), 0x33, kPage);
        first.commit();
        std::fill_n(before.begin() + 3 * kPage, kPage, uint8_t(0x33));
        EXPECT_EQ(fileBytes(m_db), before);
        EXPECT_FALSE(jet::Journal(m_db, kPage).isHot());
    }
}

// Between two changes another handle rewrites a page, cuts the file short,
// then makes it longer than the writer's mapping reaches: each change reads
// the file as it is then, and never a page past its end.
TEST_F(PageWriterTest, FileChangedBetweenChangesIsReadAsItIsNow)
{
    jet::PageWriter w(m_db, kPage);
    w.begin();
    EXPECT_EQ(w.page(2)[0], 3);
    EXPECT_EQ(w.page(1), w.modify(1)) << "what was read is what is written";
    std::memset(w.modify(1), 0x11, kPage);
    w.commit();

    jet::FileHandle other(m_db, jet::FileHandle::Access::ReadWrite);
    const std::vector<uint8_t> rewritten(kPage, 0x99);
    other.writeAt(2 * kPage, rewritten.data(), kPage);
    other.truncate(4 * kPage);
    w.begin();
    EXPECT_EQ(w.pageCount(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(w.page(2), w.page(2) + kPage), rewritten);
    EXPECT_EQ(w.page(1)[0], 0x11);
    EXPECT_THROW(w.page(5), jet::CorruptError);
    w.rollback();

    // Past 16 MiB: further than the first mapping went.
    const uint32_t far = (32u << 20) / kPage;
    const std::vector<uint8_t> farPage(kPage, 0x42);
    other.writeAt(uint64_t(far) * kPage, farPage.data(), kPage);
    w.begin();
    EXPECT_EQ(w.pageCount(), far + 1);
    EXPECT_EQ(std::vector<uint8_t>(w.page(far), w.page(far) + kPage), farPage);
    std::memset(w.modify(far), 0x43, kPage);
    w.commit();
    std::vector<uint8_t> now(kPage);
    ASSERT_EQ(other.readAt(uint64_t(far) * kPage, now.data(), kPage), kPage);
    EXPECT_EQ(now, std::vector<uint8_t>(kPage, 0x43));
}

// A writer whose journal is open (and long enough to take the next change
// through its mapping) is forked; the child's change, made with the same
// writer, is killed at each of its writes, whole or torn. The parent's next
// begin() finds the journal hot in the file it holds open and rolls it back,
// and its own change then commits as usual.
TEST_F(PageWriterTest, ChangeKilledInAForkedWriterIsRolledBackAtTheNextBegin)
{
    jet::PageWriter w(m_db, kPage);
    makeChange(w); // journals three whole pages: longer than the child's journal
    const auto before = fileBytes(m_db);
    for (bool torn : {false, true}) {
        for (uint64_t k = 1;; ++k) {
            ASSERT_EQ(fileBytes(m_db), before);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                jet::setFaultPoint(k, torn);
                w.begin();
                std::memset(w.modify(2) + 100, 0x5A, 200);
                std::memset(w.modify(4) + 3000, 0x5B, 50);
                w.commit();
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == jet::kFaultExitCode) << "k=" << k << " exit " << code;
            if (code == 0)
                break; // every write of the change was made
            w.begin();
            const bool changed = w.page(2)[100] == 0x5A;
            w.rollback();
            // Torn, the commit mark (the last write) may already count.
            if (!(torn && k == 5 && changed)) {
                EXPECT_EQ(fileBytes(m_db), before) << "killed at write " << k << (torn ? " (torn)" : "");
            }
            std::ofstream(m_db, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
            ASSERT_LT(k, 10u);
        }
        std::ofstream(m_db, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
    }
    w.begin();
    std::memset(w.modify(5), 0x55, kPage);
    w.commit();
    EXPECT_FALSE(jet::Journal(m_db, kPage).isHot());
    auto expected = before;
    std::fill_n(expected.begin() + 5 * kPage, kPage, uint8_t(0x55));
    EXPECT_EQ(fileBytes(m_db), expected);
}

TEST_F(PageWriterTest, SecondWriterWaitsThenGetsInUseError)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        jet::PageWriter w(m_db, kPage);
        w.begin();
        char c = 'x';
        (void)!::write(ready[1], &c, 1);
        ::usleep(800 * 1000);
        w.rollback();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    jet::PageWriter w(m_db, kPage);
    w.setLockWait(std::chrono::milliseconds(100));
    try {
        w.begin();
        ADD_FAILURE() << "the lock should be taken";
    } catch (const jet::InUseError& e) {
        EXPECT_NE(std::string(e.what()).find("database is in use by another process"), std::string::npos);
    }
    w.setLockWait(std::chrono::milliseconds(5000));
    EXPECT_NO_THROW(w.begin()) << "the lock is free once the other writer is done";
    w.rollback();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(JournalTest, RecordsOfAnEarlierChangeAreNeverApplied)
{
    const fs::path dir = fs::temp_directory_path() / ("zelk_jr_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string db = (dir / "j.mdb").string();
    std::vector<uint8_t> page0(kPage, 1), page1(kPage, 2);
    {
        std::ofstream out(db, std::ios::binary);
        out.write(reinterpret_cast<const char*>(page0.data()), kPage);
        out.write(reinterpret_cast<const char*>(page1.data()), kPage);
    }
    jet::Journal journal(db, kPage);
    std::vector<uint8_t> old0(kPage, 7), old1(kPage, 8);
    journal.record(2 * kPage, old0.data(), {{0, old0.data()}, {1, old1.data()}}, false);
    journal.invalidate();
    // A later change journals only page 0; the stale record of page 1 stays in the file.
    journal.record(2 * kPage, old0.data(), {{0, old0.data()}}, false);
    jet::FileHandle file(db, jet::FileHandle::Access::ReadWrite);
    EXPECT_TRUE(journal.rollbackInto(file));
    auto bytes = fileBytes(db);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kPage), old0);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + kPage, bytes.end()), page1);
    EXPECT_FALSE(journal.isHot());
    EXPECT_FALSE(journal.rollbackInto(file)) << "a rolled back journal is no longer hot";
    fs::remove_all(dir);
}

} // namespace

// The bytes a change compares pages with: the change's own for a page it
// holds (changed or only read), the file's for one it has not read, zeros for
// one it appended; and nothing outside a change.
TEST_F(PageWriterTest, PeekedBytesAreThePageAsTheChangeSeesIt)
{
    jet::PageWriter w(m_db, kPage);
    EXPECT_THROW(w.peek(1), jet::UsageError);
    w.begin();
    std::memset(w.modify(2), 0x5A, kPage);
    const uint8_t* read = w.page(3);
    const uint32_t appended = w.appendPage();
    struct Case {
        const char* what;
        uint32_t page;
        uint8_t fill;
    };
    const std::vector<Case> cases = {
        {"not read in the change: the file's bytes", 1, 2},
        {"changed in the change", 2, 0x5A},
        {"read in the change", 3, 4},
        {"appended", appended, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* bytes = w.peek(c.page);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kPage), std::vector<uint8_t>(kPage, c.fill));
    }
    EXPECT_EQ(w.peek(3), read) << "a page the change holds is not looked up elsewhere";
    EXPECT_EQ(w.changedPages(), 2u) << "peeking changes nothing";
    w.rollback();
}

// A writer opened before a fork, used in the child: the child takes the lock
// through a descriptor of its own, so the parent's writer (which shares the
// old descriptor) must wait for it like any other process; and the parent,
// after the child forked while it held no lock, still takes turns with it.
TEST_F(PageWriterTest, AForkedChildLocksThroughItsOwnDescriptor)
{
    jet::PageWriter w(m_db, kPage);
    w.begin(); // the descriptor is opened and used before the fork
    w.rollback();
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            w.begin();
        } catch (...) {
            ::_exit(2);
        }
        char c = 'x';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0); // dies holding the lock: its descriptor closes with it
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    w.setLockWait(std::chrono::milliseconds(50));
    EXPECT_THROW(w.begin(), jet::InUseError) << "the child holds the lock";
    (void)!::write(done[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    w.setLockWait(std::chrono::milliseconds(5000));
    EXPECT_NO_THROW(w.begin()) << "the lock is free once the child is gone";
    w.rollback();
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

// A journal that an earlier version left behind, of whole-page records, is
// rolled back like one of ours.
TEST_F(PageWriterTest, JournalOfWholePagesIsRolledBack)
{
    const auto before = fileBytes(m_db);
    auto put32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t nonce = 77;
    std::vector<uint8_t> journal = {'Z', 'E', 'L', 'K', 'J', 'R', 'N', '1'};
    put32(journal, kPage);
    put32(journal, 2); // records
    for (int i = 0; i < 8; ++i)
        journal.push_back(uint8_t(uint64_t(before.size()) >> (8 * i)));
    put32(journal, nonce);
    put32(journal, jet::crc32c(journal.data(), journal.size()));
    for (uint32_t page : {2u, 5u}) {
        std::vector<uint8_t> prefix;
        put32(prefix, nonce);
        put32(prefix, page);
        const uint8_t* image = before.data() + page * kPage;
        put32(journal, page);
        journal.insert(journal.end(), image, image + kPage);
        put32(journal, jet::crc32c(image, kPage, jet::crc32c(prefix.data(), prefix.size())));
    }
    std::ofstream(jet::Journal::pathFor(m_db), std::ios::binary)
        .write(reinterpret_cast<const char*>(journal.data()), std::streamsize(journal.size()));
    // The change it describes, half done: both pages overwritten, a page appended.
    {
        jet::FileHandle file(m_db, jet::FileHandle::Access::ReadWrite);
        const std::vector<uint8_t> junk(kPage, 0xEE);
        for (uint32_t page : {2u, 5u, 8u})
            file.writeAt(uint64_t(page) * kPage, junk.data(), kPage);
    }
    EXPECT_TRUE(jet::PageWriter::recover(m_db, kPage));
    EXPECT_EQ(fileBytes(m_db), before);
    EXPECT_FALSE(jet::Journal(m_db, kPage).isHot());
}

// An overwrite through a writable mapping that needs new space (a hole
// written on a full disk) would stop the process instead of failing as a
// write call does, so no writable mapping reaches over a hole; a read-only
// one does, and a change over the hole is written with calls.
TEST_F(PageWriterTest, NoWritableMappingReachesOverAHole)
{
    const uint64_t size = 9 * uint64_t(kPage);
    {
        jet::FileHandle file(m_db, jet::FileHandle::Access::ReadWrite);
        file.truncate(kPage);
        const std::vector<uint8_t> last(kPage, 0x77);
        file.writeAt(8 * uint64_t(kPage), last.data(), kPage); // pages 1 to 7: a hole
        jet::FileView writable(jet::FileView::Access::ReadWrite);
        EXPECT_FALSE(writable.cover(file, size));
        EXPECT_EQ(writable.data(), nullptr);
        jet::FileView readable;
        ASSERT_TRUE(readable.cover(file, size));
        EXPECT_EQ(readable.data()[8 * kPage], 0x77);
        EXPECT_EQ(readable.data()[3 * kPage], 0);
    }
    jet::PageWriter w(m_db, kPage);
    w.begin();
    std::memset(w.modify(3) + 10, 0x33, 20);
    w.commit();
    const auto now = fileBytes(m_db);
    ASSERT_EQ(now.size(), size);
    EXPECT_EQ(now[3 * kPage + 10], 0x33);
    EXPECT_EQ(now[3 * kPage + 30], 0);
    EXPECT_EQ(now[8 * kPage], 0x77);
}
