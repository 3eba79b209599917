/*
 * Keeps the teacher's inbox on disk. setRoot must succeed first: it fixes the canonical root that
 * inside compares against, and child creates or checks one subdirectory under a parent already
 * inside. A submission starts with begin, which validates the request and reserves
 * .incoming/{uuid}. The caller writes the body to pending.path; publish then writes receipt.json
 * beside it and renames the whole directory to {task}/{student}/{id}, or discard removes it.
 * records walks one task's published directories and returns the receipts that agree with their
 * place and stored file.
 */
#include "submissionstore.h"

#include "wire.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QUuid>

namespace {

const QString pendingArea = QStringLiteral(".incoming");
const QString receiptName = QStringLiteral("receipt.json");
// records stops once it has gathered this many receipts.
constexpr int MaxRecords = 5000;
// Largest receipt, in bytes, that readRecord will parse.
constexpr qint64 MaxReceipt = 16384;

// Only a single path component may become a subdirectory; anything else
// could climb out of the parent before the checks run.
bool bareName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The receipt of one submission directory, if it agrees with the place where
// it lies and with the stored file beside it. The file's content is not read.
bool readRecord(const QString& task, const QFileInfo& student, const QFileInfo& submission,
                QJsonObject& record)
{
    const QDir directory(submission.filePath());
    const QFileInfo info(directory.filePath(receiptName));
    // Only a regular file: opening a pipe planted under that name would block.
    if (info.isSymLink() || !info.isFile() || info.size() > MaxReceipt)
        return false;
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte past the cap catches a file that grew after the size check; 16385 bytes
    // read means rejection.
    const QByteArray text = file.read(MaxReceipt + 1);
    if (text.size() > MaxReceipt)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QString name = object.value(Wire::Key::file).toString();
    qint64 size = 0;
    // Task and id must match exactly, the student only ignoring case; a receipt saying "s1" in
    // folder "S1" is accepted.
    if (object.value(Wire::Key::task) != QJsonValue(task) ||
        object.value(Wire::Key::student)
                .toString()
                .compare(student.fileName(), Qt::CaseInsensitive) != 0 ||
        object.value(Wire::Key::id) != QJsonValue(submission.fileName()) || !Wire::fileName(name) ||
        !Wire::digest(object.value(Wire::Key::sha256).toString()) ||
        !Wire::number(object, Wire::Key::size, size))
        return false;
    const QFileInfo stored(directory.filePath(name));
    // Only the stored file's size is checked against the receipt; its content is not hashed here.
    if (stored.isSymLink() || !stored.isFile() || stored.size() != size)
        return false;
    record = object;
    return true;
}

} // namespace

bool SubmissionStore::setRoot(const QString& path, QString& error)
{
    const QString message = QStringLiteral("无法创建收件目录，或目录本身是链接。");
    // mkpath creates the whole chain, so a missing inbox is made here; a blank or whitespace-only
    // path is refused.
    if (path.trimmed().isEmpty() || !QDir().mkpath(path)) {
        error = message;
        return false;
    }
    // With a trailing slash the link test would look through a linked inbox at its target.
    QString named = path;
    // Example: "/home/t/inbox/" becomes "/home/t/inbox"; the size test keeps "/" itself.
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    const QFileInfo info(named);
    if (!info.isDir() || info.isSymLink()) {
        error = message;
        return false;
    }
    // The canonical form resolves links in the ancestors, which lets inside compare plain
    // prefixes.
    root = info.canonicalFilePath();
    if (root.isEmpty()) {
        error = message;
        return false;
    }
    return true;
}

bool SubmissionStore::inside(const QString& path) const
{
    if (root.isEmpty())
        return false;
    // A path that does not exist has no canonical form, so it is never inside.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The trailing slash keeps a sibling out: with root "/data/inbox", "/data/inboxes/x" fails.
    // The prefix test ignores case.
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'), Qt::CaseInsensitive);
}

bool SubmissionStore::child(const QString& parent, const QString& name, QString& path,
                            QString& error) const
{
    // The parent must itself be inside the root and not a link before anything is created under
    // it.
    if (!inside(parent) || QFileInfo(parent).isSymLink()) {
        error = QStringLiteral("收件路径越界。");
        return false;
    }
    path = QDir(parent).filePath(name);
    if (!bareName(name)) {
        error = QStringLiteral("收件子目录无效。");
        return false;
    }
    const QFileInfo existing(path);
    // A dangling link reports no existence but is a link; it is not created over, and the check
    // below rejects it.
    if (!existing.exists() && !existing.isSymLink() && !QDir(parent).mkdir(name)) {
        error = QStringLiteral("无法创建收件子目录。");
        return false;
    }
    const QFileInfo entry(path);
    // Rechecked after creation: a directory that resolves outside the root through a link fails
    // here.
    if (!entry.isDir() || entry.isSymLink() || !inside(path)) {
        error = QStringLiteral("收件子目录无效。");
        return false;
    }
    return true;
}

