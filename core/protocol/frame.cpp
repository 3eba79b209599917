// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/frame.h"

#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>

namespace Wire {

namespace {

constexpr int HeaderSize = 4;
constexpr quint32 MinLength = 2;
constexpr quint32 MaxLength = MaxPayload + 1;
constexpr quint32 MaxControlLength = MaxControlText + 1;

QByteArray frame(char kind, const QByteArray& payload)
{
    QByteArray out(HeaderSize + 1 + payload.size(), Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size() + 1), out.data());
    out[HeaderSize] = kind;
    memcpy(out.data() + HeaderSize + 1, payload.constData(), size_t(payload.size()));
    return out;
}

} // namespace

bool Decoder::fail(QString& error, const QString& message)
{
    failed = true;
    error = message;
    return false;
}

bool Decoder::feed(const QByteArray& chunk, QVector<Frame>& frames, QString& error)
{
    if (failed)
        return fail(error, QStringLiteral("连接已经出现协议错误。"));
    if (chunk.size() > MaxPayload || pendingSize() + chunk.size() > MaxBuffered)
        return fail(error, QStringLiteral("接收缓存超限。"));
    int offset = 0;
    while (offset < chunk.size()) {
        int room = chunk.size() - offset;
        char* at = space(room);
        memcpy(at, chunk.constData() + offset, size_t(room));
        offset += room;
        const int done = frames.size();
        const bool ok = wrote(room, frames, error);
        // Control payloads still point into the buffer, which the next piece may move.
        for (int i = done; i < frames.size(); ++i) {
            if (frames.at(i).kind == 'J')
                frames[i].payload =
                    QByteArray(frames.at(i).payload.constData(), frames.at(i).payload.size());
        }
        if (!ok)
            return false;
    }
    return true;
}

char* Decoder::space(int& room)
{
    room = qBound(0, room, MaxPayload);
    if (inBody) {
        room = qMin(room, body.size() - bodyFill);
        return body.data() + bodyFill;
    }
    // What waits is less than one frame; it moves to the front only when the room is short.
    if (tail + room > storage.size()) {
        memmove(storage.data(), storage.constData() + head, size_t(tail - head));
        tail -= head;
        head = 0;
    }
    // Grown to what is asked, never trimmed: a connection of small control messages keeps a
    // small buffer, a busy one stops allocating after its first reads.
    if (tail + room > storage.size()) {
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
            frames.append(Frame{'B', body});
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
        if (available < HeaderSize)
            break;
        const char* at = storage.constData() + head;
        const quint32 length = qFromBigEndian<quint32>(at);
        if (length < MinLength || length > MaxLength)
            return fail(error, QStringLiteral("帧长度无效。"));
        const int size = int(length) - 1;
        if (available > HeaderSize && quint32(available) < length + HeaderSize) {
            // A data frame in progress continues in its own array: the rest is read into it.
            if (at[HeaderSize] == 'B') {
                const int arrived = available - HeaderSize - 1;
                memcpy(freshBody(size).data(), at + HeaderSize + 1, size_t(arrived));
                bodyFill = arrived;
                inBody = true;
                head = tail = 0;
            }
            break;
        }
        if (quint32(available) < length + HeaderSize)
            break;
        const char kind = at[HeaderSize];
        if ((kind != 'B' && kind != 'J') || (kind == 'J' && length > MaxControlLength))
            return fail(error, QStringLiteral("帧类型或控制消息长度无效。"));
        const char* payload = at + HeaderSize + 1;
        if (kind == 'B') {
            memcpy(freshBody(size).data(), payload, size_t(size));
            frames.append(Frame{kind, body});
        } else {
            frames.append(Frame{kind, QByteArray::fromRawData(payload, size)});
        }
        head += HeaderSize + int(length);
    }
    if (head == tail)
        head = tail = 0;
    return true;
}

// The array for the next data payload: the previous one again when nobody holds it any more.
QByteArray& Decoder::freshBody(int size)
{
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
    QByteArray bytes(HeaderSize + 1, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size() + 1), bytes.data());
    bytes[HeaderSize] = 'B';
    return bytes + body.left(bodyFill);
}

int Decoder::pendingSize() const
{
    return inBody ? HeaderSize + 1 + bodyFill : tail - head;
}

QByteArray json(const QJsonObject& object)
{
    return frame('J', QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QByteArray data(const QByteArray& bytes)
{
    return frame('B', bytes);
}

} // namespace Wire
