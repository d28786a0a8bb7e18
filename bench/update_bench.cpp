// bench/update: the whole update run, through the real window, on a large
// generated pair.
//
//   bench_update_bench [WORK_DIR [ROUNDS]]   (bench/update builds and runs it)
//
// Generates, with our own engine, a delivered database (ZELK 20,000 rows,
// ZIP 100,000, PREF 5,000, STATI 2,000) and a user's database holding every
// second row of each, so the run copies the other half. Then it times:
//  - a click on Update in the real window (offscreen platform unless another
//    is set), both grids bound and the event pump run before every record;
//  - the same run through the data layer alone, with a host whose event pump
//    has nothing to do (what the window adds is the difference);
//  - the engine alone doing the same appends (and the run's statements) on a
//    copy of the user's database, with no cursors, no window, no event pump;
//  - the same on a pair twice as large.
// It prints the times and the two ratios (goals: run / engine <= 1.5, the
// run on twice the pair / the run on the pair <= 2.2), and for the window's
// run the time spent in its event pump (passes through the event loop,
// refreshes and repaints of the grids). With ROUNDS above 1
// each pair's three runs are repeated on fresh copies and the ratios come
// from the best time of each. WORK_DIR defaults to a folder under the
// system's temporary directory; it is emptied first.
//
// For profiling, two environment variables narrow what runs:
//   ZELK_BENCH_RUNS    the runs to time, a comma-separated choice of
//                      engine, data, window (default all three)
//   ZELK_BENCH_SCALES  the pairs, a comma-separated choice of 1 and 2
//                      (default both)
// A ratio to a run that was left out reads 0.00; the ratio of the two pairs
// is printed only when both pairs ran.
#include "Unit1.h"
#include "boxes.h"

#include "update/run_host.h"
#include "update/run_texts.h"
#include "update/update_run.h"

#include "data/connection.h"
#include "data/statement_command.h"

#include "data/table_cursor.h"

#include "jet/database.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kZelkRows = 20000;
constexpr int kZipRows = 100000;
constexpr int kPrefRows = 5000;
constexpr int kStatiRows = 2000;
constexpr int kZipRangesPerPrefix = 100;
constexpr int kSmEvery = 50;       // every 50th PREF row has stpref "SM"
constexpr int kDlRows = 30;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string numbered(const char* prefix, int n, int width)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%0*d", prefix, width, n);
    return buffer;
}

jet::Value text(std::string s) { return jet::Value(std::move(s)); }

// The generated rows, as column values by position; `delivered` rows only.
struct Pair {
    std::vector<std::vector<jet::ColumnValue>> zelk, zip, pref, stati;
};

Pair makeRows(int scale)
{
    Pair p;
    for (int i = 0; i < kZelkRows * scale; ++i)
        p.zelk.push_back({{1, text(numbered("Regione ", i, 6))},
                          {2, text("Nazione " + std::to_string(i % 40))},
                          {3, text(numbered("IK", i, 5))},
                          {4, text("Citta " + std::to_string(i % 977))},
                          {5, jet::Value(jet::DateTime{36000.0 + i % 5000 + (i % 4) * 0.25})},
                          {6, jet::Value(int64_t{1990 + i % 30})},
                          {7, text(i % 3 ? "SI" : "")},
                          {8, text(numbered("P", i % 500, 3))}});
    for (int i = 0; i < kZipRows * scale; ++i)
        p.zip.push_back({{0, text(numbered("X", i / kZipRangesPerPrefix, 5))},
                         {1, text(numbered("", i % kZipRangesPerPrefix * 100, 6))},
                         {2, text(numbered("", i % kZipRangesPerPrefix * 100 + 99, 6))},
                         {3, text(std::to_string(i % 20))},
                         {4, text("Region " + std::to_string(i % 300))}});
    for (int i = 0; i < kPrefRows * scale; ++i)
        p.pref.push_back({{0, text(numbered("PF", i, 6))},
                          {1, text(i % kSmEvery ? numbered("ST", i % 90, 2) : "SM")},
                          {2, text(std::to_string(i % 10))},
                          {3, text("Area " + std::to_string(i % 10))},
                          {4, text("Country " + std::to_string(i % 70))},
                          {5, text(numbered("PF", i, 6) + "*")}});
    for (int i = 0; i < kStatiRows * scale; ++i)
        p.stati.push_back({{0, text(numbered("C", i % 99, 2))},
                           {1, text("E")},
                           {2, text(std::to_string(i % 1000))},
                           {3, text("Regione statistica numero " + std::to_string(i))}});
    return p;
}

