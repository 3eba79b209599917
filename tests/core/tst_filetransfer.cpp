// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/wire.h"
#include "testutil.h"
#include "transfer/filetransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each of these texts is compared exactly against a message from the sender or the receiver, so a
// change of wording on their side must be copied here.
const QString openRefusal = QStringLiteral("请选择256 MiB以内的普通文件，不接受链接。");
const QString modifiedError = QStringLiteral("发送期间源文件被修改，请重试。");
const QString readError = QStringLiteral("读取文件失败或文件提前结束。");
const QString targetError = QStringLiteral("目标不能是链接或目录。");
const QString sizeError = QStringLiteral("文件超过256 MiB上限或长度无效。");
const QString blockError = QStringLiteral("收到的正文超出约定长度或当前不在接收状态。");
const QString lengthError = QStringLiteral("文件长度不完整，未保存。");
const QString digestError = QStringLiteral("SHA256不一致，未保存。");

// Turns the sender's three signals into text lines in events. The connections use the sender as
// context, so they end when the sender is destroyed. The caller's list must live at least that
// long.
void record(FileSender* sender, QStringList& events)
{
    QObject::connect(sender, &FileSender::progress, sender, [&events](qint64 sent, qint64 total) {
        events << QStringLiteral("progress %1/%2").arg(sent).arg(total);
    });
    QObject::connect(sender, &FileSender::queued, sender,
                     [&events](const QString& sha) { events << QStringLiteral("queued ") + sha; });
    QObject::connect(sender, &FileSender::failed, sender, [&events](const QString& error) {
        events << QStringLiteral("failed ") + error;
    });
}

// Builds the progress lines expected for a run of frame sizes; the first number is cumulative. For
// example, {65536, 37856} with total 103392 gives "progress 65536/103392" and then "progress
// 103392/103392". An empty list gives no lines.
QStringList progressEvents(const QList<qint64>& blocks, qint64 total)
{
    QStringList events;
    qint64 sent = 0;
    for (qint64 size : blocks) {
        sent += size;
        events << QStringLiteral("progress %1/%2").arg(sent).arg(total);
    }
    return events;
}

// A sender writing into one end of a loopback connection and a channel reading the other end.
struct Loopback
{
    // Parent of both channels, so they are deleted with the Loopback. It is declared first, so it
    // is destroyed after the other members.
    QObject owner;
    // Client end that the sender writes to. It is passed as both constructor arguments of the
    // sender.
    Channel* out = nullptr;
    FileSender* sender = nullptr;
    // Payload of each data frame, in the order the reading channel delivered them.
    QList<QByteArray> blocks;
    // Counts every control message that reaches the reading end; flush waits for this count to
    // grow.
    int markers = 0;
    QStringList events;
    QTemporaryDir sourceDir;
    // Members are initialised in declaration order, so sourceDir already exists when this path is
    // built from it.
    const QString source = sourceDir.filePath(QStringLiteral("source.bin"));

    bool open()
    {
        // If the pair cannot be opened, nothing is created and sender stays null, so callers must
        // check the result before using it.
        SocketPair pair;
        if (!pair.open())
            return false;
        out = new Channel(pair.client, 20000, &owner);
        auto* in = new Channel(pair.server, 20000, &owner);
        sender = new FileSender(out, out);
        // Both connections use owner as context, so they stop when the Loopback is destroyed,
        // together with the captured this.
        QObject::connect(in, &Channel::block, &owner,
                         [this](const QByteArray& bytes) { blocks << bytes; });
        QObject::connect(in, &Channel::control, &owner, [this] { ++markers; });
        record(sender, events);
        return true;
    }

    // Opens the link with a source file of 300,000 bytes ready for the sender: four full frames
    // and a short one.
    bool openWithSource()
    {
        // 300000 = 4 × 65536 + 37856. The checks short-circuit, so open() is skipped when the
        // temporary directory or the write fails.
        return sourceDir.isValid() && writeFile(source, pattern(300000)) && open();
    }

    // Sends a control message behind everything written so far and waits until it arrives, so
    // that every data frame the sender wrote before has been counted.
    bool flush()
    {
        // The marker is written after the sender's frames on the same connection, so its arrival
        // means every earlier frame has been received.
        const int before = markers;
        if (!out->send(QJsonObject{{Wire::Key::op, QStringLiteral("marker")}}))
            return false;
        return QTest::qWaitFor([&] { return markers > before; });
    }
};

} // namespace

