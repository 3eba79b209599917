// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

struct stat;
struct timespec;

// What identifies the content of one file at one moment. Reading never changes it; writing,
// truncating and setting the times back all change `changed`.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0;  // status change, nanoseconds since the epoch

    bool sameFile(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const FileIdentity& other) const
    {
        return sameFile(other) && size == other.size && modified == other.modified &&
               changed == other.changed;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

namespace Fs {
// A system time as FileIdentity counts times: nanoseconds since the epoch.
qint64 nanoseconds(const struct timespec& time);
// The identity of what `status` describes.
FileIdentity identityOf(const struct stat& status);
// The identity of an open file, or an empty one when it cannot be read.
FileIdentity identity(int fd);
} // namespace Fs
