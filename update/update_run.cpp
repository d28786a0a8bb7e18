// The driver of the update run: guard, the stages in their order with the
// switches between them, completion, and what a failure or a stop leaves.
#include "update/update_run.h"

#include "update/passes.h"
#include "update/run_texts.h"
#include "update/stages.h"
#include "update/switches.h"

#include "data/table_cursor.h"

#include <string>

namespace update {

namespace {

// Marks a run in progress for as long as it lives.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningFlag() { m_flag = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& m_flag;
};

// A failure between append (or edit) and post leaves `old` with an incomplete
// pending row, which the next move or lookup would post. It is never written.
void discardPendingRow(data::TableCursor& old)
{
    const data::CursorState state = old.state();
    if (state == data::CursorState::Editing || state == data::CursorState::Inserting)
        old.cancel();
}

} // namespace

void UpdateRun::run()
{
    if (m_running)
        return;
    RunningFlag flag(m_running);

    if (m_host.completionVisible()) {
        m_host.showMessage(std::string(kAlreadyUpdatedMessage));
        return;
    }

    const RunComponents c = m_host.components();
    try {
        runStages(c);
    } catch (const RunStopped&) {
        // A stop comes only at the start of a record or after a stage's
        // message: nothing is pending.
        return;
    } catch (...) {
        discardPendingRow(c.old);
        throw;
    }
    m_host.showCompletion();
}

void UpdateRun::runStages(const RunComponents& c)
{
    pointAtZelk(c);
    copyZelk(m_host, c);
    correctZelkRegion(c);
    switchOld(c, kDlTable);
    correctDlRegionName(c);
    switchBoth(c, kZipTable);
    copyZip(m_host, c);
    switchBoth(c, kPrefTable);
    rewriteSmPrefixes(m_host, c);
    copyPref(m_host, c);
    createAndFillStati(m_host, c);
    if (m_host.stopRequested())
        throw RunStopped{};
    extendTotal(m_host, c);
}

} // namespace update