// QtTest runs each slot once for every row that its _data slot adds. The columns are read back
// with QFETCH by name and type.
class TestFileTransfer : public QObject
{
    Q_OBJECT

private slots:
    void receiverGathersSmallPieces_data();
    void receiverGathersSmallPieces();
    void sendsFileInBlocks_data();
    void sendsFileInBlocks();
    void open_data();
    void open();
    void sourceChangedDuringSending_data();
    void sourceChangedDuringSending();
    void stopAndStartOutOfTurn_data();
    void stopAndStartOutOfTurn();
    void pausesWhileSocketBacklogged();
    void failsWhenChannelRefuses_data();
    void failsWhenChannelRefuses();

    void receiverReplacesTargetOnlyOnCommit_data();
    void receiverReplacesTargetOnlyOnCommit();
    void receiverRefusesDigest_data();
    void receiverRefusesDigest();
    void receiverRefusesBlock_data();
    void receiverRefusesBlock();
    void receiverRefusesBegin_data();
    void receiverRefusesBegin();
    void receiverAcceptsSizeBounds();
};

void TestFileTransfer::sendsFileInBlocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<qint64>>("blocks");

    // The empty file sends no frame at all; only the queued line is expected.
    QTest::newRow("300000 bytes") << 300000 << QList<qint64>{65536, 65536, 65536, 65536, 37856};
    QTest::newRow("empty") << 0 << QList<qint64>{};
    QTest::newRow("one byte") << 1 << QList<qint64>{1};
    QTest::newRow("one full block") << 65536 << QList<qint64>{65536};
}

void TestFileTransfer::sendsFileInBlocks()
{
    QFETCH(int, size);
    QFETCH(QList<qint64>, blocks);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("source.bin"));
    const QByteArray content = pattern(size);
    QVERIFY(writeFile(path, content));

    Loopback link;
    QVERIFY(link.open());
    QString error;
    QVERIFY2(link.sender->open(path, error), qPrintable(error));
    QCOMPARE(link.sender->total(), qint64(size));
    // The events list is still empty right after start(), which shows the sender does its work
    // from the event loop and not inside start().
    link.sender->start();
    QVERIFY(link.events.isEmpty());

    // Waits until the last line is not progress, which means the sender has reported either queued
    // or failed.
    QTRY_VERIFY(!link.events.isEmpty() &&
                !link.events.last().startsWith(QLatin1String("progress")));
    QCOMPARE(link.events, progressEvents(blocks, size)
                              << QStringLiteral("queued ") + sha256(content));

    // Events come from the sending side, while blocks only fill as the reading channel processes
    // data, so a flush is needed before counting them.
    QVERIFY(link.flush());
    QList<qint64> received;
    QByteArray joined;
    for (const QByteArray& block : qAsConst(link.blocks)) {
        received << block.size();
        joined += block;
    }
    QCOMPARE(received, blocks);
    QCOMPARE(joined, content);

    // A finished transfer does not start again.
    link.sender->start();
    QVERIFY(link.flush());
    QCOMPARE(link.blocks.size(), blocks.size());
    QCOMPARE(link.events.size(), blocks.size() + 1);
}

void TestFileTransfer::open_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("accepted");

    // The sparse files let the 256 MiB bound be checked without writing that much data.
    QTest::newRow("exactly 256 MiB") << "bound" << true;
    QTest::newRow("one byte over 256 MiB") << "over" << false;
    QTest::newRow("link to a file") << "link" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("missing") << "missing" << false;
}

void TestFileTransfer::open()
{
    QFETCH(QString, kind);
    QFETCH(bool, accepted);

    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    // A valid file is opened first, so the test can show that a refused open discards it.
    QVERIFY(writeFile(plain, pattern(1000)));
    const QString path = dir.filePath(QStringLiteral("candidate"));
    // For "missing", nothing is created, so the candidate path does not exist.
    if (kind == QLatin1String("bound"))
        QVERIFY(sparseFile(path, Wire::MaxFileSize));
    else if (kind == QLatin1String("over"))
        QVERIFY(sparseFile(path, Wire::MaxFileSize + 1));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(plain, path));
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("candidate")));

    Loopback link;
    QVERIFY(link.open());
    QString error;
    // A refused open also ends whatever the sender had prepared before.
    QVERIFY2(link.sender->open(plain, error), qPrintable(error));
    // Stops at the first failed check of the if/else chain above, because QVERIFY returns from the
    // test function.
    QCOMPARE(link.sender->open(path, error), accepted);
    if (accepted) {
        // The size is reported from the sparse file; nothing is sent in this row.
        QCOMPARE(link.sender->total(), Wire::MaxFileSize);
        return;
    }
    QCOMPARE(error, openRefusal);
    // If the earlier plain file were still prepared, this start would produce progress lines and
    // frames.
    link.sender->start();
    QVERIFY(link.flush());
    QCOMPARE(link.events, QStringList());
    QCOMPARE(link.blocks.size(), 0);
}

