// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fs/dirhandle.h"

#include "fs/fserrors.h"
#include "util/descriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree deeper than this under a leftover folder is left alone rather than walked; every level
// holds a descriptor open.
constexpr int MaxTreeDepth = 16;

// Sockets, pipes and devices all fall under Other.
EntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Folder;
    if (S_ISLNK(mode))
        return EntryKind::Link;
    return EntryKind::Other;
}

} // namespace

bool DirHandle::open(const QString& path, QString& error)
{
    // A trailing slash would make the system look through a linked folder at its target.
    QString named = path;
    // A lone "/" is kept; "a/b///" becomes "a/b".
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    const QByteArray encoded = QFile::encodeName(named);
    // An embedded NUL would cut the C string short and open a different, shorter path.
    if (encoded.isEmpty() || encoded.contains('\0')) {
        error = Fs::failure(Fs::Step::openFolder, ENOENT);
        return false;
    }
    const int fd = retried([&] {
        // O_NOFOLLOW refuses a final component that is a link, and O_DIRECTORY refuses anything
        // but a folder. Components before the last are still resolved as usual.
        return ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        error = Fs::failure(Fs::Step::openFolder, errno);
        return false;
    }
    // Only a successful open replaces the handle, so a failed one leaves it as it was.
    descriptor = std::make_shared<Descriptor>(fd);
    m_path = named;
    return true;
}

int DirHandle::fd() const
{
    // Returns -1 for a handle that was never opened.
    return descriptor ? descriptor->fd : -1;
}

FileIdentity DirHandle::identity() const
{
    struct stat status = {};
    // A default identity stands for a closed handle or a failed fstat.
    if (!descriptor || fstat(descriptor->fd, &status) != 0)
        return FileIdentity();
    return Fs::identityOf(status);
}

bool DirHandle::openFolder(const QString& name, bool create, DirHandle& folder,
                           QString& error) const
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!descriptor || !Fs::bareName(encoded)) {
        error = Fs::failure(Fs::Step::openSubfolder, ENOENT);
        return false;
    }
    // EEXIST is let through, so an existing entry goes on to the open. That open then refuses a
    // file or a link. The 0777 mode is reduced by the umask.
    if (create && mkdirat(descriptor->fd, encoded.constData(), 0777) != 0 && errno != EEXIST) {
        error = Fs::failure(Fs::Step::createSubfolder, errno);
        return false;
    }
    const int fd = retried([&] {
        return openat(descriptor->fd, encoded.constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        error = Fs::failure(Fs::Step::openSubfolder, errno);
        return false;
    }
    // On failure, `folder` is left untouched.
    folder.descriptor = std::make_shared<Descriptor>(fd);
    // The path is joined as text when the folder is opened; a later rename does not update it.
    folder.m_path = m_path + QLatin1Char('/') + name;
    return true;
}

EntryKind DirHandle::kind(const QString& name, FileIdentity* identity) const
{
    const QByteArray encoded = QFile::encodeName(name);
    struct stat status = {};
    // AT_SYMLINK_NOFOLLOW reports a link as Link, not as its target. A bad name or any stat
    // failure reads as Missing.
    if (!descriptor || !Fs::bareName(encoded) ||
        fstatat(descriptor->fd, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    if (identity)
        *identity = Fs::identityOf(status);
    return kindOf(status.st_mode);
}

bool DirHandle::readable(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    // The access check applies to the entry itself, never to a link's target.
    return descriptor && Fs::bareName(encoded) &&
           faccessat(descriptor->fd, encoded.constData(), R_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

int DirHandle::openFile(const QString& name, QString& error) const
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!descriptor || !Fs::bareName(encoded)) {
        error = Fs::failure(Fs::Step::openFile, ENOENT);
        return -1;
    }
    // Non-blocking, so that a pipe planted under the name cannot stall the open.
    const int fd = retried([&] {
        // O_NOCTTY keeps a terminal opened here from becoming the process's controlling terminal.
        return openat(descriptor->fd, encoded.constData(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        error = Fs::failure(Fs::Step::openFile, errno);
        return -1;
    }
    struct stat status = {};
    // The type is checked on the descriptor already open, so the entry cannot be swapped between
    // the check and the read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = Fs::failure(Fs::Step::openFile, EINVAL);
        return -1;
    }
    // Reads on the returned descriptor block again, as callers expect for a regular file.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool DirHandle::rename(const QString& name, const DirHandle& to, const QString& toName,
                       bool replace, QString& error) const
{
    const QByteArray from = QFile::encodeName(name);
    const QByteArray target = QFile::encodeName(toName);
    if (!descriptor || !to.descriptor || !Fs::bareName(from) || !Fs::bareName(target)) {
        error = Fs::failure(Fs::Step::move, ENOENT);
        return false;
    }
    // With RENAME_NOREPLACE the move fails with EEXIST when `toName` already exists, and both
    // entries stay.
    const int done =
        replace ? renameat(descriptor->fd, from.constData(), to.descriptor->fd, target.constData())
                : renameat2(descriptor->fd, from.constData(), to.descriptor->fd, target.constData(),
                            RENAME_NOREPLACE);
    if (done != 0) {
        error = Fs::failure(Fs::Step::move, errno);
        return false;
    }
    return true;
}

bool DirHandle::removeFile(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return descriptor && Fs::bareName(encoded) &&
           unlinkat(descriptor->fd, encoded.constData(), 0) == 0;
}

bool DirHandle::removeFolder(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    // AT_REMOVEDIR removes only an empty folder; one with entries fails.
    return descriptor && Fs::bareName(encoded) &&
           unlinkat(descriptor->fd, encoded.constData(), AT_REMOVEDIR) == 0;
}

namespace {

// A listing of the folder open at `fd`, which takes the descriptor over; without a listing the
// descriptor is closed here.
DIR* listingOf(int fd)
{
    // A failed open passes through as null, so callers need only one check.
    if (fd < 0)
        return nullptr;
    // On success, closedir later closes `fd` as well, so it must not be closed separately.
    DIR* listing = fdopendir(fd);
    if (!listing)
        ::close(fd);
    return listing;
}

bool removeTreeAt(int parent, const QByteArray& name, int depth)
{
    // The root is at depth 0, so at most 17 levels are walked. A deeper branch fails, and every
    // folder above it stays.
    if (depth > MaxTreeDepth)
        return false;
    const int fd =
        openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* listing = listingOf(fd);
    if (!listing)
        return false;
    bool emptied = true;
    while (const dirent* entry = readdir(listing)) {
        const QByteArray child(entry->d_name);
        // Skips "." and "..", which readdir returns too.
        if (!Fs::bareName(child))
            continue;
        struct stat status = {};
        if (fstatat(fd, child.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Because of NOFOLLOW, a link to a folder is unlinked as a link; only real folders are
        // walked into.
        const bool removed = S_ISDIR(status.st_mode) ? removeTreeAt(fd, child, depth + 1)
                                                     : unlinkat(fd, child.constData(), 0) == 0;
        // After a failure the walk keeps removing what it can, but this folder is then kept.
        emptied = emptied && removed;
    }
    closedir(listing);
    // The folder's own entry is removed from its parent only when everything inside it went.
    return emptied && unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

bool DirHandle::removeTree(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return descriptor && Fs::bareName(encoded) && removeTreeAt(descriptor->fd, encoded, 0);
}

QList<QByteArray> DirHandle::entries() const
{
    QList<QByteArray> names;
    if (!descriptor)
        return names;
    // The listing takes over a descriptor of its own; the handle's stays where it is.
    const int fd = openat(descriptor->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listingOf(fd);
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing)) {
        const QByteArray name(entry->d_name);
        // The names are raw bytes that may not be valid in the system's encoding; Fs::decodeName
        // turns them into text.
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(listing);
    return names;
}

bool DirHandle::tryLock() const
{
    // The lock belongs to the open descriptor, which copies of the handle share. LOCK_NB returns
    // false at once when another holder has it, instead of waiting.
    return descriptor && flock(descriptor->fd, LOCK_EX | LOCK_NB) == 0;
}

bool DirHandle::sync(QString& error) const
{
    if (!descriptor) {
        error = Fs::failure(Fs::Step::sync, EBADF);
        return false;
    }
    // fsync on a folder's descriptor writes its entries, the names given, moved or removed in it,
    // to disk.
    if (retried([this] { return fsync(descriptor->fd); }) != 0) {
        error = Fs::failure(Fs::Step::sync, errno);
        return false;
    }
    return true;
}

bool Fs::bareName(const QByteArray& name)
{
    // Rejects "", ".", "..", "a/b" and any name containing NUL; "..." passes.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

bool Fs::syncFolderOf(const QString& path, QString& error)
{
    DirHandle folder;
    // Opens the folder that holds `path`; a relative path is resolved against the current
    // directory.
    return folder.open(QFileInfo(path).absolutePath(), error) && folder.sync(error);
}

QString Fs::decodeName(const QByteArray& raw)
{
    const QString text = QFile::decodeName(raw);
    // Bytes that are invalid in the locale's encoding decode to text that encodes to different
    // bytes, so the round trip fails and an empty text is returned.
    return QFile::encodeName(text) == raw ? text : QString();
}
