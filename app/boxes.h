// The program's modal boxes:
//   message dialog  the program's own messages (the update run's): caption the
//                   program title, no icon, the text word-wrapped to at most
//                   half the screen's width, one "OK" that Enter, Space, Esc
//                   and the close box all answer; sized to its text, centred
//                   on the screen;
//   failure box     a failure that left an event handler: caption the program
//                   title, stop icon, the message by the full-stop rule, "OK";
//   confirm box     the grids' "Delete record?": caption "Confirm", question
//                   icon, "OK" (default) and "Cancel";
//   application error  the window could not be built at all.
// Every box is application-modal. Tests replace the modal loop with a hook
// that sees the finished box and answers it (setBoxHook), so nothing blocks.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

enum class BoxKind { Message, Failure, Confirm, ApplicationError };

// Receives every box instead of running its modal loop; returns the answer
// (a QDialog::DialogCode or a QMessageBox::StandardButton, as the box's own
// exec() would).
using BoxHook = std::function<int(BoxKind kind, QDialog &box)>;

// Installs `hook` (an empty function restores the real modal loops).
void setBoxHook(BoxHook hook);

// Runs `box` modally, or hands it to the installed hook.
int runBox(BoxKind kind, QDialog &box);

void showMessageDialog(const QString &text);
void showFailureBox(const QString &message);
// True when the user answered OK.
bool confirmBox(const QString &text);
void showApplicationErrorBox(const QString &text);

// Once the program is ending, no box is shown any more: runBox() gives the
// box's cancel answer at once. A new main window starts with this off.
void setBoxesEnding(bool ending);

// Closes the box that is open (its cancel answer), so that an end of the
// program requested from outside (SIGTERM, end of session) is not held up
// by a box nobody answers. Does nothing when no box is open.
void closeOpenBoxes();
