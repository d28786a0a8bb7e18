// The program's boxes: what each shows, which keys answer it, and that an end
// of the program closes an open box and lets no new one block.
#include "app_test_support.h"
#include "boxes.h"
#include "program_title.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using apptest::BoxRecorder;

// Opens the program's message, failure and confirm boxes through their own functions and catches
// each dialog in a hook set with setBoxHook. Looks and texts are checked through a BoxRecorder,
// which answers the box without a modal loop. Keys, the close box and closeOpenBoxes() need a real
// loop, so there the hook itself calls exec() and a timer queued beforehand ends it. The hook and
// the ending flag are shared by all tests, so cleanup() resets both after each one.
class BoxesTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void messageDialogLooks();
    void messageDialogWrapsLongText();
    void messageDialogAnswers_data();
    void messageDialogAnswers();
    void failureBox_data();
    void failureBox();
    void confirmBoxAnswers_data();
    void confirmBoxAnswers();
    void closingOpenBoxes();
    void noBoxOnceEnding();
};

namespace {

// Runs the real modal loop of the next box and presses `key` in it (or closes
// it by its close box when key is 0). Gives what exec() returned, or -1 when
// the box did not end within five seconds.
int answerWithKey(int key, std::function<void()> open)
{
    // Stays -1 when `open` shows no box at all, so a hook that never ran fails the callers' check
    // just as a timeout does.
    int result = -1;
    setBoxHook([&](BoxKind, QDialog &box) {
        // Queued before exec() starts, so it fires inside the modal loop; exec() blocks, and
        // nothing after it could press the key.
        QTimer::singleShot(0, &box, [&box, key] {
            // The focused child gets the key, as with real typing: Space presses only a button
            // that has the focus, while Esc, which a button ignores, passes on to the dialog.
            QWidget *target = box.focusWidget() ? box.focusWidget() : &box;
            if (key == 0)
                box.close();
            else
                QTest::keyClick(target, Qt::Key(key));
        });
        // With the box as context object the timer is dropped if the box is destroyed first, so it
        // does not reach a dead dialog.
        QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
        result = box.exec();
        return result;
    });
    open();
    // The hook refers to this call's locals and must not outlive it.
    setBoxHook({});
    return result;
}

} // namespace

void BoxesTest::cleanup()
{
    // Runs after every data row too, also after a failed one. closingOpenBoxes leaves a hook that
    // refers to its own locals, and noBoxOnceEnding leaves the ending flag set, which would keep
    // the boxes of a later test from showing.
    setBoxHook({});
    setBoxesEnding(false);
}

void BoxesTest::messageDialogLooks()
{
    bool seen = false;
    BoxRecorder recorder;
    // A failed check in here returns from this lambda only; the test is marked as failed but goes
    // on after the box.
    recorder.onBox = [&](BoxKind kind, QDialog &box) {
        seen = true;
        QCOMPARE(kind, BoxKind::Message);
        QCOMPARE(box.windowTitle(), programTitle());
        QVERIFY(box.findChildren<QMessageBox *>().isEmpty());
        const auto buttons = box.findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("OK"));
        QVERIFY(buttons[0]->isDefault());
        QCOMPARE(box.windowModality(), Qt::ApplicationModal);
        // Centred on the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::center() rounds to whole pixels, hence the tolerance of one.
        QVERIFY(qAbs(box.geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(box.geometry().center().y() - screen.center().y()) <= 1);
    };
    showMessageDialog(QStringLiteral("ZELKs Tables have been already updated ! Push OK"));
    // Without this the test would pass over the checks in onBox if no box came up.
    QVERIFY(seen);
    QCOMPARE(recorder.texts(BoxKind::Message),
             QStringList{"ZELKs Tables have been already updated ! Push OK"});
}

void BoxesTest::messageDialogWrapsLongText()
{
    // 400 words make 1999 characters, far more than one line of half a screen can hold.
    const QString text = QString("word ").repeated(400).trimmed();
    const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
    BoxRecorder recorder;
    recorder.onBox = [&](BoxKind, QDialog &box) {
        auto *label = box.findChild<QLabel *>(QStringLiteral("messageText"));
        QVERIFY(label);
        QVERIFY(label->wordWrap());
        QVERIFY(label->width() <= half);
        // The label must use between a quarter and half of the screen's width: with 1600 pixels
        // available, 401 to 800.
        QVERIFY(label->width() > half / 2);
        QVERIFY(label->height() > 3 * label->fontMetrics().height());
    };
    showMessageDialog(text);
    QCOMPARE(recorder.boxes.size(), size_t(1));
}

