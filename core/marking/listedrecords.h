// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "marking/roster.h"
#include "teacher/recordreader.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// A task's records as the marking reads them: each receipt with the address it was handed in from
// under Roster::PeerKey, where the store kept one beside the receipt (none shows as 未知).
namespace Listed {

inline QVector<QJsonObject> records(RecordReader& reader, const QString& task,
                                    int limit = RecordReader::Unlimited)
{
    QVector<QJsonObject> records;
    const RecordReader::Listing listed = reader.listing(task, limit);
    records.reserve(listed.records.size());
    for (const RecordReader::Record& record : listed.records) {
        QJsonObject receipt = record.receipt;
        if (!record.peer.isEmpty() && record.peer != RecordReader::UnknownPeer)
            receipt.insert(Roster::PeerKey, record.peer);
        records.append(receipt);
    }
    return records;
}

} // namespace Listed
