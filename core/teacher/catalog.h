// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/dirhandle.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QVector>

// One file of the current catalog, fixed at scan time.
struct PublishedFile
{
    QString id;
    QString name;
    QString path;
    qint64 size = 0;
    QDateTime modified;
    // What the scan saw; a download sends only the very same content.
    FileIdentity identity;
};

// The deadline a catalogue announces. The server's thread changes it while the connections'
// threads read it for their replies; the mutex guards the text and nothing else. A copy takes
// the text it holds at the time.
class AnnouncedDeadline
{
public:
    AnnouncedDeadline() = default;
    AnnouncedDeadline(const AnnouncedDeadline& other) : text(other.wire()) {}
    AnnouncedDeadline& operator=(const AnnouncedDeadline&) = delete;

    // None when invalid.
    void set(const QDateTime& deadline);
    // As the catalogue carries it; empty for none.
    QString wire() const;

private:
    mutable QMutex mutex;
    QString text;
};

// What one run of the server publishes. The files are frozen while it listens; the deadline may
// change, and the next reply carries it.
struct PublishedCatalog
{
    // The "list" reply.
    QJsonObject reply() const;
    // The reply's compact size with the longest deadline, so that a share that fits now fits
    // with any deadline set later.
    int largestReplySize() const;
    // The published file with that identifier, or null.
    const PublishedFile* find(const QString& id) const;

    QString taskId;
    QString title;
    QVector<PublishedFile> files;
    // The share, opened once; every published file is opened by name inside it.
    DirHandle share;
    AnnouncedDeadline deadline;
};
