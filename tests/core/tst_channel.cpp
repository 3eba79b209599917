// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoding.h"
#include "protocol/wire.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

namespace {

// Reads frames arriving at a plain socket, for checking what a channel sent.
struct FrameReader
{
    // The reader neither parents nor deletes the socket; cleanup() deletes it because it has no
    // parent, so tests hand the reader the side that no channel was built on.
    explicit FrameReader(QTcpSocket* s) : socket(s) {}

    QTcpSocket* socket = nullptr;
    // One decoder lives as long as the reader, so a frame split across two reads is joined from
    // the state the first read left behind.
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    // Every byte read is kept here too, so a test can compare the total on the wire with payload
    // sizes plus frame overhead.
    QByteArray raw;

    // Drains whatever has arrived, in reads of at most 65536 bytes, without waiting, so callers
    // repeat it inside QTRY_ until the frames they expect are in. A decode failure records a
    // failed check and returns from poll, and the calling test then fails on its own count.
    void poll()
    {
        while (socket->bytesAvailable() > 0) {
            const QByteArray chunk = socket->read(65536);
            raw += chunk;
            QString error;
            QVERIFY(feedDecoder(decoder, chunk, frames, error));
        }
    }
};

// Makes the compact JSON exactly compactSize bytes: it measures the object with an empty pad, then
// fills the pad with compactSize minus that base in 'p' characters, each adding one byte because
// it needs no escaping. With a base of B bytes, asking for 16384 gives a pad of 16384 − B
// characters; callers ask for sizes far above the base.
QJsonObject objectOfSize(int compactSize)
{
    QJsonObject object{{"op", "x"}, {"pad", ""}};
    const int base = QJsonDocument(object).toJson(QJsonDocument::Compact).size();
    object["pad"] = QString(compactSize - base, 'p');
    return object;
}

} // namespace

// Each slot gets a fresh connected socket pair from init(); a Channel built on one of its sockets
// takes that socket over, and cleanup() deletes only the sockets left without a parent.
class TestChannel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exchangesControlAndData();
    void idleTimeout_data();
    void idleTimeout();
    void progressPostponesIdleEnd();
    void badControlPayload_data();
    void badControlPayload();
    void decoderErrorDiscardsEarlierFrames();
    void controlSizeLimit();
    void sendBytesLimits_data();
    void sendBytesLimits();
    void pendingOutputCap();
    void sendBeforeConnected();
    void peerCloses();
    void socketError();
    void destructionEmitsNothing();
    void closeAfterWriteDeliversPendingData();
    void abortInsideControlHandler();
    void bytesWaitingBeforeChannel();
    void silentAfterClosed();
    void tinyFramesTakeTurns();
    void tinyFramesBeforeCloseAllArrive();
    void waitWhileAliveOutlastsIdleLimit();

private:
    SocketPair pair;
};

void TestChannel::init()
{
    // Assigning a new pair first drops the previous test's pointers, so no test reaches a socket
    // that a channel has already deleted.
    pair = SocketPair{};
    QVERIFY(pair.open());
}

void TestChannel::cleanup()
{
    // Sockets not handed to a channel are deleted here; a channel owns the rest.
    if (pair.client && !pair.client->parent())
        delete pair.client.data();
    if (pair.server && !pair.server->parent())
        delete pair.server.data();
}

void TestChannel::exchangesControlAndData()
{
    Channel a(pair.client, 20000, nullptr);
    Channel b(pair.server, 20000, nullptr);
    QSignalSpy controls(&b, &Channel::control);
    QSignalSpy blocks(&b, &Channel::block);
    QSignalSpy drained(&a, &Channel::drained);

    QVERIFY(a.send(Wire::Message::list()));
    QVERIFY(a.sendBytes("payload"));
    // Frames arrive in the order they were sent, so once the block, sent second, is in, the
    // control has been delivered too and needs no wait of its own.
    QTRY_COMPARE(blocks.count(), 1);
    QCOMPARE(controls.count(), 1);
    QCOMPARE(controls[0][0].toJsonObject(), Wire::Message::list());
    QCOMPARE(blocks[0][0].toByteArray(), QByteArray("payload"));
    // Only checked to have fired at least once, not for an exact count.
    QVERIFY(drained.count() >= 1);
}

// Each row pairs a requested limit with the least time the channel may take to give up; the first
// two rows show that limits under 100 ms are raised to 100.
void TestChannel::idleTimeout_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("atLeast");
    QTest::newRow("0 raised to 100") << 0 << 100;
    QTest::newRow("50 raised to 100") << 50 << 100;
    QTest::newRow("250") << 250 << 250;
    // Long enough for a coarse timer to round its expiry down.
    QTest::newRow("1000") << 1000 << 1000;
    QTest::newRow("2100") << 2100 << 2100;
}

