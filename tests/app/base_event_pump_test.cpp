// The update run's event pump: a pass through the event loop at the first
// call and after restart(), then none until a slice of run time has passed
// since the last pass ended; whatever was pending is handled by the first
// call after the slice. The pump runs on a clock the test moves.
#include "event_pump.h"

#include <QCoreApplication>
#include <QTest>

namespace {

qint64 g_now = 0;
qint64 testClock() { return g_now; }

// Counts the events posted to it that the event loop has delivered.
class Receiver : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (onEvent)
            onEvent();
        return true;
    }
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

    int handled = 0;
    std::function<void()> onEvent;
};

} // namespace

class EventPumpTest : public QObject {
    Q_OBJECT
private slots:
    void init() { g_now = 1'000'000'000; }
    void firstCallHandlesWhatIsPending();
    void laterCall_data();
    void laterCall();
    void sliceCountsFromThePassEnd();
    void everyEventIsHandledWhileCallsGoOn();
};

void EventPumpTest::firstCallHandlesWhatIsPending()
{
    Receiver receiver;
    receiver.post();
    receiver.post();
    EventPump pump(testClock);
    pump.pump();
    QCOMPARE(receiver.handled, 2);
    QCOMPARE(pump.passes(), 1);
}

// After a first pass at time 0, an event is posted, the clock moves on by
// `after` and the pump is called again (after restart() when `restarted`).
void EventPumpTest::laterCall_data()
{
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<bool>("handled");
    const qint64 slice = EventPump::kSliceNs;
    QTest::newRow("at once") << qint64(0) << false << false;
    QTest::newRow("just inside the slice") << slice - 1 << false << false;
    QTest::newRow("at the slice's end") << slice << false << true;
    QTest::newRow("long after") << 1000 * slice << false << true;
    QTest::newRow("at once after restart") << qint64(0) << true << true;
}

void EventPumpTest::laterCall()
{
    QFETCH(qint64, after);
    QFETCH(bool, restarted);
    QFETCH(bool, handled);
    Receiver receiver;
    EventPump pump(testClock);
    pump.pump();
    receiver.post();
    g_now += after;
    if (restarted)
        pump.restart();
    pump.pump();
    QCOMPARE(receiver.handled, handled ? 1 : 0);
    QCOMPARE(pump.passes(), handled ? 2 : 1);
    // Whatever a call inside the slice left is handled once the slice ends.
    g_now += EventPump::kSliceNs;
    pump.pump();
    QCOMPARE(receiver.handled, 1);
}

// A pass that takes long (a repaint) does not eat into the run's next slice.
void EventPumpTest::sliceCountsFromThePassEnd()
{
    Receiver receiver;
    receiver.onEvent = [] { g_now += 5 * EventPump::kSliceNs; };
    receiver.post();
    EventPump pump(testClock);
    pump.pump();
    receiver.onEvent = nullptr;
    receiver.post();
    g_now += EventPump::kSliceNs - 1;
    pump.pump();
    QCOMPARE(receiver.handled, 1);
    g_now += 1;
    pump.pump();
    QCOMPARE(receiver.handled, 2);
}

// Calls at short steps, as the run makes them: every event posted along the
// way is handled within a slice of its posting, and the loop is passed
// through once a slice, not once a call.
void EventPumpTest::everyEventIsHandledWhileCallsGoOn()
{
    const qint64 step = EventPump::kSliceNs / 10;
    Receiver receiver;
    EventPump pump(testClock);
    qint64 postedAt = -1;
    int posted = 0;
    receiver.onEvent = [&] {
        QVERIFY(g_now - postedAt <= EventPump::kSliceNs);
        postedAt = -1;
    };
    for (int call = 0; call < 1000; ++call) {
        if (call % 37 == 5 && postedAt < 0) {
            receiver.post();
            postedAt = g_now;
            ++posted;
        }
        pump.pump();
        g_now += step;
    }
    QCOMPARE(receiver.handled, posted);
    QVERIFY(pump.passes() <= 1000 / 10 + 1);
}

QTEST_GUILESS_MAIN(EventPumpTest)
#include "base_event_pump_test.moc"
