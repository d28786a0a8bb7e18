// The texts the window derives: the program title from the program file's
// name, the failure box's full-stop rule, and the "Application Error" text.
#include "application_error.h"
#include "failure_text.h"
#include "program_title.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QTest>

namespace layer::inner {
// Nested two namespaces deep so that failureKind has qualifiers to strip from the type's name.
class EOleException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
} // namespace layer::inner

class TextsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot named with _data first, then calls the slot of the same name without the
    // suffix once per row.
    void programTitle_data();
    void programTitle();
    void runningProgramsTitle();
    void fullStop_data();
    void fullStop();
    void applicationError();
    void failureKindIsTheClassName();
};

void TextsTest::programTitle_data()
{
    // Column names and types must match the QFETCH calls in programTitle(), which look them up at
    // run time.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("built name") << "/work/build/bin/ZELK_UPD" << "Zelk_upd";
    QTest::newRow("no folder") << "ZELK_UPD" << "Zelk_upd";
    // The folder goes first, then everything from the first full stop: ZELK.UPD.EXE becomes ZELK,
    // and lower-casing all but the first letter gives Zelk.
    QTest::newRow("cut at the first full stop") << "/opt/ZELK.UPD.EXE" << "Zelk";
    QTest::newRow("another name") << "/usr/bin/MyTool2" << "Mytool2";
    QTest::newRow("first letter kept as it is") << "zELK" << "zelk";
    QTest::newRow("one letter") << "/x/Q" << "Q";
    // Nothing stands before the full stop, so the title is empty.
    QTest::newRow("leading full stop") << "/x/.hidden" << "";
    QTest::newRow("non-ASCII letters") << "/x/ÄNDERUNG.bin" << "Änderung";
}

void TextsTest::programTitle()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(programTitleForFile(file), title);
}

// The test program's own name gives its title (its first letter as it is), as
// ZELK_UPD gives Zelk_upd.
void TextsTest::runningProgramsTitle()
{
    // The :: is needed: inside the class, the plain name finds the test slot, which hides the free
    // function.
    QCOMPARE(::programTitle(), QStringLiteral("app_base_texts_test"));
}

void TextsTest::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found" << "File not found.";
    QTest::newRow("digit") << "Error 42" << "Error 42.";
    QTest::newRow("question mark") << "Delete record?" << "Delete record?.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("exclamation") << "Stop!" << "Stop!";
    QTest::newRow("parenthesis") << "failed (code 3)" << "failed (code 3)";
    QTest::newRow("single quote") << "Field 'x'" << "Field 'x'";
    QTest::newRow("double quote") << "name \"a\"" << "name \"a\"";
    QTest::newRow("blank") << "trailing " << "trailing ";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("hyphen") << "a-" << "a-";
    // The kept endings above, from blank (0x20) to full stop (0x2E), lie just below the slash, so
    // this row pins the upper edge of that range.
    QTest::newRow("slash (0x2F)") << "path/" << "path/.";
    QTest::newRow("colon") << "reason:" << "reason:.";
    QTest::newRow("non-ASCII letter") << "Zürich ö" << "Zürich ö.";
    // An empty message stays empty rather than becoming a lone full stop.
    QTest::newRow("empty") << "" << "";
}

void TextsTest::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(withFullStop(message), shown);
}

void TextsTest::applicationError()
{
    const quintptr address = 0x4a2b3c;
    // The address is upper-case hex, zero-padded to the pointer's width: 16 digits for 8 bytes,
    // otherwise 8.
    const QString expectedAddress = sizeof(void *) == 8 ? "00000000004A2B3C" : "004A2B3C";
    QCOMPARE(applicationErrorText("EOleException", "ZELK_UPD", address, "Provider cannot be found"),
             "Exception EOleException in module ZELK_UPD at " + expectedAddress
                 + ".\nProvider cannot be found.");
    // A message that already ends in a full stop gets no second one.
    QCOMPARE(applicationErrorText("EAccessViolation", "ZELK_UPD", address, "Ends here."),
             "Exception EAccessViolation in module ZELK_UPD at " + expectedAddress
                 + ".\nEnds here.");
}

void TextsTest::failureKindIsTheClassName()
{
    QCOMPARE(failureKind(layer::inner::EOleException("x")), QStringLiteral("EOleException"));
    // One qualifier is dropped here, two in the case above.
    QCOMPARE(failureKind(std::runtime_error("x")), QStringLiteral("runtime_error"));
}

// Creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TextsTest)
#include "base_texts_test.moc"
