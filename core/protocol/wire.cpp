// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/wire.h"

#include "protocol/socketerror.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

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

bool isAsciiIdentifierChar(ushort c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool isHexDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, compared in upper case.
bool reservedDeviceName(const QString& stem)
{
    const QString upper = stem.toUpper();
    if (upper == QLatin1String("CON") || upper == QLatin1String("PRN") ||
        upper == QLatin1String("AUX") || upper == QLatin1String("NUL"))
        return true;
    if (upper.size() == 4 &&
        (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT")))) {
        const ushort digit = upper.at(3).unicode();
        return digit >= '1' && digit <= '9';
    }
    return false;
}

// No unpaired surrogate (it has no UTF-8 form and would be stored as '?', so that different
// names collide) and nothing that changes how the text around it is shown.
bool shownAsHeld(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || deceptive(c.unicode()))
            return false;
    }
    return true;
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

QString identifierRule()
{
    return QStringLiteral("1～%1位英文字母、数字、下划线或短横线").arg(MaxIdentifier);
}

bool identifier(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxIdentifier)
        return false;
    for (const QChar c : text) {
        if (!isAsciiIdentifierChar(c.unicode()))
            return false;
    }
    return true;
}

bool deceptive(uint code)
{
    return code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

QString printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            shown += c;
            shown += text.at(++i);
        } else if (c.category() == QChar::Other_Control || c.isSurrogate() ||
                   deceptive(c.unicode())) {
            shown += c.unicode() < 0x100
                         ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                         : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

bool personName(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxPersonName || text != text.trimmed() ||
        !shownAsHeld(text))
        return false;
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool fileName(const QString& text)
{
    if (text.isEmpty() || text.size() > MaxFileName || !shownAsHeld(text) ||
        text.toUtf8().size() > MaxFileNameBytes)
        return false;
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || FileNameForbidden.contains(c))
            return false;
    }
    const int dot = text.indexOf(QLatin1Char('.'));
    return !reservedDeviceName(dot < 0 ? text : text.left(dot));
}

QString fileNameRule()
{
    return QStringLiteral(
               "最多%1个字符，不能含 %2 或控制字符，不能以点或空格结尾，也不能是系统设备名")
        .arg(QString::number(MaxFileName), FileNameForbidden);
}

bool digest(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!isHexDigit(c.unicode()))
            return false;
    }
    return true;
}

bool number(const QJsonObject& object, const QString& key, qint64& value)
{
    const QJsonValue member = object.value(key);
    if (!member.isDouble())
        return false;
    const double v = member.toDouble();
    if (!std::isfinite(v) || v < 0 || v > double(MaxFileSize) || std::floor(v) != v)
        return false;
    value = qint64(v);
    return true;
}

qint64 size(const QJsonObject& object)
{
    const double value = object.value(Key::size).toDouble();
    return std::fabs(value) < 9.2e18 ? qint64(value) : 0;
}

bool submission(const QString& task, const QString& student, const QString& name,
                const QString& file)
{
    return identifier(task) && identifier(student) && personName(name) && fileName(file) &&
           file.compare(ReceiptFile, Qt::CaseInsensitive) != 0;
}

