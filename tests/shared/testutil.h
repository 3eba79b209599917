// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Helpers shared by the tests of the core: loopback sockets, files and folders, signal spies.
// Nothing here needs widgets; the window tests add windowutil.h.

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>
#include <QtEndian>

// A connected loopback socket pair on port 0. Both sockets are parentless;
// the caller hands them to their owners (a Channel reparents its socket).
struct SocketPair
{
    // Guarded: a channel that took a socket may already have deleted it.
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;

    bool open()
    {
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost, 0))
            return false;
        client = new QTcpSocket;
        client->connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (!listener.waitForNewConnection(5000))
            return false;
        server = listener.nextPendingConnection();
        server->setParent(nullptr);
        return client->waitForConnected(5000) && server != nullptr;
    }
};

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lower-case hexadecimal SHA-256, as the wire carries it.
inline QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every entry below root, hidden ones included, relative and sorted; links are listed, never
// followed.
inline QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// What readFile returns for a file that cannot be read: no test writes it, so that a missing
// file never equals an empty one.
inline const QByteArray Unreadable = QByteArrayLiteral("<unreadable>");

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Unreadable;
}

// Bytes that differ from block to block and from seed to seed, so that a misplaced or repeated
// block shows.
inline QByteArray pattern(int size, int seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 4093) % 251);
    return bytes;
}

// A file of `size` zero bytes that takes no room on disk.
inline bool sparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// The entries directly in a folder, hidden ones included, sorted by name.
// The rows of a CSV file as spreadsheets write it (quoted cells, doubled quotes, line breaks
// inside quotes, an optional byte order mark).
inline QVector<QStringList> csvRows(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    QVector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch != QLatin1Char('"'))
                cell += ch;
            else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                cell += text.at(++i);
            else
                quoted = false;
        } else if (ch == QLatin1Char('"')) {
            quoted = true;
        } else if (ch == QLatin1Char(',')) {
            row << cell;
            cell.clear();
        } else if (ch == QLatin1Char('\n')) {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else if (ch != QLatin1Char('\r')) {
            cell += ch;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell);
    return rows;
}

// A collect's folder holds exactly the files its summary lists under 整理后的文件, each with the
// listed SHA-256, and nothing else but the summary tables; empty, or what differs.
inline QString collectedMismatch(const QString& folder, const QString& task)
{
    const QString csv = QStringLiteral("提交汇总_%1.csv").arg(task);
    const QVector<QStringList> rows = csvRows(readFile(folder + QLatin1Char('/') + csv));
    if (rows.isEmpty())
        return QStringLiteral("no summary");
    const int file = rows.first().indexOf(QStringLiteral("整理后的文件"));
    const int digest = rows.first().indexOf(QStringLiteral("SHA-256"));
    if (file < 0 || digest < 0)
        return QStringLiteral("summary without its columns");
    QStringList listed{csv, QStringLiteral("提交汇总_%1.xlsx").arg(task)};
    for (int i = 1; i < rows.size(); ++i) {
        const QString name = rows.at(i).value(file);
        if (name.isEmpty())
            continue;
        listed << name;
        if (sha256(readFile(folder + QLatin1Char('/') + name)) != rows.at(i).value(digest))
            return name + QStringLiteral(" differs from its row");
    }
    QStringList files;
    for (const QString& entry : tree(folder)) {
        if (QFileInfo(folder + QLatin1Char('/') + entry).isFile())
            files << entry;
    }
    listed.sort();
    files.sort();
    return files == listed ? QString()
                           : QStringLiteral("files ") + files.join(',') +
                                 QStringLiteral(" but listed ") + listed.join(',');
}

inline QStringList entries(const QString& directory)
{
    return QDir(directory).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A frame with any kind byte and any payload, well-formed or not; the length field counts the
// kind byte, as on the wire.
inline QByteArray rawFrame(char kind, const QByteArray& payload)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size() + 1), bytes.data());
    return bytes + kind + payload;
}

// What this process's descriptors are open on, one entry per descriptor.
inline QStringList openFiles()
{
    QStringList open;
    const QDir table(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         table.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        open << QFile::symLinkTarget(table.filePath(fd));
    return open;
}

// The descriptors open on a file below `folder` that is open exactly twice, as a flush's copies
// of a file's descriptor leave it.
inline int openTwiceBelow(const QString& folder)
{
    const QString below = QDir(folder).canonicalPath();
    if (below.isEmpty())
        return 0;
    const QStringList open = openFiles();
    int twice = 0;
    for (const QString& path : open)
        twice += path.startsWith(below + QLatin1Char('/')) && open.count(path) == 2;
    return twice;
}

// Turns the event loop until `done` holds, without the fixed naps of QTest::qWaitFor, so that
// a thousand connections in a row take seconds rather than minutes.
template <typename Done> inline bool waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(1);
    while (!done()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The first argument of every emission, as text: log lines, statuses.
inline QStringList strings(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& arguments : spy)
        out << arguments.value(0).toString();
    return out;
}

// A temporary classroom on disk: the teacher's share and a student's work folder are made; the
// inbox is left for the teacher to make.
struct ClassFolders : QTemporaryDir
{
    QString share = filePath(QStringLiteral("share"));
    QString inbox = filePath(QStringLiteral("inbox"));
    QString work = filePath(QStringLiteral("work"));

    bool create() { return isValid() && QDir().mkpath(share) && QDir().mkpath(work); }
};