bool SubmissionStore::begin(const QJsonObject& request, PendingSubmission& pending,
                            QString& error) const
{
    const QString file = request.value(Wire::Key::file).toString();
    qint64 size = 0;
    if (!Wire::identifier(request.value(Wire::Key::task).toString()) ||
        !Wire::identifier(request.value(Wire::Key::student).toString()) ||
        !Wire::personName(request.value(Wire::Key::name).toString()) || !Wire::fileName(file) ||
        file.compare(receiptName, Qt::CaseInsensitive) == 0 ||
        !Wire::number(request, Wire::Key::size, size)) {
        error = QStringLiteral("任务编号、学号、姓名、文件名或长度无效；receipt.json为保留名。");
        return false;
    }
    QString incoming;
    if (!child(root, pendingArea, incoming, error))
        return false;
    // A fresh UUID gives each submission its own pending directory and later its final directory
    // name.
    pending.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!child(incoming, pending.id, pending.directory, error))
        return false;
    pending.path = QDir(pending.directory).filePath(file);
    pending.request = request;
    return true;
}

void SubmissionStore::discard(PendingSubmission& pending) const
{
    const QString incoming = QDir(root).filePath(pendingArea);
    const QFileInfo directory(pending.directory);
    // Only a directory directly under root/.incoming that is not a link is touched.
    if (!pending.directory.isEmpty() && directory.absolutePath() == incoming &&
        inside(pending.directory) && !directory.isSymLink()) {
        // The stored file is removed only where the record itself put it.
        if (QFileInfo(pending.path).absolutePath() == directory.absoluteFilePath())
            QFile::remove(pending.path);
        QFile::remove(QDir(pending.directory).filePath(receiptName));
        // rmdir removes the directory only once it is empty; anything else left inside keeps it.
        QDir(incoming).rmdir(directory.fileName());
    }
    // The record is cleared in every case, so the caller holds no pending submission afterwards.
    pending = PendingSubmission();
}

bool SubmissionStore::publish(PendingSubmission& pending, const QString& sha256,
                              QJsonObject& receipt, QString& error) const
{
    const QFileInfo directory(pending.directory);
    const QFileInfo stored(pending.path);
    if (pending.directory.isEmpty() || !inside(pending.directory) || directory.isSymLink() ||
        stored.absolutePath() != directory.absoluteFilePath() || stored.isSymLink() ||
        !stored.isFile() || !Wire::digest(sha256)) {
        error = QStringLiteral("待提交目录或文件无效。");
        return false;
    }

    QJsonObject made;
    made.insert(Wire::Key::id, pending.id);
    // Only these request fields are copied into the receipt; any other key in the request is
    // dropped.
    for (const QString& key :
         {Wire::Key::task, Wire::Key::student, Wire::Key::name, Wire::Key::file, Wire::Key::size})
        made.insert(key, pending.request.value(key));
    made.insert(Wire::Key::sha256, sha256.toLower());
    // The receive time is stored in UTC with milliseconds.
    made.insert(Wire::Key::receivedAt, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    receipt = made;

    // A save file would follow a link planted under the receipt's name.
    const QString receiptPath = QDir(pending.directory).filePath(receiptName);
    const QByteArray text = QJsonDocument(receipt).toJson(QJsonDocument::Indented);
    QSaveFile save(receiptPath);
    if (QFileInfo(receiptPath).isSymLink() || !save.open(QIODevice::WriteOnly) ||
        save.write(text) != text.size() || !save.commit()) {
        error = QStringLiteral("无法保存提交回执。");
        return false;
    }

    QString taskDirectory;
    QString studentDirectory;
    // Task and student directories are created on demand, each checked by child as a single name
    // under its parent.
    if (!child(root, receipt.value(Wire::Key::task).toString(), taskDirectory, error) ||
        !child(taskDirectory, receipt.value(Wire::Key::student).toString(), studentDirectory,
               error))
        return false;

    const QFileInfo target(QDir(studentDirectory).filePath(pending.id));
    // The target must not already exist. If the rename fails, the receipt stays in the pending
    // directory and pending is kept, so discard can still remove both.
    if (target.exists() || target.isSymLink() ||
        !QDir().rename(pending.directory, target.filePath())) {
        error = QStringLiteral("无法将提交目录移入正式记录区。");
        return false;
    }
    pending = PendingSubmission();
    return true;
}

QVector<QJsonObject> SubmissionStore::records(const QString& task) const
{
    QVector<QJsonObject> list;
    // An invalid task name gives an empty list.
    if (!Wire::identifier(task))
        return list;
    const QString taskPath = QDir(root).filePath(task);
    if (!inside(taskPath) || QFileInfo(taskPath).isSymLink())
        return list;
    // The filter skips linked directories, and sorting by name orders records by student, then by
    // submission id, not by time.
    const QDir::Filters filters = QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot;
    const QFileInfoList students = QDir(taskPath).entryInfoList(filters, QDir::Name);
    for (const QFileInfo& student : students) {
        // Student directories whose names are not valid identifiers are skipped.
        if (!Wire::identifier(student.fileName()) || !inside(student.filePath()))
            continue;
        const QFileInfoList submissions =
            QDir(student.filePath()).entryInfoList(filters, QDir::Name);
        for (const QFileInfo& submission : submissions) {
            QJsonObject record;
            if (!inside(submission.filePath()) || !readRecord(task, student, submission, record))
                continue;
            list.append(record);
            // The list is cut off at MaxRecords, even in the middle of a student's submissions.
            if (list.size() == MaxRecords)
                return list;
        }
    }
    return list;
}