void TestChannel::idleTimeout()
{
    QFETCH(int, interval);
    QFETCH(int, atLeast);
    QElapsedTimer clock;
    // The clock starts before the channel, so the measured time covers the whole limit, which the
    // channel counts from its construction.
    clock.start();
    Channel channel(pair.client, interval, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    QSignalSpy peerGone(pair.server, &QTcpSocket::disconnected);

    // The wait allows 5 s beyond the limit, so a slow machine fails only when the channel never
    // ends.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, interval + 5000);
    // Never early, although a coarse timer may fire up to 5 % before its time.
    QVERIFY2(clock.elapsed() >= atLeast, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(closed[0][0].toString(), QString("连接长时间没有收发进展，已结束。"));
    QCOMPARE(channel.ending(), Channel::Ending::Stalled);
    // The channel closes the socket itself, and the peer sees that as a disconnect.
    QCOMPARE(pair.client->state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(peerGone.count(), 1);
    // The pause shows that the disconnect following the stall is not reported as a second ending.
    QTest::qWait(20);
    QCOMPARE(closed.count(), 1);
}

// Each byte that arrives is progress, even the bytes of an unfinished frame; the limit counts
// from the last of them.
void TestChannel::progressPostponesIdleEnd()
{
    const int limit = 300;
    Channel channel(pair.server, limit, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    // A frame header with no payload after it, five bytes in all, so no frame ever completes and
    // only the arrival of single bytes can hold the limit off.
    const QByteArray unfinished = QByteArray::fromHex("000003e8") + 'J';
    QElapsedTimer sinceLast;
    // Each byte comes 100 ms after the one before, so the five take about 500 ms, well past the
    // 300 ms limit that would already have run out if only construction counted.
    for (const char byte : unfinished) {
        QTest::qWait(limit / 3);
        QCOMPARE(closed.count(), 0);
        pair.client->write(&byte, 1);
        QVERIFY(pair.client->waitForBytesWritten(1000));
        // Restarted after every byte, so at the end it measures from the last one, the point the
        // limit must count from.
        sinceLast.start();
    }
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY2(sinceLast.elapsed() >= limit, qPrintable(QString::number(sinceLast.elapsed())));
    QCOMPARE(closed[0][0].toString(), QString("连接长时间没有收发进展，已结束。"));
}

// Each row is a payload that a 'J' frame can carry but the channel must refuse: not an object, not
// JSON, trailing bytes, a repeated member at the top level or inside an array, and nesting that is
// too deep.
void TestChannel::badControlPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("not json") << QByteArray("hello");
    QTest::newRow("trailing garbage") << QByteArray("{}x");
    QTest::newRow("repeated member, object first")
        << QByteArray(R"({"op":"list","version":{"a":1},"version":1})");
    QTest::newRow("repeated member in a nested array")
        << QByteArray(R"({"op":"list","files":[{"id":[1],"id":"2"}]})");
    // Forty nested objects closed by forty braces: well-formed JSON whose only fault is its depth.
    QTest::newRow("nested too deep")
        << QByteArray("{\"a\":").repeated(40) + "1" + QByteArray(40, '}');
}

void TestChannel::badControlPayload()
{
    QFETCH(QByteArray, payload);
    Channel channel(pair.server, 20000, nullptr);
    QSignalSpy controls(&channel, &Channel::control);
    QSignalSpy closed(&channel, &Channel::closed);
    // A valid control follows in the same write; that it is never emitted shows the channel stops
    // at the first bad frame.
    pair.client->write(rawFrame('J', payload) + Wire::json(QJsonObject{{"op", "after"}}));

    QTRY_COMPARE(closed.count(), 1);
    // Every row ends with the same reason, whatever was wrong with the payload.
    QCOMPARE(closed[0][0].toString(), QString("控制消息不是JSON对象。"));
    QCOMPARE(controls.count(), 0);
    QTRY_COMPARE(pair.client->state(), QAbstractSocket::UnconnectedState);
}

void TestChannel::decoderErrorDiscardsEarlierFrames()
{
    Channel channel(pair.server, 20000, nullptr);
    QSignalSpy controls(&channel, &Channel::control);
    QSignalSpy closed(&channel, &Channel::closed);
    QByteArray badLength(4, Qt::Uninitialized);
    qToBigEndian<quint32>(1, badLength.data());
    // Both frames go out in one write. No control is emitted, so once the decoder fails on the
    // length prefix of 1, the complete frame before it is dropped rather than delivered.
    pair.client->write(Wire::json(Wire::Message::list()) + badLength);

    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("帧长度无效。"));
    QCOMPARE(controls.count(), 0);
}

void TestChannel::controlSizeLimit()
{
    Channel a(pair.client, 20000, nullptr);
    Channel b(pair.server, 20000, nullptr);
    QSignalSpy received(&b, &Channel::control);
    QSignalSpy closed(&a, &Channel::closed);

    // Exactly 16384 compact bytes is accepted and arrives unchanged.
    const QJsonObject largest = objectOfSize(16384);
    QVERIFY(a.send(largest));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received[0][0].toJsonObject(), largest);

    // One byte more is refused at once. send returns false, and the channel has already emitted
    // closed and disconnected before any turn of the event loop, so these checks need no QTRY.
    QVERIFY(!a.send(objectOfSize(16385)));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("控制消息过长。"));
    QCOMPARE(pair.client->state(), QAbstractSocket::UnconnectedState);
}

