// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/submissionstore.h"

#include "fs/folders.h"
#include "protocol/wire.h"
#include "util/descriptor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pending area under the inbox, where each submission is received in its own directory, named
// by a fresh UUID, until publish() moves it to {task}/{student}/{id}.
const QString pendingArea = QStringLiteral(".incoming");
const QString outOfBounds = QStringLiteral("收件路径越界。");
const QString cannotCreate = QStringLiteral("无法创建收件子目录。");
const QString invalidChild = QStringLiteral("收件子目录无效。");
// Followed by the system's reason, such as a full disk.
const QString CannotSaveReceipt = QStringLiteral("无法保存提交回执。");

// An address in text, as a submission's folder keeps it.
constexpr int MaxPeerText = 64;

} // namespace

QString SubmissionStore::keptPeer(int studentFolder, const QByteArray& id)
{
    const QByteArray path = id + '/' + QFile::encodeName(PeerFile);
    Descriptor file{
        ::openat(studentFolder, path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > MaxPeerText)
        return QString();
    char text[MaxPeerText];
    const qint64 count = readSome(file.fd, text, sizeof text);
    // An empty or unreadable file counts as no address.
    if (count <= 0)
        return QString();
    const QString peer = QString::fromLatin1(text, int(count)).trimmed();
    return QHostAddress(peer).isNull() ? QString() : peer;
}

// root and rootFolder change only when creating, canonicalizing and opening all succeed, so a
// failed call leaves any earlier inbox in use. A blank path fails before anything is created.
bool SubmissionStore::setRoot(const QString& path, QString& error)
{
    const QString message = QStringLiteral("无法创建收件目录，或目录本身是链接。");
    if (path.trimmed().isEmpty() || !QDir().mkpath(path)) {
        error = message;
        return false;
    }
    QString canonical;
    DirHandle opened;
    QString ignored;
    if (!Folders::canonicalFolder(path, canonical) || !opened.open(canonical, ignored)) {
        error = message;
        return false;
    }
    root = canonical;
    rootFolder = opened;
    return true;
}

// Gives 0 without touching anything when no inbox is open or it has no pending area.
int SubmissionStore::removeLeftovers() const
{
    DirHandle incoming;
    QString ignored;
    if (!rootFolder.isOpen() || rootFolder.kind(pendingArea) != EntryKind::Folder ||
        !rootFolder.openFolder(pendingArea, false, incoming, ignored))
        return 0;
    int removed = 0;
    for (const QByteArray& raw : incoming.entries()) {
        const QString name = Fs::decodeName(raw);
        DirHandle leftover;
        // A directory whose lock is taken belongs to a submission that a server is receiving.
        if (name.isEmpty() || incoming.kind(name) != EntryKind::Folder ||
            !incoming.openFolder(name, false, leftover, ignored) || !leftover.tryLock())
            continue;
        // Each directory removed here was lockable at that moment, so no running server held it.
        if (incoming.removeTree(name))
            ++removed;
    }
    return removed;
}

// Finds or creates the subdirectory `name` of `parent` and opens it, never through a link.
bool SubmissionStore::folder(const DirHandle& parent, const QString& name, DirHandle& found,
                             QString& error) const
{
    if (!parent.isOpen()) {
        error = outOfBounds;
        return false;
    }
    const EntryKind kind = parent.kind(name);
    if (kind != EntryKind::Missing && kind != EntryKind::Folder) {
        error = invalidChild;
        return false;
    }
    QString ignored;
    if (kind == EntryKind::Missing && !parent.openFolder(name, true, found, ignored)) {
        // The name is looked up again after a failed create: if it is still missing, the directory
        // could not be made; if something else appeared meanwhile, it is an invalid child.
        error = parent.kind(name) == EntryKind::Missing ? cannotCreate : invalidChild;
        return false;
    }
    // A freshly created folder is already open; only an existing one is opened here.
    if (!found.isOpen() && !parent.openFolder(name, false, found, ignored)) {
        error = invalidChild;
        return false;
    }
    return true;
}

// Whether the student already holds as many stored submissions from `peer` in the task as
// allowed, 学号 compared without letter case as the roster does.
bool SubmissionStore::full(const QString& task, const QString& student, const QString& peer,
                           QString& error) const
{
    DirHandle taskFolder;
    QString ignored;
    // A task folder that cannot be opened, for example because no submission for it was stored
    // yet, means nothing is held.
    if (!rootFolder.openFolder(task, false, taskFolder, ignored))
        return false;
    int held = 0;
    for (const QByteArray& raw : taskFolder.entries()) {
        const QString name = Fs::decodeName(raw);
        DirHandle studentFolder;
        // Every entry that matches the student without letter case is counted, so records under
        // "A1" and "a1" add up against one limit.
        if (name.compare(student, Qt::CaseInsensitive) != 0 ||
            !taskFolder.openFolder(name, false, studentFolder, ignored))
            continue;
        for (const QByteArray& id : studentFolder.entries()) {
            // Records whose kept address equals `peer` count. With an empty peer, records that
            // have no readable address also count, since keptPeer gives an empty string for them.
            if (keptPeer(studentFolder.fd(), id) == peer)
                ++held;
        }
    }
    // With MaxPerStudent at 100, 99 matching records still admit a submission, while 100 refuse
    // it.
    if (held < MaxPerStudent)
        return false;
    error = QStringLiteral("每位学生在同一任务中最多保存%1份提交，已达上限，本次提交未保存。")
                .arg(MaxPerStudent);
    return true;
}

// Whether the record `record` lies at {task}/{student}/{id} under the inbox now, found by name
// from the inbox down without following a link.
bool SubmissionStore::placed(const QJsonObject& receipt, const FileIdentity& record) const
{
    DirHandle taskFolder;
    DirHandle studentFolder;
    FileIdentity found;
    QString ignored;
    // The identity check catches a different directory put in place under the same name after the
    // rename.
    return rootFolder.openFolder(receipt.value(Wire::Key::task).toString(), false, taskFolder,
                                 ignored) &&
           taskFolder.openFolder(receipt.value(Wire::Key::student).toString(), false, studentFolder,
                                 ignored) &&
           studentFolder.kind(receipt.value(Wire::Key::id).toString(), &found) ==
               EntryKind::Folder &&
           found.sameFile(record);
}

bool SubmissionStore::inside(const QString& path) const
{
    return inside(root, path);
}

// A path that does not exist has an empty canonical form, so it is never inside. The '/' appended
// to root keeps "/srv/inbox2/x" from counting as inside "/srv/inbox".
bool SubmissionStore::inside(const QString& root, const QString& path)
{
    if (root.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive);
}

// Checks are made in a fixed order: the request fields, the open inbox, the per-student limit, and
// only then anything on disk. A rejected request therefore creates no directory.
bool SubmissionStore::begin(const QJsonObject& request, const QString& peer,
                            PendingSubmission& pending, QString& error) const
{
    const auto text = [&request](const QString& key) {
        return request.value(key).toString();
    };
    const QString file = text(Wire::Key::file);
    qint64 size = 0;
    if (!Wire::submission(text(Wire::Key::task), text(Wire::Key::student), text(Wire::Key::name),
                          file) ||
        !Wire::number(request, Wire::Key::size, size)) {
        error = QStringLiteral("任务编号、学号、姓名、文件名或长度无效；%1为保留名。")
                    .arg(Wire::ReceiptFile);
        return false;
    }
    if (!rootFolder.isOpen()) {
        error = outOfBounds;
        return false;
    }
    if (full(request.value(Wire::Key::task).toString(),
             request.value(Wire::Key::student).toString(), peer, error))
        return false;
    DirHandle incoming;
    if (!folder(rootFolder, pendingArea, incoming, error))
        return false;
    // The id is used both as the directory's name and as the record's id in the receipt.
    pending.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pending.directory = QDir(QDir(root).filePath(pendingArea)).filePath(pending.id);
    if (!folder(incoming, pending.id, pending.folder, error))
        return false;
    pending.folder.tryLock();
    pending.path = QDir(pending.directory).filePath(file);
    pending.request = request;
    pending.peer = peer;
    // Kept when it can be; a file system that refuses the name keeps the submission without it.
    // It reaches the disk with the rest in flush().
    if (!peer.isEmpty()) {
        const QByteArray text = peer.toLatin1() + '\n';
        Descriptor kept{::openat(pending.folder.fd(), QFile::encodeName(PeerFile).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
        // A short write removes the partial address file. A failed open leaves no file at all, and
        // the submission goes on either way.
        if (kept.fd >= 0 && ::write(kept.fd, text.constData(), size_t(text.size())) != text.size())
            pending.folder.removeFile(PeerFile);
    }
    return true;
}

// `pending` is always reset, but files are removed only when the open directory is still the one
// named by its id in the pending area. A directory moved away or replaced meanwhile is left as it
// is.
void SubmissionStore::discard(PendingSubmission& pending) const
{
    DirHandle incoming;
    FileIdentity there;
    QString ignored;
    const QString expected = QDir(QDir(root).filePath(pendingArea)).filePath(pending.id);
    // Only the record's own directory, and only while it still lies in the pending area.
    if (pending.folder.isOpen() && !pending.id.isEmpty() && pending.directory == expected &&
        rootFolder.openFolder(pendingArea, false, incoming, ignored) &&
        incoming.kind(pending.id, &there) == EntryKind::Folder &&
        there.sameFile(pending.folder.identity())) {
        const QString file = pending.request.value(Wire::Key::file).toString();
        // The stored file is removed only where the record itself put it.
        if (pending.path == QDir(pending.directory).filePath(file))
            pending.folder.removeFile(file);
        // The receipt and address files are removed before the directory itself, which must be
        // empty to be removed.
        pending.folder.removeFile(Wire::ReceiptFile);
        pending.folder.removeFile(PeerFile);
        incoming.removeFolder(pending.id);
    }
    pending = PendingSubmission();
}

// begin() wrote the address file without syncing, so it is synced first. Then each folder is
// synced in the order publish() listed them, the submission's own folder before the student, task
// and inbox folders that lead to it. An address file that cannot be opened is skipped, not
// reported.
int SubmissionStore::flush(const PlacedSubmission& placed)
{
    if (placed.peerFile && !placed.folders.isEmpty()) {
        Descriptor kept{::openat(placed.folders.first().fd(),
                                 QFile::encodeName(PeerFile).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (kept.fd >= 0 && retried([&kept] { return ::fsync(kept.fd); }) != 0)
            return errno;
    }
    for (const DirHandle& folder : placed.folders) {
        if (retried([&folder] { return ::fsync(folder.fd()); }) != 0)
            return errno;
    }
    return 0;
}

// The private directory still where begin() made it, and once named its file in it.
bool SubmissionStore::held(const PendingSubmission& pending, DirHandle& incoming, bool named) const
{
    const QString file = pending.request.value(Wire::Key::file).toString();
    FileIdentity there;
    QString ignored;
    // Each of these must hold: the id, directory and file path are still the ones begin() built;
    // the entry in the pending area is the very directory that was opened; and, when `named`, the
    // file exists there as a regular file.
    return pending.folder.isOpen() && !pending.id.isEmpty() &&
           pending.directory == QDir(QDir(root).filePath(pendingArea)).filePath(pending.id) &&
           pending.path == QDir(pending.directory).filePath(file) &&
           rootFolder.openFolder(pendingArea, false, incoming, ignored) &&
           incoming.kind(pending.id, &there) == EntryKind::Folder &&
           there.sameFile(pending.folder.identity()) &&
           (!named || pending.folder.kind(file) == EntryKind::File);
}

bool SubmissionStore::writeReceipt(const PendingSubmission& pending, const QString& sha256,
                                   QJsonObject& receipt, AtomicFile& file, QString& error) const
{
    DirHandle incoming;
    // The digest is checked with Wire::digest before anything is written.
    if (!held(pending, incoming, false) || !Wire::digest(sha256)) {
        error = QStringLiteral("待提交目录或文件无效。");
        return false;
    }

    QJsonObject made;
    made.insert(Wire::Key::id, pending.id);
    for (const QString& key :
         {Wire::Key::task, Wire::Key::student, Wire::Key::name, Wire::Key::file, Wire::Key::size})
        made.insert(key, pending.request.value(key));
    // The digest is stored in lower case, and the receipt is stamped with the UTC time of this
    // call, with milliseconds.
    made.insert(Wire::Key::sha256, sha256.toLower());
    made.insert(Wire::Key::receivedAt, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));

    // Nothing planted under the receipt's name is replaced or written through.
    const QByteArray text = QJsonDocument(made).toJson(QJsonDocument::Indented);
    QString ignored;
    QString reason;
    if (!file.open(pending.folder, Wire::ReceiptFile, reason) ||
        !file.write(text.constData(), text.size(), reason)) {
        // On failure the half-made receipt is cancelled, and `receipt` keeps its earlier value.
        file.cancel();
        error = CannotSaveReceipt + reason;
        return false;
    }
    receipt = made;
    return true;
}

bool SubmissionStore::publish(PendingSubmission& pending, const QJsonObject& receipt,
                              AtomicFile& file, PlacedSubmission& where, QString& error) const
{
    where = PlacedSubmission();
    DirHandle incoming;
    // The receipt must belong to this pending record, and the submitted file must already be in
    // place.
    if (!held(pending, incoming, true) || receipt.value(Wire::Key::id).toString() != pending.id) {
        file.cancel();
        error = QStringLiteral("待提交目录或文件无效。");
        return false;
    }
    // Taken before the move, so that placed() can tell afterwards whether the directory at the
    // destination is still this one.
    const FileIdentity record = pending.folder.identity();
    QString ignored;
    QString reason;
    // The receipt gets its name while the directory is still private, before the lock is taken.
    if (!file.commit(false, reason)) {
        error = CannotSaveReceipt + reason;
        return false;
    }

    const QString task = receipt.value(Wire::Key::task).toString();
    const QString student = receipt.value(Wire::Key::student).toString();
    // Counting and moving form one step under the shared mutex. Without it, two connections of one
    // student holding 99 records could both count 99 and both be stored.
    const QMutexLocker locked(placing.get());
    DirHandle taskFolder;
    DirHandle studentFolder;
    if (full(task, student, pending.peer, error) || !folder(rootFolder, task, taskFolder, error) ||
        !folder(taskFolder, student, studentFolder, error))
        return false;

    const QString cannotMove = QStringLiteral("无法将提交目录移入正式记录区。");
    // An id that already exists under the student is refused rather than replaced.
    if (studentFolder.kind(pending.id) != EntryKind::Missing ||
        !incoming.rename(pending.id, studentFolder, pending.id, false, ignored)) {
        error = cannotMove;
        return false;
    }
    // The directory it went to may have been moved away meanwhile; a record that is not where
    // it belongs is taken back and not reported as saved.
    if (!placed(receipt, record)) {
        // The directory is moved back into the pending area, where `pending` still points, so that
        // a later discard() can remove it.
        studentFolder.rename(pending.id, incoming, pending.id, false, ignored);
        error = QStringLiteral("收件目录在保存期间被改动，提交未保存，请重试。");
        return false;
    }
    where.folders = {pending.folder, studentFolder, taskFolder, rootFolder};
    where.peerFile = !pending.peer.isEmpty() && pending.folder.kind(PeerFile) == EntryKind::File;
    // After the reset, a discard() of this record does nothing, because its folder is no longer
    // open.
    pending = PendingSubmission();
    return true;
}
