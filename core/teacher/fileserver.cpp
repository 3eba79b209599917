// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/fileserver.h"

#include "fs/folders.h"
#include "fs/fserrors.h"
#include "marking/naturalorder.h"
#include "protocol/socketerror.h"
#include "protocol/wire.h"
#include "transfer/sha256.h"

#include "util/background.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Equal, or one below the other, ignoring letter case. A path that already
// ends in '/' (the file system root) is its own prefix.
bool overlaps(const QString& a, const QString& b)
{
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

struct Entry
{
    QByteArray raw;
    QString name; // empty when the bytes are not text in the system's encoding
};

const QString NotText = QStringLiteral("文件名不是系统编码下的有效文本。");

// Where a connection comes from, an IPv4 address mapped into IPv6 written as IPv4.
QHostAddress sourceOf(qintptr descriptor)
{
    sockaddr_storage address = {};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return QHostAddress();
    QHostAddress source(reinterpret_cast<const sockaddr*>(&address));
    bool mapped = false;
    const quint32 v4 = source.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : source;
}

} // namespace

bool HandInRate::admit(const QString& address)
{
    const QMutexLocker locked(&mutex);
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    const auto recent = [now](qint64 at) {
        return now - at < FileServer::RateWindowMs;
    };
    // Addresses that have begun nothing for a minute are forgotten, so the table stays small.
    if (begun.size() > FileServer::MaxPeers * 4) {
        for (auto it = begun.begin(); it != begun.end();)
            it = recent(it->last()) ? std::next(it) : begun.erase(it);
    }
    QVector<qint64>& times = begun[address];
    times.erase(std::remove_if(times.begin(), times.end(), [&](qint64 at) { return !recent(at); }),
                times.end());
    if (times.size() >= FileServer::MaxHandInsPerMinute)
        return false;
    times.append(now);
    return true;
}

QJsonObject Catalogue::reply() const
{
    QJsonArray entries;
    for (const PublishedFile& file : files)
        entries.append(Wire::Message::fileEntry(file.id, file.name, file.size));
    return Wire::Message::catalog(taskId, title, entries);
}

const PublishedFile* Catalogue::find(const QString& id) const
{
    const auto entry = std::find_if(files.cbegin(), files.cend(),
                                    [&id](const PublishedFile& file) { return file.id == id; });
    return entry == files.cend() ? nullptr : &*entry;
}

FileServer::FileServer(QObject* parent)
    : QObject(parent), threads(qBound(1, QThread::idealThreadCount(), MaxThreads))
{
    connect(&listener, &Listener::arrived, this, &FileServer::admit);
    stopTimer.setSingleShot(true);
    connect(&stopTimer, &QTimer::timeout, this, &FileServer::cutFinishing);
}

FileServer::~FileServer()
{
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
            lane->peers.clear();
            qDeleteAll(lane->home->children());
        });
        lane->thread->quit();
        lane->thread->wait();
        delete lane->thread;
        delete lane->home;
        delete lane;
    }
}

void FileServer::makeLanes()
{
    if (!lanes.isEmpty())
        return;
    for (int i = 0; i < threads; ++i) {
        auto* lane = new Lane{new QThread, new QObject, {}};
        lane->thread->setObjectName(QStringLiteral("connections"));
        connect(lane->thread, &QThread::finished, lane->thread, &Sha256::endThread,
                Qt::DirectConnection);
        lane->home->moveToThread(lane->thread);
        lane->thread->start();
        lanes.append(lane);
    }
}

void FileServer::onLane(const Lane& lane, const std::function<void()>& work)
{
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
    if (!checkConfiguration(taskId, title, error))
        return false;
    // A start does not wait for the stop before it: what that stop still finishes is stored in its
    // own run's inbox, unanswered.
    cutFinishing();
    run = std::make_shared<ServerRun>(*run);
    makeLanes();
    if (!resolveFolders(shareDir, inboxDir, sharePath, error) ||
        !scanShare(sharePath, taskId, title, error) || !listen(address, port, error))
        return false;
    emit log(QStringLiteral("教师端已启动，端口%1，发布%2个文件。")
                 .arg(listener.serverPort())
                 .arg(run->catalogue.files.size()));
    for (const QString& line : qAsConst(skipped))
        emit log(line);
    if (const int removed = run->store.removeLeftovers())
        emit log(QStringLiteral("已清理上次运行遗留的%1个未完成提交目录。").arg(removed));
    emit changed();
    return true;
}

