// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/fileserver.h"

#include "fs/folders.h"
#include "marking/naturalorder.h"
#include "protocol/socketerror.h"
#include "protocol/wire.h"
#include "transfer/sha256.h"

#include "util/background.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include <sys/socket.h>

namespace {

// Equal, or one below the other, ignoring letter case. A path that already
// ends in '/' (the file system root) is its own prefix.
bool overlaps(const QString& a, const QString& b)
{
    // Adds a slash to the parent unless it already ends in one, so "/srv/ab" does not count as
    // below "/srv/a". The test ignores case: "/Data/Share" and "/data/share/x" overlap.
    const auto below = [](const QString& path, const QString& parent) {
        const QString prefix =
            parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/');
        return path.startsWith(prefix, Qt::CaseInsensitive);
    };
    return a.compare(b, Qt::CaseInsensitive) == 0 || below(a, b) || below(b, a);
}

// A name that is not text in the system's encoding, shown byte by byte.
QByteArray escapedName(const QByteArray& raw)
{
    // Keeps printable ASCII except the backslash and writes every other byte as "\x" plus two
    // lowercase hex digits. Byte 0xE9 becomes "\xe9", and a backslash becomes "\x5c", so the
    // output reads back without ambiguity.
    QByteArray shown;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        shown +=
            byte >= 0x20 && byte < 0x7F && byte != '\\'
                ? QByteArray(1, c)
                : QByteArrayLiteral("\\x") + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return shown;
}

// Keeps the raw bytes beside the decoded name: they break ties in sorting, they give the escaped
// form when the name is not text, and they decide whether an entry is hidden.
struct Entry
{
    QByteArray raw;
    QString name; // empty when the bytes are not text in the system's encoding
};

const QString NotText = QStringLiteral("文件名不是系统编码下的有效文本。");

// Where a connection comes from, an IPv4 address mapped into IPv6 written as IPv4.
QHostAddress sourceOf(qintptr descriptor)
{
    // Asks the socket itself for its peer. On failure it returns a null address, which admit
    // treats as having no address to count.
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return QHostAddress();
    QHostAddress source(reinterpret_cast<const sockaddr*>(&address));
    bool mapped = false;
    // `mapped` is set when the address can be read as IPv4, which covers both plain IPv4 and
    // IPv4-mapped IPv6. One machine then counts under one key whichever way it connected.
    const quint32 v4 = source.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : source;
}

} // namespace

FileServer::FileServer(QObject* parent)
    : QObject(parent), threads(qBound(1, QThread::idealThreadCount(), MaxThreads))
{
    connect(&listener, &Listener::arrived, this, &FileServer::admit);
    stopTimer.setSingleShot(true);
    connect(&stopTimer, &QTimer::timeout, this, &FileServer::cutFinishing);
}

FileServer::~FileServer()
{
    // The destructor has no event loop to rely on, so it polls the shared `finishing` counter
    // every 10 ms until it reaches zero or StopGraceMs has passed, and then cuts whatever is left.
    stop();
    // The submissions a stop is finishing get their time, here without the event loop: their
    // threads store and answer them by themselves.
    if (stopping) {
        QElapsedTimer waited;
        waited.start();
        while (finishing->load() > 0 && waited.elapsed() < StopGraceMs)
            QThread::msleep(10);
        cutFinishing();
    }
    // Peers still flushing are dropped with their threads, as with the program's end.
    for (Lane* lane : qAsConst(lanes)) {
        // Ended peers waiting for their deletion are among the children too.
        onLane(*lane, [lane] {
            // Runs on the lane's own thread, where the peers and the home's children live. The
            // list is cleared first so that nothing refers to the deleted peers.
            lane->peers.clear();
            qDeleteAll(lane->home->children());
        });
        // The thread must stop before `home` is deleted, because `home` belongs to it.
        lane->thread->quit();
        lane->thread->wait();
        delete lane->thread;
        delete lane->home;
        delete lane;
    }
}

