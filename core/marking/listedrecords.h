// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "marking/roster.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <type_traits>
#include <utility>

// A task's records as the marking reads them: each receipt with the address it was handed in from
// under Roster::PeerKey, where the store keeps one beside the receipt. A store that lists no
// addresses gives the receipts alone (at most its own limit), which show as 未知. `limit` -1
// lists every submission.
namespace Listed {

template <typename Store, typename = void> struct WithPeers : std::false_type
{
};
template <typename Store>
struct WithPeers<Store, std::void_t<decltype(std::declval<const Store&>().listing(QString()))>>
    : std::true_type
{
};

template <typename Store>
QVector<QJsonObject> records(const Store& store, const QString& task, int limit)
{
    if constexpr (WithPeers<Store>::value) {
        QVector<QJsonObject> records;
        const auto listed = store.listing(task, limit);
        records.reserve(listed.records.size());
        for (const auto& record : listed.records) {
            QJsonObject receipt = record.receipt;
            if (!record.peer.isEmpty() && record.peer != Roster::unknownPeer())
                receipt.insert(Roster::PeerKey, record.peer);
            records.append(receipt);
        }
        return records;
    } else {
        Q_UNUSED(limit);
        return store.records(task);
    }
}

} // namespace Listed
