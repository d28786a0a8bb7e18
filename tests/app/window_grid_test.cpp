// The grids over the cursors, on a copy of the basic fixture pair: the model
// checked by QAbstractItemModelTester, in-place editing, Insert, Down on the
// last row, Tab and Shift+Tab, Esc, leaving the grid, Ctrl+Delete with Cancel
// and with OK, the grid following its cursor (also through a burst of changes
// made with no pass of the event loop between them, as the update run makes
// them), and the input lock of a run.
#include "app_test_support.h"

#include "DBGrid.h"
#include "Unit1.h"
#include "cursor_model.h"

#include "data/connection.h"
#include "data/data_source.h"
#include "data/table_cursor.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

using apptest::BoxRecorder;
using apptest::FixtureFolder;
using data::CursorState;
using Indicator = CursorTableModel::Indicator;
// Changes made to a cursor in one go, with no pass of the event loop.
using Burst = std::function<void(data::TableCursor &)>;
Q_DECLARE_METATYPE(Burst)

namespace {

// Rows of a table as a fresh connection reads them from the file.
size_t rowsInFile(const QString &file, const char *table)
{
    data::Connection connection("check", data::windowConnectionString(file.toStdString()));
    data::TableCursor cursor("check", &connection);
    cursor.setTableName(table);
    cursor.open();
    return cursor.recordCount();
}

// The text of a column of the row whose id is `id`, as read from the file.
std::string textInFile(const QString &file, int id, const char *column)
{
    data::Connection connection("check", data::windowConnectionString(file.toStdString()));
    data::TableCursor cursor("check", &connection);
    cursor.setTableName("zelk");
    cursor.open();
    if (!cursor.lookup("id", id))
        return "<no row>";
    return cursor.fieldByName(column).asString();
}

// Enter in a cell editor: the editor hands its text over on the next pass of
// the event loop.
void pressReturnInEditor()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

Indicator indicatorOf(DBGrid *grid, int row)
{
    return static_cast<Indicator>(
        grid->model()->headerData(row, Qt::Vertical, CursorTableModel::kIndicatorRole).toInt());
}

int columnNamed(DBGrid *grid, const QString &name)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == name)
            return c;
    return -1;
}

} // namespace

class WindowGridTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modelPassesTheTester();
    void gridFollowsItsCursor();
    void burstOfChangesEndsOnTheCursor_data();
    void burstOfChangesEndsOnTheCursor();
    void typingEditsInPlace();
    void insertAndLeavingTheGrid();
    void escAbandonsTheRow();
    void downOnTheLastRowAppends();
    void tabMovesBetweenCells();
    void ctrlDeleteCancelKeepsTheRow();
    void ctrlDeleteOkDeletesFromTheFile();
    void lockedGridIgnoresInput();
    void inputDuringAnUpdateRun();

private:
    void modelThroughCursorChanges();
    void clickCell(DBGrid *grid, int row, int column);

    std::unique_ptr<FixtureFolder> m_folder;
    std::unique_ptr<BoxRecorder> m_boxes;
    std::unique_ptr<TForm1> m_window;
    DBGrid *m_grid = nullptr; // the lower grid, over the user's ZELK
};

void WindowGridTest::initTestCase()
{
    if (!apptest::haveFixtures())
        QSKIP("fixture pairs not found under " ZELK_SHARED_DIR);
}

void WindowGridTest::init()
{
    m_folder = std::make_unique<FixtureFolder>("basic");
    m_boxes = std::make_unique<BoxRecorder>();
    m_window = std::make_unique<TForm1>();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTRY_VERIFY(m_window->old->active());
    m_grid = m_window->DBGrid2;
    m_grid->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_grid);
}

void WindowGridTest::cleanup()
{
    m_window.reset();
    m_boxes.reset();
    m_folder.reset();
}

