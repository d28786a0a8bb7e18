// A grid over a large table: what the window's grid costs while it follows
// its cursor. Works on a copy of FILE (the copy is changed, FILE is not):
//   bench_grid FILE TABLE
// Make a large table first, e.g.
//   bench_make_big_table fixtures/basic/zelk.mdb /tmp/big.mdb ZELK 100000
// Prints the time of: opening the cursor under a shown grid (model reset and
// first paint); closing and opening it again, with the grid and without;
// paging through the table (2000 jumps spread over it); the
// event pump with nothing to do; walking records one by one with the event
// pump before each (as the update run does), with the grid bound and without
// it; appending and posting rows, with and without the grid; one refresh of
// the grid with its repaint, forced after every move.
// A change of the cursor costs the grid a constant few tens of nanoseconds
// (it is only noted); the grid refreshes and repaints at most every
// CursorTableModel::kRefreshIntervalMs while changes keep coming, so a
// refresh's cost divided by that interval is the share of the time the grid
// takes in a long run.
#include "DBGrid.h"
#include "cursor_model.h"

#include "data/connection.h"
#include "data/data_source.h"
#include "data/table_cursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>
#include <filesystem>

namespace {

constexpr int kWalkedRecords = 300000; // the table over and over: many refreshes
constexpr int kAppendedRows = 3000;
constexpr int kPagedPages = 2000;  // spread over the whole table
constexpr int kIdlePumps = 100000;
constexpr int kForcedRefreshes = 500;
constexpr int kReopens = 20;

// Walks `records` records one by one (from the first again at the end),
// running the event pump before each; gives milliseconds.
double walk(data::TableCursor &cursor, int records)
{
    QElapsedTimer timer;
    timer.start();
    cursor.first();
    for (int i = 0; i < records; ++i) {
        QCoreApplication::processEvents();
        if (cursor.eof())
            cursor.first();
        else
            cursor.next();
    }
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

double appendRows(data::TableCursor &cursor, int rows)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        QCoreApplication::processEvents();
        cursor.append();
        cursor.field(1).setAsString("bench row " + std::to_string(i));
        cursor.post();
    }
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_grid FILE TABLE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path()
        / ("bench_grid_" + std::to_string(QCoreApplication::applicationPid()) + ".mdb");
    std::filesystem::copy_file(argv[1], copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    try {
        data::Connection connection("ADOold", data::windowConnectionString(copy.string()));
        data::TableCursor cursor("old", &connection);
        cursor.setTableName(argv[2]);
        data::DataSource source("Dataold", &cursor);
        DBGrid grid;
        grid.resize(320, 120);
        grid.setDataSource(&source);
        grid.show();

        QElapsedTimer timer;
        timer.start();
        cursor.open();
        QCoreApplication::processEvents();
        const double openMs = timer.nsecsElapsed() / 1e6;
        const int rows = grid.model()->rowCount();

        // Closing and opening again, as the update run's table switches do:
        // with the grid bound (its model reset twice, the columns rebuilt,
        // the grid painted again) and without it.
        const auto reopen = [&] {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < kReopens; ++i) {
                cursor.close();
                cursor.open();
                QCoreApplication::processEvents();
            }
            return clock.nsecsElapsed() / 1e6 / kReopens;
        };
        const double reopenBoundMs = reopen();
        grid.setDataSource(nullptr);
        const double reopenFreeMs = reopen();
        grid.setDataSource(&source);
        QCoreApplication::processEvents();

        timer.restart();
        QScrollBar *bar = grid.verticalScrollBar();
        int pages = 0;
        for (int value = 0; value <= bar->maximum() && pages < kPagedPages; value += bar->maximum() / kPagedPages + 1, ++pages) {
            bar->setValue(value);
            QCoreApplication::processEvents();
        }
        const double pagingMs = timer.nsecsElapsed() / 1e6;

        timer.restart();
        for (int i = 0; i < kIdlePumps; ++i)
            QCoreApplication::processEvents();
        const double idleMs = timer.nsecsElapsed() / 1e6;

        const int moves = std::min(5000, rows);
        timer.restart();
        cursor.first();
        for (int i = 0; i < moves; ++i)
            cursor.next();
        const double movesMs = timer.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();

        const double walkBoundMs = walk(cursor, kWalkedRecords);
        grid.setDataSource(nullptr);
        const double walkFreeMs = walk(cursor, kWalkedRecords);
        grid.setDataSource(&source);

        const double appendMs = appendRows(cursor, kAppendedRows);
        grid.setDataSource(nullptr);
        const double appendFreeMs = appendRows(cursor, kAppendedRows);
        grid.setDataSource(&source);
        QCoreApplication::processEvents();

        // A refresh and its repaint after every move: what one refresh costs.
        cursor.first();
        timer.restart();
        for (int i = 0; i < kForcedRefreshes; ++i) {
            cursor.next();
            grid.cursorModel()->refresh();
            QCoreApplication::processEvents();
        }
        const double refreshMs = timer.nsecsElapsed() / 1e6;
        // The same after every append: a refresh that inserts a row.
        const double appendedMs = appendRows(cursor, kForcedRefreshes);
        timer.restart();
        for (int i = 0; i < kForcedRefreshes; ++i) {
            cursor.append();
            cursor.field(1).setAsString("bench row " + std::to_string(i));
            cursor.post();
            grid.cursorModel()->refresh();
            QCoreApplication::processEvents();
        }
        const double insertRefreshMs = timer.nsecsElapsed() / 1e6 - appendedMs;

        const int interval = CursorTableModel::kRefreshIntervalMs;
        std::printf("rows                       %d\n", rows);
        std::printf("open + first paint         %.1f ms\n", openMs);
        std::printf("close + open, grid bound  %.2f ms (no grid %.2f ms)\n", reopenBoundMs, reopenFreeMs);
        std::printf("paging, %d pages         %.1f ms (%.3f ms a page)\n", pages, pagingMs, pagingMs / pages);
        std::printf("event pump, nothing to do  %.2f us a call\n", 1000 * idleMs / kIdlePumps);
        std::printf("moves %d, grid bound, no pump  %.1f ms (%.3f us a move)\n", moves, movesMs,
                    1000 * movesMs / moves);
        std::printf("walk %d records, grid     %.1f ms (%.2f us a record)\n", kWalkedRecords, walkBoundMs,
                    1000 * walkBoundMs / kWalkedRecords);
        std::printf("walk %d records, no grid  %.1f ms (%.2f us a record)\n", kWalkedRecords, walkFreeMs,
                    1000 * walkFreeMs / kWalkedRecords);
        std::printf("append+post %d rows, grid  %.1f ms (%.1f us a row)\n", kAppendedRows, appendMs,
                    1000 * appendMs / kAppendedRows);
        std::printf("append+post %d rows, no grid  %.1f ms (%.1f us a row)\n", kAppendedRows,
                    appendFreeMs, 1000 * appendFreeMs / kAppendedRows);
        std::printf("refresh + repaint, forced  %.3f ms each (%.1f%% of a %d ms refresh interval)\n",
                    refreshMs / kForcedRefreshes, 100 * refreshMs / kForcedRefreshes / interval, interval);
        std::printf("refresh + repaint of an appended row, forced  %.3f ms each (%.1f%% of the interval)\n",
                    insertRefreshMs / kForcedRefreshes, 100 * insertRefreshMs / kForcedRefreshes / interval);
        std::printf("rows after                 %d\n", grid.model()->rowCount());
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_grid: %s\n", failure.what());
        return 1;
    }
    std::filesystem::remove(copy);
    return 0;
}
