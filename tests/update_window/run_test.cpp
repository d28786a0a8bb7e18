// The update run through the real window on copies of the fixture pairs: a
// click on Update, the boxes the run shows (recorded by the box hook, so
// nothing blocks), the completion label, the grids after the run, and the
// user's file afterwards (the independent checker over the oracle dump, and
// `jet check`). Also Update and Close clicked while a run is in progress.
#include "app_test_support.h"
#include "support/process.h"
#include "support/window_activation.h"

#include "DBGrid.h"
#include "cursor_model.h"
#include "Unit1.h"

#include "data/cursor_observer.h"
#include "data/data_source.h"
#include "data/table_cursor.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

using apptest::BoxRecorder;
using apptest::FixtureFolder;
using zelktest::showAndActivate;

namespace {

const QString kGuardMessage = QStringLiteral("ZELKs Tables have been already updated ! Push OK");

int rows(DBGrid *grid)
{
    return grid->model() ? grid->model()->rowCount() : 0;
}

// Runs a program and gives its exit code; its output goes to the test log
// when it fails.
int runTool(const QString &program, const QStringList &arguments)
{
    std::vector<std::string> words;
    for (const QString &argument : arguments)
        words.push_back(argument.toStdString());
    const zelktest::ProcessResult result =
        zelktest::runProcess(program.toStdString(), words, {zelktest::Stderr::WithStdout});
    if (result.exitCode != 0)
        qWarning().noquote() << program << arguments.join(' ') << "\n" << QString::fromStdString(result.out);
    return result.exitCode;
}

// The user's file in `folder` shows exactly the effects of `stages` on the
// fixture pair `pair`, and its structure is sound.
bool filesShowStages(const FixtureFolder &folder, const QString &pair, const QString &stages)
{
    const QString checker = QStringLiteral(ZELK_SOURCE_DIR) + "/tests/update/expect_update.mjs";
    const QString dumper = QStringLiteral(ZELK_ORACLE_DIR) + "/dump.mjs";
    const QString before = apptest::fixturesDir() + '/' + pair;
    const QString after = QFileInfo(folder.path("zelk.mdb")).absolutePath();
    return runTool("node", {checker, dumper, before, after, stages}) == 0 &&
           runTool(QStringLiteral(ZELK_BIN_DIR) + "/jet", {"check", folder.path("zelk.mdb")}) == 0;
}

} // namespace

class UpdateWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRunThenGuard();
    void updatedDatabaseShowsBothStageMessages();
    void updateAndCloseDuringARun();
    void closeInTheMiddleOfARun();
    void gridsRefreshDuringARun();
};

void UpdateWindowTest::initTestCase()
{
    if (!apptest::haveFixtures())
        QSKIP("fixture pairs not found");
    if (!QFile::exists(QStringLiteral(ZELK_ORACLE_DIR) + "/node_modules"))
        QSKIP("oracle dumper not installed");
}

void UpdateWindowTest::firstRunThenGuard()
{
    FixtureFolder folder("basic");
    BoxRecorder boxes;
    TForm1 window;
    showAndActivate(window);
    QCOMPARE(rows(window.DBGrid2), 124);

    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QVERIFY2(boxes.boxes.empty(), qPrintable(boxes.boxes.empty() ? QString() : boxes.boxes[0].text));
    QVERIFY(window.Label3->isVisible());
    // The grids follow the cursors, which the run leaves on STATI.
    QCOMPARE(QString::fromStdString(window.old->tableName()), QStringLiteral("stati"));
    QCOMPARE(rows(window.DBGrid1), 29);
    QTRY_COMPARE(rows(window.DBGrid2), 29);
    QVERIFY(filesShowStages(folder, "basic", "1,2,3,4,5,6,7,8"));

    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts(BoxKind::Message), QStringList{kGuardMessage});
    QCOMPARE(boxes.boxes.size(), size_t(1));
    QVERIFY(filesShowStages(folder, "basic", "1,2,3,4,5,6,7,8"));
}

void UpdateWindowTest::updatedDatabaseShowsBothStageMessages()
{
    FixtureFolder folder("updated");
    BoxRecorder boxes;
    TForm1 window;
    showAndActivate(window);

    QTest::mouseClick(window.Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts(BoxKind::Message),
             (QStringList{"STATI Table has been already updated ! Push OK",
                          "TOTAL Table has been already updated ! Push OK"}));
    QCOMPARE(boxes.texts(BoxKind::Failure), QStringList{});
    QVERIFY(window.Label3->isVisible());
    QCOMPARE(QString::fromStdString(window.old->tableName()), QStringLiteral("pref"));
    QCOMPARE(QString::fromStdString(window.newCursor->tableName()), QStringLiteral("pref"));
    QVERIFY(filesShowStages(folder, "updated", "1,2,3,4,5,6"));
}