void WindowGridTest::clickCell(DBGrid *grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

void WindowGridTest::modelPassesTheTester()
{
    try {
        modelThroughCursorChanges();
    } catch (const std::exception &failure) {
        QFAIL(failure.what());
    }
}

void WindowGridTest::modelThroughCursorChanges()
{
    QAbstractItemModelTester tester(m_grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    data::TableCursor &old = *m_window->old;
    old.moveTo(10);
    old.append();
    QTRY_COMPARE(m_grid->model()->rowCount(), 125);
    old.fieldByName("regione").setAsString("Testland");
    old.cancel();
    QTRY_COMPARE(m_grid->model()->rowCount(), 124);
    old.close();
    QCOMPARE(m_grid->model()->rowCount(), 0);
    QCOMPARE(m_grid->model()->columnCount(), 0);
    old.setTableName("pref");
    old.open();
    QCOMPARE(m_grid->model()->rowCount(), 121);
    QCOMPARE(m_grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("pref"));
    // Posting through the engine's writer.
    old.append();
    old.fieldByName("pref").setAsString("ZZ9");
    old.post();
    QTRY_COMPARE(m_grid->model()->rowCount(), 122);
    QCOMPARE(m_grid->model()->index(121, 0).data().toString(), QStringLiteral("ZZ9"));
    old.moveTo(121);
    old.deleteRecord();
    QCOMPARE(m_grid->model()->rowCount(), 121);
    old.setFiltered(true);
    old.setFilter("stpref='SM'");
    QCOMPARE(size_t(m_grid->model()->rowCount()), old.recordCount());
    m_window->ADOold->setConnected(false);
    QCOMPARE(m_grid->model()->rowCount(), 0);
}

void WindowGridTest::gridFollowsItsCursor()
{
    m_window->old->moveTo(50);
    QTRY_COMPARE(m_grid->currentIndex().row(), 50);
    QCOMPARE(indicatorOf(m_grid, 50), Indicator::Current);
    QCOMPARE(indicatorOf(m_grid, 0), Indicator::None);
    // A click on another row moves the cursor.
    clickCell(m_grid, 52, 1);
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(52));
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(52, 1));
    // Cells read from the cursor's rows.
    QCOMPARE(m_grid->model()->index(0, columnNamed(m_grid, "regione")).data().toString(),
             QString::fromStdString(m_window->old->textAt(0, 1)));
}

void WindowGridTest::burstOfChangesEndsOnTheCursor_data()
{
    QTest::addColumn<Burst>("burst");
    const auto appendRows = [](data::TableCursor &old, int count) {
        for (int i = 0; i < count; ++i) {
            old.append();
            old.fieldByName("regione").setAsString("Burst " + std::to_string(i));
            old.post();
        }
    };
    QTest::newRow("moves") << Burst([](data::TableCursor &old) {
        old.moveTo(5);
        for (int i = 0; i < 20; ++i)
            old.next();
        old.prior();
    });
    QTest::newRow("appends from a row in the middle") << Burst([=](data::TableCursor &old) {
        old.moveTo(3);
        appendRows(old, 300);
    });
    QTest::newRow("appends, moves and lookups, as a copy pass") << Burst([=](data::TableCursor &old) {
        for (int i = 0; i < 40; ++i) {
            old.lookup("id", 1000000 + i); // no such row: the cursor stays
            appendRows(old, 1);
            old.moveTo(static_cast<size_t>(i));
        }
    });
    QTest::newRow("appends, then a new row abandoned") << Burst([=](data::TableCursor &old) {
        appendRows(old, 5);
        old.append();
        old.fieldByName("regione").setAsString("Abandoned");
        old.cancel();
    });
    QTest::newRow("appends, then a new row left open") << Burst([=](data::TableCursor &old) {
        appendRows(old, 2);
        old.append();
        old.fieldByName("regione").setAsString("Open");
    });
    QTest::newRow("an edit posted among moves") << Burst([](data::TableCursor &old) {
        old.moveTo(7);
        old.edit();
        old.fieldByName("qth").setAsString("Bled");
        old.post();
        old.moveTo(40);
    });
    QTest::newRow("a shown row deleted while appends wait") << Burst([=](data::TableCursor &old) {
        appendRows(old, 3);
        old.moveTo(2);
        old.deleteRecord();
    });
    QTest::newRow("an appended row deleted before it was shown") << Burst([=](data::TableCursor &old) {
        appendRows(old, 3);
        old.deleteRecord(); // the last one, on which the cursor is
        old.moveTo(0);
    });
}

