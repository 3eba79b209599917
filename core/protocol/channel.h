// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "protocol/frame.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// Owns one TCP connection: decodes what arrives, writes frames under a cap on
// pending output, ends a stalled connection, and reports its end exactly once.
class Channel : public QObject
{
    Q_OBJECT

public:
    // How the connection ended, for a peer that decides whether asking again is safe.
    enum class Ending {
        Open,    // not yet ended
        Closed,  // the other side closed it
        Stalled, // nothing moved for the no-progress limit
        Broken,  // the network or the other side's machine broke it (reset, unreachable, ...)
        Local    // ended here: on purpose, or for a protocol fault
    };

    // Output waiting in the socket beyond which a write ends the connection: five payloads and a
    // little, so that a sender pacing itself below four payloads (FileSender) always has room
    // for one more full frame.
    static constexpr qint64 MaxPendingOutput = 5 * Wire::MaxPayload + 32;

    Channel(QTcpSocket* socket, int idleTimeoutMs, QObject* parent);

    bool send(const QJsonObject& object);
    bool sendBytes(const QByteArray& bytes);
    void closeAfterWrite();
    void abort(const QString& reason);
    QTcpSocket* socket() const { return m_socket; }
    bool isEnded() const { return ended; }
    // The connection was closed, not broken, before a single byte arrived: how a full teacher
    // turns a student away.
    bool closedUnheard() const { return closedByPeer && !heard; }
    Ending ending() const { return m_ending; }
    // Ends the no-progress rule for this connection: from now on it ends only when the other
    // side closes it or the system finds the other side gone, which TCP keepalive probes (and a
    // bound on unacknowledged data) find within about a minute. For a peer that is known to be
    // busy, such as a teacher flushing a hand-in to its disk.
    void waitWhileAlive();

signals:
    void control(const QJsonObject& object);
    void block(const QByteArray& bytes);
    void drained();
    void closed(const QString& reason);

private:
    bool writeFrame(const QByteArray& frame);
    // One frame in two pieces, written one after the other.
    bool writeFrame(const char* head, int headSize, const char* rest, int restSize);
    void read();
    void idleCheck();
    void end(const QString& reason, bool abortSocket, Ending how = Ending::Local);

    QTcpSocket* m_socket = nullptr;
    Wire::Decoder decoder;
    QTimer idleTimer;
    QElapsedTimer sinceProgress;
    int idleLimitMs = 0;
    bool heard = false;
    bool closedByPeer = false;
    bool ended = false;
    bool readScheduled = false;
    bool draining = false;
    Ending m_ending = Ending::Open;
};
