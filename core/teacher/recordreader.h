// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/fileidentity.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <chrono>

// Lists the stored submissions of an inbox that a SubmissionStore writes. It remembers the
// receipts it has read, so that the next listing reads again only what changed; that memory is
// its own, so one reader serves one listing at a time (one owner, such as the window's listing
// or one command). Readers of the same inbox share nothing.
class RecordReader
{
public:
    // records() returns at most this many, so that a flooded inbox cannot stall the window.
    static constexpr int MaxRecords = 5000;
    // listing() without a limit.
    static constexpr int Unlimited = -1;
    // A receipt read less than this after its last change may have changed again within the
    // file system's time resolution without a visible change of its stamp, so it is read again.
    static constexpr std::chrono::milliseconds SettleTime{2000};

    // The address of a submission stored without one.
    static inline const QString UnknownPeer = QStringLiteral("未知");

    // One stored submission as listed: its receipt as written, and the address it came from.
    struct Record
    {
        QJsonObject receipt;
        QString peer; // UnknownPeer when none was kept
    };
    struct Listing
    {
        QVector<Record> records;
        // The limit left submissions out.
        bool cut = false;
    };

    // `root`: the canonical path of the inbox, as SubmissionStore::root gives it; empty lists
    // nothing.
    explicit RecordReader(const QString& root, std::chrono::milliseconds settle = SettleTime);
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Reads again only the receipts whose file changed since the last call (by its identity,
    // size and times); the stored files are looked at on every call.
    QVector<QJsonObject> records(const QString& task);
    // The same walk with the addresses, up to `limit` submissions (Unlimited: every student
    // folder of the task, which the roster, the collect and the marking need whatever a flood
    // added).
    Listing listing(const QString& task, int limit = Unlimited);
    // The receipts of the first `count` records (all of them for a negative count).
    static QVector<QJsonObject> receipts(const QVector<Record>& records, int count = -1);
    // What the window and `records` say when MaxRecords leaves some of `total` out.
    static QString cutText(int total);

    // The inbox read, as given.
    const QString root;

private:
    // A file or folder as listing() last looked at it.
    struct Stamp
    {
        FileIdentity identity;
        qint64 readNs = 0;
    };
    // One submission of a student folder: its receipt as last read, and where its files lie
    // relative to the student folder.
    struct ReadReceipt
    {
        QString id;
        QByteArray receiptPath;
        QByteArray storedPath;
        Stamp stamp;
        bool valid = false;
        QJsonObject record;
        QString peer;
        qint64 fileSize = 0;
    };
    // A student folder as last listed; its listing is taken again only when the folder changed.
    struct ReadFolder
    {
        Stamp stamp;
        QVector<ReadReceipt> receipts;
    };
    static Stamp stampOf(const struct stat& info, qint64 now);
    bool unchanged(const Stamp& stamp, const struct stat& info) const;

    const qint64 settledNs;
    QString readTaskPath;
    QHash<QString, ReadFolder> readFolders;
    // Set while a listing runs: the memory above belongs to one listing at a time.
    QAtomicInt busy;
};