void TestFileTransfer::sourceChangedDuringSending_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("events");

    const QList<qint64> all{65536, 65536, 65536, 65536, 37856};
    // For append and touch, all five frames go out before the failure is reported, so the change
    // is detected only after the body has been read.
    QTest::newRow("appended") << "append"
                              << (progressEvents(all, 300000) << "failed " + modifiedError);
    QTest::newRow("modification time changed")
        << "touch" << (progressEvents(all, 300000) << "failed " + modifiedError);
    // After truncation to one block, the second read finds the end of the file, so there is one
    // progress line and then readError.
    QTest::newRow("truncated") << "truncate"
                               << (progressEvents({65536}, 300000) << "failed " + readError);
}

void TestFileTransfer::sourceChangedDuringSending()
{
    QFETCH(QString, change);
    QFETCH(QStringList, events);

    Loopback link;
    QVERIFY(link.openWithSource());
    QString error;
    QVERIFY2(link.sender->open(link.source, error), qPrintable(error));
    bool changed = false;
    // Alters the source only on the first progress signal. A QVERIFY in the lambda leaves only the
    // lambda, but QtTest still records the failure.
    connect(link.sender, &FileSender::progress, link.sender, [&] {
        if (changed)
            return;
        changed = true;
        QFile file(link.source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == QLatin1String("append")) {
            QVERIFY(file.seek(file.size()));
            QCOMPARE(file.write("x"), qint64(1));
        } else if (change == QLatin1String("touch")) {
            // Any time that differs from the file's current one is enough; only the change
            // matters.
            QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC),
                                     QFileDevice::FileModificationTime));
        } else {
            // 65536 bytes is exactly the first frame already sent, so the next read starts at the
            // end of the file.
            QVERIFY(file.resize(65536));
        }
    });
    link.sender->start();

    QTRY_VERIFY(!link.events.isEmpty() &&
                !link.events.last().startsWith(QLatin1String("progress")));
    QCOMPARE(link.events, events);
    QVERIFY(link.flush());
    // One frame per progress line; the failure line matches no frame, so nothing is sent after the
    // check fails.
    QCOMPARE(link.blocks.size(), events.size() - 1);
}

void TestFileTransfer::stopAndStartOutOfTurn_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("start before open") << "unopened" << QStringList();
    // stop() is called right after start(), before the event loop runs, so no frame goes out.
    QTest::newRow("stop while a step is pending") << "pending" << QStringList();
    // The first frame is already written when progress fires, so one frame arrives even though
    // stop() is called at once.
    QTest::newRow("stop from the first progress") << "progress" << progressEvents({65536}, 300000);
}

void TestFileTransfer::stopAndStartOutOfTurn()
{
    QFETCH(QString, when);
    QFETCH(QStringList, events);

    Loopback link;
    QVERIFY(link.openWithSource());
    QString error;
    if (when != QLatin1String("unopened"))
        QVERIFY2(link.sender->open(link.source, error), qPrintable(error));
    if (when == QLatin1String("progress"))
        connect(link.sender, &FileSender::progress, link.sender, [&] { link.sender->stop(); });
    link.sender->start();
    if (when == QLatin1String("pending"))
        link.sender->stop();

    QVERIFY(link.flush());
    QCOMPARE(link.events, events);
    // Each progress line matches exactly one frame received.
    QCOMPARE(link.blocks.size(), events.size());

    // Stopped means closed: starting again sends nothing.
    link.sender->start();
    QVERIFY(link.flush());
    QCOMPARE(link.events, events);
    QCOMPARE(link.blocks.size(), events.size());
}

