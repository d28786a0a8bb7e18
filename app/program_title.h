// The program title: the caption of the message dialog and of the failure
// box. It comes from the program file's own name, so a copy of the program
// under another name shows another title. The program sets no title of its own.
#pragma once

#include <QString>

// The title for a program file at `filePath`: the name without its folder,
// cut at its first ".", every letter after the first lower-cased
// ("/opt/bin/ZELK_UPD" -> "Zelk_upd", "SETUP.EXE.BAK" -> "Setup").
QString programTitleForFile(const QString &filePath);

// The title of the running program (from QCoreApplication::applicationFilePath()).
QString programTitle();
