// The update run through the data layer on copies of the fixture pairs, with a
// fake window. After each run the user's file is checked by the independent
// checker (expect_update.mjs over the oracle dump) against what the listed
// stages must have done to the delivered and user's data as they were. The
// runs that end with the completion label are one table of cases: the pair,
// what happens before or during the run, and all that the run must show.
#include "run_support.h"

#include "update/run_texts.h"

#include "jet/database.h"

#include <ostream>
#include <string>
#include <vector>

namespace updatetest {
namespace {

using Strings = std::vector<std::string>;

// After a first run the user's PREF holds 21 rows with stpref "SM" (stage 6
// copied in the delivered ones it lacked).
constexpr int kSmPumpsAfterAFirstRun = 21;

using UpdateRunTest = RunTest;

// A second run in the same program only shows the guard message and writes nothing.
TEST_F(UpdateRunTest, ASecondRunInTheSameProgramOnlyShowsTheGuardMessage)
{
    useFixture("basic");
    openWindow();
    run->run();
    ASSERT_TRUE(host->completion);

    const fs::path afterFirst = snapshot("after_first");
    run->run();
    EXPECT_EQ(host->messages, Strings{std::string(update::kAlreadyUpdatedMessage)});
    EXPECT_EQ(host->pumps, kAllPumps);
    EXPECT_TRUE(filesShowStages(afterFirst, ""));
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

// What happens to the window before or during the run of a case.
enum class Setting {
    None,
    // A complete run in an earlier program: new components, completion label
    // hidden; the stages are then checked against the files after that run.
    CompleteRunInAnEarlierProgram,
    // `old` closed and opened again in the middle of the ZIP pass: a pass
    // takes its fields by name once, and must then take the new ones.
    TargetOpenedAnewDuringAPass,
    // The upper grid moved away from the first row before the click: stage 1
    // still walks every delivered ZELK row from the first.
    DeliveredCursorMovedAway,
    // Update clicked again at the first record of stage 1, of stage 4 and at
    // the last record: no second run starts.
    UpdateClickedDuringTheRun,
};

struct CompleteRunCase {
    const char* name;
    const char* fixture;
    Setting setting;
    Strings messages;
    bool failure;          // one failure shown as itself (not "already updated")
    int pumps;             // records walked
    const char* endTable;  // both cursors open on it, browsing; nullptr: both closed
    const char* stages;    // what the run did to the files as they were before it
    friend void PrintTo(const CompleteRunCase& c, std::ostream* out) { *out << c.name; }
};

class CompleteRunTest : public UpdateRunTest, public ::testing::WithParamInterface<CompleteRunCase> {};

TEST_P(CompleteRunTest, ShowsTheCompletionAndLeavesTheStagesDone)
{
    const CompleteRunCase& param = GetParam();
    useFixture(param.fixture);
    fs::path before = fixtureDir();
    openWindow();
    int nestedCalls = 0;
    switch (param.setting) {
    case Setting::None:
        break;
    case Setting::CompleteRunInAnEarlierProgram:
        run->run();
        ASSERT_TRUE(host->completion);
        before = snapshot("after_first");
        openWindow();
        break;
    case Setting::TargetOpenedAnewDuringAPass:
        host->onPump = [&](int pump) {
            if (pump == kZelkPumps + kZipPumps / 2) {
                window->old.close();
                window->old.open();
            }
        };
        break;
    case Setting::DeliveredCursorMovedAway:
        for (int i = 0; i < 100; ++i)
            window->newCursor.next();
        break;
    case Setting::UpdateClickedDuringTheRun:
        host->onPump = [&](int pump) {
            if (pump == 1 || pump == kZelkPumps + 1 || pump == kAllPumps) {
                ++nestedCalls;
                EXPECT_TRUE(run->running());
                run->run();
            }
        };
        break;
    }
    run->run();

    EXPECT_TRUE(host->completion);
    EXPECT_FALSE(run->running());
    EXPECT_EQ(host->messages, param.messages);
    if (param.failure) {
        ASSERT_EQ(host->failures.size(), 1u);
        EXPECT_NE(host->failures[0], "");
        EXPECT_NE(host->failures[0], update::kStatiAlreadyUpdatedMessage);
        EXPECT_NE(host->failures[0], update::kTotalAlreadyUpdatedMessage);
    } else {
        EXPECT_EQ(host->failures, Strings{});
    }
    EXPECT_EQ(host->pumps, param.pumps);
    EXPECT_EQ(host->pumpsWithPendingRow, 0);
    if (param.setting == Setting::UpdateClickedDuringTheRun) {
        EXPECT_EQ(nestedCalls, 3);
    }
    if (param.endTable) {
        for (const data::TableCursor* cursor : {&window->old, &window->newCursor}) {
            EXPECT_EQ(cursor->tableName(), param.endTable);
            EXPECT_EQ(cursor->state(), data::CursorState::Browsing);
        }
        EXPECT_FALSE(window->old.filtered());
    } else {
        EXPECT_FALSE(window->old.active());
        EXPECT_FALSE(window->newCursor.active());
    }
    EXPECT_TRUE(filesShowStages(before, param.stages));
    EXPECT_TRUE(userFileChecksClean());
}

const Strings kBothStagesAlreadyUpdated = {std::string(update::kStatiAlreadyUpdatedMessage),
                                           std::string(update::kTotalAlreadyUpdatedMessage)};

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, CompleteRunTest,
    ::testing::Values(
        CompleteRunCase{"FirstRunDoesEveryStage", "basic", Setting::None, {}, false, kAllPumps, "stati",
                        "1,2,3,4,5,6,7,8"},
        CompleteRunCase{"TargetOpenedAnewDuringAPassIsWrittenThroughItsNewFields", "basic",
                        Setting::TargetOpenedAnewDuringAPass, {}, false, kAllPumps, "stati", "1,2,3,4,5,6,7,8"},
        CompleteRunCase{"DeliveredCursorMovedAwayStillCopiesEveryRow", "basic", Setting::DeliveredCursorMovedAway, {},
                        false, kAllPumps, "stati", "1,2,3,4,5,6,7,8"},
        CompleteRunCase{"UpdateClickedDuringTheRunDoesNotStartASecondOne", "basic",
                        Setting::UpdateClickedDuringTheRun, {}, false, kAllPumps, "stati", "1,2,3,4,5,6,7,8"},
        // Stages 7 and 8 find their tables done, show their messages, and the
        // run stays on PREF.
        CompleteRunCase{"UpdatedDatabaseShowsBothStageMessagesAndStaysOnPref", "updated", Setting::None,
                        kBothStagesAlreadyUpdated, false, kAllPumps - kStatiPumps, "pref", "1,2,3,4,5,6"},
        // Stages 2, 3 and 5 write the same values again; nothing else changes.
        CompleteRunCase{"RunAfterACompleteRunInANewProgramChangesNothingButRewrites", "basic",
                        Setting::CompleteRunInAnEarlierProgram, kBothStagesAlreadyUpdated, false,
                        kZelkPumps + kZipPumps + kSmPumpsAfterAFirstRun + kPrefPumps, "pref", "1,2,3,4,5,6"},
        // The failure itself, not "already updated"; STATI created in this
        // run is gone again, so the next run does the whole stage; stage 8
        // still ran.
        CompleteRunCase{"DeliveredDatabaseWithoutStatiShowsTheFailureAndDropsTheNewTable", "nostati", Setting::None,
                        {}, true, kAllPumps - kStatiPumps, nullptr, "1,2,3,4,5,6,8"}),
    [](const ::testing::TestParamInfo<CompleteRunCase>& info) { return std::string(info.param.name); });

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