bool FileServer::checkConfiguration(const QString& taskId, const QString& title,
                                    QString& error) const
{
    if (listener.isListening()) {
        error = QStringLiteral("请先停止教师端。");
        return false;
    }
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
    if (!Folders::canonicalFolder(shareDir, sharePath)) {
        error = QStringLiteral("发布目录不存在或是链接。");
        return false;
    }
    const QString inboxPath = QDir::cleanPath(QFileInfo(inboxDir).absoluteFilePath());
    if (inboxDir.trimmed().isEmpty() || overlaps(inboxPath, sharePath)) {
        error = QStringLiteral("发布目录与收件目录不能相同或互相包含。");
        return false;
    }
    if (!run->store.setRoot(inboxDir, error))
        return false;
    // The inbox may reach into the share through a linked parent.
    if (overlaps(run->store.root, sharePath)) {
        error = QStringLiteral("两个目录解析到同一位置或互相包含。");
        return false;
    }
    return true;
}

// Replaces the run's catalogue, also when it then turns out too large.
bool FileServer::scanShare(const QString& sharePath, const QString& taskId, const QString& title,
                           QString& error)
{
    run->catalogue.files.clear();
    shareRoot = sharePath;
    run->catalogue.taskId = taskId;
    run->catalogue.title = title.trimmed();
    QString shareError;
    if (!run->catalogue.share.open(shareRoot, shareError)) {
        error = QStringLiteral("发布目录不存在或是链接。");
        return false;
    }

    // Natural order, so that the catalogue and the lines about what was left out read as the
    // teacher's file manager shows the share.
    QVector<Entry> entries;
    for (const QByteArray& raw : run->catalogue.share.entries())
        entries.append({raw, Fs::decodeName(raw)});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return Order::naturalLess(a.name, b.name) ||
               (!Order::naturalLess(b.name, a.name) && a.raw < b.raw);
    });

    skipped.clear();
    int hidden = 0;
    for (const Entry& entry : qAsConst(entries)) {
        if (entry.raw.startsWith('.')) {
            ++hidden;
            continue;
        }
        FileIdentity identity;
        const QString reason = entry.name.isEmpty() ? NotText : unpublishable(entry.name, identity);
        if (!reason.isEmpty()) {
            const QString shown = entry.name.isEmpty() ? QString::fromLatin1(escapedName(entry.raw))
                                                       : Wire::printable(entry.name);
            skipped << QStringLiteral("未发布“%1”：%2").arg(shown, reason);
            continue;
        }
        if (run->catalogue.files.size() == MaxPublished) {
            error = QStringLiteral("发布目录最多%1个有效文件，请减少文件数量。").arg(MaxPublished);
            return false;
        }
        const QString path = shareRoot + QLatin1Char('/') + entry.name;
        run->catalogue.files.append({QUuid::createUuid().toString(QUuid::WithoutBraces), entry.name,
                                     path, identity.size, QFileInfo(path).lastModified(),
                                     identity});
    }
    if (hidden > 0)
        skipped << QStringLiteral("另有%1个隐藏项（名称以点开头）未发布。").arg(hidden);
    if (QJsonDocument(run->catalogue.reply()).toJson(QJsonDocument::Compact).size() >
        Wire::MaxControlText) {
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
    switch (run->catalogue.share.kind(name, &identity)) {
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
    if (!run->catalogue.share.readable(name))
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
    if (stopping)
        return;
    const bool wasListening = listener.isListening();
    listener.close();
    QVector<const void*> letFinish;
    int ended = 0;
    for (const Lane* lane : qAsConst(lanes)) {
        onLane(*lane, [lane, &letFinish, &ended] {
            const QList<ServerPeer*> current = lane->peers;
            for (ServerPeer* peer : current) {
                if (peer->stop())
                    letFinish.append(peer);
                else
                    ++ended;
            }
        });
    }
    finishingPeers = QSet<const void*>(letFinish.cbegin(), letFinish.cend());
    stopAnswered = 0;
    stopCut = ended;
    stopping = true;
    // What the peers reported on their way out comes before the stop, and they are counted out;
    // the last of those it lets finish may already have ended the stop.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (!stopping)
        return;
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
    stopTimer.start(StopGraceMs);
    emit changed();
}

// The stop's wait is over: whatever it still lets finish ends now, answered or not.
void FileServer::cutFinishing()
{
    if (!stopping)
        return;
    stopCut += int(finishingPeers.size());
    finishingPeers.clear();
    for (const Lane* lane : qAsConst(lanes)) {
        onLane(*lane, [lane] {
            const QList<ServerPeer*> current = lane->peers;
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
    QTcpSocket refused;
    refused.setSocketDescriptor(descriptor);
    refused.abort();
    emit log(line);
}

void FileServer::peerEnded(const void* peer, const QString& address, bool answered)
{
    --active;
    if (!address.isEmpty() && --byAddress[address] <= 0)
        byAddress.remove(address);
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
    nextLane = (nextLane + 1) % lanes.size();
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
        auto* socket = new QTcpSocket;
        const bool opened = socket->setSocketDescriptor(descriptor);
        auto* peer = new ServerPeer(socket, served, terms, lane->home);
        lane->peers.append(peer);
        connect(peer, &ServerPeer::ended, lane->home,
                [lane, peer] { lane->peers.removeOne(peer); });
        connect(peer, &ServerPeer::ended, this,
                [this, peer, counted](bool answered) { peerEnded(peer, counted, answered); });
        connect(peer, &ServerPeer::log, this, &FileServer::log);
        connect(peer, &ServerPeer::saved, this, &FileServer::submissionSaved);
        if (!opened)
            peer->cut();
    };
    // Queued to the lane's own thread.
    QMetaObject::invokeMethod(lane->home, serve);
    emit changed();
}

ServerPeer::ServerPeer(QTcpSocket* socket, std::shared_ptr<const ServerRun> run,
                       const PeerTerms& terms, QObject* parent)
    : QObject(parent), run(std::move(run)), catalogue(this->run->catalogue),
      store(this->run->store), terms(terms),
      channel(new Channel(socket, terms.idleTimeoutMs, this)), sender(new FileSender(channel, this))
{
    connect(channel, &Channel::control, this, &ServerPeer::control);
    connect(channel, &Channel::block, this, &ServerPeer::block);
    connect(sender, &FileSender::failed, this, &ServerPeer::fail);
    connect(sender, &FileSender::queued, this, &ServerPeer::downloadQueued);
    connect(channel, &Channel::closed, this, &ServerPeer::channelClosed);
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 count) {
        if (state == State::Sending)
            moved += count;
    });
    connect(&flushing, &QFutureWatcher<int>::finished, this, &ServerPeer::publishSubmission);
    connect(&syncing, &QFutureWatcher<int>::finished, this, &ServerPeer::submissionSynced);
    // The first look also bounds the time the request may take.
    connect(&progressTimer, &QTimer::timeout, this, &ServerPeer::checkProgress);
    progressTimer.start(qMax(1, terms.progressMs));
}

ServerPeer::~ServerPeer()
{
    closeHeld();
}

void ServerPeer::control(const QJsonObject& message)
{
    const QString op = Wire::Message::op(message);
    switch (state) {
    // Once the last frame has arrived, whatever follows is left unread, as after the answer.
    case State::Saving:
    case State::Done:
        return;
    case State::Idle:
        request(message, op);
        return;
    case State::Receiving:
        if (op == Wire::Op::end) {
            saveSubmission(message);
            return;
        }
        break;
    case State::Sent:
        if (op == Wire::Op::received) {
            state = State::Done;
            emit log(ServerLine::downloaded, asked);
            channel->closeAfterWrite();
            return;
        }
        break;
    case State::Sending:
        break;
    }
    fail(Wire::Refusal::state);
}

void ServerPeer::block(const QByteArray& bytes)
{
    QString error;
    if (state == State::Saving || (state == State::Receiving && receiver.append(bytes, error))) {
        moved += bytes.size();
        return;
    }
    fail(error.isEmpty() ? Wire::Refusal::body : error);
}

void ServerPeer::fail(const QString& message)
{
    if (state == State::Done)
        return;
    state = State::Done;
    release();
    emit log(message, asked);
    answer(Wire::Message::error(message));
}

bool ServerPeer::stop()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // A submission stored or being stored is answered before its connection ends.
    if (state == State::Saving || (answered && (!channel->isEnded() || held >= 0))) {
        finishingStop = true;
        terms.finishing->fetch_add(1);
        return true;
    }
    channel->abort(QStringLiteral("教师端停止服务。"));
    return false;
}