void FileServer::makeLanes()
{
    // Lanes are made once and kept across runs; a later start reuses them.
    if (!lanes.isEmpty())
        return;
    for (int i = 0; i < threads; ++i) {
        auto* lane = new Lane{new QThread, new QObject, {}};
        lane->thread->setObjectName(QStringLiteral("connections"));
        // A direct connection runs Sha256::endThread on the ending thread itself, since `finished`
        // is emitted from there.
        connect(lane->thread, &QThread::finished, lane->thread, &Sha256::endThread,
                Qt::DirectConnection);
        // `home` is moved to the lane's thread before that thread starts, so everything queued to
        // it runs on the lane.
        lane->home->moveToThread(lane->thread);
        lane->thread->start();
        lanes.append(lane);
    }
}

void FileServer::onLane(const Lane& lane, const std::function<void()>& work)
{
    // Runs the work directly when already on the lane's thread, because a blocking queued call to
    // one's own thread would deadlock.
    if (lane.thread == QThread::currentThread())
        work();
    else
        QMetaObject::invokeMethod(lane.home, work, Qt::BlockingQueuedConnection);
}

bool FileServer::start(const QString& shareDir, const QString& inboxDir, const QString& taskId,
                       const QString& title, const QHostAddress& address, quint16 port,
                       QString& error)
{
    QString sharePath;
    // The configuration is checked before anything of the current run is touched.
    if (!checkConfiguration(taskId, title, error))
        return false;
    // A start does not wait for the stop before it: what that stop still finishes is stored in its
    // own run's inbox, unanswered.
    cutFinishing();
    // The new run starts as a copy of the old one; copying the announced deadline takes its text
    // under the lock. Peers still serving the old run keep their own shared pointer to it, so
    // their catalogue and inbox stay as they were.
    run = std::make_shared<ServerRun>(*run);
    makeLanes();
    // The order matters: folders set the inbox root, the scan replaces the catalogue, and only
    // then does the server listen. A failure leaves this run's settings partly changed, but the
    // server is not listening.
    if (!resolveFolders(shareDir, inboxDir, sharePath, error) ||
        !scanShare(sharePath, taskId, title, error) || !listen(address, port, error))
        return false;
    emit log(QStringLiteral("教师端已启动，端口%1，发布%2个文件。")
                 .arg(listener.serverPort())
                 .arg(run->catalog.files.size()));
    // The lines about entries left out follow the start line, in the sorted order of the scan.
    for (const QString& line : qAsConst(skipped))
        emit log(line);
    if (const int removed = run->store.removeLeftovers())
        emit log(QStringLiteral("已清理上次运行遗留的%1个未完成提交目录。").arg(removed));
    emit changed();
    return true;
}

void FileServer::setDeadline(const QDateTime& deadline)
{
    // The deadline may change only from the server's own thread; connection threads only read it.
    Q_ASSERT(thread() == QThread::currentThread());
    run->catalog.deadline.set(deadline);
}

bool FileServer::checkConfiguration(const QString& taskId, const QString& title,
                                    QString& error) const
{
    if (listener.isListening()) {
        error = QStringLiteral("请先停止教师端。");
        return false;
    }
    // The trimmed title must not be empty, while the length limit applies to the untrimmed title.
    if (!Wire::identifier(taskId) || title.trimmed().isEmpty() || title.size() > MaxTitle) {
        error = QStringLiteral("任务编号应为%1；任务标题为1～%2字。")
                    .arg(Wire::identifierRule())
                    .arg(MaxTitle);
        return false;
    }
    return true;
}

