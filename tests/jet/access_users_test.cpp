// Sharing a database file with Access: a change refused while a Jet user
// holds a slot of the lock file (and the file left byte for byte), a stale
// entry that is no user, the fence that keeps Jet users out during a change,
// which lock files we remove and which we keep, a writer killed mid-change,
// and the reading of /proc/self/mountinfo for shares that keep locks local.
#include "jet/jet_user_process.h"

#include "jet/errors.h"
#include "jet/storage/access_users.h"
#include "jet/storage/page_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zelktest::JetUserProcess;
using zelktest::jetEntry;
using zelktest::jetUserCanClaim;

namespace {

constexpr uint32_t kPage = 4096;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

class AccessUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("zelk_access_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_db = (m_dir / "zelk.mdb").string();
        m_ldb = (m_dir / "zelk.ldb").string();
        writeAll(m_db, std::string(kPage * 4, '\x11'));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    //! One change of page 2, begun and committed.
    static void change(jet::PageWriter& w)
    {
        w.begin();
        std::memset(w.modify(2), 0x77, kPage);
        w.commit();
    }

    fs::path m_dir;
    std::string m_db;
    std::string m_ldb;
};

TEST(AccessLockFile, IsNamedAfterTheDatabase)
{
    EXPECT_EQ(jet::accessLockFileOf("/x/zelk.mdb"), "/x/zelk.ldb");
    EXPECT_EQ(jet::accessLockFileOf("/x/a.b/Zelk.MDB"), "/x/a.b/Zelk.ldb");
    EXPECT_EQ(jet::accessLockFileOf("/x.d/zelk"), "/x.d/zelk.ldb");
    EXPECT_EQ(jet::accessLockFileOf("/x/.mdb"), "/x/.mdb.ldb");
}

// Who is in the lock file when a change begins, and what the change does.
TEST_F(AccessUsersTest, AChangeIsRefusedWhileAJetUserHoldsASlotAndGoesOnOtherwise)
{
    struct User {
        int slot;
        const char* computer;
        const char* user;
    };
    struct Case {
        const char* what;
        std::vector<User> users;          // holding their slot
        std::vector<User> staleEntries;   // written, their slot not locked
        const char* refusal;              // nullptr: the change goes on
    } cases[] = {
        {"no lock file", {}, {}, nullptr},
        {"one user", {{1, "OFFICE-PC", "Admin"}}, {},
         "zelk.mdb is open in Access on OFFICE-PC (Admin); close it there and try again"},
        {"two users, a stale entry between them", {{1, "OFFICE-PC", "Admin"}, {3, "LAPTOP", "bob"}},
         {{2, "GONE", "carl"}},
         "zelk.mdb is open in Access on OFFICE-PC (Admin) and LAPTOP (bob); close it there and try again"},
        {"a user in the last slot", {{255, "SERVER", "Admin"}}, {},
         "zelk.mdb is open in Access on SERVER (Admin); close it there and try again"},
        {"a user between its lock and its entry", {{2, "", ""}}, {},
         "zelk.mdb is open in Access on a computer not named yet (slot 2); close it there and try again"},
        {"stale entries only", {}, {{1, "OFFICE-PC", "Admin"}, {2, "LAPTOP", "bob"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_ldb);
        writeAll(m_db, std::string(kPage * 4, '\x11'));
        for (const User& u : c.staleEntries) {
            std::string ldb = readAll(m_ldb);
            ldb.resize(std::max<size_t>(ldb.size(), size_t(u.slot) * 64), ' ');
            ldb.replace(size_t(u.slot - 1) * 64, 64, jetEntry(u.computer, u.user));
            writeAll(m_ldb, ldb);
        }
        std::vector<std::unique_ptr<JetUserProcess>> users;
        for (const User& u : c.users) {
            users.push_back(std::make_unique<JetUserProcess>(m_ldb, u.slot, u.computer, u.user));
            ASSERT_TRUE(users.back()->claimed());
        }
        const bool hadLockFile = fs::exists(m_ldb);
        const std::string dbBefore = readAll(m_db);
        const std::string ldbBefore = readAll(m_ldb);
        {
            jet::PageWriter w(m_db, kPage);
            if (c.refusal) {
                try {
                    w.begin();
                    ADD_FAILURE() << "the change began";
                } catch (const jet::InUseError& e) {
                    EXPECT_EQ(std::string(e.what()), c.refusal);
                }
                EXPECT_FALSE(w.inChange());
            } else {
                change(w);
            }
        }
        if (c.refusal) {
            EXPECT_EQ(readAll(m_db), dbBefore) << "the database was written";
        } else {
            EXPECT_EQ(readAll(m_db).substr(2 * kPage, kPage), std::string(kPage, '\x77'));
        }
        // A lock file that was there is left as it was; one we made is gone.
        EXPECT_EQ(fs::exists(m_ldb), hadLockFile);
        if (hadLockFile) {
            EXPECT_EQ(readAll(m_ldb), ldbBefore);
        }
        users.clear();
    }
}

TEST_F(AccessUsersTest, TheFenceKeepsJetUsersOutForTheWholeChangeOnly)
{
    jet::PageWriter w(m_db, kPage);
    for (bool statement : {false, true}) {
        SCOPED_TRACE(statement ? "a statement" : "a change");
        statement ? w.beginStatement() : w.begin();
        ASSERT_TRUE(fs::exists(m_ldb));
        EXPECT_FALSE(jetUserCanClaim(m_ldb, 1));
        EXPECT_FALSE(jetUserCanClaim(m_ldb, 255));
        if (statement) {
            w.begin(); // an inner change joins the statement
            std::memset(w.modify(1), 0x22, kPage);
            w.commit();
            EXPECT_FALSE(jetUserCanClaim(m_ldb, 7)) << "the fence went with the inner commit";
        }
        std::memset(w.modify(2), 0x33, kPage);
        w.commit();
        EXPECT_TRUE(jetUserCanClaim(m_ldb, 1));
    }
    // A refused change and a rolled-back one let the fence go too.
    w.begin();
    w.rollback();
    EXPECT_TRUE(jetUserCanClaim(m_ldb, 2));
    {
        JetUserProcess user(m_ldb, 4, "OFFICE-PC", "Admin");
        ASSERT_TRUE(user.claimed());
        EXPECT_THROW(w.begin(), jet::InUseError);
        EXPECT_TRUE(jetUserCanClaim(m_ldb, 5));
    }
    change(w);
}

TEST_F(AccessUsersTest, OnlyALockFileOfOursIsRemovedAndOnlyWhenNoJetUserHoldsIt)
{
    {
        // Ours, kept from change to change while the writer lives.
        jet::PageWriter w(m_db, kPage);
        change(w);
        EXPECT_TRUE(fs::exists(m_ldb));
        change(w);
    }
    EXPECT_FALSE(fs::exists(m_ldb)) << "a lock file we made was left";
    {
        // Ours, but a Jet user arrived between our changes: theirs now.
        std::optional<jet::PageWriter> w;
        w.emplace(m_db, kPage);
        change(*w);
        JetUserProcess user(m_ldb, 1, "OFFICE-PC", "Admin");
        ASSERT_TRUE(user.claimed());
        EXPECT_THROW(change(*w), jet::InUseError);
        w.reset();
        EXPECT_TRUE(fs::exists(m_ldb));
        EXPECT_EQ(readAll(m_ldb), jetEntry("OFFICE-PC", "Admin"));
    }
    // Theirs, stale: kept as it was after our changes.
    const std::string stale = readAll(m_ldb);
    {
        jet::PageWriter w(m_db, kPage);
        change(w);
    }
    EXPECT_EQ(readAll(m_ldb), stale);
    // The last Jet user removed it between two changes of ours: we make
    // another, and remove that.
    {
        jet::PageWriter w(m_db, kPage);
        change(w);
        fs::remove(m_ldb);
        change(w);
        EXPECT_TRUE(fs::exists(m_ldb));
    }
    EXPECT_FALSE(fs::exists(m_ldb));
}

TEST_F(AccessUsersTest, AWriterKilledMidChangeTakesTheFenceWithIt)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        jet::PageWriter w(m_db, kPage);
        w.begin();
        std::memset(w.modify(1), 0x44, kPage);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_FALSE(jetUserCanClaim(m_ldb));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The empty lock file the killed writer made stays; the next writer is
    // not blocked, takes it for its own and removes it.
    ASSERT_TRUE(fs::exists(m_ldb));
    {
        jet::PageWriter w(m_db, kPage);
        change(w);
        EXPECT_TRUE(jetUserCanClaim(m_ldb));
    }
    EXPECT_FALSE(fs::exists(m_ldb));
}

TEST_F(AccessUsersTest, AForkedChildFencesThroughItsOwnDescriptor)
{
    jet::PageWriter w(m_db, kPage);
    change(w); // the lock file is open in the parent now
    const pid_t child = ::fork();
    if (child == 0) {
        w.begin();
        std::memset(w.modify(1), 0x55, kPage);
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(jetUserCanClaim(m_ldb)) << "the killed child's fence outlived it";
    change(w);
}

TEST_F(AccessUsersTest, BytesOfPageZeroThatAreJetsAreNeverWritten)
{
    jet::PageWriter w(m_db, kPage);
    const std::string before = readAll(m_db);
    for (uint32_t offset : {jet::kJetReservedBegin, jet::kJetReservedEnd - 1}) {
        SCOPED_TRACE(offset);
        w.begin();
        w.modify(0)[offset] ^= 0xFF;
        w.modify(1)[0] ^= 0xFF;
        EXPECT_THROW(w.commit(), jet::UsageError);
        EXPECT_FALSE(w.inChange());
        EXPECT_EQ(readAll(m_db), before);
        EXPECT_TRUE(jetUserCanClaim(m_ldb)) << "the fence outlived the refused change";
    }
    // The bytes before them, and the same bytes of other pages, may change.
    w.begin();
    w.modify(0)[jet::kJetReservedBegin - 1] ^= 0xFF;
    w.modify(1)[jet::kJetReservedBegin] ^= 0xFF;
    w.commit();
    EXPECT_NE(readAll(m_db), before);
}

TEST(AccessShare, MountsThatKeepLocksLocalAreTold)
{
    const std::string mountInfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "40 22 0:45 / /mnt/office rw,relatime shared:20 - cifs //server/office rw,vers=3.1.1,nobrl,uid=0\n"
        "41 22 0:46 / /mnt/locking rw,relatime - cifs //server/locking rw,vers=3.1.1,cache=strict\n"
        "42 22 0:47 / /mnt/smb3 rw,nobrl - smb3 //server/other rw,vers=3.0\n"
        "43 22 0:48 / /mnt/nfs rw - nfs4 server:/x rw,nobrl\n";
    struct Case {
        unsigned major, minor;
        bool withoutLocks;
    } cases[] = {{8, 1, false}, {0, 45, true}, {0, 46, false}, {0, 47, true}, {0, 48, false}, {0, 99, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(jet::isShareWithoutLocks(mountInfo, c.major, c.minor), c.withoutLocks);
    }
}

} // namespace