// Update and Close arrive as events that the run's pump handles at the start
// of its first record: the second click does nothing, Close stops the run
// there, and the connections close once the run has returned.
void UpdateWindowTest::updateAndCloseDuringARun()
{
    FixtureFolder folder("basic");
    BoxRecorder boxes;
    TForm1 window;
    showAndActivate(window);

    bool handledInsideRun = false;
    QTimer::singleShot(0, &window, [&] {
        handledInsideRun = window.updateRunning();
        QTest::mouseClick(window.Button1, Qt::LeftButton);
        QTest::mouseClick(window.Button2, Qt::LeftButton);
    });
    QTest::mouseClick(window.Button1, Qt::LeftButton);

    QVERIFY(handledInsideRun);
    QVERIFY(!window.updateRunning());
    QVERIFY(boxes.boxes.empty());
    QVERIFY(!window.Label3->isVisible());
    QVERIFY(window.endRequested());
    QVERIFY(!window.old->active());
    QVERIFY(!window.newCursor->active());
    QCOMPARE(rows(window.DBGrid1), 0);
    QCOMPARE(rows(window.DBGrid2), 0);
    QVERIFY(filesShowStages(folder, "basic", ""));
}

// Update and Close clicked once the run has posted its first row arrive while
// the run calls its event pump record after record (not at a run's first
// record): the pump handles them within its slice, the second Update does
// nothing, and the run stops between two records, short of its end, with
// every row it posted whole.
void UpdateWindowTest::closeInTheMiddleOfARun()
{
    FixtureFolder folder("basic");
    BoxRecorder boxes;
    TForm1 window;
    showAndActivate(window);

    struct CloseOnFirstPost : data::CursorObserver {
        TForm1 *window = nullptr;
        bool posted = false;
        bool handledInsideRun = false;
        void rowInserted(data::TableCursor &, size_t) override
        {
            if (posted)
                return;
            posted = true;
            QMetaObject::invokeMethod(window->Button2, [this] {
                handledInsideRun = window->updateRunning();
                QTest::mouseClick(window->Button1, Qt::LeftButton);
                QTest::mouseClick(window->Button2, Qt::LeftButton);
            }, Qt::QueuedConnection);
        }
    } closer;
    closer.window = &window;
    window.Dataold->addObserver(&closer);
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    window.Dataold->removeObserver(&closer);

    QVERIFY(closer.posted);
    QVERIFY(closer.handledInsideRun);
    QVERIFY(!window.updateRunning());
    QVERIFY(boxes.boxes.empty());
    QVERIFY(!window.Label3->isVisible());
    QVERIFY(window.endRequested());
    QVERIFY(!window.old->active());
    QCOMPARE(runTool(QStringLiteral(ZELK_BIN_DIR) + "/jet", {"check", folder.path("zelk.mdb")}), 0);
}

// The grids follow the run while it goes on: after a record that takes longer
// than the grids' refresh interval, the next record's event pump refreshes
// them, so when the next row is posted the user's grid already shows the row
// posted before it.
void UpdateWindowTest::gridsRefreshDuringARun()
{
    FixtureFolder folder("basic");
    BoxRecorder boxes;
    TForm1 window;
    showAndActivate(window);
    const int shownAtStart = rows(window.DBGrid2);

    struct SlowFirstPost : data::CursorObserver {
        TForm1 *window = nullptr;
        int posts = 0;
        int firstRow = -1;
        int shownAtSecondPost = -1;
        void rowInserted(data::TableCursor &, size_t row) override
        {
            ++posts;
            if (posts == 1) {
                firstRow = static_cast<int>(row);
                QTest::qSleep(3 * CursorTableModel::kRefreshIntervalMs / 2);
            } else if (posts == 2) {
                shownAtSecondPost = rows(window->DBGrid2);
            }
        }
    } observer;
    observer.window = &window;
    window.Dataold->addObserver(&observer);
    QTest::mouseClick(window.Button1, Qt::LeftButton);
    window.Dataold->removeObserver(&observer);

    QVERIFY(window.Label3->isVisible());
    // Both posts are copies into the user's ZELK, whose grid showed its rows.
    QCOMPARE(observer.firstRow, shownAtStart);
    QVERIFY(observer.posts >= 2);
    QCOMPARE(observer.shownAtSecondPost, shownAtStart + 1);
}

QTEST_MAIN(UpdateWindowTest)
#include "run_test.moc"
