// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/fileserver.h"

#include "fs/folders.h"
#include "marking/naturalorder.h"
#include "protocol/socketerror.h"
#include "protocol/wire.h"
#include "transfer/sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <algorithm>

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

} // namespace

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
}

FileServer::~FileServer()
{
    stop();
    // Peers still flushing are dropped with their threads, as with the program's end.
    for (Lane* lane : qAsConst(lanes)) {
        // Ended peers waiting for their deletion are among the children too.
        onLane(*lane, [lane] {
            lane->peers.clear();
            qDeleteAll(lane->home->children());
        });
        if (lane->thread) {
            lane->thread->quit();
            lane->thread->wait();
            delete lane->thread;
        }
        delete lane->home;
        delete lane;
    }
}

void FileServer::makeLanes()
{
    if (!lanes.isEmpty())
        return;
    if (threads == 0) {
        lanes.append(new Lane{nullptr, new QObject(this), {}});
        return;
    }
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
    if (!lane.thread || lane.thread == QThread::currentThread())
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
        error =
            QStringLiteral("任务编号应为1～%1位英文字母、数字、下划线或短横线；任务标题为1～%2字。")
                .arg(Wire::MaxIdentifier)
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
    const bool wasListening = listener.isListening();
    listener.close();
    for (const Lane* lane : qAsConst(lanes)) {
        onLane(*lane, [lane] {
            const QList<ServerPeer*> current = lane->peers;
            for (ServerPeer* peer : current)
                peer->shutdown();
        });
    }
    // What the peers reported on their way out comes before the stop, and they are counted out.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (wasListening)
        emit log(QStringLiteral("教师端已停止，未完成的传输已取消。"));
    emit changed();
}

void FileServer::admit(qintptr descriptor)
{
    if (active >= MaxPeers) {
        QTcpSocket refused;
        refused.setSocketDescriptor(descriptor);
        const QHostAddress from = refused.peerAddress();
        refused.abort();
        emit turnedAway(from);
        emit log(ServerLine::full);
        return;
    }
    ++active;
    Lane* lane = lanes.at(nextLane);
    nextLane = (nextLane + 1) % lanes.size();
    const std::shared_ptr<const ServerRun> served = run;
    const int idleMs = idleTimeoutMs;
    const auto serve = [this, lane, served, idleMs, descriptor] {
        auto* socket = new QTcpSocket;
        const bool opened = socket->setSocketDescriptor(descriptor);
        auto* peer = new ServerPeer(socket, served, idleMs, lane->home);
        lane->peers.append(peer);
        connect(peer, &ServerPeer::ended, lane->home,
                [lane, peer] { lane->peers.removeOne(peer); });
        connect(peer, &ServerPeer::ended, this, [this] {
            --active;
            emit changed();
        });
        connect(peer, &ServerPeer::log, this, &FileServer::log);
        connect(peer, &ServerPeer::saved, this, &FileServer::submissionSaved);
        if (!opened)
            peer->shutdown();
    };
    // At once on the owner's thread, queued to a thread of its own.
    QMetaObject::invokeMethod(lane->home, serve);
    emit changed();
}

ServerPeer::ServerPeer(QTcpSocket* socket, std::shared_ptr<const ServerRun> run, int idleTimeoutMs,
                       QObject* parent)
    : QObject(parent), run(std::move(run)), catalogue(this->run->catalogue),
      store(this->run->store), channel(new Channel(socket, idleTimeoutMs, this)),
      sender(new FileSender(channel, this))
{
    connect(channel, &Channel::control, this, &ServerPeer::control);
    connect(channel, &Channel::block, this, &ServerPeer::block);
    connect(sender, &FileSender::failed, this, &ServerPeer::fail);
    connect(sender, &FileSender::queued, this, &ServerPeer::downloadQueued);
    connect(channel, &Channel::closed, this, &ServerPeer::channelClosed);
    connect(&flushing, &QFutureWatcher<int>::finished, this, &ServerPeer::publishSubmission);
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
    if (state == State::Saving || (state == State::Receiving && receiver.append(bytes, error)))
        return;
    fail(error.isEmpty() ? Wire::Refusal::body : error);
}

void ServerPeer::fail(const QString& message)
{
    if (state == State::Done)
        return;
    state = State::Done;
    release();
    emit log(message, asked);
    channel->send(Wire::Message::error(message));
    channel->closeAfterWrite();
}

void ServerPeer::shutdown()
{
    channel->abort(QStringLiteral("教师端停止服务。"));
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
    // is flushed: the flush ends first.
    if (state == State::Saving) {
        closedWhileSaving = true;
        return;
    }
    release();
    if (state != State::Done)
        emit log(ServerLine::unfinished + reason, asked);
    state = State::Done;
    emit ended();
    deleteLater();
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
    if (channel->send(Wire::Message::meta(entry->name, sender->total())))
        sender->start();
}

void ServerPeer::startSubmission(const QJsonObject& message)
{
    qint64 size = 0;
    QString error;
    if (!Wire::number(message, Wire::Key::size, size) || !store.begin(message, submission, error) ||
        !receiver.begin(submission.folder, message.value(Wire::Key::file).toString(), size, false,
                        error)) {
        fail(error.isEmpty() ? Wire::Refusal::size : error);
        return;
    }
    state = State::Receiving;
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
    // A busy disk may take long to flush; the other students are served meanwhile.
    state = State::Saving;
    flushing.setFuture(receiver.flushLater(receiptFile));
}

void ServerPeer::publishSubmission()
{
    if (state != State::Saving)
        return;
    QString error;
    if (receiver.commit(digest, error) && store.publish(submission, receipt, receiptFile, error))
        announceSaved();
    else
        fail(error);
    if (closedWhileSaving) {
        emit ended();
        deleteLater();
    }
}

void ServerPeer::announceSaved()
{
    state = State::Done;
    emit saved(receipt);
    const auto text = [this](const QString& key) {
        return receipt.value(key).toString();
    };
    emit log(ServerLine::saved.arg(text(Wire::Key::student), text(Wire::Key::name),
                                   text(Wire::Key::file), text(Wire::Key::id)),
             asked);
    channel->send(Wire::Message::saved(receipt));
    channel->closeAfterWrite();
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
