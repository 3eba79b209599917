// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/catalog.h"

#include "protocol/wire.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QJsonObject replyWith(const PublishedCatalog& catalog, const QString& deadline)
{
    // Builds one entry per published file, in the catalogue's own order. Each entry carries only
    // the identifier, name and size; path, modification time and identity stay on the teacher's
    // side.
    QJsonArray entries;
    for (const PublishedFile& file : catalog.files)
        entries.append(Wire::Message::fileEntry(file.id, file.name, file.size));
    return Wire::Message::catalog(catalog.taskId, catalog.title, entries, deadline);
}

} // namespace

void AnnouncedDeadline::set(const QDateTime& deadline)
{
    // The wire text is formed before the lock is taken, so the mutex covers only the assignment. A
    // reader sees either the old text or the new one, never a mix.
    const QString wire = Wire::wireDeadline(deadline);
    const QMutexLocker lock(&mutex);
    text = wire;
}

QString AnnouncedDeadline::wire() const
{
    const QMutexLocker lock(&mutex);
    return text;
}

QJsonObject PublishedCatalog::reply() const
{
    // Reads the deadline once under its lock, so one reply carries a single consistent deadline.
    return replyWith(*this, deadline.wire());
}

int PublishedCatalog::largestReplySize() const
{
    // Fills the deadline with MaxDeadlineText zeros, so that the measured size counts a deadline
    // of that full length. It is measured in compact form, the form compared against the
    // control-message limit.
    return QJsonDocument(replyWith(*this, QString(Wire::MaxDeadlineText, QLatin1Char('0'))))
        .toJson(QJsonDocument::Compact)
        .size();
}

const PublishedFile* PublishedCatalog::find(const QString& id) const
{
    // A linear search that returns the first file with that identifier. It gives null when none
    // matches, including when the catalogue is empty.
    const auto entry = std::find_if(files.cbegin(), files.cend(),
                                    [&id](const PublishedFile& file) { return file.id == id; });
    return entry == files.cend() ? nullptr : &*entry;
}