void TestFileTransfer::pausesWhileSocketBacklogged()
{
    // Enough zeros to fill every buffer between the two sockets many times over.
    const qint64 size = 64 * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    QVERIFY(sparseFile(path, size));
    // Hashing the zeros chunk by chunk gives the same SHA-256 as hashing the whole file, without
    // holding 64 MiB in memory.
    QCryptographicHash zeros(QCryptographicHash::Sha256);
    for (qint64 done = 0; done < size; done += Wire::MaxPayload)
        zeros.addData(QByteArray(Wire::MaxPayload, '\0'));

    SocketPair pair;
    QVERIFY(pair.open());
    QObject owner;
    auto* out = new Channel(pair.client, 20000, &owner);
    QTcpSocket* peer = pair.server;
    // Reparented so owner deletes the server socket with the channel.
    peer->setParent(&owner);
    // The peer reads nothing: its socket stops taking data from the system once this is full.
    peer->setReadBufferSize(65536);

    auto* sender = new FileSender(out, out);
    QStringList events;
    record(sender, events);
    // Samples the client socket's unwritten bytes at each progress signal to find the largest
    // backlog the sender allowed.
    qint64 highestBacklog = 0;
    connect(sender, &FileSender::progress, sender,
            [&] { highestBacklog = qMax(highestBacklog, pair.client->bytesToWrite()); });
    QString error;
    QVERIFY2(sender->open(path, error), qPrintable(error));
    sender->start();

    // Paused: the backlog is at 256 KiB or more and nothing moved during two poll intervals.
    int lastCount = -1;
    qint64 lastBacklog = -1;
    int quiet = 0;
    const auto paused = [&] {
        const qint64 backlog = pair.client->bytesToWrite();
        // Any change in events or in the backlog resets quiet to 0. Two polls in a row without
        // change are needed to count as a pause.
        quiet = events.size() == lastCount && backlog == lastBacklog ? quiet + 1 : 0;
        lastCount = events.size();
        lastBacklog = backlog;
        return quiet >= 2 && backlog > FileSender::MaxBacklog;
    };
    QTRY_VERIFY(paused());
    // The transfer is unfinished: the last line is still progress, and fewer lines exist than
    // there are frames.
    QVERIFY(!events.isEmpty());
    QVERIFY(events.last().startsWith(QLatin1String("progress")));
    QVERIFY(events.size() < size / Wire::MaxPayload);

    qint64 arrived = 0;
    // The initial readAll drains what filled the read buffer before the connection was made.
    // Freeing it lets the socket take data again and emit readyRead for the rest.
    connect(peer, &QTcpSocket::readyRead, &owner, [&] { arrived += peer->readAll().size(); });
    arrived += peer->readAll().size();

    // The whole 64 MiB must finish within 30 seconds once the peer reads.
    QTRY_VERIFY_WITH_TIMEOUT(!events.last().startsWith(QLatin1String("progress")), 30000);
    QCOMPARE(events.last(),
             QStringLiteral("queued ") + QString::fromLatin1(zeros.result().toHex()));
    // One progress line per frame plus the final queued line.
    QCOMPARE(events.size(), size / Wire::MaxPayload + 1);
    // One full frame on top of the pause threshold, still under the channel's cap.
    QVERIFY(highestBacklog <= FileSender::MaxBacklog + Wire::HeaderBytes + Wire::MaxPayload);
    // This count expects 5 bytes of framing on top of the payload of each data frame. No control
    // message is sent in this test.
    QTRY_COMPARE(arrived, size + size / Wire::MaxPayload * 5);
}

void TestFileTransfer::failsWhenChannelRefuses_data()
{
    QTest::addColumn<bool>("fromProgress");
    QTest::addColumn<QStringList>("events");

    // The "closed" text comes from the channel's abort reason, and the failure line comes from the
    // sender.
    const QString refused = QStringLiteral("failed 连接未能接收待发送数据。");
    QTest::newRow("channel ended before start") << false << QStringList{"closed 完成。", refused};
    // The channel's own end is reported before the sender's failure.
    QTest::newRow("channel aborted from progress")
        << true << (progressEvents({65536}, 300000) << "closed 中止。" << refused);
}

