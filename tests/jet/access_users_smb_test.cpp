// Sharing a database with Access across a real SMB server: Samba serves the
// test's folder on 127.0.0.1 and a Windows client stands in for a Jet user
// over SMB (impacket's client, smb_jet_user.py), taking its slot's lock in
// the lock file through the server. A local write through jet::Database on
// the same folder is refused while the client holds its slot (naming the
// computer and user it wrote, the .mdb left byte for byte) and goes through
// once it lets go; while a change of ours holds the fence, the client's lock
// request fails on the server. Skips when smbd, smbpasswd or python3 with
// impacket is absent, when not run as root, or when smbd does not come up.
#include "jet/smb_server.h"

#include "jet/database.h"
#include "jet/errors.h"
#include "jet/storage/page_writer.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <unistd.h>

namespace fs = std::filesystem;
using zelktest::ChildProcess;
using zelktest::SmbServer;

namespace {

constexpr const char* kLockNotGranted = "refused 0xc0000055"; // STATUS_LOCK_NOT_GRANTED

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

//! The first python3 that has impacket, or empty.
std::string pythonWithImpacket()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (zelktest::runProcess(python, {"-c", "import impacket.smbconnection"}).exitCode == 0)
            return python;
    }
    return {};
}

//! A Jet user on a Windows client: smb_jet_user.py, asking for its slot
//! over SMB; what it printed first ("locked", or "refused STATUS") is
//! answer(). leave() unlocks and closes; the destructor kills it if need be.
class SmbJetUser {
public:
    SmbJetUser(const std::string& python, const SmbServer& server, const std::string& lockFile, int slot,
               const std::string& computer, const std::string& user)
        : m_process({python, std::string(ZELK_SOURCE_DIR) + "/tests/jet/smb_jet_user.py",
                     std::to_string(server.port()), SmbServer::kShare, SmbServer::kUser, SmbServer::kPassword,
                     lockFile, std::to_string(slot), computer, user},
                    server.logPath() + ".client")
    {
        m_answer = m_process.readLine().value_or("");
        if (m_answer.empty()) {
            m_process.wait();
            m_answer = "no answer; it said:\n" + readAll(server.logPath() + ".client");
        }
    }

    const std::string& answer() const { return m_answer; }

    //! Unlocks its slot and closes the file; whether it said so.
    bool leave()
    {
        m_process.write("\n");
        const bool released = m_process.readLine() == "released";
        return m_process.wait() == 0 && released;
    }

private:
    ChildProcess m_process;
    std::string m_answer;
};

class AccessUsersSmbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SmbServer::installed())
            GTEST_SKIP() << "Samba's smbd and smbpasswd are not installed (apt-get install samba)";
        if (::geteuid() != 0)
            GTEST_SKIP() << "the Samba test runs its server as root; not root here";
        m_python = pythonWithImpacket();
        if (m_python.empty())
            GTEST_SKIP() << "no python3 with impacket (apt-get install python3-impacket)";
        m_server = std::make_unique<SmbServer>();
        if (!m_server->started())
            GTEST_SKIP() << m_server->why();
        m_db = m_server->sharePath() + "/zelk.mdb";
        auto db = jet::Database::create(m_db);
        db->execute("CREATE TABLE Orders (Id LONG, Customer TEXT(50))");
    }

    int64_t rowCount()
    {
        int64_t rows = 0;
        jet::Database::open(m_db)->scan("Orders", [&](jet::RowId, const jet::Row&) { return ++rows, true; });
        return rows;
    }

    std::string m_python;
    std::unique_ptr<SmbServer> m_server;
    std::string m_db;
};

TEST_F(AccessUsersSmbTest, AWriteIsRefusedWhileAClientOverSmbHoldsASlotAndGoesOnOnceItLeaves)
{
    SmbJetUser client(m_python, *m_server, "zelk.ldb", 3, "OFFICE-PC", "Admin");
    ASSERT_EQ(client.answer(), "locked");
    const std::string before = readAll(m_db);
    {
        auto db = jet::Database::open(m_db);
        try {
            db->execute("INSERT INTO Orders (Id, Customer) VALUES (1, 'Smith')");
            ADD_FAILURE() << "the write went on while the client held its slot";
        } catch (const jet::InUseError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "zelk.mdb is open in Access on OFFICE-PC (Admin); close it there and try again");
        }
    }
    EXPECT_EQ(readAll(m_db), before) << "the database was written";

    ASSERT_TRUE(client.leave());
    jet::Database::open(m_db)->execute("INSERT INTO Orders (Id, Customer) VALUES (1, 'Smith')");
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(AccessUsersSmbTest, TheFenceKeepsAClientOverSmbOutWhileAChangeRuns)
{
    const std::string lockFile = m_server->sharePath() + "/zelk.ldb";
    {
        jet::PageWriter writer(m_db, 4096);
        writer.beginStatement(); // the change stays open, fenced, until rollback
        ASSERT_TRUE(fs::exists(lockFile));
        for (int slot : {1, 255}) {
            SCOPED_TRACE(slot);
            SmbJetUser client(m_python, *m_server, "zelk.ldb", slot, "OFFICE-PC", "Admin");
            EXPECT_EQ(client.answer(), kLockNotGranted);
        }
        writer.rollback();
        SmbJetUser client(m_python, *m_server, "zelk.ldb", 1, "OFFICE-PC", "Admin");
        EXPECT_EQ(client.answer(), "locked") << "the fence outlived the change";
        EXPECT_TRUE(client.leave());
    }
    // The client's entry stays in the lock file (Jet does not wipe it); its
    // slot is free, so a write goes on.
    jet::Database::open(m_db)->execute("INSERT INTO Orders (Id, Customer) VALUES (2, 'Jones')");
    EXPECT_EQ(rowCount(), 1);
}

} // namespace