void ServerPeer::cut()
{
    Q_ASSERT(thread() == QThread::currentThread());
    wasCut = true;
    if (finishingStop) {
        finishingStop = false;
        terms.finishing->fetch_sub(1);
    }
    late.clear();
    closeHeld();
    channel->abort(QStringLiteral("教师端停止服务。"));
    // One whose flush is still under way ends once it is stored.
    if (state != State::Saving)
        end();
}

void ServerPeer::downloadQueued(const QString& sha256)
{
    if (state != State::Sending)
        return;
    state = State::Sent;
    channel->send(Wire::Message::end(sha256));
}

void ServerPeer::channelClosed(const QString& reason)
{
    // A verified submission is stored even when its student leaves or the teacher stops while it
    // is flushed: the flush ends first, and the answer goes out on the connection if it is still
    // open.
    if (state == State::Saving) {
        closedWhileSaving = true;
        return;
    }
    // An answer still being written on the held connection ends that way.
    if (held >= 0 && !late.isEmpty())
        return;
    release();
    if (state != State::Done)
        emit log(ServerLine::unfinished + reason, asked);
    state = State::Done;
    end();
}

void ServerPeer::checkProgress()
{
    const bool underWay =
        state == State::Idle || state == State::Sending || state == State::Receiving;
    if (underWay && moved < terms.progressBytes && !wasCut)
        fail(QStringLiteral("连接进展过慢（%1秒内不足%2 KiB），已结束，请稍后重试。")
                 .arg(terms.progressMs / 1000)
                 .arg(terms.progressBytes / Wire::KiB));
    moved = 0;
}

