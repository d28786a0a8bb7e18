// A statement's change: inner changes (one row write each) join it, only the
// statement's own commit writes, and a failure anywhere drops all of it.
#include "jet/errors.h"
#include "jet/storage/page_writer.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPage = 4096;

class StatementChangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("zelk_stmt_" + std::to_string(::getpid()) + "_"
                                             + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_db = (m_dir / "t.mdb").string();
        std::vector<uint8_t> bytes(kPage * 4, 0x11);
        std::ofstream(m_db, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::vector<uint8_t> file() const
    {
        return zelktest::fileBytes(m_db);
    }
    // One inner change as the row writer makes it.
    static void innerWrite(jet::PageWriter& w, uint32_t page, uint8_t value)
    {
        w.begin();
        std::memset(w.modify(page), value, kPage);
        w.commit();
    }

    fs::path m_dir;
    std::string m_db;
};

} // namespace

TEST_F(StatementChangeTest, InnerChangesJoinTheStatement)
{
    const auto before = file();
    jet::PageWriter w(m_db, kPage);
    w.beginStatement();
    EXPECT_TRUE(w.inStatement());
    EXPECT_FALSE(w.inChange()) << "no inner change is open";
    innerWrite(w, 1, 0xA1);
    EXPECT_FALSE(w.inChange()) << "the inner change is done; its owner must not roll back";
    EXPECT_TRUE(w.inStatement());
    EXPECT_EQ(file(), before) << "an inner commit wrote to the file";
    innerWrite(w, 2, 0xA2);
    std::memset(w.modify(w.appendPage()), 0xA4, kPage);
    w.commit();
    EXPECT_FALSE(w.inStatement());
    const auto after = file();
    ASSERT_EQ(after.size(), 5 * kPage);
    EXPECT_EQ(after[1 * kPage], 0xA1);
    EXPECT_EQ(after[2 * kPage], 0xA2);
    EXPECT_EQ(after[3 * kPage], 0x11);
    EXPECT_EQ(after[4 * kPage], 0xA4);
}

TEST_F(StatementChangeTest, AFailedInnerChangeDropsTheStatement)
{
    const auto before = file();
    jet::PageWriter w(m_db, kPage);
    w.beginStatement();
    innerWrite(w, 1, 0xB1);
    w.begin();
    std::memset(w.modify(2), 0xB2, kPage);
    EXPECT_TRUE(w.inChange());
    w.rollback();   // what the row writer does when its write is refused
    EXPECT_FALSE(w.inStatement());
    EXPECT_FALSE(w.inChange());
    EXPECT_THROW(w.modify(3), jet::UsageError) << "the statement is over";
    EXPECT_EQ(file(), before);

    // Without a statement a change inside a change stays a usage error.
    w.begin();
    EXPECT_THROW(w.begin(), jet::UsageError);
    w.rollback();
    EXPECT_EQ(file(), before);
}
