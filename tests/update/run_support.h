// Test support for the update run: a fixture pair copied into a scratch
// folder that becomes the working directory (the connections name the files
// without a folder, as the window does), the window's five components built
// and connected the way the window builds them, a fake window host that
// records what the run shows and pumps, and the independent check of the
// user's file after a run (tests/update/expect_update.mjs over the oracle).
#pragma once

#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"

#include "update/run_host.h"
#include "update/update_run.h"

#include "data/connection.h"
#include "data/statement_command.h"
#include "data/table_cursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace updatetest {

namespace fs = std::filesystem;

// The connections, cursors and statement command of the window, in the
// order the window creates them; both connections are switched on.
struct WindowComponents {
    data::Connection ADOnew{"ADOnew", data::windowConnectionString("newzelk.mdb")};
    data::Connection ADOold{"ADOold", data::windowConnectionString("zelk.mdb")};
    data::TableCursor newCursor{"new", &ADOnew};
    data::TableCursor old{"old", &ADOold};
    data::StatementCommand ADOQ{"ADOQ", &ADOold};

    WindowComponents()
    {
        ADOnew.setConnected(true);
        ADOold.setConnected(true);
    }

    // What the window's activation handler does on the first focus.
    void activate()
    {
        old.close();
        newCursor.close();
        old.setTableName("zelk");
        newCursor.setTableName("zelk");
        old.open();
        newCursor.open();
    }

    update::RunComponents components() { return {ADOnew, ADOold, newCursor, old, ADOQ}; }
};

// A window that records instead of showing: messages, failures, pumps.
class FakeHost : public update::RunHost {
public:
    explicit FakeHost(WindowComponents& window) : m_window(window) {}

    update::RunComponents components() override { return m_window.components(); }
    void showMessage(const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage(text);
    }
    void showFailure(const std::string& message) override { failures.push_back(message); }
    void pumpEvents() override
    {
        ++pumps;
        const data::CursorState state = m_window.old.state();
        if (state == data::CursorState::Editing || state == data::CursorState::Inserting)
            ++pumpsWithPendingRow;
        if (onPump)
            onPump(pumps);
    }
    bool completionVisible() const override { return completion; }
    void showCompletion() override { completion = true; }
    bool stopRequested() const override { return stop; }

    std::vector<std::string> messages;
    std::vector<std::string> failures;
    int pumps = 0;
    int pumpsWithPendingRow = 0;
    bool completion = false;
    bool stop = false;
    std::function<void(int pump)> onPump;           // an event handled by the pump
    std::function<void(const std::string&)> onMessage; // an event handled in the dialog

private:
    WindowComponents& m_window;
};

// Records each pass handles in basic/: delivered ZELK 148, ZIP 245, the
// user's 10 PREF rows with stpref "SM", delivered PREF 147, delivered STATI 29.
constexpr int kZelkPumps = 148;
constexpr int kZipPumps = 245;
constexpr int kSmPumps = 10;
constexpr int kPrefPumps = 147;
constexpr int kStatiPumps = 29;
constexpr int kAllPumps = kZelkPumps + kZipPumps + kSmPumps + kPrefPumps + kStatiPumps;

// Copies a fixture pair into a fresh scratch folder and works there. Skips
// when the shared fixtures or the oracle dumper (which checks every run's
// files) are missing.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZELK_REQUIRE_SHARED();
        if (!zelktest::haveOracle())
            GTEST_SKIP() << "oracle dumper not installed at " << zelktest::oracleDir();
    }

    void useFixture(const std::string& pair)
    {
        m_source = zelktest::fixturesDir() / pair;
        m_scratch = std::make_unique<zelktest::TempDir>();
        m_dir = m_scratch->path();
        for (const char* file : {"newzelk.mdb", "zelk.mdb"})
            m_scratch->copy(m_source / file, file);
        m_previous = fs::current_path();
        fs::current_path(m_dir);
    }

    void TearDown() override
    {
        run.reset();
        host.reset();
        window.reset();
        if (!m_previous.empty())
            fs::current_path(m_previous);
        m_scratch.reset();
    }

    // Builds the window's components on the scratch pair and activates them.
    void openWindow()
    {
        run.reset();
        host.reset();
        window = std::make_unique<WindowComponents>();
        window->activate();
        host = std::make_unique<FakeHost>(*window);
        run = std::make_unique<update::UpdateRun>(*host);
    }

    // Copies the scratch pair as it is now into a sibling folder, to serve as
    // the "before" of a later check.
    fs::path snapshot(const std::string& name)
    {
        const fs::path target = m_dir / name;
        fs::create_directories(target);
        for (const char* file : {"newzelk.mdb", "zelk.mdb"})
            fs::copy_file(m_dir / file, target / file, fs::copy_options::overwrite_existing);
        return target;
    }

    // Checks the scratch pair against `before` with the given stages' effects.
    // Gives the checker's report; empty when everything matches.
    ::testing::AssertionResult filesShowStages(const fs::path& before, const std::string& stages)
    {
        const fs::path script = zelktest::sourceDir() / "tests/update/expect_update.mjs";
        const fs::path dumper = zelktest::oracleDir() / "dump.mjs";
        const auto r = zelktest::runProcess(
            "node", {script.string(), dumper.string(), before.string(), m_dir.string(), stages},
            {zelktest::Stderr::WithStdout});
        if (r.exitCode != 0)
            return ::testing::AssertionFailure() << "stages " << stages << ":\n" << r.out;
        return ::testing::AssertionSuccess() << r.out;
    }

    // `jet check` on the scratch pair's user's file: its structure is sound.
    ::testing::AssertionResult userFileChecksClean()
    {
        const auto r = zelktest::runJet({"check", (m_dir / "zelk.mdb").string()}, {zelktest::Stderr::WithStdout});
        if (r.exitCode != 0)
            return ::testing::AssertionFailure() << "jet check:\n" << r.out;
        return ::testing::AssertionSuccess();
    }

    const fs::path& fixtureDir() const { return m_source; }
    const fs::path& scratchDir() const { return m_dir; }

    std::unique_ptr<WindowComponents> window;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<update::UpdateRun> run;

private:
    fs::path m_source;
    std::unique_ptr<zelktest::TempDir> m_scratch; // removed after the working directory is restored
    fs::path m_dir;
    fs::path m_previous;
};

} // namespace updatetest
