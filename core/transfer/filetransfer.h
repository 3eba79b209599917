// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/atomicfile.h"
#include "protocol/frame.h"
#include "transfer/sha256.h"

#include <QFile>
#include <QObject>
#include <QString>

class Channel;

// Streams one plain file over a channel as data frames, hashing as it reads.
// Writing is paced by the socket's backlog so a large file never floods the
// connection or starves the event loop.
class FileSender : public QObject
{
    Q_OBJECT

public:
    // Writing pauses once more than this waits in the socket; one more full frame on top still
    // fits under the channel's cap on pending output.
    static constexpr qint64 MaxBacklog = 4 * Wire::MaxPayload - 1;

    FileSender(Channel* channel, QObject* parent);

    bool open(const QString& path, QString& error);
    // The file `name` in `folder`, opened without following a link.
    bool open(const DirHandle& folder, const QString& name, QString& error);
    qint64 total() const { return m_total; }
    // What the file was when it was opened; the end of the transfer compares it again.
    FileIdentity identity() const { return opened; }
    void start();
    void stop();
    void schedule();

signals:
    void progress(qint64 sent, qint64 total);
    void queued(const QString& sha256);
    void failed(const QString& error);

private:
    void post();
    void pump();
    void fail(const QString& error);

    Channel* channel = nullptr;
    QFile file;
    QByteArray block;
    Sha256 hash;
    FileIdentity opened;
    qint64 m_total = 0;
    qint64 sent = 0;
    bool running = false;
    bool scheduled = false;
};

// Receives one file body into an unnamed file in the target's folder; the file gets the target's
// name only once the announced length and digest both match. Without `replace` it never takes
// the place of a file that is there, also not of one that appeared during the transfer. Small
// pieces are gathered and written together, so that a peer sending tiny data frames costs a
// system call per gathered block, not per frame.
class FileReceiver
{
public:
    bool begin(const DirHandle& folder, const QString& name, qint64 size, bool replace,
               QString& error);
    // The folder of `path` is resolved once, here; everything later is relative to it.
    bool begin(const QString& path, qint64 size, bool replace, QString& error);
    bool append(const QByteArray& bytes, QString& error);
    // The announced length and the digest, before anything is flushed or named.
    bool verify(const QString& sha256, QString& error);
    // Flushes the received file, and `alongside` with it, beside the event loop (AtomicFile).
    // Called after a successful verify, which wrote out what was gathered.
    QFuture<int> flushLater(AtomicFile& alongside)
    {
        return AtomicFile::flushLater({&file, &alongside});
    }
    bool commit(const QString& sha256, QString& error);
    void cancel();
    qint64 received() const { return m_received; }
    // The last failure was this computer's disk or folder: the file could not be created,
    // written or flushed.
    bool failedLocally() const { return localFailure; }

private:
    bool writeGathered(QString& error);

    AtomicFile file;
    QByteArray gathered;
    bool localFailure = false;
    Sha256 hash;
    qint64 expected = 0;
    qint64 m_received = 0;
    bool replace = false;
};