// Sets the store's root on the way; nothing else of the run changes here.
bool FileServer::resolveFolders(const QString& shareDir, const QString& inboxDir,
                                QString& sharePath, QString& error)
{
    // Only an existing folder that is not a link is accepted.
    if (!Folders::canonicalFolder(shareDir, sharePath)) {
        error = QStringLiteral("发布目录不存在或是链接。");
        return false;
    }
    // An empty inbox path is refused outright, since it would resolve to the working directory.
    // The overlap is checked before the store touches anything.
    const QString inboxPath = QDir::cleanPath(QFileInfo(inboxDir).absoluteFilePath());
    if (inboxDir.trimmed().isEmpty() || overlaps(inboxPath, sharePath)) {
        error = QStringLiteral("发布目录与收件目录不能相同或互相包含。");
        return false;
    }
    // setRoot may resolve the path differently from the textual path above, so the overlap is
    // checked a second time on the store's root.
    if (!run->store.setRoot(inboxDir, error))
        return false;
    // The inbox may reach into the share through a linked parent.
    if (overlaps(run->store.root, sharePath)) {
        error = QStringLiteral("两个目录解析到同一位置或互相包含。");
        return false;
    }
    return true;
}

// Replaces the run's catalog, also when it then turns out too large.
bool FileServer::scanShare(const QString& sharePath, const QString& taskId, const QString& title,
                           QString& error)
{
    // The file list is cleared before the share is opened, so a failed scan leaves an empty
    // catalogue rather than the previous one.
    run->catalog.files.clear();
    shareRoot = sharePath;
    run->catalog.taskId = taskId;
    run->catalog.title = title.trimmed();
    QString shareError;
    if (!run->catalog.share.open(shareRoot, shareError)) {
        error = QStringLiteral("发布目录不存在或是链接。");
        return false;
    }

    // Natural order, so that the catalog and the lines about what was left out read as the
    // teacher's file manager shows the share.
    QVector<Entry> entries;
    for (const QByteArray& raw : run->catalog.share.entries())
        entries.append({raw, Fs::decodeName(raw)});
    // Orders entries naturally by name and falls back to raw bytes when neither name is less than
    // the other. The order is total and repeatable, including for names that do not decode, which
    // all compare as empty.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return Order::naturalLess(a.name, b.name) ||
               (!Order::naturalLess(b.name, a.name) && a.raw < b.raw);
    });

    skipped.clear();
    int hidden = 0;
    for (const Entry& entry : qAsConst(entries)) {
        // A name is hidden when its raw bytes start with a dot. Hidden entries are counted, not
        // listed one by one.
        if (entry.raw.startsWith('.')) {
            ++hidden;
            continue;
        }
        FileIdentity identity;
        // A name that is not text is rejected without asking the share about it.
        const QString reason = entry.name.isEmpty() ? NotText : unpublishable(entry.name, identity);
        if (!reason.isEmpty()) {
            const QString shown = entry.name.isEmpty() ? QString::fromLatin1(escapedName(entry.raw))
                                                       : Wire::printable(entry.name);
            skipped << QStringLiteral("未发布“%1”：%2").arg(shown, reason);
            continue;
        }
        // The limit counts only publishable files, so an error comes at the first publishable file
        // beyond MaxPublished; entries skipped for any reason never count.
        if (run->catalog.files.size() == MaxPublished) {
            error = QStringLiteral("发布目录最多%1个有效文件，请减少文件数量。").arg(MaxPublished);
            return false;
        }
        const QString path = shareRoot + QLatin1Char('/') + entry.name;
        // Each scan gives every file a fresh random identifier, so identifiers from an earlier
        // start no longer match.
        run->catalog.files.append({QUuid::createUuid().toString(QUuid::WithoutBraces), entry.name,
                                   path, identity.size, QFileInfo(path).lastModified(), identity});
    }
    if (hidden > 0)
        skipped << QStringLiteral("另有%1个隐藏项（名称以点开头）未发布。").arg(hidden);
    // Room is kept for a deadline, which may be set while the catalogue is served.
    if (run->catalog.largestReplySize() > Wire::MaxControlText) {
        error = QStringLiteral("文件列表超过%1 KiB，请减少文件数量或缩短文件名。")
                    .arg(Wire::MaxControlText / Wire::KiB);
        return false;
    }
    return true;
}

bool FileServer::listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (!listener.listen(address, port)) {
        error = SocketError::text(listener.serverError(), listener.errorString());
        return false;
    }
    return true;
}

