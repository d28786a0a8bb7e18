// The program's run: application, window, event loop, end.
#include "program.h"

#include "Unit1.h"
#include "application_error.h"
#include "boxes.h"
#include "end_signals.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <exception>

// Outside any namespace, as Qt's resource initialiser wants it.
static void initResources() { Q_INIT_RESOURCE(zelk_upd); }

namespace {

// The address of the start-up code the failure escaped from.
[[gnu::noinline]] quintptr startUpAddress()
{
    return reinterpret_cast<quintptr>(__builtin_extract_return_addr(__builtin_return_address(0)));
}

} // namespace

std::unique_ptr<TForm1> buildMainWindow()
{
    return std::make_unique<TForm1>();
}

int runProgram(const WindowBuilder &buildWindow)
{
    initResources();
    setBoxesEnding(false);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kAppIconResource)));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelk_upd"));
    EndSignals endSignals;
    // An end asked for while the window is still being built (inside the
    // modal loop of a start-up failure box) ends the program once it is.
    bool endBeforeWindow = false;
    const QMetaObject::Connection early =
        QObject::connect(&endSignals, &EndSignals::endRequested, [&endBeforeWindow] {
            endBeforeWindow = true;
            setBoxesEnding(true);
            closeOpenBoxes();
        });

    std::unique_ptr<TForm1> window;
    try {
        window = buildWindow();
    } catch (const std::exception &failure) {
        const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        showApplicationErrorBox(applicationErrorText(failureKind(failure), module,
                                                     startUpAddress(),
                                                     QString::fromUtf8(failure.what())));
        return 1;
    } catch (...) {
        const QString module = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        showApplicationErrorBox(applicationErrorText(QStringLiteral("Exception"), module,
                                                     startUpAddress(), QString()));
        return 1;
    }

    QObject::disconnect(early);
    if (endBeforeWindow)
        return 0; // the window goes without having been shown
    QObject::connect(&endSignals, &EndSignals::endRequested, window.get(), &TForm1::requestEnd);
    window->show();
    window->activateWindow();
    QApplication::exec();
    window.reset();
    return 0;
}
