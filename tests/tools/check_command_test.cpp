// `jet check`: "ok" and exit 0 for a sound file, each problem and exit 1 for
// a damaged one, exit 2 for bad usage, exit 1 and a message for a file that
// cannot be opened.
#include "support/shared_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out;
};

ToolRun runJet(const std::string& args)
{
    const std::string command = (zelktest::binDir() / "jet").string() + " " + args + " 2>/dev/null";
    ToolRun r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quoted(const std::filesystem::path& p)
{
    return "'" + p.string() + "'";
}

TEST(CheckCommand, SoundFileIsOk)
{
    ZELK_REQUIRE_SHARED();
    const ToolRun r = runJet("check " + quoted(zelktest::corpusDir() / "jet4" / "statdata-Northwind.mdb"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "ok\n");
}

TEST(CheckCommand, DamagedIndexGivesProblemsAndExitOne)
{
    ZELK_REQUIRE_SHARED();
    const auto source = zelktest::corpusDir() / "jet4" / "statdata-Northwind.mdb";
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Orders.CustomerID's first leaf (page 762): its first key byte after the flag.
    bytes[762 * 4096 + 480 + 3] ^= 0x20;
    const auto dir = std::filesystem::temp_directory_path() / ("zelk-check-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto copy = dir / "damaged.mdb";
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const ToolRun r = runJet("check " + quoted(copy));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("table \"Orders\": index \"CustomerID\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ok\n"), std::string::npos);
}

TEST(CheckCommand, UsageAndUnreadableFiles)
{
    EXPECT_EQ(runJet("check").exitCode, 2);
    EXPECT_EQ(runJet("check a b").exitCode, 2);
    EXPECT_EQ(runJet("check /nonexistent/file.mdb").exitCode, 1);
    const ToolRun help = runJet("check --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: jet check [OPTIONS] FILE"), std::string::npos);
}

} // namespace