QString FileServer::unpublishable(const QString& name, FileIdentity& identity) const
{
    // `kind` also fills in the identity; only a regular file goes on to the permission, name and
    // size checks.
    switch (run->catalog.share.kind(name, &identity)) {
    case EntryKind::File:
        break;
    case EntryKind::Folder:
        return QStringLiteral(
            "这是文件夹；子文件夹里的文件不发布，请把要发布的文件放在发布目录第一层。");
    case EntryKind::Link:
        return QStringLiteral("这是链接；只发布普通文件。");
    case EntryKind::Missing:
        return QStringLiteral("扫描时已不存在。");
    case EntryKind::Other:
        return QStringLiteral("不是普通文件（设备、管道或套接字）。");
    }
    if (!run->catalog.share.readable(name))
        return QStringLiteral("没有读取权限。");
    if (!Wire::fileName(name))
        return QStringLiteral("文件名不可用（") + Wire::fileNameRule() + QStringLiteral("）。");
    if (identity.size > Wire::MaxFileSize)
        return QStringLiteral("文件超过%1 MiB上限，学生端无法下载。")
            .arg(QString::number(Wire::MaxFileSize / Wire::MiB));
    return QString();
}

void FileServer::stop()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // A second stop while one is still waiting does nothing.
    if (stopping)
        return;
    const bool wasListening = listener.isListening();
    listener.close();
    QVector<const void*> letFinish;
    int ended = 0;
    for (const Lane* lane : qAsConst(lanes)) {
        // Each lane's peers are stopped on that lane's thread, and that call blocks. The list is
        // copied first because a peer that ends removes itself from `lane->peers` while the loop
        // runs.
        onLane(*lane, [lane, &letFinish, &ended] {
            const QList<ServerPeer*> current = lane->peers;
            for (ServerPeer* peer : current) {
                // True means the peer holds a fully received submission and asks to finish it;
                // false means it ended at once.
                if (peer->stop())
                    letFinish.append(peer);
                else
                    ++ended;
            }
        });
    }
    // The pointers serve only as keys that peerEnded matches against; they are never dereferenced.
    finishingPeers = QSet<const void*>(letFinish.cbegin(), letFinish.cend());
    stopAnswered = 0;
    stopCut = ended;
    stopping = true;
    // What the peers reported on their way out comes before the stop, and they are counted out;
    // the last of those it lets finish may already have ended the stop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!stopping)
        return;
    // Nothing was listening or running, so the stop ends at once and without a log line.
    if (!wasListening && letFinish.isEmpty() && ended == 0) {
        stopping = false;
        emit changed();
        emit stopped();
        return;
    }
    if (finishingPeers.isEmpty()) {
        finishStop();
        return;
    }
    emit log(
        QStringLiteral("教师端已停止接受连接，正在保存并回执%1份已收齐的提交（最多等待%2秒）。")
            .arg(finishingPeers.size())
            .arg(StopGraceMs / 1000));
    // Bounds the wait; cutFinishing ends the stop when the time runs out.
    stopTimer.start(StopGraceMs);
    emit changed();
}

// The stop's wait is over: whatever it still lets finish ends now, answered or not.
void FileServer::cutFinishing()
{
    if (!stopping)
        return;
    // Peers still being waited for count as cut, not as answered.
    stopCut += int(finishingPeers.size());
    finishingPeers.clear();
    for (const Lane* lane : qAsConst(lanes)) {
        onLane(*lane, [lane] {
            const QList<ServerPeer*> current = lane->peers;
            // Every peer still on a lane is cut, not only those the stop was waiting for.
            for (ServerPeer* peer : current)
                peer->cut();
        });
    }
    finishStop();
}

void FileServer::finishStop()
{
    stopTimer.stop();
    stopping = false;
    if (stopAnswered == 0 && stopCut == 0)
        emit log(QStringLiteral("教师端已停止，未完成的传输已取消。"));
    else
        emit log(
            QStringLiteral("教师端已停止：%1份已收齐的提交已保存并回执，%2个未完成的传输已中断。")
                .arg(stopAnswered)
                .arg(stopCut));
    emit changed();
    emit stopped();
}