// The views are told of a burst once it is over, with at most one insertion
// for all the rows appended; then the grid shows exactly the cursor's rows,
// cells and current row, and the model keeps Qt's rules throughout.
void WindowGridTest::burstOfChangesEndsOnTheCursor()
{
    QFETCH(Burst, burst);
    QAbstractItemModelTester tester(m_grid->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    CursorTableModel *model = m_grid->cursorModel();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    data::TableCursor &old = *m_window->old;
    try {
        burst(old);
    } catch (const std::exception &failure) {
        QFAIL(failure.what());
    }
    QCOMPARE(inserted.count(), 0); // nothing told during the burst
    QTRY_VERIFY(!model->refreshPending());
    QVERIFY(inserted.count() <= 1);

    const bool inserting = old.state() == CursorState::Inserting;
    const int rows = static_cast<int>(old.recordCount());
    QCOMPARE(model->rowCount(), rows + (inserting ? 1 : 0));
    QCOMPARE(m_grid->verticalHeader()->count(), model->rowCount());
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            QCOMPARE(model->index(row, column).data().toString().toStdString(),
                     old.textAt(static_cast<size_t>(row), static_cast<size_t>(column)));
    const int current = inserting ? rows : static_cast<int>(old.currentRow().value());
    if (inserting)
        QCOMPARE(model->index(rows, columnNamed(m_grid, "regione")).data().toString(),
                 QStringLiteral("Open"));
    QCOMPARE(m_grid->currentIndex().row(), current);
    QCOMPARE(model->currentRow(), current);
    for (int row = 0; row < model->rowCount(); ++row)
        QCOMPARE(indicatorOf(m_grid, row), row != current ? Indicator::None
                                           : inserting    ? Indicator::Inserting
                                                          : Indicator::Current);
}

void WindowGridTest::typingEditsInPlace()
{
    const int qth = columnNamed(m_grid, "qth");
    QVERIFY(qth > 0);
    const std::string id = m_window->old->textAt(0, 0);
    clickCell(m_grid, 0, qth);
    QCOMPARE(m_window->old->state(), CursorState::Browsing);
    // The first keystroke opens the cell editor and puts the cursor into editing.
    QTest::keyClicks(m_grid, "B");
    QCOMPARE(m_window->old->state(), CursorState::Editing);
    QCOMPARE(indicatorOf(m_grid, 0), Indicator::Editing);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, "led");
    pressReturnInEditor();
    QCOMPARE(m_window->old->fieldByName("qth").asString(), std::string("Bled"));
    QCOMPARE(m_grid->model()->index(0, qth).data().toString(), QStringLiteral("Bled"));
    // Moving to another row posts the row: it is in the file.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QVERIFY2(m_boxes->boxes.empty(), m_boxes->boxes.empty() ? "" : qPrintable(m_boxes->boxes[0].text));
    QCOMPARE(m_window->old->state(), CursorState::Browsing);
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(1));
    QCOMPARE(textInFile(m_folder->path("zelk.mdb"), std::stoi(id), "qth"), std::string("Bled"));
}

void WindowGridTest::insertAndLeavingTheGrid()
{
    QTest::keyClick(m_grid, Qt::Key_Insert);
    QCOMPARE(m_window->old->state(), CursorState::Inserting);
    QCOMPARE(m_grid->model()->rowCount(), 125);
    QCOMPARE(m_grid->currentIndex().row(), 124);
    QCOMPARE(indicatorOf(m_grid, 124), Indicator::Inserting);
    // Insert on a new row in which nothing was typed starts no second one.
    QTest::keyClick(m_grid, Qt::Key_Insert);
    QCOMPARE(m_grid->model()->rowCount(), 125);
    // Leaving the grid abandons the untouched row.
    m_window->Button1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_window->Button1);
    QCOMPARE(m_window->old->state(), CursorState::Browsing);
    QCOMPARE(m_grid->model()->rowCount(), 124);
    QVERIFY(m_boxes->boxes.empty());

    // A row in which something was set stays when the focus leaves.
    m_grid->setFocus();
    QTest::keyClick(m_grid, Qt::Key_Insert);
    m_window->old->fieldByName("regione").setAsString("Testland");
    m_window->Button1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_window->Button1);
    QCOMPARE(m_window->old->state(), CursorState::Inserting);
}