void ServerPeer::request(const QJsonObject& message, const QString& op)
{
    asked = message;
    if (Wire::Message::version(message) != Wire::ProtocolVersion) {
        fail(Wire::Refusal::version);
    } else if (op == Wire::Op::list) {
        state = State::Done;
        channel->send(catalogue.reply());
        channel->closeAfterWrite();
    } else if (message.value(Wire::Key::task).toString() != catalogue.taskId) {
        fail(Wire::Refusal::task);
    } else if (op == Wire::Op::get) {
        startDownload(message);
    } else if (op == Wire::Op::put) {
        startSubmission(message);
    } else {
        fail(Wire::Refusal::unknown);
    }
}

void ServerPeer::startDownload(const QJsonObject& message)
{
    const PublishedFile* entry = catalogue.find(message.value(Wire::Key::id).toString());
    if (!entry) {
        fail(Wire::Refusal::staleId);
        return;
    }
    asked.insert(Wire::Key::file, entry->name);
    // Opened by name in the share without following a link, and sent only if it is still the
    // content that the scan saw; the sender compares again after the last byte.
    QString error;
    if (catalogue.share.kind(entry->name) != EntryKind::File ||
        !sender->open(catalogue.share, entry->name, error) ||
        sender->identity() != entry->identity) {
        sender->stop();
        fail(Wire::Refusal::fileChanged);
        return;
    }
    state = State::Sending;
    moved = 0;
    progressTimer.start();
    if (channel->send(Wire::Message::meta(entry->name, sender->total())))
        sender->start();
}

void ServerPeer::startSubmission(const QJsonObject& message)
{
    qint64 size = 0;
    QString error;
    if (!terms.local && !terms.rate->admit(terms.address)) {
        fail(QStringLiteral("同一台电脑每分钟最多开始%1次提交，请稍后再交。")
                 .arg(FileServer::MaxHandInsPerMinute));
        return;
    }
    if (!Wire::number(message, Wire::Key::size, size) ||
        !store.begin(message, terms.address, submission, error) ||
        !receiver.begin(submission.folder, message.value(Wire::Key::file).toString(), size, false,
                        error)) {
        fail(error.isEmpty() ? Wire::Refusal::size : error);
        return;
    }
    state = State::Receiving;
    moved = 0;
    progressTimer.start();
    channel->send(Wire::Message::ready());
}

