// A grid over a large table: what the window's grid costs while it follows
// its cursor. Works on a copy of FILE (the copy is changed, FILE is not):
//   bench_grid FILE TABLE
// Make a large table first, e.g.
//   bench_make_big_table fixtures/basic/zelk.mdb /tmp/big.mdb ZELK 100000
// Prints the time of: opening the cursor under a shown grid (model reset and
// first paint); paging through the table (2000 jumps spread over it);
// walking records one by one with the event pump after each (as the update
// run does), with the grid bound and without it; appending and posting rows
// with the grid bound and without it.
// A move of the cursor costs the grid a few microseconds whatever the size
// of the table; what the event pump then paints costs a fraction of a
// millisecond, also whatever the size of the table.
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

constexpr int kWalkedRecords = 5000;
constexpr int kAppendedRows = 1000;
constexpr int kPagedPages = 2000;  // spread over the whole table

double walk(data::TableCursor &cursor, int records)
{
    QElapsedTimer timer;
    timer.start();
    cursor.first();
    for (int i = 0; i < records; ++i) {
        QCoreApplication::processEvents();
        cursor.next();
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
    const std::filesystem::path copy = std::filesystem::temp_directory_path() / "bench_grid.mdb";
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

        timer.restart();
        QScrollBar *bar = grid.verticalScrollBar();
        int pages = 0;
        for (int value = 0; value <= bar->maximum() && pages < kPagedPages; value += bar->maximum() / kPagedPages + 1, ++pages) {
            bar->setValue(value);
            QCoreApplication::processEvents();
        }
        const double pagingMs = timer.nsecsElapsed() / 1e6;

        const int walked = std::min(kWalkedRecords, rows);
        timer.restart();
        cursor.first();
        for (int i = 0; i < walked; ++i)
            cursor.next();
        const double movesMs = timer.nsecsElapsed() / 1e6;
        const double walkBoundMs = walk(cursor, walked);
        grid.setDataSource(nullptr);
        const double walkFreeMs = walk(cursor, walked);
        grid.setDataSource(&source);

        timer.restart();
        for (int i = 0; i < kAppendedRows; ++i) {
            QCoreApplication::processEvents();
            cursor.append();
            cursor.field(1).setAsString("bench row " + std::to_string(i));
            cursor.post();
        }
        QCoreApplication::processEvents();
        const double appendMs = timer.nsecsElapsed() / 1e6;

        grid.setDataSource(nullptr);
        timer.restart();
        for (int i = 0; i < kAppendedRows; ++i) {
            QCoreApplication::processEvents();
            cursor.append();
            cursor.field(1).setAsString("bench row " + std::to_string(i));
            cursor.post();
        }
        const double appendFreeMs = timer.nsecsElapsed() / 1e6;
        grid.setDataSource(&source);

        std::printf("rows                       %d\n", rows);
        std::printf("open + first paint         %.1f ms\n", openMs);
        std::printf("paging, %d pages         %.1f ms (%.3f ms a page)\n", pages, pagingMs, pagingMs / pages);
        std::printf("moves %d, grid bound, no pump  %.1f ms (%.2f us a move)\n", walked, movesMs,
                    1000 * movesMs / walked);
        std::printf("walk %d records, grid     %.1f ms (%.2f us a record)\n", walked, walkBoundMs,
                    1000 * walkBoundMs / walked);
        std::printf("walk %d records, no grid  %.1f ms (%.2f us a record)\n", walked, walkFreeMs,
                    1000 * walkFreeMs / walked);
        std::printf("append+post %d rows, grid  %.1f ms (%.3f ms a row)\n", kAppendedRows, appendMs,
                    appendMs / kAppendedRows);
        std::printf("append+post %d rows, no grid  %.1f ms (%.3f ms a row)\n", kAppendedRows,
                    appendFreeMs, appendFreeMs / kAppendedRows);
        std::printf("rows after                 %d\n", grid.model()->rowCount());
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_grid: %s\n", failure.what());
        return 1;
    }
    std::filesystem::remove(copy);
    return 0;
}
