// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Stored submissions made through the teacher's store itself, as a server makes them over its
// steps, for the tests that need records in an inbox; and the store's disk threads held still.

#include "fs/atomicfile.h"
#include "teacher/submissionstore.h"
#include "testutil.h"
#include "util/background.h"

#include <QJsonObject>
#include <QSemaphore>
#include <QString>

// Stores a received submission in one go: its receipt, its place and the flush.
inline bool storeReceived(const SubmissionStore& store, PendingSubmission& pending,
                          const QString& sha256, QJsonObject& receipt, QString& error)
{
    AtomicFile file;
    PlacedSubmission placed;
    if (!store.writeReceipt(pending, sha256, receipt, file, error) ||
        !store.publish(pending, receipt, file, placed, error))
        return false;
    if (const int failed = SubmissionStore::flush(placed)) {
        error = Fs::failure(Fs::Step::sync, failed);
        return false;
    }
    return true;
}

// Begins the upload `request` from `peer`, receives `bytes` and stores it; a refused step is
// discarded.
inline bool storeSubmission(const SubmissionStore& store, const QJsonObject& request,
                            const QString& peer, const QByteArray& bytes, QJsonObject& receipt,
                            QString& error)
{
    PendingSubmission pending;
    if (store.begin(request, peer, pending, error) && writeFile(pending.path, bytes) &&
        storeReceived(store, pending, sha256(bytes), receipt, error))
        return true;
    store.discard(pending);
    return false;
}

// Holds every disk thread until released, so that a submission's flush waits.
struct HeldDisk
{
    HeldDisk()
    {
        for (int i = 0; i < held; ++i)
            Background::run<int>([this] {
                gate.acquire();
                return 0;
            });
    }
    ~HeldDisk() { release(); }
    void release()
    {
        if (released)
            return;
        released = true;
        gate.release(held);
        Background::pool()->waitForDone();
    }

    QSemaphore gate;
    const int held = Background::pool()->maxThreadCount();
    bool released = false;
};

// Submissions whose flush has been handed to a disk thread: each holds copies of its file's and
// its receipt's descriptors, so two files in the pending area are open twice each.
inline int flushesWaiting(const QString& inbox)
{
    return openTwiceBelow(inbox + "/.incoming") / 4;
}
