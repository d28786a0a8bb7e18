// The modal boxes and the hook that lets tests answer them.
#include "boxes.h"

#include "failure_text.h"
#include "program_title.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <vector>

namespace {

// Builds each modal box on the stack and sends it through runBox(), which refuses it while the
// program is ending, hands it to the hook if one is set, or else runs the box's own event loop.
// The hook, the ending flag and the list of open boxes are shared by the whole program. The list
// lets closeOpenBoxes() reach boxes whose runBox() call has not returned yet.
BoxHook &boxHook()
{
    static BoxHook hook;
    return hook;
}

// The boxes that are open right now, innermost last.
std::vector<QPointer<QDialog>> &openBoxes()
{
    static std::vector<QPointer<QDialog>> boxes;
    return boxes;
}

bool g_ending = false;

constexpr int kDialogMargin = 12;

QRect availableScreenGeometry()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

} // namespace

void setBoxHook(BoxHook hook)
{
    boxHook() = std::move(hook);
}

void setBoxesEnding(bool ending)
{
    g_ending = ending;
}

int runBox(BoxKind kind, QDialog &box)
{
    // Tested before the hook, so an ending program refuses hooked boxes too. Rejected is 0, which
    // differs from QMessageBox::Ok, so confirmBox() then returns false.
    if (g_ending)
        return QDialog::Rejected;
    box.setWindowModality(Qt::ApplicationModal);
    openBoxes().push_back(&box);
    // Takes the box off the list however runBox() is left, including by an exception from the
    // hook.
    struct Forget {
        QDialog *box;
        ~Forget() { std::erase(openBoxes(), QPointer<QDialog>(box)); }
    } forget{&box};
    if (boxHook())
        return boxHook()(kind, box);
    return box.exec();
}

void closeOpenBoxes()
{
    // reject() only ends a box's loop; its entry goes later, when its runBox() returns, so the
    // list does not change during this iteration.
    for (const QPointer<QDialog> &box : openBoxes()) {
        if (box)
            box->reject();
    }
}

void showMessageDialog(const QString &text)
{
    QDialog box;
    box.setWindowTitle(programTitle());
    box.setObjectName(QStringLiteral("messageDialog"));

    auto *label = new QLabel(text, &box);
    label->setObjectName(QStringLiteral("messageText"));
    label->setFont(QApplication::font("QMessageBoxLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // With 1920 pixels available, lines wrap at 960. The font has to be set before this, because
    // the text is measured with it.
    const int maxWidth = availableScreenGeometry().width() / 2;
    const QRect textRect = QFontMetrics(label->font())
                               .boundingRect(QRect(0, 0, maxWidth, 1 << 20),
                                             Qt::TextWordWrap | Qt::AlignLeft, text);
    label->setFixedSize(textRect.width() + 1, textRect.height());

    // One button that is both the default and the cancel answer: Enter and
    // Space press it, Esc and the close box reject the dialog; all four end it.
    auto *buttons = new QDialogButtonBox(Qt::Horizontal, &box);
    buttons->setCenterButtons(true);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);

    auto *layout = new QVBoxLayout(&box);
    layout->setContentsMargins(kDialogMargin, kDialogMargin, kDialogMargin, kDialogMargin);
    layout->setSpacing(kDialogMargin);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    box.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box.adjustSize();
    // Needs the final size from adjustSize(). In a 1920 x 1040 area at the origin, a 300 x 120 box
    // goes to (959 - 149, 519 - 59) = (810, 460).
    box.move(availableScreenGeometry().center() - box.rect().center());
    ok->setFocus();
    runBox(BoxKind::Message, box);
}

void showFailureBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, programTitle(), withFullStop(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("failureBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    runBox(BoxKind::Failure, box);
}

bool confirmBox(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setObjectName(QStringLiteral("confirmBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    // Esc and the close box count as Cancel, while Enter takes the default OK.
    box.setEscapeButton(QMessageBox::Cancel);
    return runBox(BoxKind::Confirm, box) == QMessageBox::Ok;
}

void showApplicationErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("applicationErrorBox"));
    box.setTextFormat(Qt::PlainText);
    runBox(BoxKind::ApplicationError, box);
}
