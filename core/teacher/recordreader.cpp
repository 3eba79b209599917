// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/recordreader.h"

#include "protocol/wire.h"
#include "teacher/submissionstore.h"
#include "util/descriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

constexpr qint64 MaxReceipt = 16 * Wire::KiB;

// A receipt's text checked against the place where it lies: the requested task, its student
// directory and its submission directory. Gives the stored file's name and expected size.
bool validReceipt(const QString& task, const QString& student, const QString& id,
                  const QByteArray& text, QJsonObject& record, QString& file, qint64& size)
{
    if (text.size() > MaxReceipt)
        return false;
    // What Qt's parser would keep of a repeated member name is never freed.
    const QJsonDocument document =
        Wire::distinctMembers(text) ? QJsonDocument::fromJson(text) : QJsonDocument();
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    file = object.value(Wire::Key::file).toString();
    if (object.value(Wire::Key::task) != QJsonValue(task) ||
        object.value(Wire::Key::student).toString().compare(student, Qt::CaseInsensitive) != 0 ||
        object.value(Wire::Key::id) != QJsonValue(id) || !Wire::fileName(file) ||
        !Wire::digest(object.value(Wire::Key::sha256).toString()) ||
        !Wire::number(object, Wire::Key::size, size))
        return false;
    record = object;
    return true;
}

// The directories in a directory, by name as the toolkit sorts them, without links and without
// the hidden ones (a leading dot), as a listing with Dirs | NoSymLinks | NoDotAndDotDot gives.
QStringList subdirectories(int directory)
{
    QStringList names;
    const int copy = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isDirectory = ::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(info.st_mode);
        }
        if (isDirectory)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Marks a reader busy for one listing; a second listing at the same time is a fault of its owner.
class OneAtATime
{
public:
    explicit OneAtATime(QAtomicInt& busy) : busy(busy)
    {
        const bool free = busy.testAndSetAcquire(0, 1);
        Q_ASSERT_X(free, "RecordReader", "used by two listings at once");
        Q_UNUSED(free);
    }
    ~OneAtATime() { busy.storeRelease(0); }
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;

private:
    QAtomicInt& busy;
};

} // namespace

RecordReader::RecordReader(const QString& root, std::chrono::milliseconds settle)
    : root(root), settledNs(std::chrono::duration_cast<std::chrono::nanoseconds>(settle).count())
{}

RecordReader::Stamp RecordReader::stampOf(const struct stat& info, qint64 now)
{
    return {Fs::identityOf(info), now};
}

// The same file or folder, unchanged since it was looked at, and looked at long enough after
// its last change that a change within the file system's time resolution would show.
bool RecordReader::unchanged(const Stamp& stamp, const struct stat& info) const
{
    return stamp.identity == Fs::identityOf(info) &&
           stamp.readNs - stamp.identity.changed > settledNs;
}

QVector<QJsonObject> RecordReader::records(const QString& task)
{
    return receipts(listing(task, MaxRecords).records);
}

QVector<QJsonObject> RecordReader::receipts(const QVector<Record>& records, int count)
{
    const int size = count < 0 ? records.size() : qMin(count, records.size());
    QVector<QJsonObject> list;
    list.reserve(size);
    for (int i = 0; i < size; ++i)
        list.append(records.at(i).receipt);
    return list;
}

QString RecordReader::cutText(int total)
{
    return QStringLiteral("本任务共有%1份提交，列表只显示前%2份；名单、统计与整理包括全部学生。")
        .arg(total)
        .arg(MaxRecords);
}

RecordReader::Listing RecordReader::listing(const QString& task, int limit)
{
    const OneAtATime owner(busy);
    Listing listed;
    QVector<Record>& list = listed.records;
    if (!Wire::identifier(task))
        return listed;
    const QString taskPath = QDir(root).filePath(task);
    if (!SubmissionStore::inside(root, taskPath) || QFileInfo(taskPath).isSymLink())
        return listed;
    Descriptor taskDirectory{::open(QFile::encodeName(taskPath).constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (taskDirectory.fd < 0)
        return listed;
    // The directories below are entered only as real directories, never through a link, so
    // they stay inside the task directory.
    QHash<QString, ReadFolder> previous;
    if (readTaskPath == taskPath)
        previous.swap(readFolders);
    readFolders.clear();
    readTaskPath = taskPath;
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const qint64 now = Fs::nanoseconds(clock);

    const QStringList students = subdirectories(taskDirectory.fd);
    for (const QString& student : students) {
        if (!Wire::identifier(student))
            continue;
        Descriptor studentDirectory{::openat(taskDirectory.fd,
                                             QFile::encodeName(student).constData(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        struct stat info;
        if (studentDirectory.fd < 0 || ::fstat(studentDirectory.fd, &info) != 0)
            continue;
        // A folder whose entries were added, removed or renamed has a new stamp.
        ReadFolder folder = previous.take(student);
        if (!unchanged(folder.stamp, info)) {
            QHash<QString, ReadReceipt> known;
            for (const ReadReceipt& read : qAsConst(folder.receipts))
                known.insert(read.id, read);
            folder.receipts.clear();
            for (const QString& id : subdirectories(studentDirectory.fd)) {
                ReadReceipt read = known.value(id);
                if (read.id.isEmpty()) {
                    read.id = id;
                    read.receiptPath = QFile::encodeName(id + QLatin1Char('/') + Wire::ReceiptFile);
                }
                folder.receipts.append(read);
            }
            folder.stamp = stampOf(info, now);
        }
        for (ReadReceipt& read : folder.receipts) {
            // Only a regular file: opening a pipe planted under that name would block.
            if (::fstatat(studentDirectory.fd, read.receiptPath.constData(), &info,
                          AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode) || info.st_size > MaxReceipt)
                continue;
            if (!unchanged(read.stamp, info)) {
                Descriptor receipt{::openat(studentDirectory.fd, read.receiptPath.constData(),
                                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
                read.valid = false;
                read.stamp = Stamp();
                if (receipt.fd < 0 || ::fstat(receipt.fd, &info) != 0 || !S_ISREG(info.st_mode))
                    continue;
                QFile file;
                if (!file.open(receipt.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
                    continue;
                const QByteArray text = file.read(MaxReceipt + 1);
                read.stamp = stampOf(info, now);
                QString fileName;
                read.valid = validReceipt(task, student, read.id, text, read.record, fileName,
                                          read.fileSize);
                read.storedPath = QFile::encodeName(read.id + QLatin1Char('/') + fileName);
                read.peer =
                    SubmissionStore::keptPeer(studentDirectory.fd, QFile::encodeName(read.id));
            }
            if (!read.valid)
                continue;
            // The stored file is looked at every time; its content is not read.
            if (::fstatat(studentDirectory.fd, read.storedPath.constData(), &info,
                          AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode) || info.st_size != read.fileSize)
                continue;
            // One more than the limit is looked for, so that a cut is told.
            if (list.size() == limit) {
                listed.cut = true;
                break;
            }
            list.append({read.record, read.peer.isEmpty() ? UnknownPeer : read.peer});
        }
        readFolders.insert(student, folder);
        if (listed.cut)
            break;
    }
    return listed;
}
