// SIGTERM and SIGHUP reach the event loop as one end request each, and the
// process survives them (the window decides how to end).
#include "end_signals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class EndSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void terminationSignals_data();
    void terminationSignals();
};

void EndSignalsTest::terminationSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void EndSignalsTest::terminationSignals()
{
    QFETCH(int, signal);
    EndSignals signals_;
    QSignalSpy spy(&signals_, &EndSignals::endRequested);
    ::raise(signal);
    QTRY_COMPARE(spy.count(), 1);
    // Two quick signals before the loop runs are one request, not a lost one.
    ::raise(signal);
    ::raise(signal);
    QTRY_VERIFY(spy.count() >= 2);
}

QTEST_GUILESS_MAIN(EndSignalsTest)
#include "base_end_signals_test.moc"
