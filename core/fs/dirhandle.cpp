// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fs/dirhandle.h"

#include "util/background.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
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

// A single component: anything else could climb out of the folder before a check runs.
bool bareName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
           !name.contains('\0');
}

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileIdentity identityOf(const struct stat& status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modified = nanoseconds(status.st_mtim);
    identity.changed = nanoseconds(status.st_ctim);
    return identity;
}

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

template <typename Call> int retried(const Call& call)
{
    int result = 0;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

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

struct DirHandle::Descriptor
{
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

bool DirHandle::open(const QString& path, QString& error)
{
    // A trailing slash would make the system look through a linked folder at its target.
    QString named = path;
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    const QByteArray encoded = QFile::encodeName(named);
    if (encoded.isEmpty() || encoded.contains('\0')) {
        error = Fs::failure(QStringLiteral("打开目录"), ENOENT);
        return false;
    }
    const int fd = retried([&] {
        return ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        error = Fs::failure(QStringLiteral("打开目录"), errno);
        return false;
    }
    descriptor = std::make_shared<Descriptor>(fd);
    m_path = named;
    return true;
}

int DirHandle::fd() const
{
    return descriptor ? descriptor->fd : -1;
}

FileIdentity DirHandle::identity() const
{
    struct stat status = {};
    if (!descriptor || fstat(descriptor->fd, &status) != 0)
        return FileIdentity();
    return identityOf(status);
}

bool DirHandle::openFolder(const QString& name, bool create, DirHandle& folder,
                           QString& error) const
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!descriptor || !bareName(encoded)) {
        error = Fs::failure(QStringLiteral("打开子目录"), ENOENT);
        return false;
    }
    if (create && mkdirat(descriptor->fd, encoded.constData(), 0777) != 0 && errno != EEXIST) {
        error = Fs::failure(QStringLiteral("创建子目录"), errno);
        return false;
    }
    const int fd = retried([&] {
        return openat(descriptor->fd, encoded.constData(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (fd < 0) {
        error = Fs::failure(QStringLiteral("打开子目录"), errno);
        return false;
    }
    folder.descriptor = std::make_shared<Descriptor>(fd);
    folder.m_path = m_path + QLatin1Char('/') + name;
    return true;
}

EntryKind DirHandle::kind(const QString& name, FileIdentity* identity) const
{
    const QByteArray encoded = QFile::encodeName(name);
    struct stat status = {};
    if (!descriptor || !bareName(encoded) ||
        fstatat(descriptor->fd, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Missing;
    if (identity)
        *identity = identityOf(status);
    return kindOf(status.st_mode);
}

bool DirHandle::readable(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return descriptor && bareName(encoded) &&
           faccessat(descriptor->fd, encoded.constData(), R_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

int DirHandle::openFile(const QString& name, QString& error) const
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!descriptor || !bareName(encoded)) {
        error = Fs::failure(QStringLiteral("打开文件"), ENOENT);
        return -1;
    }
    // Non-blocking, so that a pipe planted under the name cannot stall the open.
    const int fd = retried([&] {
        return openat(descriptor->fd, encoded.constData(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        error = Fs::failure(QStringLiteral("打开文件"), errno);
        return -1;
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = Fs::failure(QStringLiteral("打开文件"), EINVAL);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool DirHandle::rename(const QString& name, const DirHandle& to, const QString& toName,
                       bool replace, QString& error) const
{
    const QByteArray from = QFile::encodeName(name);
    const QByteArray target = QFile::encodeName(toName);
    if (!descriptor || !to.descriptor || !bareName(from) || !bareName(target)) {
        error = Fs::failure(QStringLiteral("移动"), ENOENT);
        return false;
    }
    const int done =
        replace ? renameat(descriptor->fd, from.constData(), to.descriptor->fd, target.constData())
                : renameat2(descriptor->fd, from.constData(), to.descriptor->fd, target.constData(),
                            RENAME_NOREPLACE);
    if (done != 0) {
        error = Fs::failure(QStringLiteral("移动"), errno);
        return false;
    }
    return true;
}

bool DirHandle::removeFile(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return descriptor && bareName(encoded) && unlinkat(descriptor->fd, encoded.constData(), 0) == 0;
}

bool DirHandle::removeFolder(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return descriptor && bareName(encoded) &&
           unlinkat(descriptor->fd, encoded.constData(), AT_REMOVEDIR) == 0;
}

namespace {

bool removeTreeAt(int parent, const QByteArray& name, int depth)
{
    if (depth > MaxTreeDepth)
        return false;
    const int fd =
        openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* listing = fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return false;
    }
    bool emptied = true;
    while (const dirent* entry = readdir(listing)) {
        const QByteArray child(entry->d_name);
        if (!bareName(child))
            continue;
        struct stat status = {};
        if (fstatat(fd, child.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool removed = S_ISDIR(status.st_mode) ? removeTreeAt(fd, child, depth + 1)
                                                     : unlinkat(fd, child.constData(), 0) == 0;
        emptied = emptied && removed;
    }
    closedir(listing);
    return emptied && unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

bool DirHandle::removeTree(const QString& name) const
{
    const QByteArray encoded = QFile::encodeName(name);
    return descriptor && bareName(encoded) && removeTreeAt(descriptor->fd, encoded, 0);
}

QList<QByteArray> DirHandle::entries() const
{
    QList<QByteArray> names;
    if (!descriptor)
        return names;
    // The listing takes over a descriptor of its own; the handle's stays where it is.
    const int fd = openat(descriptor->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* listing = fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(listing);
    return names;
}

bool DirHandle::tryLock() const
{
    return descriptor && flock(descriptor->fd, LOCK_EX | LOCK_NB) == 0;
}

bool DirHandle::sync(QString& error) const
{
    if (!descriptor) {
        error = Fs::failure(QStringLiteral("写入磁盘"), EBADF);
        return false;
    }
    if (retried([this] { return fsync(descriptor->fd); }) != 0) {
        error = Fs::failure(QStringLiteral("写入磁盘"), errno);
        return false;
    }
    return true;
}

AtomicFile::~AtomicFile()
{
    cancel();
}

bool AtomicFile::open(const DirHandle& target, const QString& fileName, QString& error)
{
    cancel();
    const QByteArray encoded = QFile::encodeName(fileName);
    if (!target.isOpen() || !bareName(encoded)) {
        error = Fs::failure(QStringLiteral("创建文件"), ENOENT);
        return false;
    }
    if (encoded.size() > NAME_MAX) {
        error = Fs::failure(QStringLiteral("创建文件"), ENAMETOOLONG);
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
        error = Fs::failure(QStringLiteral("创建临时文件"), errno);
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
            error = Fs::failure(QStringLiteral("写入文件"), written < 0 ? errno : ENOSPC);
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
        error = Fs::failure(QStringLiteral("保存文件"), EBADF);
        return false;
    }
    const bool flushed = flushedLength == length && flushing.isFinished() &&
                         flushing.resultCount() > 0 && flushing.result() == 0;
    if (!flushed && fsync(fd) != 0) {
        error = Fs::failure(QStringLiteral("写入磁盘"), errno);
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
                error = Fs::failure(QStringLiteral("保存文件"), errno);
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
        error = errno == EEXIST ? Fs::NameTaken : Fs::failure(QStringLiteral("保存文件"), errno);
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

QString Fs::failure(const QString& what, int error)
{
    QString reason;
    switch (error) {
    case ENOSPC:
        reason = QStringLiteral("磁盘空间不足");
        break;
    case EDQUOT:
        reason = QStringLiteral("超出磁盘配额");
        break;
    case EFBIG:
        reason = QStringLiteral("文件超过系统允许的大小");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("没有权限");
        break;
    case EROFS:
        reason = QStringLiteral("文件系统只读");
        break;
    case ENAMETOOLONG:
        reason = QStringLiteral("名称过长");
        break;
    case EEXIST:
        reason = QStringLiteral("已有同名项目");
        break;
    case ENOENT:
        reason = QStringLiteral("路径不存在");
        break;
    case ELOOP:
        reason = QStringLiteral("路径是链接");
        break;
    case ENOTDIR:
        reason = QStringLiteral("路径不是目录");
        break;
    case EISDIR:
        reason = QStringLiteral("目标是目录");
        break;
    case EINVAL:
        reason = QStringLiteral("不是普通文件或目录");
        break;
    case EIO:
        reason = QStringLiteral("输入输出错误");
        break;
    default:
        reason = QStringLiteral("系统错误%1").arg(error);
        break;
    }
    return QStringLiteral("%1失败：%2。").arg(what, reason);
}

bool Fs::syncFolderOf(const QString& path, QString& error)
{
    DirHandle folder;
    return folder.open(QFileInfo(path).absolutePath(), error) && folder.sync(error);
}

FileIdentity Fs::identity(int fd)
{
    struct stat status = {};
    if (fd < 0 || fstat(fd, &status) != 0)
        return FileIdentity();
    return identityOf(status);
}

QString Fs::decodeName(const QByteArray& raw)
{
    const QString text = QFile::decodeName(raw);
    return QFile::encodeName(text) == raw ? text : QString();
}
