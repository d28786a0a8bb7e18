// Unit1: the main window TForm1 and its one instance Form1.
//
// TForm1 owns every component of the window: the visible controls from
// Unit1.ui (Label1, Label2, Label3, DBGrid1, DBGrid2, Button1, Button2) and
// the database components (ADOnew, new, old, Datanew, Dataold, ADOold, ADOQ),
// created in that order; ADOnew and then ADOold connect as the window is
// built, and a connection that fails is shown in the failure box at once.
//
// Handlers: FormActivate (the first activation of the window only),
// Button1Click (the update run), Button2Click (Close). Every handler runs
// guarded: a failure that leaves it goes to the failure box and the program
// goes on.
//
// Ending: Close, the close box, SIGTERM and the end of the session request
// the end; it takes effect once no handler is in progress (an update run
// included, which the request stops between two records). The window also
// serves the update run as its RunHost; its event pump runs the event loop
// at most once a slice of a millisecond (event_pump.h), and fully at the
// first record of every run.
#pragma once

#include "event_pump.h"

#include "update/run_host.h"
#include "update/update_run.h"

#include <QWidget>

#include <memory>

class DBGrid;
class QLabel;
class QPushButton;

namespace data {
class Connection;
class DataSource;
class StatementCommand;
class TableCursor;
} // namespace data

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget, public update::RunHost {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The components, under the names of the window's description. The
    // delivered database's cursor, `new` in the description, is newCursor
    // here (new is a keyword).
    std::unique_ptr<data::Connection> ADOnew;
    std::unique_ptr<data::TableCursor> newCursor;
    std::unique_ptr<data::TableCursor> old;
    std::unique_ptr<data::DataSource> Datanew;
    std::unique_ptr<data::DataSource> Dataold;
    std::unique_ptr<data::Connection> ADOold;
    DBGrid *DBGrid1 = nullptr;
    DBGrid *DBGrid2 = nullptr;
    QPushButton *Button1 = nullptr;
    std::unique_ptr<data::StatementCommand> ADOQ;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Button2 = nullptr;

    // The handlers. Sender is ignored, as the handlers always did.
    void FormActivate(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);

    // Asks for the end of the program (close box, SIGTERM, end of session).
    void requestEnd();
    bool endRequested() const { return m_endRequested; }
    // True while the update run is in progress.
    bool updateRunning() const { return m_run.running(); }
    // The update run's event pump (its count of passes, for the benchmark).
    const EventPump &eventPump() const { return m_pump; }

    // The window's designed outer bounds on this screen (96-dpi design
    // pixels scaled by the screen's logical dpi).
    QRect designedBounds() const;

    // RunHost
    update::RunComponents components() override;
    void showMessage(const std::string &text) override;
    void showFailure(const std::string &message) override;
    void pumpEvents() override;
    bool completionVisible() const override;
    void showCompletion() override;
    bool stopRequested() const override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createComponents();
    void loadComponents();
    void applyFontsAndScale();
    void fitOuterBounds();
    void runHandler(void (TForm1::*handler)(QObject *), QObject *sender);
    void closeConnections();
    void endIfIdle();

    std::unique_ptr<Ui::TForm1> m_ui;
    update::UpdateRun m_run{*this};
    EventPump m_pump;
    double m_scale = 1.0;
    int m_handlerDepth = 0;
    bool m_activationSeen = false;
    bool m_endRequested = false;
    bool m_closeAfterRun = false;
};

// The program's main window, while it exists.
extern TForm1 *Form1;