// Data payloads from 1 to 65536 bytes are sent; an empty one and one a byte over 65536 are
// refused.
void TestChannel::sendBytesLimits_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sent");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("1") << 1 << true;
    QTest::newRow("65536") << 65536 << true;
    QTest::newRow("65537") << 65537 << false;
}

void TestChannel::sendBytesLimits()
{
    QFETCH(int, size);
    QFETCH(bool, sent);
    Channel channel(pair.client, 20000, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    FrameReader reader(pair.server);

    // A refused size returns false without closing the channel, unlike the control-size and
    // pending-output limits.
    QCOMPARE(channel.sendBytes(QByteArray(size, 'd')), sent);
    QVERIFY(channel.send(Wire::Message::ready())); // still open either way
    // The comma operator polls before each count is read, so QTRY keeps draining the socket while
    // it waits.
    QTRY_COMPARE((reader.poll(), reader.frames.size()), sent ? 2 : 1);
    if (sent) {
        // A data frame costs five bytes beyond its payload: for size 1 the wire carries 1 + 5
        // bytes plus the whole ready frame.
        QCOMPARE(reader.raw.size(), size + 5 + Wire::json(Wire::Message::ready()).size());
        QCOMPARE(reader.frames[0].payload, QByteArray(size, 'd'));
    }
    QCOMPARE(closed.count(), 0);
}

void TestChannel::pendingOutputCap()
{
    Channel channel(pair.client, 20000, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    // Without a turn of the event loop everything stays pending: five full
    // frames (327,705 bytes) fit under the cap, the sixth does not.
    for (int i = 0; i < 5; ++i)
        QVERIFY(channel.sendBytes(QByteArray(65536, 'd')));
    QCOMPARE(closed.count(), 0);
    // A sixth frame would bring the pending total to 393,246 bytes (6 × 65,541). The send fails,
    // and the channel closes at once with the pending-output reason.
    QVERIFY(!channel.sendBytes(QByteArray(65536, 'd')));
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("待发送数据超限。"));
    QCOMPARE(pair.client->state(), QAbstractSocket::UnconnectedState);
}

// While the socket is still connecting, both kinds of send are refused, nothing is queued, and the
// channel stays open.
void TestChannel::sendBeforeConnected()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    // Handed to the channel, which owns it from here on.
    auto* socket = new QTcpSocket;
    Channel channel(socket, 20000, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    QSignalSpy connected(socket, &QTcpSocket::connected);
    socket->connectToHost(QHostAddress::LocalHost, listener.serverPort());

    QVERIFY(!channel.send(Wire::Message::list()));
    QVERIFY(!channel.sendBytes("x"));
    QTRY_COMPARE(connected.count(), 1);
    QTRY_VERIFY(listener.hasPendingConnections());
    QTcpSocket* accepted = listener.nextPendingConnection();
    // Gives any bytes queued before the connection time to reach the accepted side; none may
    // arrive.
    QTest::qWait(50);
    QCOMPARE(accepted->bytesAvailable(), qint64(0));
    QCOMPARE(socket->bytesToWrite(), qint64(0));
    QCOMPARE(closed.count(), 0);
}

void TestChannel::peerCloses()
{
    Channel channel(pair.server, 20000, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    // The channel starts Open and becomes Closed only after the peer's orderly disconnect.
    QCOMPARE(channel.ending(), Channel::Ending::Open);
    pair.client->disconnectFromHost();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("连接已关闭。"));
    QCOMPARE(channel.ending(), Channel::Ending::Closed);
    // The pause shows that the ending is reported only once.
    QTest::qWait(20);
    QCOMPARE(closed.count(), 1);
}

void TestChannel::socketError()
{
    // A port that was just free refuses the connection.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();
    listener.close();
    // Confirms that the port now refuses, so the channel's failure below comes from a refused
    // connection and not from another error.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!probe.waitForConnected(5000));

    auto* socket = new QTcpSocket;
    Channel channel(socket, 20000, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    // Connecting after the channel is built lets it see the socket's error and end as Broken with
    // the refused-connection message.
    socket->connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(),
             QStringLiteral(
                 "教师端拒绝连接：教师端可能尚未启动，或端口与教师端显示的不一致，请核对后重试。"));
    QCOMPARE(channel.ending(), Channel::Ending::Broken);
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(20);
    QCOMPARE(closed.count(), 1);
}

void TestChannel::destructionEmitsNothing()
{
    // Deleting the channel deletes its socket, shown by the null pointer, and disconnects the
    // peer, yet emits no closed signal.
    auto* channel = new Channel(pair.server, 20000, nullptr);
    QSignalSpy closed(channel, &Channel::closed);
    QSignalSpy peerGone(pair.client, &QTcpSocket::disconnected);
    delete channel;
    QVERIFY(pair.server.isNull());
    QCOMPARE(closed.count(), 0);
    QTRY_COMPARE(peerGone.count(), 1);
}

void TestChannel::closeAfterWriteDeliversPendingData()
{
    Channel channel(pair.client, 20000, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    FrameReader reader(pair.server);
    // Four full 65536-byte frames, filled with a, b, c and d, are queued before the close is asked
    // for.
    for (int i = 0; i < 4; ++i)
        QVERIFY(channel.sendBytes(QByteArray(65536, char('a' + i))));
    // Ends the channel only after its pending output is written; the reason is the same one an
    // orderly peer close gives.
    channel.closeAfterWrite();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("连接已关闭。"));
    // The reader drains the server side after the channel has closed, and all four frames are
    // still there; the last one carries the d bytes.
    QTRY_COMPARE((reader.poll(), reader.frames.size()), 4);
    QCOMPARE(reader.frames[3].payload, QByteArray(65536, 'd'));
}

void TestChannel::abortInsideControlHandler()
{
    Channel channel(pair.server, 20000, nullptr);
    QSignalSpy controls(&channel, &Channel::control);
    QSignalSpy blocks(&channel, &Channel::block);
    QSignalSpy closed(&channel, &Channel::closed);
    connect(&channel, &Channel::control, &channel, [&channel] { channel.abort("处理中止。"); });

    // Two controls and a data frame arrive in one write. Only the first control is emitted, and
    // then the abort's reason ends the channel, even for frames already read in the same batch.
    pair.client->write(Wire::json(QJsonObject{{"op", "first"}}) +
                       Wire::json(QJsonObject{{"op", "second"}}) + Wire::data("body"));
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("处理中止。"));
    QCOMPARE(controls.count(), 1);
    QCOMPARE(controls[0][0].toJsonObject().value("op").toString(), QString("first"));
    QCOMPARE(blocks.count(), 0);
    QTest::qWait(20);
    QCOMPARE(closed.count(), 1);
}