void TestFileTransfer::failsWhenChannelRefuses()
{
    QFETCH(bool, fromProgress);
    QFETCH(QStringList, events);

    Loopback link;
    QVERIFY(link.openWithSource());
    // Records the channel's own closed signal in the same list, so the order of the two reports
    // can be compared.
    connect(link.out, &Channel::closed, link.sender,
            [&link](const QString& reason) { link.events << QStringLiteral("closed ") + reason; });
    QString error;
    QVERIFY2(link.sender->open(link.source, error), qPrintable(error));
    if (fromProgress)
        connect(link.sender, &FileSender::progress, link.sender,
                [&link] { link.out->abort(QStringLiteral("中止。")); });
    else
        link.out->abort(QStringLiteral("完成。"));
    // In the first row the channel is already aborted when start() runs, so the sender fails
    // without sending a frame.
    link.sender->start();

    QTRY_COMPARE(link.events.size(), events.size());
    QCOMPARE(link.events, events);
    // Failed means closed: starting again sends nothing.
    link.sender->start();
    // Gives any pending event-loop work time to run, so a wrong restart would show up as extra
    // lines.
    QTest::qWait(20);
    QCOMPARE(link.events, events);
}

void TestFileTransfer::receiverReplacesTargetOnlyOnCommit_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("error");

    // Only commit and upper replace the target. Every other ending must leave it as it was: old
    // bytes, or absent.
    QTest::newRow("commit") << true << "commit" << QString();
    QTest::newRow("commit, new target") << false << "commit" << QString();
    QTest::newRow("upper-case digest") << true << "upper" << QString();
    QTest::newRow("other digest") << true << "other" << digestError;
    QTest::newRow("short body") << true << "short" << lengthError;
    QTest::newRow("short body, new target") << false << "short" << lengthError;
    QTest::newRow("cancel") << true << "cancel" << QString();
    QTest::newRow("cancel, new target") << false << "cancel" << QString();
    QTest::newRow("second begin") << true << "again" << QString();
    QTest::newRow("receiver destroyed") << true << "destroy" << QString();
}

void TestFileTransfer::receiverReplacesTargetOnlyOnCommit()
{
    QFETCH(bool, existing);
    QFETCH(QString, ending);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    const QByteArray old("old bytes");
    if (existing)
        QVERIFY(writeFile(target, old));
    const QByteArray body = pattern(150000);
    // The upper-case row shows the digest is compared without regard to case.
    const bool replaced = ending == QLatin1String("commit") || ending == QLatin1String("upper");

    auto receiver = std::make_unique<FileReceiver>();
    QString message;
    QVERIFY2(receiver->begin(target, body.size(), true, message), qPrintable(message));
    // The short row feeds 131072 of 150000 bytes, two full frames of 65536. The other rows feed
    // 65536, 65536 and 18928.
    const int fed = ending == QLatin1String("short") ? 131072 : body.size();
    for (int offset = 0; offset < fed; offset += Wire::MaxPayload)
        QVERIFY(receiver->append(body.mid(offset, qMin(Wire::MaxPayload, fed - offset)), message));
    QCOMPARE(receiver->received(), qint64(fed));
    // Before commit, the target is untouched: an existing one keeps its old bytes, and a new one
    // does not exist yet.
    QCOMPARE(QFile::exists(target), existing);
    QCOMPARE(readFile(target), existing ? old : Unreadable);

    if (ending == QLatin1String("commit")) {
        // After a successful commit the receiver holds no transfer, so a second commit fails with
        // lengthError.
        QVERIFY2(receiver->commit(sha256(body), message), qPrintable(message));
        QVERIFY(!receiver->commit(sha256(body), message));
        QCOMPARE(message, lengthError);
    } else if (ending == QLatin1String("upper")) {
        QVERIFY2(receiver->commit(sha256(body).toUpper(), message), qPrintable(message));
    } else if (ending == QLatin1String("other") || ending == QLatin1String("short")) {
        // The short row uses the digest of exactly the bytes fed, so its failure comes from the
        // length and not the digest.
        const QString digest =
            ending == QLatin1String("other") ? sha256(pattern(150000, 1)) : sha256(body.left(fed));
        QVERIFY(!receiver->commit(digest, message));
        QCOMPARE(message, error);
        // cancel() after the failed commit is what leaves the directory without leftover data.
        receiver->cancel();
    } else if (ending == QLatin1String("cancel")) {
        // A second cancel must be harmless. A commit after cancel fails as if nothing had been
        // received.
        receiver->cancel();
        receiver->cancel();
        QVERIFY(!receiver->commit(sha256(body), message));
        QCOMPARE(message, lengthError);
    } else if (ending == QLatin1String("again")) {
        // A second begin on the same target drops the partial body: received goes back to zero and
        // the old file is kept.
        QVERIFY2(receiver->begin(target, 10, true, message), qPrintable(message));
        QCOMPARE(receiver->received(), qint64(0));
        QCOMPARE(readFile(target), old);
        receiver->cancel();
    } else {
        // Destroying the receiver in the middle of a transfer must leave the directory as it was.
        receiver.reset();
    }

    // Listing the directory catches any leftover temporary file beside the target.
    QCOMPARE(entries(dir.path()), existing || replaced ? QStringList{"target.bin"} : QStringList());
    QCOMPARE(readFile(target), replaced ? body : existing ? old : Unreadable);
}

