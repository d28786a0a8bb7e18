// Helpers of the window's tests: a folder with copies of a fixture pair (the
// originals are never written), and a hook that answers the program's boxes
// and records them instead of running their modal loops.
#pragma once

#include "boxes.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

namespace apptest {

inline QString fixturesDir()
{
    return QStringLiteral(ZELK_SHARED_DIR) + QStringLiteral("/fixtures");
}

inline bool haveFixtures()
{
    return QFile::exists(fixturesDir() + QStringLiteral("/basic/zelk.mdb"));
}

// A temporary working folder with copies of the chosen files of one fixture
// pair; the program's working directory while it lives.
class FixtureFolder {
public:
    explicit FixtureFolder(const QString &pair, const QStringList &files = {"newzelk.mdb", "zelk.mdb"})
        : m_previous(QDir::currentPath())
    {
        for (const QString &file : files)
            QFile::copy(fixturesDir() + '/' + pair + '/' + file, m_dir.filePath(file));
        for (const QString &file : files)
            QFile(m_dir.filePath(file)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(m_dir.path());
    }
    ~FixtureFolder() { QDir::setCurrent(m_previous); }
    QString path(const QString &file) const { return m_dir.filePath(file); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// One box the program showed.
struct ShownBox {
    BoxKind kind;
    QString caption;
    QString text;
};

// Records every box and answers it: with `answer` for a confirm box (OK by
// default), with OK otherwise. Restores the real boxes when it goes.
class BoxRecorder {
public:
    BoxRecorder()
    {
        setBoxHook([this](BoxKind kind, QDialog &box) {
            QString text;
            if (auto *message = qobject_cast<QMessageBox *>(&box))
                text = message->text();
            else if (auto *label = box.findChild<QLabel *>(QStringLiteral("messageText")))
                text = label->text();
            boxes.push_back({kind, box.windowTitle(), text});
            if (onBox)
                onBox(kind, box);
            if (kind == BoxKind::Confirm)
                return int(confirmAnswer);
            return kind == BoxKind::Message ? int(QDialog::Accepted) : int(QMessageBox::Ok);
        });
    }
    ~BoxRecorder() { setBoxHook({}); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    QStringList texts(BoxKind kind) const
    {
        QStringList list;
        for (const ShownBox &box : boxes)
            if (box.kind == kind)
                list << box.text;
        return list;
    }

    std::vector<ShownBox> boxes;
    QMessageBox::StandardButton confirmAnswer = QMessageBox::Ok;
    std::function<void(BoxKind, QDialog &)> onBox;
};

} // namespace apptest
