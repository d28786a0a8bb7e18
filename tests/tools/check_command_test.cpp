// `jet check`: "ok" and exit 0 for a sound file, each problem and exit 1 for
// a damaged one, exit 2 for bad usage, exit 1 and a message for a file that
// cannot be opened.
#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zelktest::ProcessResult;
using zelktest::runJet;

TEST(CheckCommand, SoundFileIsOk)
{
    ZELK_REQUIRE_SHARED();
    const ProcessResult r = runJet({"check", (zelktest::corpusDir() / "jet4" / "statdata-Northwind.mdb").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ok\n");
}

TEST(CheckCommand, DamagedIndexGivesProblemsAndExitOne)
{
    ZELK_REQUIRE_SHARED();
    const auto source = zelktest::corpusDir() / "jet4" / "statdata-Northwind.mdb";
    std::vector<uint8_t> bytes = zelktest::fileBytes(source);
    // Orders.CustomerID's first leaf (page 762): its first key byte after the flag.
    bytes[762 * 4096 + 480 + 3] ^= 0x20;
    const zelktest::TempDir dir;
    const auto copy = dir.path() / "damaged.mdb";
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const ProcessResult r = runJet({"check", copy.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("table \"Orders\": index \"CustomerID\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ok\n"), std::string::npos);
}

TEST(CheckCommand, UsageAndUnreadableFiles)
{
    EXPECT_EQ(runJet({"check"}).exitCode, 2);
    EXPECT_EQ(runJet({"check", "a", "b"}).exitCode, 2);
    EXPECT_EQ(runJet({"check", "/nonexistent/file.mdb"}).exitCode, 1);
    const ProcessResult help = runJet({"check", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: jet check [OPTIONS] FILE"), std::string::npos);
}

} // namespace
