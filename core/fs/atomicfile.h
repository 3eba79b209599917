// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/dirhandle.h"
#include "fs/fserrors.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <atomic>
#include <initializer_list>
#include <memory>

// A new file in a folder that becomes visible under its name only when committed, complete and
// on disk; until then it has no name at all, so nothing can be planted in its place.
class AtomicFile
{
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    bool open(const DirHandle& folder, const QString& name, QString& error);
    bool isOpen() const { return fd >= 0; }
    bool write(const char* data, qint64 size, QString& error);
    // Flushes to disk and gives the file its name. Without `replace` a file that appeared at
    // the name meanwhile stays and the commit fails.
    bool commit(bool replace, QString& error);
    void cancel();

    // Starts flushing the files to disk on a worker thread, so that a busy disk does not stall
    // the event loop; the result is 0 or the error number of the first failure. A commit after
    // a successful flush, with nothing written since, has nothing left to flush; after a failed
    // one it flushes again itself and reports that.
    static QFuture<int> flushLater(std::initializer_list<AtomicFile*> files);

private:
    DirHandle folder;
    QString name;
    QByteArray temporary; // the fallback's hidden name, when the folder cannot hold unnamed files
    int fd = -1;
    qint64 length = 0;
    qint64 handedOver = 0; // bytes whose write-out to the disk has been started
    // Set while a worker starts the write-out; one at a time per file.
    std::shared_ptr<std::atomic_bool> handingOver = std::make_shared<std::atomic_bool>(false);
    QFuture<int> flushing;
    qint64 flushedLength = -1; // the length when `flushing` started
    static constexpr qint64 WritebackStep = 1024 * 1024;
};
