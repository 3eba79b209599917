// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class QTcpSocket;

// The byte-level format every connection speaks, its field rules and the
// vocabulary of the three conversations (catalogue, download, submission).
namespace Wire {

constexpr int KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;

constexpr int MaxPayload = 64 * KiB;
constexpr int MaxControlText = 16 * KiB;
constexpr int MaxBuffered = 131080;
constexpr qint64 MaxFileSize = 256 * MiB;
constexpr int ProtocolVersion = 1;
// Where the teacher listens unless told otherwise, and where students look first.
constexpr quint16 DefaultPort = 45457;

// Field lengths in characters (UTF-16 code units), and the characters a bare file name may not
// hold.
constexpr int MaxIdentifier = 32;
constexpr int MaxPersonName = 40;
constexpr int MaxFileName = 100;
inline const QString FileNameForbidden = QStringLiteral("<>:\"/\\|?*");
// The longest file name the system stores, counted in bytes of its UTF-8 form.
constexpr int MaxFileNameBytes = 255;

struct Frame
{
    char kind = 0;
    QByteArray payload;
};

// Incremental frame decoder with hard limits. Its buffer is allocated once and reused: a
// frame's bytes are decoded where they were read, and a data frame that arrives in pieces is
// assembled in its own payload array, which is reused for the next frame once every copy of it
// is gone. The channel reads straight into space() and decodes with wrote(); feed() does the
// same for a chunk held elsewhere.
class Decoder
{
public:
    // Appends the frames that `chunk` completes, each with a payload of its own.
    bool feed(const QByteArray& chunk, QVector<Frame>& frames, QString& error);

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

QByteArray json(const QJsonObject& object);
QByteArray data(const QByteArray& bytes);

// Line and paragraph separators and the bidirectional controls: characters that make a text
// show something other than it holds. Names refuse them; terminals get them escaped.
bool deceptive(uint code);
// Text from elsewhere made safe to show: control characters, the deceptive characters above and
// unpaired surrogates are written as \xNN or \uNNNN, so that no terminal escape sequence runs
// and a name in a log or on a terminal stays on its one line, showing what it holds.
QString printable(const QString& text);

bool identifier(const QString& text);
// What identifier asks of a task or student identifier, as a clause for messages.
QString identifierRule();
bool personName(const QString& text);
bool fileName(const QString& text);
// What fileName asks of a name, as a clause for messages.
QString fileNameRule();
bool digest(const QString& text);
bool number(const QJsonObject& object, const QString& key, qint64& value);
// The "size" member as shown and exported: truncated toward zero; 0 when it is missing, not a
// number or beyond a 64-bit integer. For a size that passed `number` it is that number.
qint64 size(const QJsonObject& object);

// The name each stored submission keeps its receipt under; no submitted file may take it.
inline const QString ReceiptFile = QStringLiteral("receipt.json");
// The text fields of a "put", in the order they are checked: task and student identifiers,
// the student's name, and a bare file name other than the receipt's in any letter case.
bool submission(const QString& task, const QString& student, const QString& name,
                const QString& file);

// Objects and arrays nested deeper than this make a control message malformed.
constexpr int MaxJsonDepth = 32;

// False for JSON text that names a member twice in one object, at any depth, or nests deeper
// than MaxJsonDepth. Qt 5's parser never frees the first of two values of one name, so control
// text is checked here before it is parsed. A byte-level scan that accepts whatever else Qt
// accepts; it costs one pass over the text and keeps only the names of the open objects.
bool distinctMembers(const QByteArray& text);

// Member names and "op" values. Nothing else in the code base spells them.
namespace Key {
inline const QString op = QStringLiteral("op");
inline const QString version = QStringLiteral("version");
inline const QString task = QStringLiteral("task");
inline const QString title = QStringLiteral("title");
inline const QString files = QStringLiteral("files");
inline const QString id = QStringLiteral("id");
inline const QString file = QStringLiteral("file");
inline const QString size = QStringLiteral("size");
inline const QString student = QStringLiteral("student");
inline const QString name = QStringLiteral("name");
inline const QString sha256 = QStringLiteral("sha256");
inline const QString receipt = QStringLiteral("receipt");
inline const QString receivedAt = QStringLiteral("receivedAt");
inline const QString message = QStringLiteral("message");
} // namespace Key

namespace Op {
inline const QString list = QStringLiteral("list");
inline const QString get = QStringLiteral("get");
inline const QString put = QStringLiteral("put");
inline const QString end = QStringLiteral("end");
inline const QString received = QStringLiteral("received");
inline const QString meta = QStringLiteral("meta");
inline const QString ready = QStringLiteral("ready");
inline const QString saved = QStringLiteral("saved");
inline const QString error = QStringLiteral("error");
} // namespace Op

// The teacher peer's own refusal texts, sent in "error".
namespace Refusal {
inline const QString version = QStringLiteral("协议版本不匹配。");
inline const QString task = QStringLiteral("任务已改变，请刷新教师文件列表。");
inline const QString staleId = QStringLiteral("文件编号已失效，请刷新列表。");
inline const QString fileChanged = QStringLiteral("发布文件已变化，请教师重新启动服务后刷新列表。");
inline const QString size = QStringLiteral("文件长度无效。");
inline const QString unknown = QStringLiteral("未知请求。");
inline const QString state = QStringLiteral("控制消息与当前传输状态不一致。");
inline const QString body = QStringLiteral("当前不接受文件正文。");
} // namespace Refusal

// Building messages. Byte counts are written as whole JSON numbers.
namespace Message {
QJsonObject list();
QJsonObject get(const QString& task, const QString& id);
QJsonObject put(const QString& task, const QString& student, const QString& name,
                const QString& file, qint64 size);
QJsonObject end(const QString& sha256);
QJsonObject received();
QJsonObject fileEntry(const QString& id, const QString& file, qint64 size);
QJsonObject catalog(const QString& task, const QString& title, const QJsonArray& files);
QJsonObject meta(const QString& file, qint64 size);
QJsonObject ready();
QJsonObject saved(const QJsonObject& receipt);
QJsonObject error(const QString& message);

// Reading messages.
QString op(const QJsonObject& message);
// The request's "version" as an integer; missing or not a number reads as 0.
int version(const QJsonObject& message);
// The text of an "error": its "message", or the generic refusal when that is
// missing or not a string.
QString errorText(const QJsonObject& message);
} // namespace Message

} // namespace Wire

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

    Channel(QTcpSocket* socket, int idleTimeoutMs, QObject* parent);

    bool send(const QJsonObject& object);
    bool sendBytes(const QByteArray& bytes);
    void closeAfterWrite();
    void finish(const QString& reason);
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
