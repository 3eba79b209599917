// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/dirhandle.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

struct stat;

// One submission being received into the pending area. An empty `directory`
// means there is none; the record owns nothing on disk by itself.
struct PendingSubmission
{
    QString id;
    QString directory;
    QString path;
    QJsonObject request;
    // The address the submission comes from; empty when it is not known.
    QString peer;
    // The private directory itself, opened when it was made and locked while it is held, so
    // that a start of another server on the same inbox leaves it alone.
    DirHandle folder;
};

// Where publish() put a submission, and what of it must reach the disk before it is reported
// saved: its folder's entries (the file, the receipt and the address), then the entries of the
// student, task and inbox folders that lead to it.
struct PlacedSubmission
{
    QVector<DirHandle> folders; // the submission's own folder first
    bool peerFile = false;
};

// The teacher's inbox: `.incoming/{id}` while a submission is received,
// `{task}/{student}/{id}` holding the file and its receipt.json once published.
// Every directory it creates, moves or reads lies inside `root` and is no link.
class SubmissionStore
{
public:
    // Stored submissions one student may hold in one task, so that one student cannot crowd
    // the others out of the listed records.
    static constexpr int MaxPerStudent = 100;

    // records() returns at most this many, so that a flooded inbox cannot stall the window.
    static constexpr int MaxRecords = 5000;
    // listing() without a limit.
    static constexpr int Unlimited = -1;

    // Beside `receipt.json` in every submission's folder: the address it came from, one line.
    // No submitted file can take the name (':' is not allowed in one).
    static inline const QString PeerFile = QStringLiteral("peer:address");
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

    bool setRoot(const QString& path, QString& error);
    // Removes the private directories that earlier runs left in the pending area (never one
    // that a running server still holds) and gives their count.
    int removeLeftovers() const;
    bool inside(const QString& path) const;
    bool child(const QString& parent, const QString& name, QString& path, QString& error) const;
    // A submission from `peer` (an address; empty when not known). The per-student limit counts
    // the student's stored submissions from that same address, 学号 compared without letter
    // case, so that one machine cannot use up a classmate's quota.
    bool begin(const QJsonObject& request, const QString& peer, PendingSubmission& pending,
               QString& error) const;
    bool begin(const QJsonObject& request, PendingSubmission& pending, QString& error) const
    {
        return begin(request, QString(), pending, error);
    }
    void discard(PendingSubmission& pending) const;
    // Writes the receipt of a verified submission into its private directory, not yet flushed
    // nor named; publish() names it and moves the submission to its place.
    bool writeReceipt(const PendingSubmission& pending, const QString& sha256, QJsonObject& receipt,
                      AtomicFile& file, QString& error) const;
    // Names the receipt and moves the submission to its place; `where` then tells what flush()
    // must bring to the disk before the submission may be reported saved.
    bool publish(PendingSubmission& pending, const QJsonObject& receipt, AtomicFile& file,
                 PlacedSubmission& where, QString& error) const;
    // Flushes what publish() placed; 0 or the error number of the first failure. May wait for a
    // busy disk: the server runs it beside its event loop.
    static int flush(const PlacedSubmission& placed);
    // publish() and flush() at once.
    bool publish(PendingSubmission& pending, const QJsonObject& receipt, AtomicFile& file,
                 QString& error) const;
    // All steps at once.
    bool publish(PendingSubmission& pending, const QString& sha256, QJsonObject& receipt,
                 QString& error) const;
    // Reads again only the receipts whose file changed since the last call (by its identity,
    // size and times); the stored files are looked at on every call.
    QVector<QJsonObject> records(const QString& task) const;
    // The same walk with the addresses, up to `limit` submissions (Unlimited: every student
    // folder of the task, which the roster, the collect and the marking need whatever a flood
    // added).
    Listing listing(const QString& task, int limit = Unlimited) const;
    // The receipts of the first `count` records (all of them for a negative count).
    static QVector<QJsonObject> receipts(const QVector<Record>& records, int count = -1);
    // What the window and `records` say when MaxRecords leaves some of `total` out.
    static QString cutText(int total);

    // Canonical path of the inbox; empty until the first successful setRoot.
    // Read by others, written only by setRoot.
    QString root;

private:
    // A file or folder as records() last looked at it.
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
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
    mutable QString readTaskPath;
    mutable QHash<QString, ReadFolder> readFolders;
    static Stamp stampOf(const struct stat& info, qint64 now);
    static bool unchanged(const Stamp& stamp, const struct stat& info);

    bool folder(const DirHandle& parent, const QString& name, DirHandle& found,
                QString& error) const;
    bool full(const QString& task, const QString& student, const QString& peer,
              QString& error) const;
    bool held(const PendingSubmission& pending, DirHandle& incoming, bool named) const;
    bool placed(const QJsonObject& receipt, const FileIdentity& record) const;

    // The inbox, opened once by setRoot; every write goes through it.
    DirHandle rootFolder;
};
