// Unit1: the main window, its start-up order, its handlers and its end.
#include "Unit1.h"

#include "DBGrid.h"
#include "boxes.h"
#include "ui_Unit1.h"

#include "data/connection.h"
#include "data/data_source.h"
#include "data/statement_command.h"
#include "data/table_cursor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <exception>

TForm1 *Form1 = nullptr;

namespace {

// Design values, in pixels of a 96-dpi screen.
constexpr int kDesignDpi = 96;
const QRect kOuterBounds(176, 154, 392, 357);
constexpr int kFontPixels = 11;       // "MS Sans Serif", 8 point
constexpr int kLabel3FontPixels = 13; // "MS Sans Serif", 10 point, bold
const QString kFontFamily = QStringLiteral("MS Sans Serif");

const char *const kDeliveredFile = "newzelk.mdb";
const char *const kUserFile = "zelk.mdb";
const char *const kDescribedTable = "ZELK"; // FormActivate sets "zelk"
const char *const kActivationTable = "zelk";

// The window font, or where the system lacks it the nearest sans font of
// the same pixel size.
QFont designFont(int pixels, double scale, bool bold)
{
    QFont font(kFontFamily);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qRound(pixels * scale));
    font.setBold(bold);
    return font;
}

QRect scaled(const QRect &rect, double scale)
{
    return QRect(qRound(rect.x() * scale), qRound(rect.y() * scale),
                 qRound(rect.width() * scale), qRound(rect.height() * scale));
}

} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent), m_ui(std::make_unique<Ui::TForm1>())
{
    // A new main window is a new program run: its boxes show again.
    setBoxesEnding(false);
    // The visible controls, in the order of the description.
    m_ui->setupUi(this);
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    Label3 = m_ui->Label3;
    DBGrid1 = m_ui->DBGrid1;
    DBGrid2 = m_ui->DBGrid2;
    Button1 = m_ui->Button1;
    Button2 = m_ui->Button2;
    for (QLabel *label : {Label1, Label2, Label3})
        label->setFocusPolicy(Qt::NoFocus);
    applyFontsAndScale();
    setGeometry(designedBounds());

    createComponents();
    connect(Button1, &QPushButton::clicked, this,
            [this] { runHandler(&TForm1::Button1Click, Button1); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { runHandler(&TForm1::Button2Click, Button2); });
    DBGrid1->setFocus();
    Form1 = this;
    loadComponents();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
    // The grids let go of the data sources before the components go, in the
    // reverse order of their creation; a connection still open closes then.
    DBGrid1->setDataSource(nullptr);
    DBGrid2->setDataSource(nullptr);
    ADOQ.reset();
    ADOold.reset();
    Dataold.reset();
    Datanew.reset();
    old.reset();
    newCursor.reset();
    ADOnew.reset();
}

void TForm1::createComponents()
{
    // In description order. `old` names ADOold, which comes later: the link
    // is made once ADOold exists, as the description's references are.
    ADOnew = std::make_unique<data::Connection>("ADOnew", data::windowConnectionString(kDeliveredFile));
    newCursor = std::make_unique<data::TableCursor>("new", ADOnew.get());
    newCursor->setTableName(kDescribedTable);
    old = std::make_unique<data::TableCursor>("old");
    old->setTableName(kDescribedTable);
    Datanew = std::make_unique<data::DataSource>("Datanew", newCursor.get());
    Dataold = std::make_unique<data::DataSource>("Dataold", old.get());
    ADOold = std::make_unique<data::Connection>("ADOold", data::windowConnectionString(kUserFile));
    ADOQ = std::make_unique<data::StatementCommand>("ADOQ", ADOold.get());
    old->setConnection(ADOold.get());
    DBGrid1->setDataSource(Datanew.get());
    DBGrid2->setDataSource(Dataold.get());
}

void TForm1::loadComponents()
{
    // The components finish loading in description order: ADOnew connects,
    // then ADOold. A failure is shown at once and loading goes on.
    for (data::Connection *connection : {ADOnew.get(), ADOold.get()}) {
        try {
            connection->setConnected(true);
        } catch (const std::exception &failure) {
            showFailureBox(QString::fromUtf8(failure.what()));
        }
    }
}

void TForm1::applyFontsAndScale()
{
    m_scale = static_cast<double>(logicalDpiX()) / kDesignDpi;
    setFont(designFont(kFontPixels, m_scale, false));
    for (QWidget *control : std::initializer_list<QWidget *>{Label1, Label2, Label3, DBGrid1,
                                                              DBGrid2, Button1, Button2})
        control->setGeometry(scaled(control->geometry(), m_scale));
    Label3->setFont(designFont(kLabel3FontPixels, m_scale, true));
    QPalette red = Label3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label3->setPalette(red);
    // The labels size themselves to their text.
    for (QLabel *label : {Label1, Label2, Label3})
        label->adjustSize();
}

QRect TForm1::designedBounds() const
{
    return scaled(kOuterBounds, m_scale);
}

// The window opens with its outer bounds (frame included) at the designed
// place and size; the frame's size is known only once the window manager has
// framed the window.
void TForm1::fitOuterBounds()
{
    const QRect outer = designedBounds();
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(outer.size() - frame);
    move(outer.topLeft());
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_activationSeen)
        QTimer::singleShot(0, this, &TForm1::fitOuterBounds);
}

