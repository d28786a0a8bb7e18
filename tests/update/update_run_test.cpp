// The update run through the data layer on copies of the fixture pairs, with a
// fake window. After each run the user's file is checked by the independent
// checker (expect_update.mjs over the oracle dump) against what the listed
// stages must have done to the delivered and user's data as they were.
#include "run_support.h"

#include "update/run_texts.h"

#include "jet/database.h"

#include <ostream>
#include <string>
#include <vector>

namespace updatetest {
namespace {

using Strings = std::vector<std::string>;

// Records each pass handles in basic/: delivered ZELK 148, ZIP 245, the
// user's 10 PREF rows with stpref "SM", delivered PREF 147, delivered STATI 29.
constexpr int kZelkPumps = 148;
constexpr int kZipPumps = 245;
constexpr int kSmPumps = 10;
constexpr int kPrefPumps = 147;
constexpr int kStatiPumps = 29;
constexpr int kAllPumps = kZelkPumps + kZipPumps + kSmPumps + kPrefPumps + kStatiPumps;

class UpdateRunTest : public RunTest {
protected:
    void SetUp() override
    {
        ZELK_REQUIRE_SHARED();
        if (!zelktest::haveOracle())
            GTEST_SKIP() << "oracle dumper not installed at " << zelktest::oracleDir();
    }
};

TEST_F(UpdateRunTest, FirstRunDoesEveryStageAndASecondRunOnlyShowsTheGuardMessage)
{
    useFixture("basic");
    openWindow();
    run->run();

    EXPECT_EQ(host->messages, Strings{});
    EXPECT_EQ(host->failures, Strings{});
    EXPECT_TRUE(host->completion);
    EXPECT_EQ(host->pumps, kAllPumps);
    EXPECT_EQ(host->pumpsWithPendingRow, 0);
    EXPECT_EQ(window->old.tableName(), "stati");
    EXPECT_EQ(window->newCursor.tableName(), "stati");
    EXPECT_EQ(window->old.state(), data::CursorState::Browsing);
    EXPECT_EQ(window->newCursor.state(), data::CursorState::Browsing);
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6,7,8"));
    EXPECT_TRUE(userFileChecksClean());

    const fs::path afterFirst = snapshot("after_first");
    run->run();
    EXPECT_EQ(host->messages, Strings{std::string(update::kAlreadyUpdatedMessage)});
    EXPECT_EQ(host->pumps, kAllPumps);
    EXPECT_TRUE(filesShowStages(afterFirst, ""));
}

// A pass takes its fields by name once; should the target be opened anew
// during the pass (its fields made anew), the pass takes the new ones.
TEST_F(UpdateRunTest, ATargetOpenedAnewDuringAPassIsWrittenThroughItsNewFields)
{
    useFixture("basic");
    openWindow();
    host->onPump = [&](int pump) {
        if (pump == kZelkPumps + kZipPumps / 2) {
            window->old.close();
            window->old.open();
        }
    };
    run->run();

    EXPECT_EQ(host->failures, Strings{});
    EXPECT_TRUE(host->completion);
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6,7,8"));
    EXPECT_TRUE(userFileChecksClean());
}

TEST_F(UpdateRunTest, RunOnAnUpdatedDatabaseShowsBothStageMessagesAndStaysOnPref)
{
    useFixture("updated");
    openWindow();
    run->run();

    EXPECT_EQ(host->messages, (Strings{std::string(update::kStatiAlreadyUpdatedMessage),
                                       std::string(update::kTotalAlreadyUpdatedMessage)}));
    EXPECT_EQ(host->failures, Strings{});
    EXPECT_TRUE(host->completion);
    EXPECT_EQ(window->old.tableName(), "pref");
    EXPECT_EQ(window->newCursor.tableName(), "pref");
    EXPECT_TRUE(window->old.active());
    EXPECT_FALSE(window->old.filtered());
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6"));
    EXPECT_TRUE(userFileChecksClean());
}

TEST_F(UpdateRunTest, RunAfterACompleteRunInANewProgramChangesNothingButRewrites)
{
    useFixture("basic");
    openWindow();
    run->run();
    ASSERT_TRUE(host->completion);
    const fs::path afterFirst = snapshot("after_first");

    // The program is started again: new components, completion label hidden.
    openWindow();
    run->run();
    EXPECT_EQ(host->messages, (Strings{std::string(update::kStatiAlreadyUpdatedMessage),
                                       std::string(update::kTotalAlreadyUpdatedMessage)}));
    EXPECT_EQ(host->failures, Strings{});
    EXPECT_TRUE(host->completion);
    EXPECT_EQ(window->old.tableName(), "pref");
    // Stages 2, 3 and 5 write the same values again; nothing else changes.
    EXPECT_TRUE(filesShowStages(afterFirst, "1,2,3,4,5,6"));
}

TEST_F(UpdateRunTest, MissingZipTableEndsTheRunAtTheSwitchAndKeepsStagesOneToThree)
{
    useFixture("nozip");
    openWindow();
    try {
        run->run();
        ADD_FAILURE() << "the run went past the switch to a missing table";
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()), "");
    }
    EXPECT_FALSE(host->completion);
    EXPECT_EQ(host->messages, Strings{});
    EXPECT_EQ(host->pumps, kZelkPumps);
    EXPECT_FALSE(window->old.active());
    EXPECT_FALSE(window->newCursor.active());
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3"));

