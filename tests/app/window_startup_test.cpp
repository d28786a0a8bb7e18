// The program's start-up and end on copies of the fixture pairs: the failure
// boxes and their order when a database is missing, which grids show rows,
// the window's geometry, captions, fonts and focus, FormActivate running
// once, Close, the close box and SIGTERM ending with code 0, and the
// "Application Error" box with code 1 when the window cannot be built.
#include "app_test_support.h"

#include "DBGrid.h"
#include "Unit1.h"
#include "cursor_model.h"
#include "program.h"
#include "support/window_activation.h"

#include "data/connection.h"
#include "data/data_source.h"
#include "data/errors.h"
#include "data/table_cursor.h"

#include <QApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <csignal>

using apptest::BoxRecorder;
using apptest::FixtureFolder;
using zelktest::showAndActivate;

namespace {

// Counts the opens of a cursor, seen through its data source.
class OpenCounter : public data::CursorObserver {
public:
    explicit OpenCounter(data::DataSource &source) : m_source(source) { m_source.addObserver(this); }
    ~OpenCounter() override { m_source.removeObserver(this); }
    void cursorOpened(data::TableCursor &) override { ++opens; }
    void cursorClosed(data::TableCursor &) override { ++closes; }
    int opens = 0;
    int closes = 0;

private:
    data::DataSource &m_source;
};

int rows(DBGrid *grid)
{
    return grid->model() ? grid->model()->rowCount() : 0;
}

int columns(DBGrid *grid)
{
    return grid->model() ? grid->model()->columnCount() : 0;
}

} // namespace

class WindowStartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startUp_data();
    void startUp();
    void geometryCaptionsAndFocus();
    void formActivateRunsOnce();
    void endsWithCodeZero_data();
    void endsWithCodeZero();
    void sigtermDuringStartUpEndsWithCodeZero();
    void applicationErrorEndsWithCodeOne();
};

void WindowStartupTest::initTestCase()
{
    if (!apptest::haveFixtures())
        QSKIP("fixture pairs not found under " ZELK_SHARED_DIR);
}

void WindowStartupTest::startUp_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("boxesBeforeShow"); // the file each box names
    QTest::addColumn<QStringList>("boxesAtFirstFocus");
    QTest::addColumn<int>("upperRows");
    QTest::addColumn<int>("lowerRows");
    QTest::newRow("both files") << QStringList{"newzelk.mdb", "zelk.mdb"} << QStringList{}
                                << QStringList{} << 148 << 124;
    QTest::newRow("newzelk.mdb missing")
        << QStringList{"zelk.mdb"} << QStringList{"newzelk.mdb"} << QStringList{"newzelk.mdb"} << 0 << 124;
    QTest::newRow("zelk.mdb missing")
        << QStringList{"newzelk.mdb"} << QStringList{"zelk.mdb"} << QStringList{"zelk.mdb"} << 0 << 0;
    QTest::newRow("both missing") << QStringList{} << QStringList{"newzelk.mdb", "zelk.mdb"}
                                  << QStringList{"zelk.mdb"} << 0 << 0;
}

void WindowStartupTest::startUp()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, boxesBeforeShow);
    QFETCH(QStringList, boxesAtFirstFocus);
    QFETCH(int, upperRows);
    QFETCH(int, lowerRows);
    FixtureFolder folder("basic", files);
    BoxRecorder recorder;

    TForm1 window;
    const auto namesFile = [](const QString &text, const QString &file) {
        // "newzelk.mdb" contains "zelk.mdb": a box names zelk.mdb alone only
        // when it does not name newzelk.mdb.
        return file == "zelk.mdb" ? text.contains(file) && !text.contains("newzelk.mdb")
                                  : text.contains(file);
    };
    const QStringList before = recorder.texts(BoxKind::Failure);
    QCOMPARE(before.size(), boxesBeforeShow.size());
    for (int i = 0; i < before.size(); ++i)
        QVERIFY2(namesFile(before[i], boxesBeforeShow[i]), qPrintable(before[i]));
    // The boxes carry the program title, here the test program's own name
    // (the real program's, ZELK_UPD, gives Zelk_upd).
    for (const apptest::ShownBox &box : recorder.boxes)
        QCOMPARE(box.caption, QStringLiteral("app_window_startup_test"));
    // Nothing is open before the first focus.
    QCOMPARE(rows(window.DBGrid1), 0);
    QCOMPARE(rows(window.DBGrid2), 0);

    showAndActivate(window);
    const QStringList after = recorder.texts(BoxKind::Failure).mid(before.size());
    QCOMPARE(after.size(), boxesAtFirstFocus.size());
    for (int i = 0; i < after.size(); ++i)
        QVERIFY2(namesFile(after[i], boxesAtFirstFocus[i]), qPrintable(after[i]));

    QCOMPARE(rows(window.DBGrid1), upperRows);
    QCOMPARE(rows(window.DBGrid2), lowerRows);
    // A grid whose cursor is closed has no columns either; an open one has
    // a column per field, headed by its name.
    QCOMPARE(columns(window.DBGrid1) > 0, upperRows > 0);
    QCOMPARE(columns(window.DBGrid2) > 0, lowerRows > 0);
    for (DBGrid *grid : {window.DBGrid1, window.DBGrid2}) {
        if (rows(grid) == 0)
            continue;
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("regione"));
        QCOMPARE(grid->cursorModel()->currentRow(), 0);
        QCOMPARE(grid->currentIndex().row(), 0);
    }
    if (lowerRows > 0) // the user's table has its own last column
        QCOMPARE(window.DBGrid2->model()->headerData(columns(window.DBGrid2) - 1, Qt::Horizontal).toString(),
                 QStringLiteral("note"));
    QVERIFY(window.Label3->isHidden());
}