void ServerPeer::saveSubmission(const QJsonObject& message)
{
    digest = message.value(Wire::Key::sha256).toString();
    QString error;
    if (!receiver.verify(digest, error) ||
        !store.writeReceipt(submission, digest, receipt, receiptFile, error)) {
        fail(error);
        return;
    }
    // Kept open for the answer whatever happens to the channel meanwhile.
    held = ::fcntl(int(channel->socket()->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    // A busy disk may take long to flush; the other students are served meanwhile.
    state = State::Saving;
    flushing.setFuture(receiver.flushLater(receiptFile));
}

void ServerPeer::publishSubmission()
{
    if (state != State::Saving)
        return;
    QString error;
    if (!receiver.commit(digest, error) ||
        !store.publish(submission, receipt, receiptFile, placed, error)) {
        fail(error);
        return;
    }
    // The names that lead to it reach the disk before the student is told it is stored.
    syncing.setFuture(
        Background::run<int>([placed = placed] { return SubmissionStore::flush(placed); }));
}

void ServerPeer::submissionSynced()
{
    if (state != State::Saving)
        return;
    const int failed = syncing.future().resultCount() > 0 ? syncing.result() : EIO;
    placed = PlacedSubmission();
    if (failed != 0) {
        // In place but perhaps not on the disk: the student hands in again.
        fail(Fs::failure(QStringLiteral("写入磁盘"), failed));
        return;
    }
    announceSaved();
}

void ServerPeer::announceSaved()
{
    state = State::Done;
    answered = true;
    emit saved(receipt);
    const auto text = [this](const QString& key) {
        return receipt.value(key).toString();
    };
    emit log(ServerLine::saved.arg(text(Wire::Key::student), text(Wire::Key::name),
                                   text(Wire::Key::file), text(Wire::Key::id)),
             asked);
    answer(Wire::Message::saved(receipt));
}

// Sends the last message and closes: on the channel while it lasts, else on the held connection.
void ServerPeer::answer(const QJsonObject& message)
{
    if (!channel->isEnded()) {
        closeHeld();
        // Handed to the system at once: a student that half-closed meanwhile would otherwise
        // have its end noticed first, and the answer dropped with the socket.
        if (channel->send(message))
            channel->socket()->flush();
        channel->closeAfterWrite();
        return;
    }
    if (held < 0 || wasCut) {
        end();
        return;
    }
    late = Wire::json(message);
    // The write is bounded like any other wait for the student.
    QTimer::singleShot(qMax(1, terms.idleTimeoutMs), this, [this] {
        late.clear();
        closeHeld();
        end();
    });
    writeLate();
}

void ServerPeer::writeLate()
{
    while (!late.isEmpty() && held >= 0) {
        const ssize_t sent =
            ::send(held, late.constData(), size_t(late.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            late.remove(0, int(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!lateWriter) {
                lateWriter = new QSocketNotifier(held, QSocketNotifier::Write, this);
                connect(lateWriter, &QSocketNotifier::activated, this, &ServerPeer::writeLate);
            }
            lateWriter->setEnabled(true);
            return;
        }
        // The student is gone.
        late.clear();
    }
    closeHeld();
    end();
}

void ServerPeer::closeHeld()
{
    if (lateWriter) {
        lateWriter->setEnabled(false);
        lateWriter->deleteLater();
        lateWriter = nullptr;
    }
    if (held >= 0)
        ::close(held);
    held = -1;
}

// Reports the end once: the connection is gone, and the peer goes with it.
void ServerPeer::end()
{
    if (!channel->isEnded() || held >= 0 || endedOnce)
        return;
    endedOnce = true;
    if (finishingStop)
        terms.finishing->fetch_sub(1);
    emit ended(answered && !wasCut);
    deleteLater();
}

// Drops whatever an unfinished transfer holds: the stream, the partial file
// and the pending submission directory.
void ServerPeer::release()
{
    sender->stop();
    receiver.cancel();
    receiptFile.cancel();
    store.discard(submission);
}
