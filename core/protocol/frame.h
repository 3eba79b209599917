// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// How bytes on a connection become frames: a big-endian length, a kind and a payload.
namespace Wire {

constexpr int KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;

constexpr int MaxPayload = 64 * KiB;
constexpr int MaxControlText = 16 * KiB;
// A frame on the wire: a big-endian length that counts the kind byte and the payload, the kind,
// then the payload.
constexpr int LengthBytes = 4;
constexpr int HeaderBytes = LengthBytes + 1;
// Twice the largest frame short of its last byte: what waits of an incomplete frame and one more
// read of at most MaxPayload bytes always fit, so a connection's unread input stays bounded.
constexpr int MaxBuffered = 2 * (HeaderBytes + MaxPayload - 1);

struct Frame
{
    // The kinds: file bytes, and a control message in JSON text.
    static constexpr char Data = 'B';
    static constexpr char Control = 'J';

    char kind = 0;
    QByteArray payload;
};

// Incremental frame decoder with hard limits. Its buffer is allocated once and reused: a
// frame's bytes are decoded where they were read, and a data frame that arrives in pieces is
// assembled in its own payload array, which is reused for the next frame once every copy of it
// is gone. A reader writes straight into space() and decodes with wrote().
class Decoder
{
public:
    // Where at most `room` bytes (up to MaxPayload) go next; lowers `room` while a data
    // frame's payload is being filled, so that the read ends with that frame.
    char* space(int& room);
    // Decodes the `count` bytes just written at space(). A control frame's payload refers to
    // the decoder's buffer and is valid until the next call; a data frame's payload is shared.
    bool wrote(int count, QVector<Frame>& frames, QString& error);

    // The bytes of the frame not yet complete, as they arrived.
    QByteArray pending() const;
    int pendingSize() const;

    bool failed = false;

private:
    bool decode(QVector<Frame>& frames, QString& error);
    QByteArray& freshBody(int size);
    bool fail(QString& error, const QString& message);

    QByteArray storage;
    int head = 0;
    int tail = 0;
    // The data frame whose payload is being filled in place, and how much of it has arrived.
    QByteArray body;
    int bodyFill = 0;
    bool inBody = false;
};

// Writes the HeaderBytes that start a frame of `kind` carrying `payloadSize` bytes.
void writeHeader(char* out, char kind, int payloadSize);
QByteArray json(const QJsonObject& object);
QByteArray data(const QByteArray& bytes);

} // namespace Wire