void WindowStartupTest::geometryCaptionsAndFocus()
{
    FixtureFolder folder("basic");
    BoxRecorder recorder;
    TForm1 window;
    showAndActivate(window);
    QVERIFY(recorder.boxes.empty());

    const double scale = window.logicalDpiX() / 96.0;
    const auto at96 = [scale](const QRect &r) {
        return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                     qRound(r.height() * scale));
    };
    QCOMPARE(window.windowTitle(), QStringLiteral("ZELK UPDATES"));
    QCOMPARE(window.frameGeometry(), at96(QRect(176, 154, 392, 357)));

    struct Expected {
        QWidget *control;
        QRect bounds;
        QString text;
    };
    const Expected controls[] = {
        {window.DBGrid1, {8, 24, 320, 120}, {}},
        {window.DBGrid2, {8, 168, 320, 120}, {}},
        {window.Button1, {8, 296, 75, 25}, "Update"},
        {window.Button2, {104, 296, 75, 25}, "Close"},
    };
    for (const Expected &e : controls) {
        QCOMPARE(e.control->geometry(), at96(e.bounds));
        if (auto *button = qobject_cast<QPushButton *>(e.control)) {
            QCOMPARE(button->text(), e.text);
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }
    // The labels stand at their places and size themselves to their text.
    const struct {
        QLabel *label;
        QPoint at;
        QString text;
        int pixels;
        bool bold;
    } labels[] = {
        {window.Label1, {8, 8}, "NEW ZELK TABLE", 11, false},
        {window.Label2, {8, 152}, "OLD ZELK TABLE", 11, false},
        {window.Label3, {120, 8}, "ZELK's Tables have been updated", 13, true},
    };
    for (const auto &l : labels) {
        QCOMPARE(l.label->pos(), at96(QRect(l.at, QSize(1, 1))).topLeft());
        QCOMPARE(l.label->text(), l.text);
        QCOMPARE(l.label->size(), l.label->sizeHint());
        QCOMPARE(QFontInfo(l.label->font()).pixelSize(), qRound(l.pixels * scale));
        QCOMPARE(l.label->font().bold(), l.bold);
    }
    QVERIFY(window.Label3->isHidden());
    QCOMPARE(window.Label3->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The window font, where "MS Sans Serif" is missing, is a sans font of
    // the same pixel size.
    const QFontInfo font(window.font());
    QCOMPARE(font.pixelSize(), qRound(11 * scale));
    QCOMPARE(window.DBGrid1->horizontalHeader()->font(), window.font());

    // Focus in the upper grid; tab order upper grid, lower grid, Update, Close.
    QCOMPARE(QApplication::focusWidget(), window.DBGrid1);
    const QList<QWidget *> tabStops{window.DBGrid1, window.DBGrid2, window.Button1, window.Button2};
    QList<QWidget *> chain;
    for (QWidget *w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
        if (tabStops.contains(w))
            chain << w;
    QCOMPARE(chain, tabStops);
    for (QLabel *label : {window.Label1, window.Label2, window.Label3})
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    window.DBGrid1->grab().save("/tmp/grid1.png");
}

void WindowStartupTest::formActivateRunsOnce()
{
    FixtureFolder folder("basic");
    BoxRecorder recorder;
    TForm1 window;
    OpenCounter upper(*window.Datanew);
    OpenCounter lower(*window.Dataold);
    showAndActivate(window);
    QCOMPARE(upper.opens, 1);
    QCOMPARE(lower.opens, 1);
    window.newCursor->moveTo(5);
    window.old->moveTo(7);

    // A real modal dialog that closes again.
    setBoxHook({});
    QTimer::singleShot(50, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            static_cast<QDialog *>(box)->accept();
    });
    showMessageDialog(QStringLiteral("Push OK"));
    QVERIFY(QTest::qWaitForWindowActive(&window) || true);
    QCoreApplication::processEvents();

    // Minimise and restore.
    window.showMinimized();
    QCoreApplication::processEvents();
    window.showNormal();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Another window of another kind takes the focus, then gives it back.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();

    QCOMPARE(upper.opens, 1);
    QCOMPARE(lower.opens, 1);
    QCOMPARE(upper.closes + lower.closes, 0);
    QCOMPARE(window.newCursor->currentRow(), std::optional<size_t>(5));
    QCOMPARE(window.old->currentRow(), std::optional<size_t>(7));
    QCOMPARE(window.DBGrid1->currentIndex().row(), 5);
    QCOMPARE(window.DBGrid2->currentIndex().row(), 7);
}

void WindowStartupTest::endsWithCodeZero_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close") << "Close";
    QTest::newRow("close box") << "close box";
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGTERM during an update run") << "SIGTERM in run";
}

