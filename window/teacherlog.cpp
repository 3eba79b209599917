// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacherlog.h"

#include "protocol/wire.h"
#include "teacher/fileserver.h"

namespace {

// Who handed in, as the subject of a sentence. Texts from a student are shown only where they
// passed the field rules, made printable.
QString student(const QJsonObject& request)
{
    const QString id = request.value(Wire::Key::student).toString();
    const QString name = request.value(Wire::Key::name).toString();
    if (!Wire::identifier(id))
        return QStringLiteral("一名学生");
    return (Wire::personName(name) ? id + QLatin1Char(' ') + Wire::printable(name) : id) +
           QLatin1Char(' ');
}

QString file(const QJsonObject& request)
{
    const QString name = request.value(Wire::Key::file).toString();
    return Wire::fileName(name) ? QStringLiteral("“%1”").arg(Wire::printable(name)) : QString();
}

// The teacher peer's refusals, which tell the student what to do, as the teacher reads them.
QString cause(const QString& message)
{
    if (message == Wire::Refusal::task)
        return QStringLiteral("学生请求的不是当前任务，学生刷新任务与文件后即可重试。");
    if (message == Wire::Refusal::staleId)
        return QStringLiteral("学生的文件列表已过期，学生刷新任务与文件后即可重试。");
    if (message == Wire::Refusal::fileChanged)
        return QStringLiteral("发布目录中的文件在启动后被改动，请停止并重新启动教师端。");
    if (message == Wire::Refusal::version)
        return QStringLiteral("学生端程序的版本与教师端不同。");
    return message;
}

// The summary of `refusals` connections turned away from `computers` addresses.
QString waitingLine(int refusals, int computers)
{
    return QStringLiteral(
               "连接已满（同时最多%1个）：%2台电脑上的学生在等待空位，会自动重试，无需处理"
               "（%3秒内拒绝%4次）。")
        .arg(FileServer::MaxPeers)
        .arg(computers)
        .arg(TeacherLog::SummaryIntervalMs / 1000)
        .arg(refusals);
}

// A line the server made from `pattern`, whatever it filled in.
bool madeFrom(const QString& message, const QString& pattern)
{
    const int first = pattern.indexOf(QLatin1Char('%'));
    const int last = pattern.lastIndexOf(QLatin1Char('%'));
    return message.startsWith(pattern.left(first)) && message.endsWith(pattern.mid(last + 2));
}

} // namespace

TeacherLog::TeacherLog(QObject* parent) : QObject(parent)
{
    summaryTimer.setSingleShot(true);
    summaryTimer.setInterval(SummaryIntervalMs);
    connect(&summaryTimer, &QTimer::timeout, this, &TeacherLog::flush);
}

QString TeacherLog::worded(const QString& message, const QJsonObject& request)
{
    if (request.isEmpty()) {
        // Turned-away connections are summed up by turnedAway(); what never asked was no transfer.
        if (message == ServerLine::full || madeFrom(message, ServerLine::machineFull) ||
            message.startsWith(ServerLine::unfinished))
            return QString();
        if (message == Wire::Refusal::body || message == Wire::Refusal::state)
            return QStringLiteral("一个连接没有先发出请求，已断开：%1").arg(message);
        return message;
    }
    const QString op = Wire::Message::op(request);
    const bool unfinished = message.startsWith(ServerLine::unfinished);
    const QString reason = unfinished ? message.mid(ServerLine::unfinished.size()) : message;
    if (op == Wire::Op::put) {
        // The saved line is what the receipt says; it stays as it is.
        if (message.startsWith(ServerLine::saved.section(QLatin1Char('%'), 0, 0)))
            return message;
        const QString what = QStringLiteral("%1的提交%2").arg(student(request), file(request));
        return unfinished ? QStringLiteral("%1中途断开，未收下，不计入：%2").arg(what, reason)
                          : QStringLiteral("%1未收下，不计入：%2").arg(what, cause(reason));
    }
    if (op == Wire::Op::get) {
        const QString what = file(request).isEmpty() ? QStringLiteral("一个文件") : file(request);
        if (message == ServerLine::downloaded)
            return QStringLiteral("%1已下载完成，学生端已校验并保存。").arg(what);
        return unfinished ? QStringLiteral("%1的下载中途断开：%2").arg(what, reason)
                          : QStringLiteral("%1的下载被拒绝：%2").arg(what, cause(reason));
    }
    return unfinished ? QStringLiteral("一名学生的连接中途断开：%1").arg(reason)
                      : QStringLiteral("一名学生的请求被拒绝：%1").arg(cause(reason));
}

void TeacherLog::serverLine(const QString& message, const QJsonObject& request)
{
    const QString text = worded(message, request);
    if (text.isEmpty())
        return;
    // A line about the server itself (a stop) comes after what led up to it.
    if (request.isEmpty() && text == message)
        flush();
    emit line(text);
}

void TeacherLog::turnedAway(const QHostAddress& from)
{
    ++refusals;
    waiting.insert(from.toString());
    if (!summaryTimer.isActive())
        summaryTimer.start();
}

void TeacherLog::flush()
{
    summaryTimer.stop();
    if (refusals == 0)
        return;
    const QString text = waitingLine(refusals, waiting.size());
    refusals = 0;
    waiting.clear();
    emit line(text);
}
