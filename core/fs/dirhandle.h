// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/fileidentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// Folder-relative file operations. A folder is opened once; every later open, create, rename and
// remove names an entry relative to that handle and never follows a link, so that whoever swaps
// a folder or a file for a link between a check and its use cannot steer bytes elsewhere.
// The Linux implementation lives in dirhandle.cpp; another system gets a unit of its own.

struct Descriptor;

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
    // Shared by the copies of the handle; the last one closes it.
    std::shared_ptr<const Descriptor> descriptor;
    QString m_path;
};

namespace Fs {
// A single component: anything else could climb out of the folder before a check runs.
bool bareName(const QByteArray& name);
// Flushes the entries of the folder that holds `path` (a file just named there), opened without
// following a link.
bool syncFolderOf(const QString& path, QString& error);
// The text the system means by a raw entry name, or an empty text when the bytes are not valid
// in its encoding and would not name the same entry again.
QString decodeName(const QByteArray& raw);
} // namespace Fs