void BoxesTest::messageDialogAnswers_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
    // 0 is no key; answerWithKey takes it as a click on the close box.
    QTest::newRow("close box") << 0;
}

void BoxesTest::messageDialogAnswers()
{
    QFETCH(int, key);
    const int result = answerWithKey(key, [] { showMessageDialog(QStringLiteral("Push OK")); });
    QVERIFY2(result != -1, "the message dialog did not close");
}

void BoxesTest::failureBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added after a letter, but not after a closing quote or another full stop.
    QTest::newRow("ends in a quote") << "Could not find file 'zelk.mdb'"
                                     << "Could not find file 'zelk.mdb'";
    QTest::newRow("prefixed, ends in a letter") << "old: Field 'regione' not found"
                                                << "old: Field 'regione' not found.";
    QTest::newRow("ends in a letter") << "Disk full" << "Disk full.";
    QTest::newRow("ends in a full stop") << "Disk full." << "Disk full.";
}

void BoxesTest::failureBox()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    BoxRecorder recorder;
    recorder.onBox = [&](BoxKind kind, QDialog &box) {
        QCOMPARE(kind, BoxKind::Failure);
        auto *messageBox = qobject_cast<QMessageBox *>(&box);
        QVERIFY(messageBox);
        QCOMPARE(messageBox->icon(), QMessageBox::Critical);
        QCOMPARE(messageBox->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.windowTitle(), programTitle());
    };
    showFailureBox(message);
    QCOMPARE(recorder.texts(BoxKind::Failure), QStringList{shown});
}

void BoxesTest::confirmBoxAnswers_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("Enter: OK is the default") << int(Qt::Key_Return) << true;
    QTest::newRow("Esc: Cancel") << int(Qt::Key_Escape) << false;
    QTest::newRow("close box: Cancel") << 0 << false;
}

void BoxesTest::confirmBoxAnswers()
{
    QFETCH(int, key);
    QFETCH(bool, confirmed);
    BoxRecorder recorder;
    recorder.onBox = [](BoxKind kind, QDialog &box) {
        QCOMPARE(kind, BoxKind::Confirm);
        auto *messageBox = qobject_cast<QMessageBox *>(&box);
        QVERIFY(messageBox);
        QCOMPARE(messageBox->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(messageBox->text(), QStringLiteral("Delete record?"));
        QCOMPARE(messageBox->icon(), QMessageBox::Question);
        QCOMPARE(messageBox->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(messageBox->defaultButton(), messageBox->button(QMessageBox::Ok));
    };
    ::confirmBox(QStringLiteral("Delete record?")); // looks, through the recorder
    // The recorder answered this box without exec(). answerWithKey below replaces its hook, so the
    // second box is not recorded.
    QCOMPARE(recorder.boxes.size(), size_t(1));

    // Starts as the wrong answer, so the last check fails unless confirmBox really gives the
    // expected one.
    bool answer = !confirmed;
    const int result = answerWithKey(key, [&] { answer = ::confirmBox(QStringLiteral("Delete record?")); });
    QVERIFY2(result != -1, "the confirm box did not close");
    QCOMPARE(answer, confirmed);
}

void BoxesTest::closingOpenBoxes()
{
    int result = -1;
    setBoxHook([&](BoxKind, QDialog &box) {
        // Waits in the event queue until exec() runs its loop, so closeOpenBoxes() finds the box
        // open.
        QTimer::singleShot(0, [] { closeOpenBoxes(); });
        QTimer::singleShot(5000, &box, [&box] { box.done(-1); });
        result = box.exec();
        return result;
    });
    const bool confirmed = ::confirmBox(QStringLiteral("Delete record?"));
    // -1 would mean that the five-second timer ended the box, not closeOpenBoxes().
    QVERIFY(result != -1);
    QVERIFY(!confirmed);
}

void BoxesTest::noBoxOnceEnding()
{
    BoxRecorder recorder;
    setBoxesEnding(true);
    showMessageDialog(QStringLiteral("x"));
    showFailureBox(QStringLiteral("y"));
    // The recorder would answer OK and so give true; false shows that the box was refused before
    // the hook was asked.
    QVERIFY(!::confirmBox(QStringLiteral("Delete record?")));
    QVERIFY(recorder.boxes.empty());
}

// Widgets need the QApplication this main creates. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(BoxesTest)
#include "base_boxes_test.moc"
