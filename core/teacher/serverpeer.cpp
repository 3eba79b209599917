// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacher/serverpeer.h"

#include "fs/fserrors.h"
#include "protocol/wire.h"
#include "teacher/fileserver.h"
#include "util/background.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Why a connection ends when the teacher stops, whichever way it ends.
const QString Stopping = QStringLiteral("教师端停止服务。");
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

ServerPeer::ServerPeer(QTcpSocket* socket, std::shared_ptr<const ServerRun> run,
                       const PeerTerms& terms, QObject* parent)
    : QObject(parent), run(std::move(run)), catalog(this->run->catalog), store(this->run->store),
      terms(terms), channel(new Channel(socket, terms.idleTimeoutMs, this)),
      sender(new FileSender(channel, this))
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
    channel->abort(Stopping);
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
    channel->abort(Stopping);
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
        channel->send(catalog.reply());
        channel->closeAfterWrite();
    } else if (message.value(Wire::Key::task).toString() != catalog.taskId) {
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
    const PublishedFile* entry = catalog.find(message.value(Wire::Key::id).toString());
    if (!entry) {
        fail(Wire::Refusal::staleId);
        return;
    }
    asked.insert(Wire::Key::file, entry->name);
    // Opened by name in the share without following a link, and sent only if it is still the
    // content that the scan saw; the sender compares again after the last byte.
    QString error;
    if (catalog.share.kind(entry->name) != EntryKind::File ||
        !sender->open(catalog.share, entry->name, error) || sender->identity() != entry->identity) {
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
        fail(Fs::failure(Fs::Step::sync, failed));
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
