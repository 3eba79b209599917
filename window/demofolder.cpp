// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "demofolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace DemoFolder {

const QString Task = QStringLiteral("qt-lab-01");
const QString Title = QStringLiteral("Qt文件传输综合实验");
const QString Student = QStringLiteral("2026001");
const QString Name = QStringLiteral("张三");
const QString Hint = QStringLiteral("一个窗口一次处理一个任务，可打开多个学生窗口演示并发提交。");

namespace {

// Also the fourth sample in create(), which writes it under student/, where handIn() points.
const QString HandInSample = QStringLiteral("2026001_作业.txt");

// Joins a path given relative to the demo's root; each call works the root out again.
QString below(const QString& path)
{
    return QDir(root()).filePath(path);
}

} // namespace

QString root()
{
    // Asks the platform for the documents folder on every call, so the result follows wherever
    // that folder is at the time.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("QtMarrowfieldDemo"));
}

QString share()
{
    return below(QStringLiteral("share"));
}

QString inbox()
{
    return below(QStringLiteral("inbox"));
}

QString downloads()
{
    return below(QStringLiteral("downloads"));
}

QString handIn()
{
    return below(QStringLiteral("student/") + HandInSample);
}

bool create(QString& error)
{
    const QDir rootDir(root());
    // mkpath also succeeds for folders that already exist, so running the demo set-up again does
    // not fail.
    for (const char* name : {"share", "inbox", "downloads", "student"}) {
        if (!QDir().mkpath(rootDir.filePath(QLatin1String(name)))) {
            error = QStringLiteral("无法创建演示目录。");
            return false;
        }
    }

    const QStringList samples{QStringLiteral("课程说明.txt"), QStringLiteral("empty.bin"),
                              QStringLiteral("binary_sample.dat"), HandInSample};
    for (int i = 0; i < samples.size(); ++i) {
        // The split depends on list order: the first three samples go to share/ and the fourth to
        // student/, so a new share sample must be placed before HandInSample.
        const QString prefix = i < 3 ? QStringLiteral("share/") : QStringLiteral("student/");
        const QString target = rootDir.filePath(prefix + samples.at(i));
        // An existing file is left as it is, even when its content differs from the sample.
        if (QFileInfo::exists(target))
            continue;
        QFile resource(QStringLiteral(":/demo/") + samples.at(i));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write returns with no partial sample left behind.
        QSaveFile file(target);
        if (!resource.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("无法写入演示文件。");
            return false;
        }
        const QByteArray bytes = resource.readAll();
        // A short write counts as a failure just as a failed commit does.
        if (file.write(bytes) != bytes.size() || !file.commit()) {
            error = QStringLiteral("演示文件保存失败。");
            return false;
        }
    }
    return true;
}

void fillEmpty(std::initializer_list<std::pair<QLineEdit*, QString>> fields)
{
    // A field holding only spaces counts as empty and is overwritten.
    for (const auto& [field, text] : fields) {
        if (field->text().trimmed().isEmpty())
            field->setText(text);
    }
}

} // namespace DemoFolder