namespace Message {

namespace {
QJsonObject request(const QString& op)
{
    return QJsonObject{{Key::op, op}, {Key::version, ProtocolVersion}};
}
} // namespace

QJsonObject list()
{
    return request(Op::list);
}

QJsonObject get(const QString& task, const QString& id)
{
    QJsonObject message = request(Op::get);
    message.insert(Key::task, task);
    message.insert(Key::id, id);
    return message;
}

QJsonObject put(const QString& task, const QString& student, const QString& name,
                const QString& file, qint64 size)
{
    QJsonObject message = request(Op::put);
    message.insert(Key::task, task);
    message.insert(Key::student, student);
    message.insert(Key::name, name);
    message.insert(Key::file, file);
    message.insert(Key::size, double(size));
    return message;
}

QJsonObject end(const QString& sha256)
{
    return QJsonObject{{Key::op, Op::end}, {Key::sha256, sha256}};
}

QJsonObject received()
{
    return QJsonObject{{Key::op, Op::received}};
}

QJsonObject fileEntry(const QString& id, const QString& file, qint64 size)
{
    return QJsonObject{{Key::id, id}, {Key::file, file}, {Key::size, double(size)}};
}

QJsonObject catalog(const QString& task, const QString& title, const QJsonArray& files)
{
    return QJsonObject{{Key::op, Op::list},
                       {Key::version, ProtocolVersion},
                       {Key::task, task},
                       {Key::title, title},
                       {Key::files, files}};
}

QJsonObject meta(const QString& file, qint64 size)
{
    return QJsonObject{{Key::op, Op::meta}, {Key::file, file}, {Key::size, double(size)}};
}

QJsonObject ready()
{
    return QJsonObject{{Key::op, Op::ready}};
}

QJsonObject saved(const QJsonObject& receipt)
{
    return QJsonObject{{Key::op, Op::saved}, {Key::receipt, receipt}};
}

QJsonObject error(const QString& message)
{
    return QJsonObject{{Key::op, Op::error}, {Key::message, message}};
}

QString op(const QJsonObject& message)
{
    return message.value(Key::op).toString();
}

int version(const QJsonObject& message)
{
    return message.value(Key::version).toInt(0);
}

QString errorText(const QJsonObject& message)
{
    const QJsonValue text = message.value(Key::message);
    return text.isString() ? text.toString() : QStringLiteral("教师端拒绝请求。");
}

} // namespace Message

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Skips the string whose opening quote is just behind `p`, leaving `p` behind its closing
// quote. With `name` set, also decodes it the way Qt's parser does, so that "\u0061", "\x"
// and a raw "a" are all the same name: the usual escapes, \uXXXX as one UTF-16 unit, and any
// other escaped ASCII character as itself. Qt refuses an escaped non-ASCII byte; so does this.
bool scanString(const char*& p, const char* end, QString* name)
{
    const char* segment = p;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            if (name)
                name->append(QString::fromUtf8(segment, int(p - segment)));
            ++p;
            return true;
        }
        if (c != '\\') {
            ++p;
            continue;
        }
        if (end - p < 2)
            return false;
        if (name)
            name->append(QString::fromUtf8(segment, int(p - segment)));
        const char escaped = p[1];
        p += 2;
        if (escaped == 'u') {
            if (end - p < 4)
                return false;
            int unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexValue(p[i]);
                if (digit < 0)
                    return false;
                unit = unit * 16 + digit;
            }
            p += 4;
            if (name)
                name->append(QChar(ushort(unit)));
        } else if (uchar(escaped) >= 0x80) {
            return false;
        } else if (name) {
            switch (escaped) {
            case 'b':
                name->append(QLatin1Char('\b'));
                break;
            case 'f':
                name->append(QLatin1Char('\f'));
                break;
            case 'n':
                name->append(QLatin1Char('\n'));
                break;
            case 'r':
                name->append(QLatin1Char('\r'));
                break;
            case 't':
                name->append(QLatin1Char('\t'));
                break;
            default:
                name->append(QLatin1Char(escaped));
            }
        }
        segment = p;
    }
    return false;
}

} // namespace

bool distinctMembers(const QByteArray& text)
{
    struct Level
    {
        bool object;
        bool expectName;
        size_t firstName; // this object's names are names[firstName...]
    };
    QVarLengthArray<Level, 8> levels;
    std::vector<QString> names;
    const char* p = text.constData();
    const char* const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case '{':
        case '[':
            if (levels.size() == MaxJsonDepth)
                return false;
            levels.append(Level{c == '{', c == '{', names.size()});
            break;
        case '}':
        case ']': {
            if (levels.isEmpty() || levels.last().object != (c == '}'))
                return false;
            const auto first = names.begin() + std::ptrdiff_t(levels.last().firstName);
            std::sort(first, names.end());
            if (std::adjacent_find(first, names.end()) != names.end())
                return false;
            names.erase(first, names.end());
            levels.removeLast();
            break;
        }
        case ',':
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectName = true;
            break;
        case '"': {
            const bool isName = !levels.isEmpty() && levels.last().expectName;
            QString name;
            if (!scanString(p, end, isName ? &name : nullptr))
                return false;
            if (isName) {
                // Qt compares a key only up to a NUL it holds, so two such names can collide
                // without looking alike; no member name of this protocol holds one.
                if (name.contains(QChar(0)))
                    return false;
                names.push_back(name);
                levels.last().expectName = false;
            }
            break;
        }
        default:
            break;
        }
    }
    // Text that ends inside an object or array is malformed anyway.
    return levels.isEmpty();
}

} // namespace Wire

namespace {
constexpr qint64 MaxPendingOutput = 327712;
constexpr int MaxControlFrame = Wire::MaxControlText + 5;
// A frame's length field and kind.
constexpr int HeaderBytes = 5;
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
    char header[HeaderBytes];
    qToBigEndian<quint32>(quint32(bytes.size() + 1), header);
    header[HeaderBytes - 1] = 'B';
    return writeFrame(header, HeaderBytes, bytes.constData(), bytes.size());
}

void Channel::closeAfterWrite()
{
    if (!ended)
        m_socket->disconnectFromHost();
}

void Channel::finish(const QString& reason)
{
    end(reason, false);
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
        char header[HeaderBytes];
        if (decoder.pendingSize() == 0 && m_socket->peek(header, HeaderBytes) == HeaderBytes &&
            header[HeaderBytes - 1] == 'B')
            room = HeaderBytes;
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
            if (frame.kind == 'B') {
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