void FileServer::refuse(qintptr descriptor, const QString& line)
{
    // The socket adopts the descriptor only so that abort can close it; no reply is sent. A
    // student's FileClient sees this as a close before any reply and retries under its Backoff.
    QTcpSocket refused;
    refused.setSocketDescriptor(descriptor);
    refused.abort();
    emit log(line);
}

void FileServer::peerEnded(const void* peer, const QString& address, bool answered)
{
    // A machine's entry is removed once it drops to zero, so `byAddress` only ever holds machines
    // with live connections.
    --active;
    if (!address.isEmpty() && --byAddress[address] <= 0)
        byAddress.remove(address);
    // remove succeeds only for a peer this stop is waiting for; other peers that end during a stop
    // change only the totals above.
    if (stopping && finishingPeers.remove(peer)) {
        if (answered)
            ++stopAnswered;
        else
            ++stopCut;
        if (finishingPeers.isEmpty()) {
            finishStop();
            return;
        }
    }
    emit changed();
}

void FileServer::admit(qintptr descriptor)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The overall limit is checked before the per-machine one. Once `active` reaches MaxPeers,
    // every new connection is refused until a peer ends.
    if (active >= MaxPeers) {
        emit turnedAway(sourceOf(descriptor));
        refuse(descriptor, ServerLine::full);
        return;
    }
    const QHostAddress source = sourceOf(descriptor);
    const bool local = source.isLoopback();
    const QString address = source.isNull() ? QString() : source.toString();
    // The teacher's own machine runs the demo's whole class.
    const QString counted = local ? QString() : address;
    if (!counted.isEmpty() && byAddress.value(counted) >= MaxPeersPerAddress) {
        emit turnedAway(source);
        refuse(descriptor, ServerLine::machineFull.arg(counted).arg(MaxPeersPerAddress));
        return;
    }
    ++active;
    if (!counted.isEmpty())
        ++byAddress[counted];
    Lane* lane = lanes.at(nextLane);
    // Lanes are handed out in turn: with 4 lanes, connections go to lanes 0, 1, 2, 3, 0 and so on.
    nextLane = (nextLane + 1) % lanes.size();
    // The peer holds this run by shared pointer, so a later start that replaces `run` leaves this
    // connection's catalogue and inbox intact.
    const std::shared_ptr<const ServerRun> served = run;
    PeerTerms terms;
    terms.idleTimeoutMs = idleTimeoutMs;
    terms.progressBytes = progressBytes;
    terms.progressMs = progressMs;
    terms.address = address;
    terms.local = local;
    terms.rate = rate;
    terms.finishing = finishing;
    const auto serve = [this, lane, served, terms, counted, descriptor] {
        // The socket is created inside the lambda, which runs on the lane's thread, so the socket
        // belongs to that thread; the peer is parented to the lane's home.
        auto* socket = new QTcpSocket;
        const bool opened = socket->setSocketDescriptor(descriptor);
        auto* peer = new ServerPeer(socket, served, terms, lane->home);
        lane->peers.append(peer);
        // Removal from the lane's list happens on the lane's thread. peerEnded runs queued on the
        // server's thread, where the counts live.
        connect(peer, &ServerPeer::ended, lane->home,
                [lane, peer] { lane->peers.removeOne(peer); });
        connect(peer, &ServerPeer::ended, this,
                [this, peer, counted](bool answered) { peerEnded(peer, counted, answered); });
        connect(peer, &ServerPeer::log, this, &FileServer::log);
        connect(peer, &ServerPeer::saved, this, &FileServer::submissionSaved);
        // A descriptor the socket could not adopt gets its peer cut at once, which ends that peer.
        if (!opened)
            peer->cut();
    };
    // Queued to the lane's own thread.
    QMetaObject::invokeMethod(lane->home, serve);
    emit changed();
}
