// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The vocabulary of the three conversations (catalogue, download, submission).
namespace Wire {

constexpr int ProtocolVersion = 1;
// Where the teacher listens unless told otherwise, and where students look first.
constexpr quint16 DefaultPort = 45457;

// Member names and "op" values. Nothing else in the code base spells them.
namespace Key {
inline const QString op = QStringLiteral("op");
inline const QString version = QStringLiteral("version");
inline const QString task = QStringLiteral("task");
inline const QString title = QStringLiteral("title");
inline const QString files = QStringLiteral("files");
inline const QString id = QStringLiteral("id");
inline const QString file = QStringLiteral("file");
inline const QString size = QStringLiteral("size");
inline const QString student = QStringLiteral("student");
inline const QString name = QStringLiteral("name");
inline const QString sha256 = QStringLiteral("sha256");
inline const QString receipt = QStringLiteral("receipt");
inline const QString receivedAt = QStringLiteral("receivedAt");
inline const QString message = QStringLiteral("message");
inline const QString deadline = QStringLiteral("deadline");
} // namespace Key

namespace Op {
inline const QString list = QStringLiteral("list");
inline const QString get = QStringLiteral("get");
inline const QString put = QStringLiteral("put");
inline const QString end = QStringLiteral("end");
inline const QString received = QStringLiteral("received");
inline const QString meta = QStringLiteral("meta");
inline const QString ready = QStringLiteral("ready");
inline const QString saved = QStringLiteral("saved");
inline const QString error = QStringLiteral("error");
} // namespace Op

// The teacher peer's own refusal texts, sent in "error".
namespace Refusal {
inline const QString version = QStringLiteral("协议版本不匹配。");
inline const QString task = QStringLiteral("任务已改变，请刷新教师文件列表。");
inline const QString staleId = QStringLiteral("文件编号已失效，请刷新列表。");
inline const QString fileChanged = QStringLiteral("发布文件已变化，请教师重新启动服务后刷新列表。");
inline const QString size = QStringLiteral("文件长度无效。");
inline const QString unknown = QStringLiteral("未知请求。");
inline const QString state = QStringLiteral("控制消息与当前传输状态不一致。");
inline const QString body = QStringLiteral("当前不接受文件正文。");
} // namespace Refusal

// Building messages. Byte counts are written as whole JSON numbers.
namespace Message {
QJsonObject list();
QJsonObject get(const QString& task, const QString& id);
QJsonObject put(const QString& task, const QString& student, const QString& name,
                const QString& file, qint64 size);
QJsonObject end(const QString& sha256);
QJsonObject received();
QJsonObject fileEntry(const QString& id, const QString& file, qint64 size);
// `deadline` as wireDeadline writes it; the member is left out when it is empty.
QJsonObject catalog(const QString& task, const QString& title, const QJsonArray& files,
                    const QString& deadline = QString());
QJsonObject meta(const QString& file, qint64 size);
QJsonObject ready();
QJsonObject saved(const QJsonObject& receipt);
QJsonObject error(const QString& message);

// Reading messages.
QString op(const QJsonObject& message);
// The request's "version" as an integer; missing or not a number reads as 0.
int version(const QJsonObject& message);
// The text of an "error": its "message", or the generic refusal when that is
// missing or not a string.
QString errorText(const QJsonObject& message);
} // namespace Message

} // namespace Wire
