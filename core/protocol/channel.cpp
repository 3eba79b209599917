// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/channel.h"

#include "protocol/jsonguard.h"
#include "protocol/socketerror.h"

#include <QJsonDocument>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
constexpr int MaxControlFrame = Wire::HeaderBytes + Wire::MaxControlText;
// A shorter no-progress limit is raised to this.
constexpr int MinIdleMs = 100;
// Frames delivered in one turn, and the pause before the next turn of a connection that used
// them all. Full data frames never reach the count (the read buffer holds two), so only a peer
// that sends many tiny frames is paused: it costs this thread at most FramesPerTurn frames a
// millisecond, and the other connections of the thread keep their turns.
constexpr int FramesPerTurn = 64;
constexpr int PauseMs = 1;
} // namespace

Channel::Channel(QTcpSocket* socket, int idleTimeoutMs, QObject* parent)
    : QObject(parent), m_socket(socket)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(Wire::MaxBuffered);
    idleLimitMs = qMax(idleTimeoutMs, MinIdleMs);
    idleTimer.setSingleShot(true);
    idleTimer.start(idleLimitMs);
    sinceProgress.start();

    connect(&idleTimer, &QTimer::timeout, this, &Channel::idleCheck);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (!readScheduled)
            read();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (ended)
            return;
        sinceProgress.start();
        emit drained();
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        if (!ended)
            sinceProgress.start();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // What arrived before the close is delivered first, unpaced: the peer is done sending.
        if (!ended && m_socket->bytesAvailable() > 0) {
            draining = true;
            read();
            draining = false;
        }
        closedByPeer = !ended;
        end(QStringLiteral("连接已关闭。"), false, Ending::Closed);
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            end(SocketError::text(error, m_socket->errorString()), true, Ending::Broken);
    });
    // An accepted socket may already hold bytes that arrived before readyRead was connected.
    QTimer::singleShot(0, this, [this] {
        if (m_socket->bytesAvailable() > 0)
            read();
    });
}

bool Channel::send(const QJsonObject& object)
{
    const QByteArray frame = Wire::json(object);
    if (frame.size() > MaxControlFrame) {
        end(QStringLiteral("控制消息过长。"), true);
        return false;
    }
    return writeFrame(frame);
}

bool Channel::sendBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > Wire::MaxPayload)
        return false;
    // Header and payload go to the socket one after the other: no frame is assembled first.
    char header[Wire::HeaderBytes];
    Wire::writeHeader(header, Wire::Frame::Data, int(bytes.size()));
    return writeFrame(header, Wire::HeaderBytes, bytes.constData(), bytes.size());
}

void Channel::closeAfterWrite()
{
    if (!ended)
        m_socket->disconnectFromHost();
}

void Channel::abort(const QString& reason)
{
    end(reason, true);
}

bool Channel::writeFrame(const QByteArray& frame)
{
    return writeFrame(frame.constData(), frame.size(), nullptr, 0);
}

bool Channel::writeFrame(const char* head, int headSize, const char* rest, int restSize)
{
    if (ended || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->bytesToWrite() + headSize + restSize > MaxPendingOutput) {
        end(QStringLiteral("待发送数据超限。"), true);
        return false;
    }
    if (m_socket->write(head, headSize) != headSize ||
        (restSize > 0 && m_socket->write(rest, restSize) != restSize)) {
        end(QStringLiteral("无法写入网络缓冲区。"), true);
        return false;
    }
    return true;
}

void Channel::read()
{
    readScheduled = false;
    int delivered = 0;
    while (!ended && m_socket->bytesAvailable() > 0) {
        if (delivered >= FramesPerTurn && !draining) {
            readScheduled = true;
            QTimer::singleShot(PauseMs, Qt::PreciseTimer, this, &Channel::read);
            return;
        }
        // At the start of a data frame only its header is read, so that its payload is then
        // read straight into the array that the block signal carries.
        int room = int(qMin<qint64>(Wire::MaxPayload, m_socket->bytesAvailable()));
        char header[Wire::HeaderBytes];
        if (decoder.pendingSize() == 0 &&
            m_socket->peek(header, Wire::HeaderBytes) == Wire::HeaderBytes &&
            header[Wire::LengthBytes] == Wire::Frame::Data)
            room = Wire::HeaderBytes;
        char* at = decoder.space(room);
        const qint64 count = m_socket->read(at, room);
        if (count <= 0)
            return;
        heard = true;
        sinceProgress.start();
        // Local, so that a handler that reads again cannot disturb this delivery.
        QVector<Wire::Frame> frames;
        QString error;
        if (!decoder.wrote(int(count), frames, error)) {
            end(error, true);
            return;
        }
        delivered += frames.size();
        for (const Wire::Frame& frame : qAsConst(frames)) {
            if (ended)
                return;
            if (frame.kind == Wire::Frame::Data) {
                emit block(frame.payload);
                continue;
            }
            // Checked first: what Qt's parser would keep of a repeated name is never freed.
            // On a parse error the document is null.
            const QJsonDocument document = Wire::distinctMembers(frame.payload)
                                               ? QJsonDocument::fromJson(frame.payload)
                                               : QJsonDocument();
            if (!document.isObject()) {
                end(QStringLiteral("控制消息不是JSON对象。"), true);
                return;
            }
            emit control(document.object());
        }
    }
}

// Progress only notes the time; the timer, armed for the rest of the limit, looks again when it
// fires. A coarse timer may fire up to 5 % early, so the limit is measured, never assumed.
void Channel::idleCheck()
{
    const qint64 left = idleLimitMs - sinceProgress.elapsed();
    if (left > 0) {
        idleTimer.start(int(left));
        return;
    }
    end(QStringLiteral("连接长时间没有收发进展，已结束。"), true, Ending::Stalled);
}

void Channel::waitWhileAlive()
{
    if (ended)
        return;
    idleTimer.stop();
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return;
    // Probes after 10 s of silence, then every 5 s; 6 unanswered probes end the connection. Data
    // of ours that stays unacknowledged for 60 s ends it too (probes wait for that data).
    const int idle = 10, interval = 5, count = 6;
    const unsigned int unacknowledgedMs = 60000;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs,
                 sizeof unacknowledgedMs);
}

void Channel::end(const QString& reason, bool abortSocket, Ending how)
{
    if (ended)
        return;
    ended = true;
    m_ending = how;
    idleTimer.stop();
    emit closed(reason);
    if (abortSocket)
        m_socket->abort();
}