void TestChannel::bytesWaitingBeforeChannel()
{
    // The frame is waiting in the server socket's buffer before any channel exists, so no further
    // readyRead will announce it.
    pair.client->write(Wire::json(Wire::Message::list()));
    QVERIFY(pair.client->waitForBytesWritten(5000));
    QVERIFY(pair.server->waitForReadyRead(5000));
    QVERIFY(pair.server->bytesAvailable() > 0);

    Channel channel(pair.server, 20000, nullptr);
    QSignalSpy controls(&channel, &Channel::control);
    // Nothing is emitted from the constructor; the waiting frame is delivered on a later turn of
    // the event loop.
    QCOMPARE(controls.count(), 0);
    QTRY_COMPARE(controls.count(), 1);
    QCOMPARE(controls[0][0].toJsonObject(), Wire::Message::list());
}

void TestChannel::silentAfterClosed()
{
    Channel channel(pair.server, 20000, nullptr);
    QSignalSpy controls(&channel, &Channel::control);
    QSignalSpy blocks(&channel, &Channel::block);
    QSignalSpy drained(&channel, &Channel::drained);
    QSignalSpy closed(&channel, &Channel::closed);

    // A local abort emits closed synchronously with the given reason and records the Local ending.
    channel.abort("完成。");
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed[0][0].toString(), QString("完成。"));
    QCOMPARE(channel.ending(), Channel::Ending::Local);

    // After the end, incoming frames, sends, a second abort, closeAfterWrite and the peer's
    // disconnect all leave the channel silent: one closed signal and nothing else.
    pair.client->write(Wire::json(Wire::Message::list()) + Wire::data("x"));
    QVERIFY(!channel.send(Wire::Message::ready()));
    QVERIFY(!channel.sendBytes("y"));
    channel.abort("再次。");
    channel.closeAfterWrite();
    pair.client->disconnectFromHost();
    QTest::qWait(100);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(controls.count() + blocks.count() + drained.count(), 0);
}

