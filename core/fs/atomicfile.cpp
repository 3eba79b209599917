// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fs/atomicfile.h"

#include "util/background.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray hiddenName()
{
    return QByteArrayLiteral(".partial-") +
           QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// Gives the unnamed file `fd` the name `name` in `folder`; never replaces an existing entry.
bool linkUnnamed(int fd, int folder, const QByteArray& name)
{
    if (linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // Without the capability that AT_EMPTY_PATH needs, the descriptor's entry in /proc serves.
    const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    return linkat(AT_FDCWD, self.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

AtomicFile::~AtomicFile()
{
    cancel();
}

bool AtomicFile::open(const DirHandle& target, const QString& fileName, QString& error)
{
    cancel();
    const QByteArray encoded = QFile::encodeName(fileName);
    if (!target.isOpen() || !Fs::bareName(encoded)) {
        error = Fs::failure(Fs::Step::createFile, ENOENT);
        return false;
    }
    if (encoded.size() > NAME_MAX) {
        error = Fs::failure(Fs::Step::createFile, ENAMETOOLONG);
        return false;
    }
    fd = openat(target.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a hidden name of our own, made exclusively.
        temporary = hiddenName();
        fd = openat(target.fd(), temporary.constData(),
                    O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            temporary.clear();
    }
    if (fd < 0) {
        error = Fs::failure(Fs::Step::createTemporary, errno);
        return false;
    }
    folder = target;
    name = fileName;
    length = 0;
    handedOver = 0;
    handingOver = std::make_shared<std::atomic_bool>(false);
    return true;
}

bool AtomicFile::write(const char* data, qint64 size, QString& error)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = Fs::failure(Fs::Step::writeFile, written < 0 ? errno : ENOSPC);
            return false;
        }
        data += written;
        size -= written;
        length += written;
    }
    // What is written goes to the disk a step at a time, so that the sync before the name
    // appears has little left to do. Starting the write-out may itself wait for the disk's
    // queue, so a worker does it, beside the event loop. A failure here shows again, and
    // counts, at that sync.
    if (length - handedOver >= WritebackStep && !handingOver->exchange(true)) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            handingOver->store(false);
            return true;
        }
        Background::start(
            [copy, from = handedOver, size = length - handedOver, busy = handingOver] {
                sync_file_range(copy, from, size, SYNC_FILE_RANGE_WRITE);
                ::close(copy);
                busy->store(false);
            });
        handedOver = length;
    }
    return true;
}

bool AtomicFile::commit(bool replace, QString& error)
{
    if (fd < 0) {
        error = Fs::failure(Fs::Step::saveFile, EBADF);
        return false;
    }
    const bool flushed = flushedLength == length && flushing.isFinished() &&
                         flushing.resultCount() > 0 && flushing.result() == 0;
    if (!flushed && fsync(fd) != 0) {
        error = Fs::failure(Fs::Step::sync, errno);
        cancel();
        return false;
    }
    const QByteArray target = QFile::encodeName(name);
    bool named = false;
    if (temporary.isEmpty() && !replace) {
        named = linkUnnamed(fd, folder.fd(), target);
    } else {
        if (temporary.isEmpty()) {
            temporary = hiddenName();
            if (!linkUnnamed(fd, folder.fd(), temporary)) {
                error = Fs::failure(Fs::Step::saveFile, errno);
                temporary.clear();
                cancel();
                return false;
            }
        }
        named = replace ? renameat(folder.fd(), temporary.constData(), folder.fd(),
                                   target.constData()) == 0
                        : renameat2(folder.fd(), temporary.constData(), folder.fd(),
                                    target.constData(), RENAME_NOREPLACE) == 0;
        if (named)
            temporary.clear();
    }
    if (!named) {
        error = errno == EEXIST ? Fs::NameTaken : Fs::failure(Fs::Step::saveFile, errno);
        cancel();
        return false;
    }
    // Whoever replaced the name right after us must not make their file pass for ours.
    struct stat ours = {};
    struct stat there = {};
    const bool kept = fstat(fd, &ours) == 0 &&
                      fstatat(folder.fd(), target.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      ours.st_dev == there.st_dev && ours.st_ino == there.st_ino;
    cancel();
    if (!kept) {
        error = QStringLiteral("文件保存后立即被其他程序替换，请检查目标目录。");
        return false;
    }
    return true;
}

void AtomicFile::cancel()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!temporary.isEmpty())
        unlinkat(folder.fd(), temporary.constData(), 0);
    temporary.clear();
    folder = DirHandle();
    name.clear();
    flushing = QFuture<int>();
    flushedLength = -1;
}

QFuture<int> AtomicFile::flushLater(std::initializer_list<AtomicFile*> files)
{
    // The worker flushes copies of the handles, so that a file may be closed meanwhile. A file
    // whose handle cannot be copied is flushed by its commit.
    QVector<int> copies;
    QVector<AtomicFile*> covered;
    for (AtomicFile* file : files) {
        const int copy = file->fd < 0 ? -1 : fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        copies.append(copy);
        covered.append(file);
    }
    const QFuture<int> future = Background::run<int>([copies] {
        int error = 0;
        for (const int copy : copies) {
            if (fsync(copy) != 0 && error == 0)
                error = errno;
            ::close(copy);
        }
        return error;
    });
    for (AtomicFile* file : qAsConst(covered)) {
        file->flushing = future;
        file->flushedLength = file->length;
    }
    return future;
}