void WindowGridTest::escAbandonsTheRow()
{
    clickCell(m_grid, 3, 1);
    const QString before = m_grid->model()->index(3, 1).data().toString();
    QTest::keyClicks(m_grid, "X");
    pressReturnInEditor();
    QCOMPARE(m_grid->model()->index(3, 1).data().toString(), QStringLiteral("X"));
    QTest::keyClick(m_grid, Qt::Key_Escape);
    QCOMPARE(m_window->old->state(), CursorState::Browsing);
    QCOMPARE(m_grid->model()->index(3, 1).data().toString(), before);
    QCOMPARE(indicatorOf(m_grid, 3), Indicator::Current);
}

void WindowGridTest::downOnTheLastRowAppends()
{
    m_window->old->moveTo(123);
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(m_window->old->state(), CursorState::Inserting);
    QCOMPARE(m_grid->model()->rowCount(), 125);
    // Down on the untouched new row appends nothing more.
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(m_grid->model()->rowCount(), 125);
    // Up leaves the untouched row: it is abandoned.
    QTest::keyClick(m_grid, Qt::Key_Up);
    QCOMPARE(m_window->old->state(), CursorState::Browsing);
    QCOMPARE(m_grid->model()->rowCount(), 124);
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(123));

    // A new row with a value is posted by Down, which starts the next one.
    QTest::keyClick(m_grid, Qt::Key_Down);
    const int regione = columnNamed(m_grid, "regione");
    m_grid->setCurrentIndex(m_grid->model()->index(124, regione));
    QTest::keyClicks(m_grid, "T");
    QTest::keyClicks(QApplication::focusWidget(), "estland");
    pressReturnInEditor();
    QTest::keyClick(m_grid, Qt::Key_Down);
    QVERIFY2(m_boxes->boxes.empty(), m_boxes->boxes.empty() ? "" : qPrintable(m_boxes->boxes[0].text));
    QCOMPARE(m_grid->model()->rowCount(), 126); // 125 rows and the next new one
    QCOMPARE(m_grid->model()->index(124, regione).data().toString(), QStringLiteral("Testland"));
    QCOMPARE(rowsInFile(m_folder->path("zelk.mdb"), "zelk"), size_t(125));
}

void WindowGridTest::tabMovesBetweenCells()
{
    const int last = m_grid->model()->columnCount() - 1;
    clickCell(m_grid, 0, 0);
    QTest::keyClick(m_grid, Qt::Key_Tab);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, 1));
    QTest::keyClick(m_grid, Qt::Key_Backtab);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, 0));
    QTest::keyClick(m_grid, Qt::Key_Backtab); // first cell: stays
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, 0));
    QCOMPARE(QApplication::focusWidget(), m_grid);
    // From the last cell of a row to the first of the next: the cursor moves.
    m_grid->setCurrentIndex(m_grid->model()->index(0, last));
    QTest::keyClick(m_grid, Qt::Key_Tab);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(1, 0));
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(1));
    QTest::keyClick(m_grid, Qt::Key_Backtab);
    QCOMPARE(m_grid->currentIndex(), m_grid->model()->index(0, last));
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(0));
    QCOMPARE(QApplication::focusWidget(), m_grid);
}

