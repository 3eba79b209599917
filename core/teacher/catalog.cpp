// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/catalog.h"

#include "protocol/wire.h"

#include <QJsonArray>

#include <algorithm>

QJsonObject PublishedCatalog::reply() const
{
    QJsonArray entries;
    for (const PublishedFile& file : files)
        entries.append(Wire::Message::fileEntry(file.id, file.name, file.size));
    return Wire::Message::catalog(taskId, title, entries);
}

const PublishedFile* PublishedCatalog::find(const QString& id) const
{
    const auto entry = std::find_if(files.cbegin(), files.cend(),
                                    [&id](const PublishedFile& file) { return file.id == id; });
    return entry == files.cend() ? nullptr : &*entry;
}
