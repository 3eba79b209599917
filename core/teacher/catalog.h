// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/dirhandle.h"

#include <QDateTime>
#include <QJsonObject>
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

// What one run of the server publishes; frozen while it listens.
struct PublishedCatalog
{
    // The "list" reply.
    QJsonObject reply() const;
    // The published file with that identifier, or null.
    const PublishedFile* find(const QString& id) const;

    QString taskId;
    QString title;
    QVector<PublishedFile> files;
    // The share, opened once; every published file is opened by name inside it.
    DirHandle share;
};
