// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Folders that a user names: the share, the inbox.
namespace Folders {

// True when `path` names an existing folder that is not itself a link; `canonical` then holds
// its canonical path. Trailing slashes are cut first: with them the link test would look
// through a linked folder at its target.
bool canonicalFolder(const QString& path, QString& canonical);

} // namespace Folders
