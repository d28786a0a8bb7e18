// Requests to end the program that come from outside the window: SIGTERM
// (and SIGHUP, the terminal going away) and the end of the desktop session.
// Both arrive as endRequested() in the event loop, never inside a signal
// handler: the handler only writes one byte into a self-pipe, and a
// QSocketNotifier on the pipe's other end turns it into the Qt signal.
// There is one instance per program, created after the application object.
#pragma once

#include <QObject>

class QSocketNotifier;

class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

signals:
    void endRequested();

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
