// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fs/fileidentity.h"

#include <sys/stat.h>

qint64 Fs::nanoseconds(const struct timespec& time)
{
    // Seconds are widened to 64 bits before scaling so the product cannot overflow; tv_sec 1 with
    // tv_nsec 500000000 gives 1500000000.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity Fs::identityOf(const struct stat& status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modified = nanoseconds(status.st_mtim);
    identity.changed = nanoseconds(status.st_ctim);
    return identity;
}

FileIdentity Fs::identity(int fd)
{
    struct stat status = {};
    // A negative descriptor or a failing fstat gives the default identity (device and inode 0,
    // size -1), which equals any other such empty identity.
    if (fd < 0 || fstat(fd, &status) != 0)
        return FileIdentity();
    return identityOf(status);
}
