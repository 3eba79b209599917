// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fs/folders.h"

#include <QFileInfo>

namespace Folders {

bool canonicalFolder(const QString& path, QString& canonical)
{
    QString named = path;
    // The size check keeps a lone "/" whole, while "/a//" becomes "/a".
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    const QFileInfo info(named);
    // isDir follows links, so the separate link test is what refuses a linked folder.
    if (!info.isDir() || info.isSymLink())
        return false;
    canonical = info.canonicalFilePath();
    return !canonical.isEmpty();
}

} // namespace Folders
