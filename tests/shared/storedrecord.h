// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Stored submissions written straight to disk where the teacher's store keeps them, for inboxes
// of thousands made in a moment: tests, benchmarks and the screenshot tools. Tests of the store's
// own steps use storeutil.h instead. Needs the core's protocol vocabulary only.

#include "protocol/fields.h"
#include "protocol/messages.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// A receipt as the store writes it for `content`, with an id of its own.
inline QJsonObject storedReceipt(const QString& task, const QString& student, const QString& name,
                                 const QString& file, const QByteArray& content,
                                 const QString& receivedAt)
{
    return {{Wire::Key::id, QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {Wire::Key::task, task},
            {Wire::Key::student, student},
            {Wire::Key::name, name},
            {Wire::Key::file, file},
            {Wire::Key::size, content.size()},
            {Wire::Key::sha256,
             QString::fromLatin1(
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())},
            {Wire::Key::receivedAt, receivedAt}};
}

// Writes `content` under the receipt's file name and the receipt beside it, in
// <inbox>/<task>/<student>/<id> as the receipt names them.
inline bool writeStored(const QString& inbox, const QJsonObject& receipt, const QByteArray& content)
{
    const auto member = [&receipt](const QString& key) {
        return receipt.value(key).toString();
    };
    const QString folder =
        QStringLiteral("%1/%2/%3/%4")
            .arg(inbox, member(Wire::Key::task), member(Wire::Key::student), member(Wire::Key::id));
    const auto write = [&folder](const QString& name, const QByteArray& bytes) {
        QFile file(folder + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    return QDir().mkpath(folder) && write(member(Wire::Key::file), content) &&
           write(Wire::ReceiptFile, QJsonDocument(receipt).toJson());
}