void TestFileTransfer::receiverRefusesDigest_data()
{
    QTest::addColumn<QString>("digest");

    const QString good = sha256(pattern(1000));
    // Each malformed form yields digestError, including a correct digest followed by a line feed.
    QTest::newRow("63 digits") << good.left(63);
    QTest::newRow("65 digits") << good + QLatin1Char('0');
    QTest::newRow("not hexadecimal") << good.left(63) + QLatin1Char('g');
    QTest::newRow("trailing line feed") << good + QLatin1Char('\n');
    QTest::newRow("empty") << QString();
}

void TestFileTransfer::receiverRefusesDigest()
{
    QFETCH(QString, digest);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    const QByteArray body = pattern(1000);
    FileReceiver receiver;
    QString message;
    QVERIFY2(receiver.begin(target, body.size(), false, message), qPrintable(message));
    QVERIFY(receiver.append(body, message));
    QVERIFY(!receiver.commit(digest, message));
    QCOMPARE(message, digestError);
    // The target did not exist before, so after cancel the directory must be empty.
    receiver.cancel();
    QCOMPARE(entries(dir.path()), QStringList());
}

// Small pieces are gathered before they are written: whatever their mix, the file holds the
// body in order, the digest is the body's, and a cancelled transfer leaves nothing gathered for
// the next one.
void TestFileTransfer::receiverGathersSmallPieces_data()
{
    QTest::addColumn<QVector<int>>("pieces"); // cycled until the body is fed
    QTest::addColumn<bool>("cancelFirst");
    QTest::newRow("1-byte pieces") << QVector<int>{1} << false;
    QTest::newRow("small, full, small") << QVector<int>{7, 65536, 3, 16383, 16384, 1} << false;
    QTest::newRow("just below and at the gathering size")
        << QVector<int>{16383, 16383, 16383, 16383, 16384} << false;
    QTest::newRow("cancelled, then again") << QVector<int>{5, 1000} << true;
}

void TestFileTransfer::receiverGathersSmallPieces()
{
    QFETCH(QVector<int>, pieces);
    QFETCH(bool, cancelFirst);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    // The 1-byte row uses a 20000-byte body to keep the number of append calls small.
    const QByteArray body = pattern(pieces == QVector<int>{1} ? 20000 : 300000);
    FileReceiver receiver;
    QString message;
    // Cycles through the piece sizes and clips the last piece to upTo. For {5, 1000} and upTo
    // 150000, it feeds 5, 1000, 5, … and ends with a short piece. It stops at the first refused
    // append.
    const auto feed = [&](qint64 upTo) {
        int next = 0;
        for (qint64 offset = 0; offset < upTo; ++next) {
            const int size = int(qMin<qint64>(pieces.at(next % pieces.size()), upTo - offset));
            if (!receiver.append(body.mid(int(offset), size), message))
                return false;
            offset += size;
        }
        return true;
    };
    if (cancelFirst) {
        QVERIFY2(receiver.begin(target, body.size(), false, message), qPrintable(message));
        // Half the body is gathered before the cancel; the second run must not contain any of it.
        QVERIFY(feed(body.size() / 2));
        receiver.cancel();
    }
    QVERIFY2(receiver.begin(target, body.size(), false, message), qPrintable(message));
    QVERIFY2(feed(body.size()), qPrintable(message));
    QCOMPARE(receiver.received(), qint64(body.size()));
    QVERIFY2(receiver.commit(sha256(body), message), qPrintable(message));
    // The commit succeeded, so no local failure should be recorded.
    QVERIFY(!receiver.failedLocally());
    QCOMPARE(readFile(target), body);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("target.bin")});
}

