// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <initializer_list>
#include <memory>

// Folder-relative file operations. A folder is opened once; every later open, create, rename and
// remove names an entry relative to that handle and never follows a link, so that whoever swaps
// a folder or a file for a link between a check and its use cannot steer bytes elsewhere.
// The Linux implementation lives in dirhandle.cpp; another system gets a unit of its own.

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

enum class EntryKind { Missing, File, Folder, Link, Other };

// One open folder. Copies share the descriptor, which closes with the last of them.
class DirHandle
{
public:
    // Opens the folder at `path`; the last component must be a folder, not a link to one.
    bool open(const QString& path, QString& error);
    bool isOpen() const { return bool(descriptor); }
    int fd() const;
    // The path it was opened with, or its parent's path joined with its name.
    QString path() const { return m_path; }
    FileIdentity identity() const;

    // Finds, or with `create` makes, the subfolder `name` and opens it; a link is refused.
    bool openFolder(const QString& name, bool create, DirHandle& folder, QString& error) const;
    EntryKind kind(const QString& name, FileIdentity* identity = nullptr) const;
    bool readable(const QString& name) const;
    // A regular file opened read-only, or -1 with `error` set; never a link, pipe or device.
    int openFile(const QString& name, QString& error) const;
    // Moves the entry `name` to `toName` in `to`. Without `replace` an existing target stays.
    bool rename(const QString& name, const DirHandle& to, const QString& toName, bool replace,
                QString& error) const;
    bool removeFile(const QString& name) const;
    bool removeFolder(const QString& name) const;
    // Removes the subfolder `name` and everything in it, links as links.
    bool removeTree(const QString& name) const;
    // Names of the entries, "." and ".." left out. Raw bytes, as the system holds them.
    QList<QByteArray> entries() const;
    // An exclusive advisory lock, held while any copy of this handle stays open.
    bool tryLock() const;
    // Flushes the folder's own entries to disk: a name given, moved or removed in it survives a
    // power cut only once this has returned.
    bool sync(QString& error) const;

private:
    struct Descriptor;
    std::shared_ptr<Descriptor> descriptor;
    QString m_path;
};

// A new file in a folder that becomes visible under its name only when committed, complete and
// on disk; until then it has no name at all, so nothing can be planted in its place.
class AtomicFile
{
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    bool open(const DirHandle& folder, const QString& name, QString& error);
    bool isOpen() const { return fd >= 0; }
    bool write(const char* data, qint64 size, QString& error);
    // Flushes to disk and gives the file its name. Without `replace` a file that appeared at
    // the name meanwhile stays and the commit fails.
    bool commit(bool replace, QString& error);
    void cancel();

    // Starts flushing the files to disk on a worker thread, so that a busy disk does not stall
    // the event loop; the result is 0 or the error number of the first failure. A commit after
    // a successful flush, with nothing written since, has nothing left to flush; after a failed
    // one it flushes again itself and reports that.
    static QFuture<int> flushLater(std::initializer_list<AtomicFile*> files);

private:
    DirHandle folder;
    QString name;
    QByteArray temporary; // the fallback's hidden name, when the folder cannot hold unnamed files
    int fd = -1;
    qint64 length = 0;
    qint64 handedOver = 0; // bytes whose write-out to the disk has been started
    // Set while a worker starts the write-out; one at a time per file.
    std::shared_ptr<std::atomic_bool> handingOver = std::make_shared<std::atomic_bool>(false);
    QFuture<int> flushing;
    qint64 flushedLength = -1; // the length when `flushing` started
    static constexpr qint64 WritebackStep = 1024 * 1024;
};

namespace Fs {
// A file is never put in the place of one that is there unless replacing was asked for.
inline const QString NameTaken = QStringLiteral("目标位置已有同名文件，未覆盖；新文件未保存。");

// The identity of an open file, or an empty one when it cannot be read.
FileIdentity identity(int fd);
// One Chinese sentence for a failed system call, naming what failed and why.
QString failure(const QString& what, int error);
// Flushes the entries of the folder that holds `path` (a file just named there), opened without
// following a link.
bool syncFolderOf(const QString& path, QString& error);
// The text the system means by a raw entry name, or an empty text when the bytes are not valid
// in its encoding and would not name the same entry again.
QString decodeName(const QByteArray& raw);
} // namespace Fs