void WindowGridTest::ctrlDeleteCancelKeepsTheRow()
{
    m_boxes->confirmAnswer = QMessageBox::Cancel;
    clickCell(m_grid, 5, 1);
    QTest::keyClick(m_grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_boxes->boxes.size(), size_t(1));
    QCOMPARE(m_boxes->boxes[0].kind, BoxKind::Confirm);
    QCOMPARE(m_boxes->boxes[0].caption, QStringLiteral("Confirm"));
    QCOMPARE(m_boxes->boxes[0].text, QStringLiteral("Delete record?"));
    QCOMPARE(m_grid->model()->rowCount(), 124);
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(5));
    // Delete alone asks nothing and deletes nothing.
    QTest::keyClick(m_grid, Qt::Key_Delete);
    QCOMPARE(m_boxes->boxes.size(), size_t(1));
    QCOMPARE(m_grid->model()->rowCount(), 124);
}

void WindowGridTest::ctrlDeleteOkDeletesFromTheFile()
{
    clickCell(m_grid, 5, 1);
    const std::string id = m_window->old->textAt(5, 0);
    const std::string next = m_window->old->textAt(6, 0);
    QTest::keyClick(m_grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(m_boxes->texts(BoxKind::Confirm), QStringList{"Delete record?"});
    QVERIFY2(m_boxes->texts(BoxKind::Failure).isEmpty(),
             qPrintable(m_boxes->texts(BoxKind::Failure).join('\n')));
    QCOMPARE(m_grid->model()->rowCount(), 123);
    QCOMPARE(m_window->old->textAt(5, 0), next);
    QCOMPARE(m_grid->currentIndex().row(), 5);
    QCOMPARE(rowsInFile(m_folder->path("zelk.mdb"), "zelk"), size_t(123));
    QCOMPARE(textInFile(m_folder->path("zelk.mdb"), std::stoi(id), "regione"), std::string("<no row>"));
}

void WindowGridTest::lockedGridIgnoresInput()
{
    clickCell(m_grid, 2, 1);
    m_grid->setInputLocked(true);
    QTest::keyClick(m_grid, Qt::Key_Down);
    QTest::keyClick(m_grid, Qt::Key_X);
    QTest::keyClick(m_grid, Qt::Key_Insert);
    QTest::keyClick(m_grid, Qt::Key_Delete, Qt::ControlModifier);
    clickCell(m_grid, 7, 1);
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(2));
    QCOMPARE(m_window->old->state(), CursorState::Browsing);
    QVERIFY(m_boxes->boxes.empty());
    // The cursor still moves the grid.
    m_window->old->moveTo(9);
    QTRY_COMPARE(m_grid->currentIndex().row(), 9);
    m_grid->setInputLocked(false);
    QTest::keyClick(m_grid, Qt::Key_Down);
    QCOMPARE(m_window->old->currentRow(), std::optional<size_t>(10));
}

// Inside the run's first event pump: a second Update does nothing, the grids
// take no input, and Close stops the run before its first record; the
// connections close after the run, and nothing was written.
void WindowGridTest::inputDuringAnUpdateRun()
{
    bool locked = false;
    std::optional<size_t> rowInRun;
    QTimer::singleShot(0, m_window.get(), [&] {
        QVERIFY(m_window->updateRunning());
        locked = m_window->DBGrid1->inputLocked() && m_window->DBGrid2->inputLocked();
        rowInRun = m_window->old->currentRow();
        QTest::keyClick(m_window->DBGrid2, Qt::Key_Down);
        QTest::keyClick(m_window->DBGrid2, Qt::Key_Insert);
        m_window->Button1->click();
        m_window->Button2->click();
        QVERIFY(m_window->ADOold->connected()); // not before the run returns
    });
    m_window->Button1->click();
    QVERIFY(!m_window->updateRunning());
    QVERIFY(locked);
    QCOMPARE(m_window->old->state(), CursorState::Closed);
    QVERIFY(!m_window->ADOnew->connected());
    QVERIFY(!m_window->ADOold->connected());
    QVERIFY(m_window->endRequested());
    QVERIFY(m_window->Label3->isHidden());
    QVERIFY(m_boxes->boxes.empty());
    QCOMPARE(rowsInFile(m_folder->path("zelk.mdb"), "zelk"), size_t(124));
    QVERIFY(!m_window->DBGrid2->inputLocked());
}

QTEST_MAIN(WindowGridTest)
#include "window_grid_test.moc"