void TestFileTransfer::receiverRefusesBlock_data()
{
    QTest::addColumn<bool>("begun");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("block");

    // 65536 bytes are already in when the block arrives.
    QTest::newRow("one byte past the announced length") << true << 100000 << 34465;
    QTest::newRow("block over 65536 bytes") << true << 200000 << 65537;
    QTest::newRow("empty block") << true << 100000 << 0;
    QTest::newRow("not receiving") << false << 100000 << 1000;
}

void TestFileTransfer::receiverRefusesBlock()
{
    QFETCH(bool, begun);
    QFETCH(int, size);
    QFETCH(int, block);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    const QByteArray body = pattern(size);
    FileReceiver receiver;
    QString message;
    if (begun) {
        QVERIFY2(receiver.begin(target, size, false, message), qPrintable(message));
        QVERIFY(receiver.append(body.left(65536), message));
    }
    // The refused block must not change the count of received bytes.
    const qint64 received = receiver.received();
    QVERIFY(!receiver.append(pattern(block, 7), message));
    QCOMPARE(message, blockError);
    QCOMPARE(receiver.received(), received);
    if (!begun) {
        QCOMPARE(entries(dir.path()), QStringList());
        return;
    }

    // Nothing of the refused block reached the file.
    for (int offset = 65536; offset < size; offset += Wire::MaxPayload)
        QVERIFY(receiver.append(body.mid(offset, Wire::MaxPayload), message));
    QVERIFY2(receiver.commit(sha256(body), message), qPrintable(message));
    QCOMPARE(entries(dir.path()), QStringList{"target.bin"});
    QCOMPARE(readFile(target), body);
}

void TestFileTransfer::receiverRefusesBegin_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("error");

    QTest::newRow("link to a file") << "link" << qint64(10) << targetError;
    QTest::newRow("dangling link") << "dangling" << qint64(10) << targetError;
    QTest::newRow("directory") << "directory" << qint64(10) << targetError;
    QTest::newRow("negative size") << "plain" << qint64(-1) << sizeError;
    QTest::newRow("one byte over 256 MiB") << "plain" << Wire::MaxFileSize + 1 << sizeError;
    // The text for a missing folder is not fixed, so only a non-empty message is checked.
    QTest::newRow("missing folder") << "missing" << qint64(10) << QString();
}

void TestFileTransfer::receiverRefusesBegin()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("original.bin"));
    QVERIFY(writeFile(original, "original"));
    QString target = dir.filePath(QStringLiteral("target.bin"));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(original, target));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere.bin")), target));
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target.bin")));
    else if (kind == QLatin1String("missing"))
        target = dir.filePath(QStringLiteral("missing/target.bin"));
    // Snapshot of the directory, so the test can show that a refused begin creates and removes
    // nothing.
    const QStringList before = entries(dir.path());

    FileReceiver receiver;
    QString message;
    QVERIFY(!receiver.begin(target, size, false, message));
    if (error.isEmpty())
        QVERIFY(!message.isEmpty());
    else
        QCOMPARE(message, error);
    // After a refused begin the receiver is not receiving, so any block is refused with
    // blockError.
    QVERIFY(!receiver.append(QByteArray("0123456789"), message));
    QCOMPARE(message, blockError);
    QCOMPARE(entries(dir.path()), before);
    // The file behind the link keeps its contents, so begin did not write through the link.
    QCOMPARE(readFile(original), QByteArray("original"));
}

void TestFileTransfer::receiverAcceptsSizeBounds()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    FileReceiver receiver;
    QString message;
    // The largest allowed size is accepted. Committing with no data then fails on length.
    QVERIFY2(receiver.begin(target, Wire::MaxFileSize, false, message), qPrintable(message));
    QVERIFY(!receiver.commit(sha256(QByteArray()), message));
    QCOMPARE(message, lengthError);

    // An empty body is a complete file.
    QVERIFY2(receiver.begin(target, 0, false, message), qPrintable(message));
    QVERIFY2(receiver.commit(sha256(QByteArray()), message), qPrintable(message));
    QCOMPARE(entries(dir.path()), QStringList{"target.bin"});
    // The committed empty body leaves a real file of size 0.
    QCOMPARE(QFileInfo(target).size(), qint64(0));
}

// Runs the tests with a non-GUI application object, whose event loop the QTRY waits and signals
// rely on.
QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
