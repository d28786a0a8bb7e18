// The update run when the databases are not as the first run expects: a row
// refused in the middle of a pass or of the STATI fill, Close during a
// message, and (one table of cases) a TOTAL table missing or partly extended
// and empty delivered tables. The fixture copies are prepared through the
// engine before the window's components open them.
#include "run_support.h"

#include "update/run_texts.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace updatetest {
namespace {

using Strings = std::vector<std::string>;

std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return text;
}

std::string textOf(const jet::Value& value)
{
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

size_t rowCount(const std::string& file, const std::string& table)
{
    auto db = jet::Database::open(file);
    size_t count = 0;
    db->scan(table, [&](jet::RowId, const jet::Row&) {
        ++count;
        return true;
    });
    return count;
}

// The table's column names in order; none when there is no such table.
std::vector<std::string> columnNames(const std::string& file, const std::string& table)
{
    auto db = jet::Database::open(file);
    std::vector<std::string> names;
    if (!db->hasTable(table))
        return names;
    for (const jet::ColumnDef& column : db->table(table).columns)
        names.push_back(column.name);
    return names;
}

using UpdateFailureTest = RunTest;

// Someone else adds, in the middle of the ZIP copy (through the same engine
// database, as another program's write would reach the file), the key pair of the
// next delivered row the user lacks. The cursor's rows do not show it, so the
// run appends, fills and posts that row; the unique index refuses it. The run
// ends with that failure; the filled but refused row is discarded, never
// written, also not by a later move of `old`.
TEST_F(UpdateFailureTest, RowRefusedInTheMiddleOfAPassLeavesNoHalfRow)
{
    useFixture("basic");
    std::set<std::pair<std::string, std::string>> userKeys;
    {
        auto db = jet::Database::open("zelk.mdb");
        db->scan("ZIP", [&](jet::RowId, const jet::Row& row) {
            userKeys.insert({asciiLower(textOf(row[0])), asciiLower(textOf(row[1]))});
            return true;
        });
    }
    const size_t zipBefore = rowCount("zelk.mdb", "ZIP");
    openWindow();

    int missingSeen = 0;
    bool injected = false;
    std::pair<std::string, std::string> injectedKey;
    host->onPump = [&](int) {
        if (injected || window->newCursor.tableName() != "zip")
            return;
        const std::string pfx = window->newCursor.fieldByName("pfx").asString();
        const std::string zipI = window->newCursor.fieldByName("zip_i").asString();
        if (userKeys.count({asciiLower(pfx), asciiLower(zipI)}))
            return;
        // Let a few missing rows be copied first, then interfere.
        if (++missingSeen < 5) {
            userKeys.insert({asciiLower(pfx), asciiLower(zipI)});
            return;
        }
        window->ADOold.database().insertRow("ZIP", {{0, jet::Value(pfx)}, {1, jet::Value(zipI)}});
        injected = true;
        injectedKey = {pfx, zipI};
    };

    EXPECT_ANY_THROW(run->run());
    ASSERT_TRUE(injected);
    EXPECT_FALSE(host->completion);
    EXPECT_FALSE(run->running());
    EXPECT_EQ(window->old.state(), data::CursorState::Browsing);
    window->old.first();
    window->old.next();

    // The four rows copied before, the other program's row, and nothing else.
    EXPECT_EQ(rowCount("zelk.mdb", "ZIP"), zipBefore + 4 + 1);
    auto db = jet::Database::open("zelk.mdb");
    int withKey = 0;
    db->scan("ZIP", [&](jet::RowId, const jet::Row& row) {
        if (textOf(row[0]) == injectedKey.first && textOf(row[1]) == injectedKey.second) {
            ++withKey;
            EXPECT_TRUE(jet::isNull(row[2])) << "the run's zip_f reached the file";
        }
        return true;
    });
    EXPECT_EQ(withKey, 1);
    EXPECT_TRUE(userFileChecksClean());
}

// A row of the STATI fill refused (here: a unique index someone put on CTRY
// during the fill, and the delivered STATI repeats a CTRY): the failure is
// shown as itself, the STATI this run created is dropped again so that the
// next run does the whole stage, and the run goes on with stage 8.
TEST_F(UpdateFailureTest, RowRefusedInTheStatiFillShowsTheFailureAndDropsStati)
{
    useFixture("basic");
    openWindow();
    bool indexed = false;
    host->onPump = [&](int) {
        if (indexed || window->old.tableName() != "stati")
            return;
        window->ADOold.database().execute("create unique index ctry on STATI (CTRY)");
        indexed = true;
    };
    run->run();

    ASSERT_TRUE(indexed);
    EXPECT_EQ(host->messages, Strings{});
    ASSERT_EQ(host->failures.size(), 1u);
    EXPECT_NE(host->failures[0], update::kStatiAlreadyUpdatedMessage);
    EXPECT_TRUE(host->completion);
    EXPECT_FALSE(window->old.active());
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6,8"));
    EXPECT_TRUE(userFileChecksClean());

    // The program started again does stage 7 in full.
    const fs::path afterFirst = snapshot("after_first");
    openWindow();
    run->run();
    EXPECT_EQ(host->messages, Strings{std::string(update::kTotalAlreadyUpdatedMessage)});
    EXPECT_EQ(host->failures, Strings{});
    EXPECT_TRUE(filesShowStages(afterFirst, "1,2,3,4,5,6,7"));
}

// Close clicked while stage 7's message is open: the run stops there, and
// stage 8 neither runs nor shows its message.
TEST_F(UpdateFailureTest, CloseDuringTheStatiMessageStopsBeforeStageEight)
{
    useFixture("updated");
    openWindow();
    host->onMessage = [&](const std::string&) { host->stop = true; };
    run->run();

    EXPECT_EQ(host->messages, Strings{std::string(update::kStatiAlreadyUpdatedMessage)});
    EXPECT_FALSE(host->completion);
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(filesShowStages(fixtureDir(), "1,2,3,4,5,6"));
}

// The user's TOTAL or the delivered tables changed through the engine before
// the window opens them; the run still ends with the completion label.
struct PreparedCase {
    const char* name;
    void (*prepare)(); // on the scratch pair, in the working directory
    Strings messages;
    bool failure;       // one failure shown as itself (not "already updated")
    int pumps;          // records walked
    size_t statiRows;   // the user's STATI after the run
    Strings totalColumns; // empty: no TOTAL
    const char* stages; // what the run did to the files as prepared
    friend void PrintTo(const PreparedCase& c, std::ostream* out) { *out << c.name; }
};

class PreparedRunTest : public RunTest, public ::testing::WithParamInterface<PreparedCase> {};

TEST_P(PreparedRunTest, EndsWithTheStagesThatCouldRun)
{
    const PreparedCase& param = GetParam();
    useFixture("basic");
    param.prepare();
    const fs::path before = snapshot("before");
    openWindow();
    run->run();

    EXPECT_TRUE(host->completion);
    EXPECT_EQ(host->messages, param.messages);
    if (param.failure) {
        ASSERT_EQ(host->failures.size(), 1u);
        EXPECT_NE(host->failures[0], "");
        EXPECT_NE(host->failures[0], update::kTotalAlreadyUpdatedMessage);
    } else {
        EXPECT_EQ(host->failures, Strings{});
    }
    EXPECT_EQ(host->pumps, param.pumps);
    EXPECT_EQ(rowCount("zelk.mdb", "STATI"), param.statiRows);
    EXPECT_EQ(columnNames("zelk.mdb", "TOTAL"), param.totalColumns);
    EXPECT_TRUE(filesShowStages(before, param.stages));
    EXPECT_TRUE(userFileChecksClean());
}

const Strings kTotalColumnsBefore = {"id", "call", "ITACONF", "ITANCONF", "DLCONF", "DLNCONF", "OECONF", "OENCONF"};

Strings plus(Strings columns, const Strings& more)
{
    columns.insert(columns.end(), more.begin(), more.end());
    return columns;
}

Strings totalCounterColumns()
{
    return Strings(update::kTotalCounterColumns.begin(), update::kTotalCounterColumns.end());
}

// One counter column there already: stage 8 answers "already updated" only
// when a counter column is there; the engine's ALTER TABLE with twenty
// columns is all or nothing, so a TOTAL that has one of them gets none of
// the others.
void addOneCounterColumn()
{
    jet::Database::open("zelk.mdb")->execute("alter table total add column CYPNCONF integer");
}

// No TOTAL table at all is a failure, shown as itself, not "already updated".
void dropTotal()
{
    jet::Database::open("zelk.mdb")->execute("drop table TOTAL");
}

// Empty delivered tables: nothing is copied, STATI is created with its four
// columns and no rows, and no message is shown.
void emptyDeliveredTables()
{
    auto db = jet::Database::open("newzelk.mdb");
    for (const char* table : {"ZELK", "ZIP", "PREF", "STATI"}) {
        std::vector<jet::RowId> rows;
        db->scan(table, [&](jet::RowId id, const jet::Row&) {
            rows.push_back(id);
            return true;
        });
        for (const jet::RowId& id : rows)
            db->deleteRow(table, id);
    }
}

INSTANTIATE_TEST_SUITE_P(
    UpdateFailure, PreparedRunTest,
    ::testing::Values(
        PreparedCase{"TotalWithOneCounterColumnAlreadyGetsTheMessageAndNoOtherColumn", addOneCounterColumn,
                     Strings{std::string(update::kTotalAlreadyUpdatedMessage)}, false, kAllPumps, kStatiPumps,
                     plus(kTotalColumnsBefore, {"CYPNCONF"}), "1,2,3,4,5,6,7"},
        PreparedCase{"MissingTotalShowsTheFailureItself", dropTotal, {}, true, kAllPumps, kStatiPumps, {},
                     "1,2,3,4,5,6,7"},
        // Only the user's SM rows are walked.
        PreparedCase{"EmptyDeliveredTablesCopyNothing", emptyDeliveredTables, {}, false, kSmPumps, 0,
                     plus(kTotalColumnsBefore, totalCounterColumns()), "1,2,3,4,5,6,7,8"}),
    [](const ::testing::TestParamInfo<PreparedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace updatetest
