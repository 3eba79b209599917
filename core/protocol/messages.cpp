// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/messages.h"

namespace Wire {

namespace Message {

namespace {
// Builds and reads the JSON control messages. request() gives list, get and put their "op" and
// "version". The other builders set "op" without a version, except catalog, which writes the
// version itself. The readers return an empty string, 0 or a generic refusal when a member is
// missing or of another type.
QJsonObject request(const QString& op)
{
    return QJsonObject{{Key::op, op}, {Key::version, ProtocolVersion}};
}
} // namespace

QJsonObject list()
{
    return request(Op::list);
}

QJsonObject get(const QString& task, const QString& id)
{
    QJsonObject message = request(Op::get);
    message.insert(Key::task, task);
    message.insert(Key::id, id);
    return message;
}

QJsonObject put(const QString& task, const QString& student, const QString& name,
                const QString& file, qint64 size)
{
    QJsonObject message = request(Op::put);
    message.insert(Key::task, task);
    message.insert(Key::student, student);
    message.insert(Key::name, name);
    message.insert(Key::file, file);
    // Byte counts are stored as double, which is exact up to 2^53, far above MaxFileSize.
    message.insert(Key::size, double(size));
    return message;
}

QJsonObject end(const QString& sha256)
{
    return QJsonObject{{Key::op, Op::end}, {Key::sha256, sha256}};
}

QJsonObject received()
{
    return QJsonObject{{Key::op, Op::received}};
}

QJsonObject fileEntry(const QString& id, const QString& file, qint64 size)
{
    return QJsonObject{{Key::id, id}, {Key::file, file}, {Key::size, double(size)}};
}

QJsonObject catalog(const QString& task, const QString& title, const QJsonArray& files,
                    const QString& deadline)
{
    QJsonObject message{{Key::op, Op::list},
                        {Key::version, ProtocolVersion},
                        {Key::task, task},
                        {Key::title, title},
                        {Key::files, files}};
    if (!deadline.isEmpty())
        message.insert(Key::deadline, deadline);
    return message;
}

QJsonObject meta(const QString& file, qint64 size)
{
    return QJsonObject{{Key::op, Op::meta}, {Key::file, file}, {Key::size, double(size)}};
}

QJsonObject ready()
{
    return QJsonObject{{Key::op, Op::ready}};
}

QJsonObject saved(const QJsonObject& receipt)
{
    return QJsonObject{{Key::op, Op::saved}, {Key::receipt, receipt}};
}

QJsonObject error(const QString& message)
{
    return QJsonObject{{Key::op, Op::error}, {Key::message, message}};
}

QString op(const QJsonObject& message)
{
    // A missing or non-string op gives an empty string, which matches no Op value.
    return message.value(Key::op).toString();
}

int version(const QJsonObject& message)
{
    // toInt(0) takes only whole numbers, so 1.5 reads as 0, the same as a missing version.
    return message.value(Key::version).toInt(0);
}

QString errorText(const QJsonObject& message)
{
    const QJsonValue text = message.value(Key::message);
    return text.isString() ? text.toString() : QStringLiteral("教师端拒绝请求。");
}

} // namespace Message

} // namespace Wire
