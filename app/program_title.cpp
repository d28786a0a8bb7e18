// Program title from the running program's file name.
#include "program_title.h"

#include <QCoreApplication>
#include <QFileInfo>

// Works on the path's text alone, without reading the disk; programTitle() puts the running
// program's path through the same steps.
QString programTitleForFile(const QString &filePath)
{
    QString name = QFileInfo(filePath).fileName();
    const qsizetype stop = name.indexOf(QLatin1Char('.'));
    // A name that begins with "." is cut at 0, so its title is empty.
    if (stop >= 0)
        name.truncate(stop);
    // The first character keeps its own case: "zELK" gives "zelk", not "Zelk".
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString programTitle()
{
    return programTitleForFile(QCoreApplication::applicationFilePath());
}