void TForm1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // FormActivate runs once per program run, on the first activation; a box
    // closing, a restore or a return from another program does not run it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activationSeen) {
        m_activationSeen = true;
        fitOuterBounds();
        QMetaObject::invokeMethod(
            this, [this] { runHandler(&TForm1::FormActivate, this); }, Qt::QueuedConnection);
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The close box asks for the end; the window goes when the program ends.
    event->ignore();
    requestEnd();
}

void TForm1::runHandler(void (TForm1::*handler)(QObject *), QObject *sender)
{
    ++m_handlerDepth;
    try {
        (this->*handler)(sender);
    } catch (const std::exception &failure) {
        showFailureBox(QString::fromUtf8(failure.what()));
    }
    --m_handlerDepth;
    if (m_handlerDepth == 0 && m_endRequested)
        endIfIdle();
}

void TForm1::FormActivate(QObject *)
{
    old->close();
    newCursor->close();
    old->setTableName(kActivationTable);
    newCursor->setTableName(kActivationTable);
    old->open();
    newCursor->open();
}

void TForm1::Button1Click(QObject *)
{
    if (m_run.running())
        return; // a click met inside the run's own event pump
    // Input to the grids must not move or change the cursors the run walks.
    struct GridLock {
        DBGrid *grids[2];
        explicit GridLock(DBGrid *a, DBGrid *b) : grids{a, b}
        {
            for (DBGrid *grid : grids)
                grid->setInputLocked(true);
        }
        ~GridLock()
        {
            for (DBGrid *grid : grids)
                grid->setInputLocked(false);
        }
    } lock(DBGrid1, DBGrid2);
    m_pump.restart(); // the run's first record handles what is pending
    try {
        m_run.run();
    } catch (...) {
        // Close met inside a run that then failed still closes.
        if (m_closeAfterRun)
            closeConnections();
        throw;
    }
    if (m_closeAfterRun)
        closeConnections();
}

void TForm1::Button2Click(QObject *)
{
    if (m_run.running()) {
        // Close inside the run: the run stops before its next record, and
        // the connections close after it has returned (Button1Click).
        m_closeAfterRun = true;
        requestEnd();
        return;
    }
    closeConnections();
    requestEnd();
}

void TForm1::closeConnections()
{
    m_closeAfterRun = false;
    ADOnew->setConnected(false);
    ADOQ->close();
    ADOold->setConnected(false);
}

void TForm1::requestEnd()
{
    m_endRequested = true;
    // Nothing may hold the end up: a box that is open is answered with its
    // cancel answer, and no new box is shown from now on.
    setBoxesEnding(true);
    closeOpenBoxes();
    if (m_handlerDepth == 0)
        QMetaObject::invokeMethod(this, &TForm1::endIfIdle, Qt::QueuedConnection);
}

void TForm1::endIfIdle()
{
    if (m_handlerDepth == 0 && m_endRequested)
        QCoreApplication::exit(0);
}

update::RunComponents TForm1::components()
{
    return update::RunComponents{*ADOnew, *ADOold, *newCursor, *old, *ADOQ};
}

void TForm1::showMessage(const std::string &text)
{
    showMessageDialog(QString::fromStdString(text));
}

void TForm1::showFailure(const std::string &message)
{
    showFailureBox(QString::fromStdString(message));
}

void TForm1::pumpEvents()
{
    m_pump.pump();
}

bool TForm1::completionVisible() const
{
    return !Label3->isHidden();
}

void TForm1::showCompletion()
{
    Label3->show();
}

bool TForm1::stopRequested() const
{
    return m_endRequested;
}