void createTables(jet::Database& db, bool delivered)
{
    db.execute("CREATE TABLE ZELK (id COUNTER, regione TEXT(50), nazione TEXT(50), call TEXT(20), "
               "qth TEXT(50), data DATETIME, anno SHORT, conf TEXT(10), pref TEXT(10), "
               "CONSTRAINT PrimaryKey PRIMARY KEY (id))");
    db.execute("CREATE INDEX regione ON ZELK (regione)");
    db.execute("CREATE TABLE DL (id COUNTER, dok TEXT(5), regnm TEXT(50), ov TEXT(50), "
               "mitglieder LONG, gruendung DATETIME, aktiv YESNO, "
               "CONSTRAINT PrimaryKey PRIMARY KEY (id))");
    db.execute("CREATE INDEX dok ON DL (dok)");
    db.execute("CREATE TABLE ZIP (pfx TEXT(10), zip_i TEXT(10), zip_f TEXT(10), regnr TEXT(5), "
               "regnm TEXT(50))");
    db.execute("CREATE UNIQUE INDEX pfxzip ON ZIP (pfx, zip_i)");
    db.execute("CREATE TABLE PREF (pref TEXT(10), stpref TEXT(10), regnr TEXT(5), regnm TEXT(50), "
               "country TEXT(50), search TEXT(50), CONSTRAINT PrimaryKey PRIMARY KEY (pref))");
    db.execute("CREATE INDEX stpref ON PREF (stpref)");
    db.execute("CREATE TABLE TOTAL (id COUNTER, call TEXT(20), ITACONF LONG, ITANCONF LONG, "
               "DLCONF LONG, DLNCONF LONG, CONSTRAINT PrimaryKey PRIMARY KEY (id))");
    if (delivered)
        db.execute("CREATE TABLE STATI (ctry TEXT(10), info TEXT(5), regnr TEXT(10), regnm TEXT(60))");
}

void insertAll(jet::Database& db, const std::string& table,
               const std::vector<std::vector<jet::ColumnValue>>& rows, int every, int offset)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (int(i % every) == offset)
            db.insertRow(table, rows[i]);
}

void fillFixedTables(jet::Database& db)
{
    for (int i = 0; i < kDlRows; ++i)
        db.insertRow("DL", {{1, text(i == 0 ? "C" : numbered("C", i, 2))},
                            {2, text("Oberbayern")},
                            {3, text("Ortsverband " + std::to_string(i))}});
    for (int i = 0; i < 3; ++i)
        db.insertRow("TOTAL", {{1, text(numbered("IK2", i, 3))}, {2, jet::Value(int64_t{i})}});
}

void generate(const fs::path& dir, const Pair& rows)
{
    fs::create_directories(dir);
    auto delivered = jet::Database::create((dir / "newzelk.mdb").string());
    createTables(*delivered, true);
    insertAll(*delivered, "ZELK", rows.zelk, 1, 0);
    insertAll(*delivered, "ZIP", rows.zip, 1, 0);
    insertAll(*delivered, "PREF", rows.pref, 1, 0);
    insertAll(*delivered, "STATI", rows.stati, 1, 0);
    fillFixedTables(*delivered);
    delivered->sync();

    auto user = jet::Database::create((dir / "zelk.mdb").string());
    createTables(*user, false);
    insertAll(*user, "ZELK", rows.zelk, 2, 0);
    insertAll(*user, "ZIP", rows.zip, 2, 0);
    insertAll(*user, "PREF", rows.pref, 2, 0);
    fillFixedTables(*user);
    user->sync();
}

// The window, with the time its event pump takes counted (two reads of the
// clock a call, some 50 ns).
class TimedWindow : public TForm1 {
public:
    void pumpEvents() override
    {
        const Clock::time_point start = Clock::now();
        TForm1::pumpEvents();
        pumpSeconds += secondsSince(start);
        ++pumpCalls;
    }

    double pumpSeconds = 0;
    long pumpCalls = 0;
};