    // The next run starts again on the ZELK tables and fails at the same place.
    EXPECT_ANY_THROW(run->run());
    EXPECT_EQ(host->pumps, 2 * kZelkPumps);
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3"));
}

TEST_F(UpdateRunTest, DeliveredDatabaseWithoutStatiShowsTheFailureAndDropsTheNewTable)
{
    useFixture("nostati");
    openWindow();
    run->run();

    // The failure itself, not "already updated"; STATI created in this run is
    // gone again, so the next run does the whole stage; stage 8 still ran.
    EXPECT_EQ(host->messages, Strings{});
    ASSERT_EQ(host->failures.size(), 1u);
    EXPECT_NE(host->failures[0], "");
    EXPECT_NE(host->failures[0], update::kStatiAlreadyUpdatedMessage);
    EXPECT_TRUE(host->completion);
    EXPECT_FALSE(window->newCursor.active());
    EXPECT_FALSE(window->old.active());
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6,8"));
    EXPECT_TRUE(userFileChecksClean());
}

// The upper grid moved away from the first row before the click: stage 1
// still walks every delivered ZELK row from the first.
TEST_F(UpdateRunTest, DeliveredCursorMovedAwayStillCopiesEveryRow)
{
    useFixture("basic");
    openWindow();
    for (int i = 0; i < 100; ++i)
        window->newCursor.next();
    run->run();

    EXPECT_EQ(host->pumps, kAllPumps);
    EXPECT_TRUE(host->completion);
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6,7,8"));
}

TEST_F(UpdateRunTest, UpdateClickedDuringARunDoesNotStartASecondOne)
{
    useFixture("basic");
    openWindow();
    int nestedCalls = 0;
    host->onPump = [&](int pump) {
        if (pump == 1 || pump == kZelkPumps + 1 || pump == kAllPumps) {
            ++nestedCalls;
            EXPECT_TRUE(run->running());
            run->run();
        }
    };
    run->run();

    EXPECT_EQ(nestedCalls, 3);
    EXPECT_EQ(host->messages, Strings{});
    EXPECT_EQ(host->pumps, kAllPumps);
    EXPECT_TRUE(host->completion);
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6,7,8"));
}

// Close (or the close box) handled by the pump: the run stops before the
// record at which it came, with nothing pending; what was posted stays.
struct StopCase {
    const char* name;
    int stopAtPump;
    const char* stagesDone;
    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StopDuringRunTest : public UpdateRunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringRunTest, StopsBetweenTwoRecords)
{
    const StopCase& param = GetParam();
    useFixture("basic");
    openWindow();
    host->onPump = [&](int pump) {
        if (pump == param.stopAtPump)
            host->stop = true;
    };
    run->run();

    EXPECT_EQ(host->pumps, param.stopAtPump);
    EXPECT_FALSE(host->completion);
    EXPECT_EQ(host->messages, Strings{});
    EXPECT_EQ(host->failures, Strings{});
    EXPECT_FALSE(run->running());
    EXPECT_NE(window->old.state(), data::CursorState::Editing);
    EXPECT_NE(window->old.state(), data::CursorState::Inserting);
    // The window then closes its connections: nothing more is written.
    window->ADOnew.setConnected(false);
    window->ADOQ.close();
    window->ADOold.setConnected(false);
    EXPECT_TRUE(filesShowStages(fixtureDir(), param.stagesDone));
    EXPECT_TRUE(userFileChecksClean());
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, StopDuringRunTest,
    ::testing::Values(
        StopCase{"AtTheFirstZelkRecord", 1, ""},
        StopCase{"AtTheFirstZipRecord", kZelkPumps + 1, "1,2,3"},
        StopCase{"AtTheFirstSmRecord", kZelkPumps + kZipPumps + 1, "1,2,3,4"},
        StopCase{"AtTheFirstPrefRecord", kZelkPumps + kZipPumps + kSmPumps + 1, "1,2,3,4,5"},
        // Stopped inside the STATI fill: the half-filled STATI is dropped
        // again, and stage 8 does not run.
        StopCase{"InsideTheStatiFill", kAllPumps - 3, "1,2,3,4,5,6"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace updatetest
