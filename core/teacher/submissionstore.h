// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/atomicfile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QVector>

#include <memory>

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
//
// One store is shared by every connection of a server run, on the threads that serve them: its
// methods read nothing but `root` and the opened inbox, fixed by setRoot before the run serves,
// and the one step that must not interleave is taken under `placing`. Listing what it stored is
// RecordReader's job.
class SubmissionStore
{
public:
    // Stored submissions one student may hold in one task, so that one student cannot crowd
    // the others out of the listed records.
    static constexpr int MaxPerStudent = 100;

    // Beside `receipt.json` in every submission's folder: the address it came from, one line.
    // No submitted file can take the name (':' is not allowed in one).
    static inline const QString PeerFile = QStringLiteral("peer:address");

    // Sets the inbox, before the store is shared.
    bool setRoot(const QString& path, QString& error);
    // Removes the private directories that earlier runs left in the pending area (never one
    // that a running server still holds) and gives their count.
    int removeLeftovers() const;
    bool inside(const QString& path) const;
    // Whether `path` lies, links resolved, inside the canonical folder `root`.
    static bool inside(const QString& root, const QString& path);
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
    // must bring to the disk before the submission may be reported saved. Takes `placing`.
    bool publish(PendingSubmission& pending, const QJsonObject& receipt, AtomicFile& file,
                 PlacedSubmission& where, QString& error) const;
    // Flushes what publish() placed; 0 or the error number of the first failure. May wait for a
    // busy disk: the server runs it beside its event loop.
    static int flush(const PlacedSubmission& placed);
    // The address kept beside the submission `id` of the student folder open at `studentFolder`;
    // empty when there is none or it is not an address.
    static QString keptPeer(int studentFolder, const QByteArray& id);

    // Canonical path of the inbox; empty until the first successful setRoot.
    // Read by others, written only by setRoot.
    QString root;

private:
    bool folder(const DirHandle& parent, const QString& name, DirHandle& found,
                QString& error) const;
    bool full(const QString& task, const QString& student, const QString& peer,
              QString& error) const;
    bool held(const PendingSubmission& pending, DirHandle& incoming, bool named) const;
    bool placed(const QJsonObject& receipt, const FileIdentity& record) const;

    // The inbox, opened once by setRoot; every write goes through it.
    DirHandle rootFolder;
    // Guards counting a student's stored submissions and placing one among them, which must be
    // one step across the threads that serve the connections, so that the per-student limit
    // holds. A copy of the store (the next run of a server on the same inbox, while the last
    // one still finishes) shares it.
    std::shared_ptr<QMutex> placing = std::make_shared<QMutex>();
};
