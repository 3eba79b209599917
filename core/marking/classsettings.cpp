// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/classsettings.h"

#include "fs/atomicfile.h"
#include "protocol/wire.h"
#include "util/descriptor.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cerrno>
#include <unistd.h>

namespace {

const QString DeadlineKey = QStringLiteral("deadline");
const QString RosterKey = QStringLiteral("roster");
// Built once from MaxBytes in units of Wire::KiB, and shared by the size refusals in fromJson and
// load.
const QString TooLarge = QStringLiteral("超过%1 KiB").arg(ClassSettings::MaxBytes / Wire::KiB);

QString refusal(const QString& task, const QString& reason)
{
    // Each reason is written to follow the file name directly, such as "是链接" or "中的截止时间无效".
    return QStringLiteral("任务%1保存的名单和截止时间（%2）%3，已忽略。")
        .arg(task, ClassSettings::FileName, reason);
}

// The task's folder in the inbox, opened without following a link at either level.
bool taskFolder(const QString& inbox, const QString& task, bool create, DirHandle& folder,
                QString& error)
{
    // The calls short-circuit, so the first failing step leaves its message in error and the rest
    // are skipped.
    DirHandle root;
    // A folder just made is on the disk once the entry naming it is.
    return root.open(inbox, error) && root.openFolder(task, create, folder, error) &&
           (!create || root.sync(error));
}

} // namespace

QByteArray ClassSettings::toJson(const Settings& settings)
{
    QJsonObject object;
    if (settings.deadline.isValid())
        object.insert(DeadlineKey, Roster::deadlineText(settings.deadline));
    if (settings.rostered) {
        QJsonArray students;
        for (const Roster::Student& student : settings.students)
            students.append(QJsonObject{{Wire::Key::student, student.student},
                                        {Wire::Key::name, student.name}});
        object.insert(RosterKey, students);
    }
    // Indented output keeps the file readable by hand; fromJson does not depend on layout.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool ClassSettings::fromJson(const QByteArray& bytes, Settings& settings, QString& reason)
{
    // Oversized input is refused before any parsing work is spent on it.
    if (bytes.size() > MaxBytes) {
        reason = TooLarge;
        return false;
    }
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
        reason = QStringLiteral("不是有效的JSON对象");
        return false;
    }
    const QJsonObject object = document.object();
    // Everything is parsed into a local copy, so the caller's settings stay untouched on any
    // refusal.
    Settings made;
    const QJsonValue deadline = object.value(DeadlineKey);
    // The parser's own message is dropped; the caller gets only the fixed short reason.
    QString ignored;
    if (!deadline.isUndefined() &&
        (!deadline.isString() ||
         !Roster::parseDeadline(deadline.toString(), made.deadline, ignored))) {
        reason = QStringLiteral("中的截止时间无效");
        return false;
    }
    const QJsonValue roster = object.value(RosterKey);
    if (!roster.isUndefined()) {
        // toArray gives an empty array for a non-array, so the isArray test is what tells a wrong
        // type from an empty roster.
        const QJsonArray students = roster.toArray();
        if (!roster.isArray() || students.isEmpty() || students.size() > Roster::MaxStudents) {
            reason = QStringLiteral("中的名单应有1～%1人").arg(Roster::MaxStudents);
            return false;
        }
        QSet<QString> seen;
        for (int i = 0; i < students.size(); ++i) {
            const QJsonObject entry = students.at(i).toObject();
            const QString student = entry.value(Wire::Key::student).toString();
            const QJsonValue name = entry.value(Wire::Key::name);
            // Student numbers are told apart as the inbox tells them, without letter case.
            if (!Wire::identifier(student) || seen.contains(student.toUpper()) ||
                !(name.isUndefined() || name.isString()) ||
                !(name.toString().isEmpty() || Wire::personName(name.toString()))) {
                // Entries are counted from one: a bad third entry gives "第3人".
                reason = QStringLiteral("中名单的第%1人无效").arg(i + 1);
                return false;
            }
            seen.insert(student.toUpper());
            // The third value is the entry's 1-based place in the array.
            made.students.append({student, name.toString(), i + 1});
        }
        // rostered is set only when a roster key was present and every entry passed.
        made.rostered = true;
    }
    settings = made;
    return true;
}

ClassSettings::Settings ClassSettings::withKept(const Settings& given, const Settings& kept)
{
    // Example: a given deadline and no given roster yields that deadline with the kept roster and
    // its rostered flag.
    Settings used = given;
    if (!given.rostered) {
        used.rostered = kept.rostered;
        used.students = kept.students;
    }
    if (!given.deadline.isValid())
        used.deadline = kept.deadline;
    return used;
}

ClassSettings::Loaded ClassSettings::load(const QString& inbox, const QString& task,
                                          Settings& settings, QString& error)
{
    DirHandle folder;
    QString ignored;
    // No inbox or no task folder yet: nothing was kept.
    if (inbox.isEmpty() || !Wire::identifier(task) ||
        !taskFolder(inbox, task, false, folder, ignored))
        return Loaded::None;
    FileIdentity identity;
    switch (folder.kind(FileName, &identity)) {
    case EntryKind::Missing:
        return Loaded::None;
    case EntryKind::File:
        break;
    case EntryKind::Link:
        error = refusal(task, QStringLiteral("是链接"));
        return Loaded::Refused;
    default:
        error = refusal(task, QStringLiteral("不是普通文件"));
        return Loaded::Refused;
    }
    // The size from the entry check lets an oversized file be refused before it is opened.
    if (identity.size > MaxBytes) {
        error = refusal(task, TooLarge);
        return Loaded::Refused;
    }
    const int fd = folder.openFile(FileName, ignored);
    if (fd < 0) {
        error = refusal(task, QStringLiteral("无法读取"));
        return Loaded::Refused;
    }
    // One byte more than it held tells a file that grew since it was looked at.
    QByteArray bytes(int(qMin(identity.size, MaxBytes) + 1), Qt::Uninitialized);
    const qint64 total = readSome(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (total < 0) {
        error = refusal(task, QStringLiteral("无法读取"));
        return Loaded::Refused;
    }
    // Only the bytes actually read reach the parser.
    bytes.truncate(int(total));
    QString reason;
    if (!fromJson(bytes, settings, reason)) {
        error = refusal(task, reason);
        return Loaded::Refused;
    }
    return Loaded::Read;
}

bool ClassSettings::save(const QString& inbox, const QString& task, const Settings& settings,
                         QString& error)
{
    const QString failed = QStringLiteral("名单和截止时间未能随任务保存：");
    // The task is checked before it is used as a folder name under the inbox.
    if (!Wire::identifier(task)) {
        error = failed + QStringLiteral("任务编号无效。");
        return false;
    }
    DirHandle folder;
    QString reason;
    // The text is built before anything on disk is touched.
    const QByteArray bytes = toJson(settings);
    AtomicFile file;
    // The steps run in order: make the folder, stage the file, write, commit, then sync the folder
    // so the file's name is on disk. Only the first failing step's reason reaches the caller.
    if (!taskFolder(inbox, task, true, folder, reason) || !file.open(folder, FileName, reason) ||
        !file.write(bytes.constData(), bytes.size(), reason) || !file.commit(true, reason) ||
        !folder.sync(reason)) {
        error = failed + reason;
        return false;
    }
    return true;
}