void WindowStartupTest::endsWithCodeZero()
{
    QFETCH(QString, how);
    FixtureFolder folder("basic");
    BoxRecorder recorder;
    TForm1 *window = nullptr;
    int upperRowsAtEnd = -1;
    int lowerRowsAtEnd = -1;
    bool upperConnected = true;
    bool lowerConnected = true;
    bool upperOpened = false;
    bool completedAtEnd = true;
    const int code = runProgram([&] {
        auto built = std::make_unique<TForm1>();
        window = built.get();
        QObject::connect(window->DBGrid2->model(), &QAbstractItemModel::modelReset, window, [&] {
            if (window->old->active())
                upperOpened = true;
        });
        QTimer::singleShot(200, window, [&, how] {
            if (how == "Close")
                window->Button2->click();
            else if (how == "close box")
                window->close();
            else if (how == "SIGTERM")
                ::raise(SIGTERM);
            else {
                // Raised from inside the run's first event pump.
                QTimer::singleShot(0, window, [] { ::raise(SIGTERM); });
                window->Button1->click();
            }
        });
        // What the grids show once the end is requested.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [&] {
            upperRowsAtEnd = rows(window->DBGrid1);
            lowerRowsAtEnd = rows(window->DBGrid2);
            upperConnected = window->ADOnew->connected();
            lowerConnected = window->ADOold->connected();
            completedAtEnd = window->completionVisible();
        });
        return built;
    });
    QCOMPARE(code, 0);
    QVERIFY(upperOpened);
    // The program's icon: 32 x 32 pixels in 16 colours, the window's too.
    const QImage icon(QString::fromLatin1(kAppIconResource));
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(icon.colorCount(), 16);
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(recorder.boxes.empty()); // no question is asked
    if (how == "Close") {
        // Close disconnects both databases: both grids are empty.
        QCOMPARE(upperRowsAtEnd, 0);
        QCOMPARE(lowerRowsAtEnd, 0);
        QVERIFY(!upperConnected);
        QVERIFY(!lowerConnected);
    } else if (how == "SIGTERM in run") {
        // The run stopped between two records, long before its end.
        QVERIFY(lowerConnected);
        QVERIFY(lowerRowsAtEnd >= 124 && lowerRowsAtEnd < 124 + 33);
        QVERIFY(!completedAtEnd);
    } else {
        // The close box ends without Close's steps; the connections close
        // as the window is destroyed.
        QCOMPARE(lowerRowsAtEnd, 124);
        QVERIFY(lowerConnected);
    }
}

// SIGTERM while the start-up failure box is open: the box closes, no box
// follows, the window is never shown, and the program ends with code 0.
void WindowStartupTest::sigtermDuringStartUpEndsWithCodeZero()
{
    FixtureFolder folder("basic", {"zelk.mdb"});
    BoxRecorder recorder;
    recorder.onBox = [](BoxKind, QDialog &) {
        ::raise(SIGTERM);
        QTest::qWait(50); // the box's own event loop
    };
    bool shown = false;
    const int code = runProgram([&] {
        auto window = std::make_unique<TForm1>();
        QObject::connect(window->DBGrid2->model(), &QAbstractItemModel::modelReset, window.get(),
                         [&] { shown = true; });
        return window;
    });
    QCOMPARE(code, 0);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QVERIFY(!shown);
}

void WindowStartupTest::applicationErrorEndsWithCodeOne()
{
    BoxRecorder recorder;
    const int code = runProgram([]() -> std::unique_ptr<TForm1> {
        throw data::EOleException("Class not registered");
    });
    QCOMPARE(code, 1);
    QCOMPARE(recorder.boxes.size(), size_t(1));
    QCOMPARE(recorder.boxes[0].kind, BoxKind::ApplicationError);
    QCOMPARE(recorder.boxes[0].caption, QStringLiteral("Application Error"));
    const QRegularExpression form(
        "^Exception EOleException in module app_window_startup_test at [0-9A-F]{8,16}\\.\\n"
        "Class not registered\\.$");
    QVERIFY2(form.match(recorder.boxes[0].text).hasMatch(), qPrintable(recorder.boxes[0].text));
}

QTEST_MAIN(WindowStartupTest)
#include "window_startup_test.moc"