// Clicks Update in a window opened on the pair in `dir` and gives the time
// from the click until the run has returned. Boxes are answered at once and
// reported; so is the time spent in the event pump.
double timeRun(const fs::path& dir)
{
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    setBoxHook([](BoxKind, QDialog& box) {
        if (auto* message = qobject_cast<QMessageBox*>(&box))
            std::printf("  the window showed: %s\n", message->text().toUtf8().constData());
        else
            std::printf("  the window showed a box: %s\n", box.windowTitle().toUtf8().constData());
        return int(QMessageBox::Ok);
    });
    double seconds = 0;
    {
        TimedWindow window;
        window.show();
        window.activateWindow();
        // The first activation runs FormActivate, which opens both cursors.
        for (int i = 0; i < 1000 && !(window.old->active() && window.newCursor->active()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!window.old->active() || !window.newCursor->active())
            throw std::runtime_error("the window did not open its cursors");
        const Clock::time_point start = Clock::now();
        window.Button1->click();
        seconds = secondsSince(start);
        std::printf("  event pump: %ld calls, %lld passes through the event loop, %.3f s (%.2f us a call)\n",
                    window.pumpCalls, static_cast<long long>(window.eventPump().passes()),
                    window.pumpSeconds, 1e6 * window.pumpSeconds / std::max(1L, window.pumpCalls));
        if (!window.Label3->isVisible())
            std::printf("  the run did not complete\n");
    }
    setBoxHook({});
    fs::current_path(previous);
    return seconds;
}

// A window with nothing to show: the data layer's components on the pair in
// `dir`, opened on the ZELK tables, and an event pump with nothing to do.
class QuietHost : public update::RunHost {
public:
    explicit QuietHost(const fs::path& dir)
        : m_ADOnew("ADOnew", data::windowConnectionString((dir / "newzelk.mdb").string())),
          m_ADOold("ADOold", data::windowConnectionString((dir / "zelk.mdb").string())),
          m_new("new", &m_ADOnew), m_old("old", &m_ADOold), m_ADOQ("ADOQ", &m_ADOold)
    {
        m_ADOnew.setConnected(true);
        m_ADOold.setConnected(true);
        for (data::TableCursor* cursor : {&m_old, &m_new}) {
            cursor->setTableName("zelk");
            cursor->open();
        }
    }

    update::RunComponents components() override { return {m_ADOnew, m_ADOold, m_new, m_old, m_ADOQ}; }
    void showMessage(const std::string& text) override { std::printf("  the run said: %s\n", text.c_str()); }
    void showFailure(const std::string& message) override { std::printf("  the run failed: %s\n", message.c_str()); }
    void pumpEvents() override {}
    bool completionVisible() const override { return completed; }
    void showCompletion() override { completed = true; }
    bool stopRequested() const override { return false; }

    bool completed = false;

private:
    data::Connection m_ADOnew;
    data::Connection m_ADOold;
    data::TableCursor m_new;
    data::TableCursor m_old;
    data::StatementCommand m_ADOQ;
};

double timeDataLayerRun(const fs::path& dir)
{
    const Clock::time_point start = Clock::now();
    QuietHost host(dir);
    update::UpdateRun run(host);
    run.run();
    const double seconds = secondsSince(start);
    if (!host.completed)
        std::printf("  the run did not complete\n");
    return seconds;
}

// The same appends straight into the engine, on a copy of the user's file.
double timeEngine(const fs::path& file, const Pair& rows)
{
    const Clock::time_point start = Clock::now();
    auto db = jet::Database::open(file.string());
    insertAll(*db, "ZELK", rows.zelk, 2, 1);
    insertAll(*db, "ZIP", rows.zip, 2, 1);
    insertAll(*db, "PREF", rows.pref, 2, 1);
    const auto statement = [&](std::string_view first, std::string_view second) {
        db->execute(std::string(first) + "\r\n" + std::string(second) + "\r\n");
    };
    db->execute(std::string(update::kCreateStatiLine) + "\r\n");
    statement(update::kAlterStatiLine, update::kStatiColumnsLine);
    for (const auto& row : rows.stati) {
        std::vector<jet::ColumnValue> values;
        const size_t widths[] = {2, 1, 3, 30};
        for (const auto& [column, value] : row)
            values.push_back({column, text(std::get<std::string>(value).substr(0, widths[column]))});
        db->insertRow("STATI", values);
    }
    statement(update::kAlterTotalLine, update::kTotalColumnsLine);
    db->sync();
    return secondsSince(start);
}

// Whether `name` is in the comma-separated list of the environment variable,
// or the variable is unset or empty.
bool chosen(const char* variable, std::string_view name)
{
    const QByteArray list = qgetenv(variable);
    if (list.isEmpty())
        return true;
    for (const QByteArray& item : list.split(','))
        if (item.trimmed().toStdString() == name)
            return true;
    return false;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

struct Figures {
    double run = 0;        // through the window
    double dataLayer = 0;  // through the data layer, no window
    double engine = 0;
};

// The generated pair in `from`, copied into `to` (created).
void copyPair(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const char* file : {"newzelk.mdb", "zelk.mdb"})
        fs::copy_file(from / file, to / file);
}

// Generates the pair at this scale, then times the three runs `rounds`
// times, each on fresh copies, and gives the best time of each: what the
// machine can do when other work on it does not get in the way.
Figures measure(const fs::path& work, int scale, int rounds)
{
    const fs::path dir = work / ("pair_x" + std::to_string(scale));
    const Pair rows = makeRows(scale);
    std::printf("pair x%d: delivered ZELK %zu, ZIP %zu, PREF %zu, STATI %zu rows; the user's half\n",
                scale, rows.zelk.size(), rows.zip.size(), rows.pref.size(), rows.stati.size());
    const Clock::time_point start = Clock::now();
    const fs::path generated = dir / "generated";
    generate(generated, rows);
    std::printf("  generated in %.2f s\n", secondsSince(start));

    Figures best;
    for (int round = 1; round <= rounds; ++round) {
        const fs::path here = dir / ("round" + std::to_string(round));
        for (const char* copy : {"engine", "data_layer", "window"})
            copyPair(generated, here / copy);
        if (rounds > 1)
            std::printf("  round %d\n", round);
        Figures f;
        if (chosen("ZELK_BENCH_RUNS", "engine")) {
            f.engine = timeEngine(here / "engine" / "zelk.mdb", rows);
            std::printf("  engine alone, same appends: %.2f s\n", f.engine);
        }
        if (chosen("ZELK_BENCH_RUNS", "data")) {
            f.dataLayer = timeDataLayerRun(here / "data_layer");
            std::printf("  update run through the data layer, no window: %.2f s, ratio %.2f\n", f.dataLayer,
                        ratio(f.dataLayer, f.engine));
        }
        if (chosen("ZELK_BENCH_RUNS", "window")) {
            f.run = timeRun(here / "window");
            std::printf("  update run through the window: %.2f s, ratio %.2f (goal <= 1.5)\n", f.run,
                        ratio(f.run, f.engine));
        }
        if (round == 1) {
            best = f;
        } else {
            best.engine = std::min(best.engine, f.engine);
            best.dataLayer = std::min(best.dataLayer, f.dataLayer);
            best.run = std::min(best.run, f.run);
        }
    }
    if (rounds > 1)
        std::printf("  best of %d rounds: engine alone %.2f s; data layer %.2f s, ratio %.2f; "
                    "window %.2f s, ratio %.2f (goal <= 1.5)\n",
                    rounds, best.engine, best.dataLayer, ratio(best.dataLayer, best.engine), best.run,
                    ratio(best.run, best.engine));
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        const fs::path work = argc > 1 ? fs::path(argv[1])
                                       : fs::temp_directory_path() / "zelk_bench_update";
        int rounds = 1;
        if (argc > 2) {
            const std::string text = argv[2];
            if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos
                || std::stoi(text) < 1) {
                std::fprintf(stderr, "usage: bench_update_bench [WORK_DIR [ROUNDS]] (ROUNDS 1 to 99)\n");
                return 2;
            }
            rounds = std::stoi(text);
        }
        fs::remove_all(work);
        fs::create_directories(work);
        const bool both = chosen("ZELK_BENCH_SCALES", "1") && chosen("ZELK_BENCH_SCALES", "2");
        Figures one, two;
        if (chosen("ZELK_BENCH_SCALES", "1"))
            one = measure(work, 1, rounds);
        if (chosen("ZELK_BENCH_SCALES", "2"))
            two = measure(work, 2, rounds);
        if (both)
            std::printf("twice the pair: the window's run %.2f times the run on the pair (goal <= 2.2); "
                        "the data layer's %.2f times; the engine's %.2f times\n",
                        ratio(two.run, one.run), ratio(two.dataLayer, one.dataLayer), ratio(two.engine, one.engine));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_update: %s\n", failure.what());
        return 1;
    }
}