// A peer that sends thousands of 1-byte data frames at once gets them all delivered, in order,
// but in turns: another connection of the same thread is heard before the flood is through.
void TestChannel::tinyFramesTakeTurns()
{
    SocketPair other;
    QVERIFY(other.open());
    Channel flooded(pair.server, 20000, nullptr);
    Channel quiet(other.server, 20000, nullptr);
    // char(i) wraps for i above 127, but the expected bytes are built the same way, so the
    // comparison checks order alone.
    constexpr int Frames = 3000;
    QByteArray flood;
    for (int i = 0; i < Frames; ++i)
        flood += Wire::data(QByteArray(1, char(i)));
    QByteArray received;
    int blocksBeforeQuiet = -1;
    connect(&flooded, &Channel::block, this,
            [&received](const QByteArray& bytes) { received += bytes; });
    // Records how many flood bytes had been delivered when the quiet connection's control came in.
    connect(&quiet, &Channel::control, this,
            [&](const QJsonObject&) { blocksBeforeQuiet = received.size(); });
    pair.client->write(flood);
    // The flood is completely written before the quiet message is sent, so a count below Frames
    // means the quiet channel was heard while the flood was still being delivered.
    QVERIFY(pair.client->waitForBytesWritten(5000));
    other.client->write(Wire::json(Wire::Message::list()));
    QVERIFY(other.client->waitForBytesWritten(5000));

    QTRY_COMPARE(received.size(), Frames);
    QByteArray expected;
    for (int i = 0; i < Frames; ++i)
        expected += char(i);
    QCOMPARE(received, expected);
    QVERIFY2(blocksBeforeQuiet >= 0 && blocksBeforeQuiet < Frames,
             qPrintable(QString::number(blocksBeforeQuiet)));
    // cleanup() does not know this pair, and its server socket belongs to quiet, so only the
    // client is deleted here.
    delete other.client.data();
}

// Frames paced into turns are still all delivered, in order, when the peer closes right after
// them; the close is reported last.
void TestChannel::tinyFramesBeforeCloseAllArrive()
{
    Channel channel(pair.server, 20000, nullptr);
    QStringList events;
    // uchar turns byte values 128 to 199 into positive numbers that match the expected list.
    connect(&channel, &Channel::block, this,
            [&events](const QByteArray& bytes) { events << QString::number(uchar(bytes.at(0))); });
    connect(&channel, &Channel::control, this,
            [&events](const QJsonObject& object) { events << Wire::Message::op(object); });
    connect(&channel, &Channel::closed, this,
            [&events](const QString& reason) { events << reason; });
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < 1000; ++i) {
        // Values repeat every 200 frames; the 1000 data frames are followed by one control frame.
        bytes += Wire::data(QByteArray(1, char(i % 200)));
        expected << QString::number(i % 200);
    }
    bytes += Wire::json(Wire::Message::received());
    expected << QStringLiteral("received") << QStringLiteral("连接已关闭。");
    pair.client->write(bytes);
    // Disconnecting right after the write puts the close behind every frame in the stream.
    pair.client->disconnectFromHost();
    QTRY_COMPARE(events.size(), expected.size());
    QCOMPARE(events, expected);
    QCOMPARE(channel.ending(), Channel::Ending::Closed);
}

// A channel told to wait while the peer lives outlasts its no-progress limit, and still ends
// when the peer closes.
void TestChannel::waitWhileAliveOutlastsIdleLimit()
{
    // A 150 ms limit, which the wait below outlasts four times over.
    Channel channel(pair.server, 150, nullptr);
    QSignalSpy closed(&channel, &Channel::closed);
    channel.waitWhileAlive();
    // waitWhileAlive turns on TCP keepalive for the socket.
    QCOMPARE(pair.server->socketOption(QAbstractSocket::KeepAliveOption).toInt(), 1);
    QTest::qWait(600);
    QCOMPARE(closed.count(), 0);
    pair.client->disconnectFromHost();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(channel.ending(), Channel::Ending::Closed);
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
