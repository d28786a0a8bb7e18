// Stages 7 and 8: the schema changes sent through ADOQ, each in its own
// failure guard.
//
// "Already made" is told from other failures by what the user's database
// holds once the statement has failed: a STATI table (stage 7's creation; a
// query of that name is no STATI), or a TOTAL table with one of the twenty
// counter columns (stage 8). Only then is the stage's "already updated"
// message right, whatever the refusal was (a read-only or locked file that
// holds them is updated all the same); any other failure is shown as itself.
// The stages reach the database only through the data layer (its hasTable()
// and columnNames()). A stage 7 that fails (or is stopped) after it created
// STATI drops that table again, so that the next run does the whole stage
// rather than stopping at the creation for ever.
#include "update/stages.h"

#include "update/passes.h"
#include "update/run_texts.h"
#include "update/switches.h"

#include "data/connection.h"
#include "data/names.h"
#include "data/statement_command.h"
#include "data/table_cursor.h"

#include <array>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

namespace update {

namespace {

// Clears the command's lines, adds these, executes and closes the command.
void runStatement(data::StatementCommand& command, std::initializer_list<std::string_view> lines)
{
    command.clearSql();
    for (std::string_view line : lines)
        command.addSqlLine(std::string(line));
    command.execute();
    command.close();
}

bool userHasStati(const RunComponents& c)
{
    return c.ADOold.connected() && c.ADOold.hasTable(std::string(kStatiTable));
}

bool totalHasCounterColumn(const RunComponents& c)
{
    if (!c.ADOold.connected() || !c.ADOold.hasTable("total"))
        return false;
    for (const std::string& column : c.ADOold.columnNames("total"))
        for (std::string_view counter : kTotalCounterColumns)
            if (data::sameName(column, counter))
                return true;
    return false;
}

// Drops the STATI table this run created. `old` is closed first when it shows
// that table, since its rows would belong to a table that no longer exists.
// Gives the failure's message when the drop itself fails.
std::optional<std::string> dropCreatedStati(const RunComponents& c)
{
    try {
        if (c.old.active() && data::sameName(c.old.tableName(), kStatiTable))
            c.old.close();
        runStatement(c.ADOQ, {kDropStatiLine});
        return std::nullopt;
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
}

void reportDropFailure(RunHost& host, const std::optional<std::string>& dropFailure)
{
    if (dropFailure)
        host.showFailure(*dropFailure);
}

} // namespace

void createAndFillStati(RunHost& host, const RunComponents& c)
{
    static constexpr std::array<std::string_view, 4> kColumns = {"ctry", "info", "regnr", "regnm"};
    bool created = false;
    try {
        c.ADOQ.close();
        try {
            runStatement(c.ADOQ, {kCreateStatiLine});
        } catch (const std::exception&) {
            if (!userHasStati(c))
                throw;
            host.showMessage(std::string(kStatiAlreadyUpdatedMessage));
            return;
        }
        created = true;
        runStatement(c.ADOQ, {kAlterStatiLine, kStatiColumnsLine});
        switchBoth(c, kStatiTable);
        appendAll(host, c.newCursor, c.old, kColumns);
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        const std::optional<std::string> dropFailure =
            created ? dropCreatedStati(c) : std::nullopt;
        host.showFailure(message);
        reportDropFailure(host, dropFailure);
    } catch (const RunStopped&) {
        if (created)
            reportDropFailure(host, dropCreatedStati(c));
        throw;
    }
}

void extendTotal(RunHost& host, const RunComponents& c)
{
    try {
        runStatement(c.ADOQ, {kAlterTotalLine, kTotalColumnsLine});
    } catch (const std::exception& failure) {
        if (totalHasCounterColumn(c))
            host.showMessage(std::string(kTotalAlreadyUpdatedMessage));
        else
            host.showFailure(failure.what());
    }
}

} // namespace update
