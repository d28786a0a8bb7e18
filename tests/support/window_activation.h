// For the Qt tests of the window: show a window as the program does and wait
// until it is active, so that its first activation handler has run.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

namespace zelktest {

// A failed wait fails the calling test function (QVERIFY records it).
inline void showAndActivate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace zelktest
