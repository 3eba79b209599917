// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/frame.h"

#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>

namespace Wire {

namespace {

// Splits a byte stream into length-prefixed frames and builds outgoing ones. A reader asks space()
// where to write, reads there, then calls wrote(). Outside a data payload, bytes collect in
// storage between head and tail, and decode() takes each complete frame from there. A data frame
// that is still short has its payload moved into body, and the rest is read straight into body.
// Once fail() sets failed, every later wrote() fails.
constexpr quint32 MinLength = 2;
constexpr quint32 MaxLength = MaxPayload + 1;
constexpr quint32 MaxControlLength = MaxControlText + 1;

QByteArray frame(char kind, const QByteArray& payload)
{
    QByteArray out(HeaderBytes + payload.size(), Qt::Uninitialized);
    writeHeader(out.data(), kind, payload.size());
    memcpy(out.data() + HeaderBytes, payload.constData(), size_t(payload.size()));
    return out;
}

} // namespace

bool Decoder::fail(QString& error, const QString& message)
{
    failed = true;
    error = message;
    return false;
}

char* Decoder::space(int& room)
{
    // While body is filling, room is cut to what the payload still lacks, so no read runs past
    // that frame into the next header.
    room = qBound(0, room, MaxPayload);
    if (inBody) {
        room = qMin(room, body.size() - bodyFill);
        return body.data() + bodyFill;
    }
    // What waits is less than one frame; it moves to the front only when the room is short.
    if (tail + room > storage.size()) {
        // Example: head 900 and tail 1000 in a 1024-byte buffer, with room 300: 100 bytes move,
        // tail becomes 100, and no growth is needed.
        memmove(storage.data(), storage.constData() + head, size_t(tail - head));
        tail -= head;
        head = 0;
    }
    // Grown to what is asked, never trimmed: a connection of small control messages keeps a
    // small buffer, a busy one stops allocating after its first reads.
    if (tail + room > storage.size()) {
        // An empty buffer asked for 300 bytes gets 1024; after that the size at least doubles, up
        // to MaxBuffered.
        QByteArray grown(qMin(MaxBuffered, std::max({tail + room, 2 * storage.size(), KiB})),
                         Qt::Uninitialized);
        memcpy(grown.data(), storage.constData(), size_t(tail));
        storage = grown;
    }
    return storage.data() + tail;
}

bool Decoder::wrote(int count, QVector<Frame>& frames, QString& error)
{
    if (failed)
        return fail(error, QStringLiteral("连接已经出现协议错误。"));
    if (inBody) {
        bodyFill += count;
        if (bodyFill == body.size()) {
            inBody = false;
            frames.append(Frame{Frame::Data, body});
        }
        return true;
    }
    tail += count;
    return decode(frames, error);
}

bool Decoder::decode(QVector<Frame>& frames, QString& error)
{
    for (;;) {
        const int available = tail - head;
        if (available < LengthBytes)
            break;
        const char* at = storage.constData() + head;
        const quint32 length = qFromBigEndian<quint32>(at);
        // The length counts the kind byte, so 2 means a one-byte payload; any value outside 2 to
        // MaxPayload+1 puts the stream out of step and fails the connection.
        if (length < MinLength || length > MaxLength)
            return fail(error, QStringLiteral("帧长度无效。"));
        const int size = int(length) - 1;
        // Only a data frame with its kind byte already read leaves storage early; an incomplete
        // control frame waits in storage for more reads.
        if (available > LengthBytes && quint32(available) < length + LengthBytes) {
            // A data frame in progress continues in its own array: the rest is read into it.
            if (at[LengthBytes] == Frame::Data) {
                const int arrived = available - HeaderBytes;
                memcpy(freshBody(size).data(), at + HeaderBytes, size_t(arrived));
                bodyFill = arrived;
                inBody = true;
                head = tail = 0;
            }
            break;
        }
        if (quint32(available) < length + LengthBytes)
            break;
        const char kind = at[LengthBytes];
        if ((kind != Frame::Data && kind != Frame::Control) ||
            (kind == Frame::Control && length > MaxControlLength))
            return fail(error, QStringLiteral("帧类型或控制消息长度无效。"));
        const char* payload = at + HeaderBytes;
        if (kind == Frame::Data) {
            memcpy(freshBody(size).data(), payload, size_t(size));
            frames.append(Frame{kind, body});
        } else {
            // No copy is made: this payload points into storage and becomes stale once space()
            // moves or replaces storage.
            frames.append(Frame{kind, QByteArray::fromRawData(payload, size)});
        }
        head += LengthBytes + int(length);
    }
    if (head == tail)
        head = tail = 0;
    return true;
}

// The array for the next data payload: the previous one again when nobody holds it any more.
QByteArray& Decoder::freshBody(int size)
{
    // isDetached is false while any Frame still shares body, so two data frames decoded in one
    // call each get their own array.
    if (!body.isDetached() || body.capacity() < size) {
        body = QByteArray();
        body.reserve(size);
    }
    body.resize(size);
    return body;
}

QByteArray Decoder::pending() const
{
    if (!inBody)
        return storage.mid(head, tail - head);
    QByteArray bytes(HeaderBytes, Qt::Uninitialized);
    // Rebuilds the header dropped when the payload moved into body, so the bytes come out as they
    // arrived.
    writeHeader(bytes.data(), Frame::Data, body.size());
    return bytes + body.left(bodyFill);
}

int Decoder::pendingSize() const
{
    return inBody ? HeaderBytes + bodyFill : tail - head;
}

void writeHeader(char* out, char kind, int payloadSize)
{
    qToBigEndian<quint32>(quint32(payloadSize + 1), out);
    out[LengthBytes] = kind;
}

QByteArray json(const QJsonObject& object)
{
    return frame(Frame::Control, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray data(const QByteArray& bytes)
{
    return frame(Frame::Data, bytes);
}

} // namespace Wire
