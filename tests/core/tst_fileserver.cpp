// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoding.h"
#include "protocol/wire.h"
#include "storeutil.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString task = QStringLiteral("Task-1");
const QString title = QStringLiteral("第一次作业");
const QString stopped = QStringLiteral("教师端已停止，未完成的传输已取消。");

// The student side reduced to raw frames, so that the server is checked on its own.
struct RawClient
{
    // Connects to the loopback port and routes each readyRead to pull, so frames are decoded while
    // the test waits in QTRY loops or qWait.
    explicit RawClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { pull(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    void write(const QByteArray& bytes) { socket.write(bytes); }
    void send(const QJsonObject& message) { write(Wire::json(message)); }
    // True once the server has closed or reset the connection, or the test aborted it; tests poll
    // this to learn that the server has finished with the connection.
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }

    // Reads at most one payload's worth at a time and feeds it to the decoder, which keeps partial
    // frames between calls; a decode error fails the test with the decoder's message. Data frames
    // extend body, and every other frame is parsed as JSON, stored in controls and named by its
    // "op" in trace. While paused nothing is read, so the socket buffer fills and the server's
    // sends back up.
    void pull()
    {
        while (!paused && socket.bytesAvailable() > 0) {
            QVector<Wire::Frame> frames;
            QString error;
            QVERIFY2(feedDecoder(decoder, socket.read(Wire::MaxPayload), frames, error),
                     qPrintable(error));
            for (const Wire::Frame& frame : frames) {
                if (frame.kind == 'B') {
                    body += frame.payload;
                    // Consecutive data frames fold into one "B", so a 300000-byte download shows
                    // as meta, B, end however many frames it took.
                    if (trace.isEmpty() || trace.last() != QLatin1String("B"))
                        trace << QStringLiteral("B");
                    continue;
                }
                const QJsonObject object = QJsonDocument::fromJson(frame.payload).object();
                controls << object;
                trace << object.value("op").toString();
            }
        }
    }

    // Keeps decoder state across reads, since one frame may arrive over two readyRead calls.
    Wire::Decoder decoder;
    QVector<QJsonObject> controls;
    // Ops in arrival order; a run of data frames shows as one "B".
    QStringList trace;
    // All data-frame payloads joined in arrival order, compared whole against the file sent or
    // expected.
    QByteArray body;
    // Set by stopMidTransfer to stop reading; after clearing it the test must call pull by hand,
    // since no new readyRead may come for bytes already buffered.
    bool paused = false;
    // Declared last, so it is destroyed first, and its connection and lambda go with it before the
    // decoder and lists they write to.
    QTcpSocket socket;
};

// Fixture owning a temporary directory, a server whose share and inbox lie in it, and spies on the
// server's log, changed and submissionSaved signals.
struct Teacher
{
    // Only the share is made here; the inbox is left for start to create, which taskAndTitle
    // relies on when it checks that a refused start made no inbox.
    Teacher() { QDir().mkpath(share); }

    // Starts on 127.0.0.1 with a system-chosen port and forgets the start's signals.
    bool listen()
    {
        QString error;
        const bool ok = server.start(share, inbox, task, title, QHostAddress::LocalHost, 0, error);
        if (!ok)
            qWarning() << error;
        logs.clear();
        changes.clear();
        return ok;
    }

    // Looks a file name up in the current catalogue and returns its id, or an empty string when
    // absent, which a get would have refused like any unknown id.
    QString idOf(const QString& name) const
    {
        for (const QJsonValue& entry : server.catalog().value("files").toArray()) {
            if (entry.toObject().value("file").toString() == name)
                return entry.toObject().value("id").toString();
        }
        return {};
    }

    // Must stay declared before share and inbox, whose initializers call dir.filePath; members
    // initialize in declaration order.
    QTemporaryDir dir;
    QString share = dir.filePath("share");
    QString inbox = dir.filePath("inbox");
    // Declared before the spies, which connect to its signals when they are constructed.
    FileServer server;
    // Each emission's first argument is the logged sentence; tests compare these sentences in
    // order.
    QSignalSpy logs{&server, &FileServer::log};
    QSignalSpy changes{&server, &FileServer::changed};
    QSignalSpy saved{&server, &FileServer::submissionSaved};
};

// Makes share entries: "name" a file of one byte, "name/" a folder, "name->target" a link,
// "name@size" a sparse file, "name|" a named pipe and "name#" a file nobody may read.
bool makeEntries(const QString& folder, const QStringList& entries)
{
    // The path is the entry up to the first marker: "huge.bin@268435457" gives a sparse "huge.bin"
    // of 256 MiB plus one byte, "b.txt->a.txt" a link "b.txt" whose relative target resolves
    // beside it, "pipe|" a FIFO with mode 0644. A "/" suffix stays in the path, which mkpath
    // accepts.
    for (const QString& entry : entries) {
        const QString path = folder + "/" + entry.section(QRegularExpression("->|@|\\||#"), 0, 0);
        // Tested in this order, so an entry with "->" is a link even when its target ends in "/";
        // an entry ending in "#" falls through to the one-byte file, whose permissions are then
        // cleared below.
        const bool made =
            entry.endsWith('/')    ? QDir().mkpath(path)
            : entry.contains("->") ? QFile::link(entry.section("->", 1), path)
            : entry.contains('@')  ? sparseFile(path, entry.section('@', 1).toLongLong())
            : entry.endsWith('|')  ? ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0
                                   : writeFile(path, "x");
        // Stops at the first entry that cannot be made and leaves earlier ones in place; callers
        // only check the result.
        if (!made ||
            (entry.endsWith('#') && !QFile::setPermissions(path, QFileDevice::Permissions())))
            return false;
    }
    return true;
}

// Nothing of any submission: at most the empty pending area.
bool noSubmission(const QString& inbox)
{
    // tree lists paths below the inbox; the pending ".incoming" folder alone still counts as no
    // submission, as submission shows it remains after a save.
    const QStringList entries = tree(inbox);
    return entries.isEmpty() || entries == QStringList{".incoming"};
}

// Catalogue request; version defaults to 1, and rows pass 2 to get a version refusal.
QJsonObject list(int version = 1)
{
    return {{"op", "list"}, {"version", version}};
}

// Download request for one catalogue id under the fixed task.
QJsonObject get(const QString& id)
{
    return {{"op", "get"}, {"version", 1}, {"task", task}, {"id", id}};
}

// Submission request as student S001 announcing size bytes; the default file name is the one
// submission finds in the record folder.
QJsonObject put(qint64 size, const QString& file = QStringLiteral("作业.txt"))
{
    return {{"op", "put"},    {"version", 1}, {"task", task}, {"student", "S001"},
            {"name", "张三"}, {"file", file}, {"size", size}};
}

// Closing control of a transfer, carrying the SHA-256 hex digest the receiver checks the body
// against.
QJsonObject end(const QString& digest)
{
    return {{"op", "end"}, {"sha256", digest}};
}

// The shape every refusal takes in these tests: op "error" and one message, which the server also
// logs.
QJsonObject refusal(const QString& message)
{
    return {{"op", "error"}, {"message", message}};
}

// A whole submission of `content`: request, body and end.
QByteArray wholeSubmission(const QByteArray& content)
{
    // Empty content gives put and end with no data frame between, since the loop does not run; 3 *
    // MaxPayload + 7 bytes give four data frames, the last of 7 bytes.
    QByteArray bytes = Wire::json(put(content.size()));
    for (int at = 0; at < content.size(); at += Wire::MaxPayload)
        bytes += Wire::data(content.mid(at, Wire::MaxPayload));
    return bytes + Wire::json(end(sha256(content)));
}

} // namespace

// QtTest runs the private slots in declaration order; each _data slot fills the rows for the slot
// of the same name without the suffix.
class TestFileServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void catalogue();
    void restartInvalidatesIds();
    void refusedRequest_data();
    void refusedRequest();
    void changedFile_data();
    void changedFile();
    void download_data();
    void download();
    void outOfOrder_data();
    void outOfOrder();
    void submission();
    void goneWhileSaving_data();
    void goneWhileSaving();
    void answersWhileOwnerIsBlocked();
    void flushKeepsItsRunsInbox();
    void answeredAfterChannelEnds_data();
    void answeredAfterChannelEnds();
    void stopFinishesWholeSubmissions();
    void stopWaitsAtMostItsGrace();
    void slowTransferIsEnded_data();
    void slowTransferIsEnded();
    void submissionRefused_data();
    void submissionRefused();
    void connectionLimit();
    void idleTimeout();
    void stopMidTransfer_data();
    void stopMidTransfer();
    void shareScan_data();
    void shareScan();
    void skippedEntries_data();
    void skippedEntries();
    void overlap_data();
    void overlap();
    void taskAndTitle_data();
    void taskAndTitle();
    void lifecycle();
    void portInUse();
    void deadlineInCatalogue_data();
    void deadlineInCatalogue();
    void deadlineChangedWhileServing();
    void catalogueKeepsRoomForDeadline_data();
    void catalogueKeepsRoomForDeadline();
};

void TestFileServer::initTestCase()
{
    // Test mode points QStandardPaths' writable locations at test-only directories, so the run
    // leaves the user's real ones alone.
    QStandardPaths::setTestModeEnabled(true);
}

void TestFileServer::catalogue()
{
    Teacher t;
    QVERIFY(writeFile(t.share + "/b.txt", "bb"));
    QVERIFY(writeFile(t.share + "/a.bin", "aaa"));
    QVERIFY(writeFile(t.share + "/中文 资料.docx", ""));
    QVERIFY(writeFile(t.share + "/第10章.txt", "10"));
    QVERIFY(writeFile(t.share + "/第2章.txt", "2"));
    QVERIFY(t.listen());

    RawClient c(t.server.serverPort());
    // A list gets a single reply, after which the server closes the connection; trace shows
    // exactly one "list".
    c.send(list());
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.trace, QStringList{"list"});
    const QJsonObject reply = c.controls.first();
    // The reply on the wire equals catalog(), so later tests may take ids from catalog() instead
    // of from a client.
    QCOMPARE(reply, t.server.catalog());
    QCOMPARE(reply.value("version"), QJsonValue(1));
    QCOMPARE(reply.value("task"), QJsonValue(task));
    QCOMPARE(reply.value("title"), QJsonValue(title));

    // Names in natural order, whatever order the directory lists them in.
    const QStringList scanOrder{"第2章.txt", "第10章.txt", "中文 资料.docx", "a.bin", "b.txt"};
    const QHash<QString, int> sizes{
        {"b.txt", 2}, {"a.bin", 3}, {"中文 资料.docx", 0}, {"第10章.txt", 2}, {"第2章.txt", 1}};
    const QJsonArray files = reply.value("files").toArray();
    QCOMPARE(files.size(), scanOrder.size());
    QSet<QString> ids;
    const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject entry = files.at(i).toObject();
        // QJsonObject keys come sorted, so this also proves an entry carries no other member.
        QCOMPARE(entry.keys(), (QStringList{"file", "id", "size"}));
        QCOMPARE(entry.value("file").toString(), scanOrder.at(i));
        QCOMPARE(entry.value("size"), QJsonValue(sizes.value(scanOrder.at(i))));
        // Ids are lowercase UUIDs without braces; the set below proves that no two files share
        // one.
        QVERIFY(uuid.match(entry.value("id").toString()).hasMatch());
        ids << entry.value("id").toString();
    }
    QCOMPARE(ids.size(), scanOrder.size());
    // The count drops only once the server has seen the close, hence the retrying compare.
    QTRY_COMPARE(t.server.peerCount(), 0);
    QCOMPARE(strings(t.logs), QStringList());
    // One changed for the connection and one for its end; the start's own signal was cleared by
    // listen.
    QCOMPARE(t.changes.count(), 2);
}

void TestFileServer::restartInvalidatesIds()
{
    Teacher t;
    QVERIFY(writeFile(t.share + "/a.txt", "a"));
    QVERIFY(t.listen());
    // Ids are drawn anew on each start: an id from the previous run is refused with the stale-id
    // sentence instead of reaching the same file.
    const QString before = t.idOf("a.txt");
    t.server.stop();
    QVERIFY(t.listen());
    QVERIFY(!t.idOf("a.txt").isEmpty());
    QVERIFY(t.idOf("a.txt") != before);

    RawClient c(t.server.serverPort());
    c.send(get(before));
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.controls, QVector<QJsonObject>{refusal("文件编号已失效，请刷新列表。")});
}

void TestFileServer::refusedRequest_data()
{
    // Rows give the raw request bytes and the single refusal sentence expected for them.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("message");

    const QString version = "协议版本不匹配。";
    const QString changedTask = "任务已改变，请刷新教师文件列表。";
    const QString unknown = "未知请求。";
    const QString badSize = "文件长度无效。";
    const QString badPut = "任务编号、学号、姓名、文件名或长度无效；receipt.json为保留名。";
    // Wraps a request in a control frame; the last row builds its raw data frame by hand instead.
    const auto row = [](const char* name, const QJsonObject& request, const QString& message) {
        QTest::newRow(name) << Wire::json(request) << message;
    };
    row("list version 2", list(2), version);
    // The version must be the number 1: a string "1" or no version at all gets the mismatch
    // sentence.
    row("list version as string", {{"op", "list"}, {"version", "1"}}, version);
    row("list without version", {{"op", "list"}}, version);
    // The task is compared case-sensitively, and a missing task is treated like a changed one.
    row("get with task in other case",
        {{"op", "get"}, {"version", 1}, {"task", "task-1"}, {"id", "x"}}, changedTask);
    row("get without task", {{"op", "get"}, {"version", 1}, {"id", "x"}}, changedTask);
    // received as a first request is unknown although well formed; download shows it accepted
    // after a finished download, even without version or task.
    row("received first", {{"op", "received"}, {"version", 1}, {"task", task}}, unknown);
    // The version is judged before the op: this received lacks a version and gets the version
    // sentence, not the unknown one.
    row("received without version", {{"op", "received"}, {"task", task}}, version);
    row("received with stale task", {{"op", "received"}, {"version", 1}, {"task", "Task-0"}},
        changedTask);
    row("unknown op", {{"op", "delete"}, {"version", 1}, {"task", task}}, unknown);
    // Valid version and task but no op at all is unknown.
    row("op missing", {{"version", 1}, {"task", task}}, unknown);
    row("get of an unknown id", get("00000000-0000-0000-0000-000000000000"),
        "文件编号已失效，请刷新列表。");
    row("get with numeric id", {{"op", "get"}, {"version", 1}, {"task", task}, {"id", 5}},
        "文件编号已失效，请刷新列表。");
    // The size must be a JSON number; the same 12 as a string is refused.
    QJsonObject sizeAsText = put(12);
    sizeAsText.insert("size", "12");
    row("put with size as string", sizeAsText, badSize);
    // One byte over the maximum file size gets the size sentence, not the general put sentence.
    row("put over 256 MiB", put(Wire::MaxFileSize + 1), badSize);
    // The reserved receipt name is refused in any letter case, and a file name with a path part
    // gets the same sentence.
    row("put receipt.json", put(1, "receipt.json"), badPut);
    row("put RECEIPT.JSON", put(1, "RECEIPT.JSON"), badPut);
    row("put with path as file", put(1, "../x.txt"), badPut);
    // A data frame before any request is refused as body that is not accepted now.
    QTest::newRow("data frame first") << Wire::data("x") << "当前不接受文件正文。";
}

void TestFileServer::refusedRequest()
{
    // Every row ends alike: one error control, the connection closed, the sentence logged once,
    // nothing saved and no submission folder.
    QFETCH(QByteArray, request);
    QFETCH(QString, message);
    Teacher t;
    QVERIFY(writeFile(t.share + "/a.txt", "a"));
    QVERIFY(t.listen());

    RawClient c(t.server.serverPort());
    c.write(request);
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.controls, QVector<QJsonObject>{refusal(message)});
    QTRY_COMPARE(t.server.peerCount(), 0);
    QCOMPARE(strings(t.logs), QStringList{message});
    QCOMPARE(t.saved.count(), 0);
    QVERIFY(noSubmission(t.inbox));
}

void TestFileServer::changedFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("touched, same size") << "touch";
    QTest::newRow("replaced by a link") << "link";
    QTest::newRow("resized, same time") << "resize";
    QTest::newRow("removed") << "remove";
}

void TestFileServer::changedFile()
{
    QFETCH(QString, change);
    Teacher t;
    // After the scan the file is changed one way per row before the get; every row must be refused
    // before any body byte is sent.
    const QString path = t.share + "/a.txt";
    QVERIFY(writeFile(path, "hello"));
    QVERIFY(t.listen());
    const QDateTime scanned = QFileInfo(path).lastModified();

    QFile file(path);
    // Only the modification time moves, by ten seconds; size and bytes stay as scanned.
    if (change == "touch") {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(scanned.addSecs(10), QFileDevice::FileModificationTime));
    } else if (change == "link") {
        // The link leads to the very bytes that were scanned.
        QVERIFY(QFile::rename(path, t.share + "/b.txt"));
        QVERIFY(QFile::link("b.txt", path));
    } else if (change == "resize") {
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Append));
        QCOMPARE(file.write("!"), 1);
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(scanned, QFileDevice::FileModificationTime));
    } else {
        QVERIFY(QFile::remove(path));
    }
    // Closing a file never opened, as in the link and remove rows, does nothing.
    file.close();

    RawClient c(t.server.serverPort());
    c.send(get(t.idOf("a.txt")));
    QTRY_VERIFY(c.closed());
    const QString message = "发布文件已变化，请教师重新启动服务后刷新列表。";
    QCOMPARE(c.controls, QVector<QJsonObject>{refusal(message)});
    // No data frame at all: the change is caught before the download starts.
    QCOMPARE(c.body, QByteArray());
    QCOMPARE(strings(t.logs), QStringList{message});
}

void TestFileServer::download_data()
{
    // Sizes 0, 1 and 300000, the last spread over more than one data frame.
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("several frames") << 300000;
}

void TestFileServer::download()
{
    QFETCH(int, size);
    Teacher t;
    // pattern yields the same bytes for the same size, so body and digest compare exactly.
    const QByteArray content = pattern(size);
    QVERIFY(writeFile(t.share + "/资料.bin", content));
    QVERIFY(t.listen());

    RawClient c(t.server.serverPort());
    c.send(get(t.idOf("资料.bin")));
    // Waits for the end control only; the connection stays open until the student confirms.
    QTRY_VERIFY(c.trace.contains("end"));
    // An empty file gets meta and end with no data frame between.
    QCOMPARE(c.trace, size ? QStringList({"meta", "B", "end"}) : QStringList({"meta", "end"}));
    QCOMPARE(c.controls.first(),
             (QJsonObject{{"op", "meta"}, {"file", "资料.bin"}, {"size", size}}));
    QCOMPARE(c.body, content);
    QCOMPARE(c.controls.last(), end(sha256(content)));
    QCOMPARE(strings(t.logs), QStringList());
    // Still open after end: the server waits for the confirmation.
    QVERIFY(!c.closed());

    // A bare received, with no version or task, is accepted at this point and closes the
    // connection without any reply, as controls stays at meta and end.
    c.send(QJsonObject{{"op", "received"}});
    QTRY_VERIFY(c.closed());
    QTRY_COMPARE(t.server.peerCount(), 0);
    QCOMPARE(c.controls.size(), 2);
    QCOMPARE(strings(t.logs), QStringList{"学生端已确认下载文件校验并保存。"});
    // One changed for the connection and one for its end.
    QCOMPARE(t.changes.count(), 2);
}

void TestFileServer::outOfOrder_data()
{
    // Steps are sent together; with waitFor set, the rest follows once that op arrived.
    QTest::addColumn<QStringList>("steps");
    // Further columns: frames sent after waitFor arrived, the ops expected without "B", and the
    // sentence expected as last control and only log line, empty meaning none.
    QTest::addColumn<QString>("waitFor");
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");

    const QString body = "当前不接受文件正文。";
    const QString state = "控制消息与当前传输状态不一致。";
    const auto row = [](const char* name, const QStringList& steps, const QString& waitFor,
                        const QStringList& later, const QStringList& expected,
                        const QString& message) {
        QTest::newRow(name) << steps << waitFor << later << expected << message;
    };
    // big.bin is 4 MiB, so the server is still sending when the second frame arrives; a data frame
    // then is refused as body, a control as out of state.
    row("data frame during download", {"get", "data"}, "", {}, {"meta", "error"}, body);
    row("end during download", {"get", "end"}, "", {}, {"meta", "error"}, state);
    row("list during download", {"get", "list"}, "", {}, {"meta", "error"}, state);
    // getEmpty ends at once; the list or data frame goes only after "end" is seen, reaching the
    // state that waits for received.
    row("list after end of download", {"getEmpty"}, "end", {"list"}, {"meta", "end", "error"},
        state);
    row("data frame after end of download", {"getEmpty"}, "end", {"data"}, {"meta", "end", "error"},
        body);
    // After ready the server waits for body; any control but end is out of state.
    row("second list after ready", {"put", "list"}, "", {}, {"ready", "error"}, state);
    row("get after ready", {"put", "get"}, "", {}, {"ready", "error"}, state);
    row("received after ready", {"put", "received"}, "", {}, {"ready", "error"}, state);
    // After a catalogue the server closes without answering the extra frame, and nothing is
    // logged.
    row("second list after catalogue", {"list", "list"}, "", {}, {"list"}, "");
    row("data frame after catalogue", {"list", "data"}, "", {}, {"list"}, "");
    // After a refusal the connection ends; the list sent with the bad request is not answered.
    row("request after error", {"badVersion", "list"}, "", {}, {"error"}, "协议版本不匹配。");
}

void TestFileServer::outOfOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, waitFor);
    QFETCH(QStringList, later);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);
    Teacher t;
    // 4 << 20 is 4 MiB, sparse so the disk holds little, and large enough that the download is
    // still running when the next frame arrives.
    QVERIFY(sparseFile(t.share + "/big.bin", 4 << 20));
    QVERIFY(writeFile(t.share + "/empty.txt", ""));
    QVERIFY(t.listen());

    // Turns step names into wire bytes, looking ids up in the current catalogue; "end" carries 64
    // zeros, well formed but matching nothing, and an unknown name adds no bytes.
    const auto encode = [&t](const QStringList& names) {
        QByteArray bytes;
        for (const QString& name : names) {
            if (name == "data")
                bytes += Wire::data("x");
            else if (name == "list")
                bytes += Wire::json(list());
            else if (name == "badVersion")
                bytes += Wire::json(list(2));
            else if (name == "get")
                bytes += Wire::json(get(t.idOf("big.bin")));
            else if (name == "getEmpty")
                bytes += Wire::json(get(t.idOf("empty.txt")));
            else if (name == "put")
                bytes += Wire::json(put(10));
            else if (name == "end")
                bytes += Wire::json(end(QString(64, '0')));
            else if (name == "received")
                bytes += Wire::json(QJsonObject{{"op", "received"}});
        }
        return bytes;
    };
    RawClient c(t.server.serverPort());
    // All steps go in one write, so the server may read them in a single chunk.
    c.write(encode(steps));
    if (!waitFor.isEmpty()) {
        QTRY_VERIFY(c.trace.contains(waitFor));
        c.write(encode(later));
    }
    QTRY_VERIFY(c.closed());
    QTRY_COMPARE(t.server.peerCount(), 0);
    // Data frames are dropped from the trace so rows name controls only.
    QStringList ops = c.trace;
    ops.removeAll("B");
    QCOMPARE(ops, expected);
    if (message.isEmpty()) {
        QCOMPARE(strings(t.logs), QStringList());
    } else {
        QCOMPARE(c.controls.last(), refusal(message));
        QCOMPARE(strings(t.logs), QStringList{message});
    }
    // No row leaves a submission behind, including those that began with put.
    QVERIFY(noSubmission(t.inbox));
}

void TestFileServer::submission()
{
    Teacher t;
    QVERIFY(t.listen());
    const QByteArray content = pattern(200000);

    RawClient c(t.server.serverPort());
    // The same frames wholeSubmission builds: put, the 200000-byte body in MaxPayload pieces, then
    // end with the digest.
    QByteArray request = Wire::json(put(content.size()));
    for (int at = 0; at < content.size(); at += Wire::MaxPayload)
        request += Wire::data(content.mid(at, Wire::MaxPayload));
    request += Wire::json(end(sha256(content)));
    c.write(request);
    QTRY_VERIFY(c.closed());
    // ready answers put and saved answers end; the server then closes.
    QCOMPARE(c.trace, (QStringList{"ready", "saved"}));

    // The receipt travels inside the saved control; its id names the record folder.
    const QJsonObject receipt = c.controls.last().value("receipt").toObject();
    const QString id = receipt.value("id").toString();
    // Keys come sorted, so this fixes the exact receipt members; the peer address is not one of
    // them.
    QCOMPARE(receipt.keys(), (QStringList{"file", "id", "name", "receivedAt", "sha256", "size",
                                          "student", "task"}));
    QCOMPARE(receipt.value("student"), QJsonValue("S001"));
    QCOMPARE(receipt.value("sha256"), QJsonValue(sha256(content)));
    QCOMPARE(t.saved.count(), 1);
    // The signal carries the same receipt the student received.
    QCOMPARE(t.saved.first().at(0).toJsonObject(), receipt);
    QCOMPARE(strings(t.logs),
             QStringList{QStringLiteral("已保存：S001 张三，文件作业.txt，回执%1").arg(id)});

    // Records lie at task/student/id under the inbox, and .incoming stays as the empty pending
    // area.
    const QString record = "Task-1/S001/" + id;
    QCOMPARE(tree(t.inbox),
             (QStringList{".incoming", "Task-1", "Task-1/S001", record, record + "/peer:address",
                          record + "/receipt.json", record + "/作业.txt"}));
    // Where it came from, beside the receipt and not in it.
    QCOMPARE(readFile(t.inbox + "/" + record + "/peer:address"), QByteArray("127.0.0.1\n"));
    // RecordReader reads the address file back into the listing as the peer.
    QCOMPARE(RecordReader(t.server.submissionStore().root).listing(task).records.first().peer,
             QStringLiteral("127.0.0.1"));
    QFile stored(t.inbox + "/" + record + "/作业.txt");
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), content);
    // records() returns the stored receipts, here exactly the one sent.
    QCOMPARE(RecordReader(t.server.submissionStore().root).records(task),
             QVector<QJsonObject>{receipt});
    QTRY_COMPARE(t.server.peerCount(), 0);
}

// The student leaves, or the teacher stops, right after the last frame, while the file may
// still be on its way to the disk: the submission is either stored whole and listed, or not at
// all, and nothing is left in the pending area.
void TestFileServer::goneWhileSaving_data()
{
    QTest::addColumn<bool>("stopServer");
    QTest::newRow("student aborts") << false;
    QTest::newRow("teacher stops") << true;
}

void TestFileServer::goneWhileSaving()
{
    QFETCH(bool, stopServer);
    Teacher t;
    QVERIFY(t.listen());
    // Seven bytes past three full payloads spread the body over four data frames, so the server
    // may still be reading or flushing when the connection goes.
    const QByteArray content = pattern(3 * Wire::MaxPayload + 7);
    QByteArray request = Wire::json(put(content.size()));
    for (int at = 0; at < content.size(); at += Wire::MaxPayload)
        request += Wire::data(content.mid(at, Wire::MaxPayload));
    request += Wire::json(end(sha256(content)));

    RawClient c(t.server.serverPort());
    // The server counts the connection before it is cut.
    QTRY_COMPARE(t.server.peerCount(), 1);
    c.write(request);
    // Once everything is sent; the teacher may be anywhere between reading and answering.
    QTRY_VERIFY(c.socket.bytesToWrite() == 0);
    if (stopServer)
        t.server.stop();
    else
        c.socket.abort();
    // The peer is gone whether the student aborted or the teacher stopped.
    QTRY_COMPARE(t.server.peerCount(), 0);
    // A flush that was under way has ended by now, and nothing came of it later.
    QTest::qWait(100);

    // Whatever the outcome, the pending area is empty.
    QCOMPARE(tree(t.inbox + "/.incoming"), QStringList());
    const QVector<QJsonObject> records =
        RecordReader(t.server.submissionStore().root).records(task);
    // saved signals and stored records agree, both 0 or both 1.
    QCOMPARE(records.size(), t.saved.count());
    if (records.isEmpty()) {
        QVERIFY(noSubmission(t.inbox));
    } else {
        const QString record = "Task-1/S001/" + records.first().value("id").toString();
        // A stored record is whole: address, receipt and the full body.
        QCOMPARE(tree(t.inbox + "/" + record),
                 (QStringList{"peer:address", "receipt.json", "作业.txt"}));
        QCOMPARE(readFile(t.inbox + "/" + record + "/作业.txt"), content);
    }
}

// The connections are served beside the thread that owns the server (the window's): a student
// is answered while that thread does not come back to its event loop.
void TestFileServer::answersWhileOwnerIsBlocked()
{
    Teacher t;
    QVERIFY(makeEntries(t.share, {"a.txt"}));
    QVERIFY(t.listen());
    // waitForBytesWritten and waitForReadyRead block this thread without returning to its event
    // loop; the reply must come from a thread that serves the connection.
    QTcpSocket student;
    student.connectToHost(QHostAddress::LocalHost, t.server.serverPort());
    QTRY_COMPARE(t.server.peerCount(), 1);
    student.write(Wire::json(list()));
    QVERIFY(student.waitForBytesWritten(5000));

    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    // Reads until one frame decodes or five seconds pass without data; a timeout leaves frames
    // empty and the count check fails.
    while (frames.isEmpty() && student.waitForReadyRead(5000))
        QVERIFY2(feedDecoder(decoder, student.readAll(), frames, error), qPrintable(error));
    QCOMPARE(frames.size(), 1);
    // The reply is the whole catalogue in one frame.
    QCOMPARE(QJsonDocument::fromJson(frames.first().payload).object(), t.server.catalog());
}

// A submission still flushed when the teacher stops and starts again on another inbox is stored
// where its run put it, and the new inbox stays empty.
void TestFileServer::flushKeepsItsRunsInbox()
{
    Teacher t;
    QVERIFY(t.listen());
    // The disk threads are held, so that the flush waits until the new run has started.
    HeldDisk disk;

    // MaxPayload + 5 bytes go as two data frames, a full one and one of five bytes.
    const QByteArray content = pattern(Wire::MaxPayload + 5);
    RawClient c(t.server.serverPort());
    QTRY_COMPARE(t.server.peerCount(), 1);
    c.write(Wire::json(put(content.size())) + Wire::data(content.left(Wire::MaxPayload)) +
            Wire::data(content.mid(Wire::MaxPayload)) + Wire::json(end(sha256(content))));
    QTRY_VERIFY(c.socket.bytesToWrite() == 0);
    // Once its flush is handed to a disk thread, the submission waits for the disk (the stop
    // below runs on the peer's thread after the step that handed it over).
    QElapsedTimer waited;
    waited.start();
    // Polls every 5 ms for at most 5 s until exactly one flush waits on the held disk; the compare
    // below reports whatever count was reached.
    while (flushesWaiting(t.inbox) != 1 && waited.elapsed() < 5000)
        QTest::qWait(5);
    QCOMPARE(flushesWaiting(t.inbox), 1);
    t.server.stop();
    // The stop keeps the connection whose flush is pending, so one peer is still counted.
    QCOMPARE(t.server.peerCount(), 1);

    const QString otherInbox = t.dir.filePath("other");
    QString error;
    // Starts again on another inbox while that flush is still held, which this stop allows.
    QVERIFY2(t.server.start(t.share, otherInbox, task, title, QHostAddress::LocalHost, 0, error),
             qPrintable(error));
    // Released only once the new run is serving, so the flush completes during the new run.
    disk.release();
    QTRY_COMPARE(t.saved.count(), 1);
    QTRY_COMPARE(t.server.peerCount(), 0);

    const QString id = t.saved.first().first().toJsonObject().value("id").toString();
    // Stored under the first run's inbox all the same.
    QCOMPARE(tree(t.inbox + "/Task-1"),
             (QStringList{"S001", "S001/" + id, "S001/" + id + "/peer:address",
                          "S001/" + id + "/receipt.json", "S001/" + id + "/作业.txt"}));
    QCOMPARE(readFile(t.inbox + "/Task-1/S001/" + id + "/作业.txt"), content);
    QVERIFY(noSubmission(otherInbox));
}

// A student that half-closes after "end", as scripts do, and a flush that outlasts the idle
// limit: the connection stays open for the answer, which arrives.
void TestFileServer::answeredAfterChannelEnds_data()
{
    // Rows give the body size and whether the student half-closes after end.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("halfClose");
    QTest::newRow("half-close, one frame") << 10 << true;
    QTest::newRow("half-close, several frames") << 3 * Wire::MaxPayload + 7 << true;
    QTest::newRow("flush longer than the idle limit") << 1000 << false;
}

void TestFileServer::answeredAfterChannelEnds()
{
    QFETCH(int, size);
    QFETCH(bool, halfClose);
    Teacher t;
    // A 300 ms idle limit; the test then waits 800 ms with the disk held.
    t.server.setIdleTimeoutMs(300);
    QVERIFY(t.listen());
    HeldDisk disk;
    const QByteArray content = pattern(size);
    RawClient c(t.server.serverPort());
    QTRY_COMPARE(t.server.peerCount(), 1);
    c.write(wholeSubmission(content));
    QTRY_VERIFY(c.socket.bytesToWrite() == 0);
    // The flush waits on the held disk before the channel is half-closed or left idle.
    QTRY_COMPARE(flushesWaiting(t.inbox), 1);
    if (halfClose)
        QCOMPARE(::shutdown(int(c.socket.socketDescriptor()), SHUT_WR), 0);
    // Well past the idle limit, with the channel ended one way or the other.
    QTest::qWait(800);
    // Only ready so far: no answer yet, and the connection was not dropped during the wait.
    QCOMPARE(c.trace, QStringList{"ready"});
    disk.release();

    QTRY_VERIFY(c.closed());
    QCOMPARE(c.trace, (QStringList{"ready", "saved"}));
    const QJsonObject receipt = c.controls.last().value("receipt").toObject();
    QCOMPARE(RecordReader(t.server.submissionStore().root).records(task),
             QVector<QJsonObject>{receipt});
    QCOMPARE(receipt.value("sha256"), QJsonValue(sha256(content)));
    QTRY_COMPARE(t.server.peerCount(), 0);
    // No unfinished-transfer line was logged for this connection.
    QCOMPARE(strings(t.logs).filter("传输未完成"), QStringList());
}

// A stop closes the listener at once and ends what is unfinished, but a submission that arrived
// whole is stored and answered before the stop ends; its line counts both.
void TestFileServer::stopFinishesWholeSubmissions()
{
    Teacher t;
    QVERIFY(t.listen());
    QSignalSpy stops(&t.server, &FileServer::stopped);
    HeldDisk disk;
    // Seeds 1 and 2 give the two bodies different bytes; the second fills two full data frames.
    const QByteArray first = pattern(1000, 1);
    const QByteArray second = pattern(2 * Wire::MaxPayload, 2);
    RawClient a(t.server.serverPort());
    RawClient b(t.server.serverPort());
    RawClient unfinished(t.server.serverPort());
    QTRY_COMPARE(t.server.peerCount(), 3);
    a.write(wholeSubmission(first));
    b.write(wholeSubmission(second));
    // Announces 1000 bytes but sends 10, so this transfer is still unfinished at the stop.
    unfinished.write(Wire::json(put(1000)) + Wire::data(pattern(10)));
    // Both whole submissions wait on the held disk, and the third has been answered ready.
    QTRY_COMPARE(flushesWaiting(t.inbox), 2);
    QTRY_VERIFY(unfinished.trace.contains("ready"));
    // Clears earlier lines so the stop's lines are the only ones compared.
    t.logs.clear();

    t.server.stop();
    QVERIFY(!t.server.isListening());
    QVERIFY(t.server.isStopping());
    // Two submissions are finishing and the unfinished one is already ended; stopped is not
    // emitted yet.
    QCOMPARE(t.server.finishingCount(), 2);
    QCOMPARE(stops.count(), 0);
    // First the unfinished transfer's interruption, then the line naming the two being saved and
    // the wait limit.
    QCOMPARE(strings(t.logs), (QStringList{"传输未完成：教师端停止服务。",
                                           "教师端已停止接受连接，正在保存并回执2份已收齐的提交（"
                                           "最多等待10秒）。"}));
    // The listener closed at once: a new connection fails within a second.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, t.server.serverPort());
    QVERIFY(!late.waitForConnected(1000));
    t.logs.clear();

    disk.release();
    // stopped comes once both flushes finished and both students got saved.
    QTRY_COMPARE(stops.count(), 1);
    QVERIFY(!t.server.isStopping());
    QCOMPARE(a.trace, (QStringList{"ready", "saved"}));
    QCOMPARE(b.trace, (QStringList{"ready", "saved"}));
    QCOMPARE(RecordReader(t.server.submissionStore().root).records(task).size(), 2);
    // The summary counts the two saved and the one interrupted.
    QCOMPARE(strings(t.logs).last(),
             "教师端已停止：2份已收齐的提交已保存并回执，1个未完成的传输已中断。");
    QTRY_COMPARE(t.server.peerCount(), 0);
    QCOMPARE(tree(t.inbox + "/.incoming"), QStringList());
}

// A disk that does not come back within the grace does not hold the stop: the connection is
// ended unanswered, and what the disk finishes later is stored, as a student that leaves after
// "end" has it stored.
void TestFileServer::stopWaitsAtMostItsGrace()
{
    Teacher t;
    QVERIFY(t.listen());
    QSignalSpy stops(&t.server, &FileServer::stopped);
    HeldDisk disk;
    RawClient c(t.server.serverPort());
    QTRY_COMPARE(t.server.peerCount(), 1);
    // 1000 bytes in one data frame, then end; the disk stays held through the whole grace.
    c.write(wholeSubmission(pattern(1000)));
    QTRY_COMPARE(flushesWaiting(t.inbox), 1);
    t.logs.clear();
    QElapsedTimer clock;
    clock.start();
    t.server.stop();
    QCOMPARE(t.server.finishingCount(), 1);
    // Allows five seconds past the grace for stopped to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(stops.count(), 1, FileServer::StopGraceMs + 5000);
    // With 500 ms of slack, the stop does not end before its grace has run.
    QVERIFY(clock.elapsed() >= FileServer::StopGraceMs - 500);
    // The held submission counts as interrupted, not saved.
    QCOMPARE(strings(t.logs).last(),
             "教师端已停止：0份已收齐的提交已保存并回执，1个未完成的传输已中断。");
    QTRY_VERIFY(c.closed());
    // The student never received saved.
    QCOMPARE(c.trace, QStringList{"ready"});

    // Once released, the flush still completes and is stored and signalled after the run ended.
    disk.release();
    QTRY_COMPARE(t.saved.count(), 1);
    QTRY_COMPARE(t.server.peerCount(), 0);
    QCOMPARE(RecordReader(t.server.submissionStore().root).records(task).size(), 1);
}

// Nobody holds a connection by trickling: a request or a transfer that moves too little in the
// window is ended with a sentence, and a steady one is not.
void TestFileServer::slowTransferIsEnded_data()
{
    // Rows give the opening bytes, bytes sent per 50 ms tick once ready arrived (0 sends none) and
    // whether the server ends the connection.
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("ended");
    // Only the first six bytes of a list frame: the request never completes and nothing more
    // comes.
    QTest::newRow("request never completes") << Wire::json(list()).left(6) << 0 << true;
    // 10 bytes every 50 ms is 200 bytes a second, far below 4 KiB in a second.
    QTest::newRow("body trickles") << Wire::json(put(1 << 20)) << 10 << true;
    // A full payload every 50 ms carries the 1 MiB body steadily to its end.
    QTest::newRow("steady body") << Wire::json(put(1 << 20)) << Wire::MaxPayload << false;
}

void TestFileServer::slowTransferIsEnded()
{
    QFETCH(QByteArray, opening);
    QFETCH(int, frame);
    QFETCH(bool, ended);
    const QString slow = QStringLiteral("连接进展过慢（1秒内不足4 KiB），已结束，请稍后重试。");
    Teacher t;
    // At least 4 KiB must move within each 1000 ms window, the numbers the refusal sentence
    // states.
    t.server.setProgressRule(4 * Wire::KiB, 1000);
    QVERIFY(t.listen());
    const QByteArray content = pattern(1 << 20);
    RawClient c(t.server.serverPort());
    c.write(opening);
    int sent = 0;
    QTimer sender;
    // Sends nothing until ready arrived; after the last slice it sends end with the digest of the
    // whole content.
    QObject::connect(&sender, &QTimer::timeout, &sender, [&] {
        if (frame == 0 || sent >= content.size() || !c.trace.contains("ready"))
            return;
        c.write(Wire::data(content.mid(sent, frame)));
        sent += frame;
        if (sent >= content.size())
            c.send(end(sha256(content)));
    });
    sender.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 10000);
    if (ended) {
        // The last control is the refusal, it is logged, and no record is stored.
        QCOMPARE(c.controls.last(), refusal(slow));
        QVERIFY(strings(t.logs).contains(slow));
        QVERIFY(RecordReader(t.server.submissionStore().root).records(task).isEmpty());
    } else {
        QCOMPARE(c.trace, (QStringList{"ready", "saved"}));
    }
    QTRY_COMPARE(t.server.peerCount(), 0);
    // The pending area is empty in every row.
    QCOMPARE(tree(t.inbox + "/.incoming"), QStringList());
}

void TestFileServer::submissionRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QString>("message");

    // Every row announces 10 bytes; rows vary the body or the digest.
    const QByteArray ten = "0123456789";
    QTest::newRow("digest does not match") << ten << sha256("other") << "SHA256不一致，未保存。";
    // 63 hex characters instead of 64 get the mismatch sentence too.
    QTest::newRow("malformed digest") << ten << sha256(ten).left(63) << "SHA256不一致，未保存。";
    // Five of the ten bytes, with their own correct digest: refused as incomplete.
    QTest::newRow("short body") << ten.left(5) << sha256(ten.left(5)) << "文件长度不完整，未保存。";
    // Eleven bytes against the ten announced get the over-length sentence.
    QTest::newRow("long body") << ten + "!" << sha256(ten + "!")
                               << "收到的正文超出约定长度或当前不在接收状态。";
}

void TestFileServer::submissionRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, digest);
    QFETCH(QString, message);
    Teacher t;
    QVERIFY(t.listen());

    RawClient c(t.server.serverPort());
    // One write of put, one data frame and end.
    c.write(Wire::json(put(10)) + Wire::data(body) + Wire::json(end(digest)));
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.trace, (QStringList{"ready", "error"}));
    QCOMPARE(c.controls.last(), refusal(message));
    QCOMPARE(strings(t.logs), QStringList{message});
    QCOMPARE(t.saved.count(), 0);
    // Only the pending area is left; a refused body leaves no file in it.
    QCOMPARE(tree(t.inbox), QStringList{".incoming"});
    QVERIFY(RecordReader(t.server.submissionStore().root).records(task).isEmpty());
}

void TestFileServer::connectionLimit()
{
    Teacher t;
    QVERIFY(t.listen());
    const quint16 port = t.server.serverPort();
    std::vector<std::unique_ptr<RawClient>> clients;
    // Sixteen clients fill the server; each connection emits changed once.
    for (int i = 0; i < 16; ++i)
        clients.push_back(std::make_unique<RawClient>(port));
    QTRY_COMPARE(t.server.peerCount(), 16);
    QCOMPARE(t.changes.count(), 16);

    // The seventeenth is closed without any frame and without changed; only the limit line is
    // logged.
    RawClient refused(port);
    QTRY_VERIFY(refused.closed());
    const QString full = "连接数已达16，拒绝新连接。";
    QTRY_COMPARE(strings(t.logs), QStringList{full});
    QCOMPARE(refused.trace, QStringList());
    QCOMPARE(t.server.peerCount(), 16);
    QCOMPARE(t.changes.count(), 16);

    // Closing one frees a slot and logs an unfinished transfer for it.
    clients.front()->socket.disconnectFromHost();
    QTRY_COMPARE(t.server.peerCount(), 15);
    QCOMPARE(strings(t.logs), (QStringList{full, "传输未完成：连接已关闭。"}));

    // A new client is served again; a served list adds no log line, so two lines remain.
    RawClient next(port);
    next.send(list());
    QTRY_VERIFY(next.closed());
    QCOMPARE(next.trace, QStringList{"list"});
    QCOMPARE(t.logs.count(), 2);
}

void TestFileServer::idleTimeout()
{
    Teacher t;
    // 200 ms without traffic ends a connection.
    t.server.setIdleTimeoutMs(200);
    QVERIFY(t.listen());

    // This client sends nothing at all.
    RawClient c(t.server.serverPort());
    QTRY_COMPARE(t.server.peerCount(), 1);
    QTRY_VERIFY(c.closed());
    QTRY_COMPARE(t.server.peerCount(), 0);
    // Ended with the idle line alone, and no frame reached the client.
    QCOMPARE(strings(t.logs), QStringList{"传输未完成：连接长时间没有收发进展，已结束。"});
    QCOMPARE(t.changes.count(), 2);
    QCOMPARE(c.trace, QStringList());
}

void TestFileServer::stopMidTransfer_data()
{
    QTest::addColumn<bool>("submitting");
    QTest::newRow("download") << false;
    QTest::newRow("submission") << true;
}

void TestFileServer::stopMidTransfer()
{
    QFETCH(bool, submitting);
    Teacher t;
    // Far more than the socket buffers on both ends hold, so the download cannot finish.
    QVERIFY(sparseFile(t.share + "/big.bin", 32 << 20));
    QVERIFY(t.listen());

    RawClient c(t.server.serverPort());
    if (submitting) {
        // Announces 1000 bytes and sends 500, leaving the submission half received.
        c.write(Wire::json(put(1000)) + Wire::data(pattern(500)));
        QTRY_VERIFY(c.trace.contains("ready"));
        // The pending area now holds the submission's private directory and its address.
        QTRY_COMPARE(tree(t.inbox).size(), 3);
    } else {
        // Reading stops and the read buffer is capped at one payload, so the server's sends back
        // up.
        c.paused = true;
        c.socket.setReadBufferSize(Wire::MaxPayload);
        c.send(get(t.idOf("big.bin")));
        // Some of the download has arrived before the stop.
        QTRY_VERIFY(c.socket.bytesAvailable() > 0);
    }
    QCOMPARE(t.server.peerCount(), 1);
    // Cleared so only changes caused by the stop count.
    t.changes.clear();

    // stop ends the transfer and logs both lines before it returns; the compare below is not
    // retried.
    t.server.stop();
    QCOMPARE(strings(t.logs),
             (QStringList{"传输未完成：教师端停止服务。",
                          "教师端已停止：0份已收齐的提交已保存并回执，1个未完成的传输已中断。"}));
    // A full read buffer hides the reset until the client reads again.
    c.paused = false;
    // Reads what is buffered so the socket can notice the reset.
    c.pull();
    // The peer is already gone once stop returned; two changed: the peer's end and the stop.
    QCOMPARE(t.server.peerCount(), 0);
    QCOMPARE(t.changes.count(), 2);
    QVERIFY(!t.server.isListening());
    QTRY_VERIFY(c.closed());
    // The half submission leaves no folder and no saved signal.
    QVERIFY(noSubmission(t.inbox));
    QCOMPARE(t.saved.count(), 0);
}

void TestFileServer::shareScan_data()
{
    // Entries as makeEntries reads them.
    QTest::addColumn<QStringList>("entries");
    // Further columns: the start error expected (empty for success), files in the catalogue, and
    // names that must not appear in it.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("absent");

    // f000 to f099, exactly the limit of 100.
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
        hundred << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
    // Trailing dot, trailing space, a device name, a device name in mixed case with two
    // extensions, and a file one byte over 268435456, that is 256 MiB.
    const QStringList invalid{"bad.", "trailing ", "con.txt", "Nul.tar.gz", "huge.bin@268435457"};
    QStringList longNames;
    // Three digits and 97 'n' make names of 100 characters; a hundred of them push the catalogue
    // over 16 KiB.
    for (int i = 0; i < 100; ++i)
        longNames << QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')) + QString(97, 'n');

    QTest::newRow("100 valid files") << hundred << "" << 100 << QStringList();
    // With 101 valid files the start fails, yet the catalogue still holds 100 entries.
    QTest::newRow("101 valid files")
        << hundred + QStringList{"one-more.txt"} << "发布目录最多100个有效文件，请减少文件数量。"
        << 100 << QStringList();
    QTest::newRow("invalid names and oversized files do not count")
        << hundred + invalid << "" << 100
        << QStringList{"bad.", "trailing ", "con.txt", "Nul.tar.gz", "huge.bin"};
    // Exactly 268435456 bytes is published; one byte more is not.
    QTest::newRow("size bound") << QStringList{"max.bin@268435456", "huge.bin@268435457"} << "" << 1
                                << QStringList{"huge.bin"};
    // Only the plain file a.txt is published; folders, links to a file, a folder or nothing, and
    // hidden files are left out.
    QTest::newRow("subdirectories, links and hidden files")
        << QStringList{"a.txt",        "sub/",    "folder.txt/",      "link.txt->a.txt",
                       "dirlink->sub", ".hidden", "dangling->missing"}
        << "" << 1
        << QStringList{"sub", "folder.txt", "link.txt", "dirlink", ".hidden", "dangling"};
    QTest::newRow("empty share") << QStringList() << "" << 0 << QStringList();
    QTest::newRow("catalogue over 16 KiB")
        << longNames << "文件列表超过16 KiB，请减少文件数量或缩短文件名。" << 100 << QStringList();
}

void TestFileServer::shareScan()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(int, count);
    QFETCH(QStringList, absent);
    Teacher t;
    QVERIFY(makeEntries(t.share, entries));

    QString error;
    const bool ok =
        t.server.start(t.share, t.inbox, task, title, QHostAddress::LocalHost, 0, error);
    // Error is empty on success, and ok and listening agree with it.
    QCOMPARE(error, message);
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(t.server.isListening(), ok);
    // catalog() is read even after a refused start, and the count holds on both paths.
    const QJsonArray files = t.server.catalog().value("files").toArray();
    QCOMPARE(files.size(), count);
    for (const QJsonValue& file : files)
        QVERIFY(!absent.contains(file.toObject().value("file").toString()));
    if (ok) {
        // What was left out follows; skippedEntries reads those lines.
        QCOMPARE(strings(t.logs).value(0), QStringLiteral("教师端已启动，端口%1，发布%2个文件。")
                                               .arg(t.server.serverPort())
                                               .arg(count));
    } else {
        // A refused start logs nothing and emits no changed.
        QCOMPARE(strings(t.logs), QStringList());
        QCOMPARE(t.changes.count(), 0);
    }
}

void TestFileServer::skippedEntries_data()
{
    // Entries as makeEntries reads them.
    QTest::addColumn<QStringList>("entries");
    // Further columns: names published in catalogue order, and the log lines expected after the
    // start line.
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QStringList>("skipped");

    // One skipped-entry line from a name and a reason.
    const auto left = [](const QString& name, const QString& reason) {
        return QStringLiteral("未发布“%1”：%2").arg(name, reason);
    };
    const QString folder =
        "这是文件夹；子文件夹里的文件不发布，请把要发布的文件放在发布目录第一层。";
    const QString link = "这是链接；只发布普通文件。";
    const QString badName = "文件名不可用（最多100个字符，不能含 <>:\"/\\|?* 或控制字符，不能以点或"
                            "空格结尾，也不能是系统设备名）。";

    QTest::newRow("nothing left out")
        << QStringList{"a.txt"} << QStringList{"a.txt"} << QStringList();
    // Folder lines follow the natural order of names, so 第2章 comes before 第10章.
    QTest::newRow("subfolders, in natural order")
        << QStringList{"第10章/", "第2章/", "a.txt"} << QStringList{"a.txt"}
        << QStringList{left("第2章", folder), left("第10章", folder)};
    // Each link is reported as a link whatever it points to, and lines with different reasons
    // interleave by name.
    QTest::newRow("links to a file, a folder and nothing")
        << QStringList{"a.txt", "sub/", "b.txt->a.txt", "c->sub", "d->missing"}
        << QStringList{"a.txt"}
        << QStringList{left("b.txt", link), left("c", link), left("d", link), left("sub", folder)};
    // 256 MiB exactly is published; one byte over is logged with the size reason.
    QTest::newRow("over 256 MiB") << QStringList{"max.bin@268435456", "over.bin@268435457"}
                                  << QStringList{"max.bin"}
                                  << QStringList{
                                         left("over.bin", "文件超过256 MiB上限，学生端无法下载。")};
    QTest::newRow("unusable names")
        << QStringList{"bad.", "con.txt", "a\nb.txt", "x\u202Egpj.exe"} << QStringList()
        << QStringList{left("a\\x0ab.txt", badName), left("bad.", badName),
                       left("con.txt", badName), left("x\\u202egpj.exe", badName)};
    // A FIFO is neither file nor folder and gets its own reason.
    QTest::newRow("named pipe") << QStringList{"pipe|"} << QStringList()
                                << QStringList{
                                       left("pipe", "不是普通文件（设备、管道或套接字）。")};
    QTest::newRow("unreadable") << QStringList{"secret.txt#"} << QStringList()
                                << QStringList{left("secret.txt", "没有读取权限。")};
    // Hidden entries of any kind, here a file, a folder and a link, are counted into one line
    // instead of being listed.
    QTest::newRow("hidden entries in one line")
        << QStringList{".a", ".b/", ".c->a", "z.txt"} << QStringList{"z.txt"}
        << QStringList{"另有3个隐藏项（名称以点开头）未发布。"};
}

void TestFileServer::skippedEntries()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, published);
    QFETCH(QStringList, skipped);
    Teacher t;
    QVERIFY(makeEntries(t.share, entries));
    // chopped(1) drops the "#" marker; when the file opens anyway, as for a user who reads past
    // permissions, the unreadable row cannot be tested and is skipped.
    for (const QString& entry : entries) {
        QFile probe(t.share + "/" + entry.chopped(1));
        if (entry.endsWith('#') && probe.open(QIODevice::ReadOnly))
            QSKIP("this user reads files without read permission");
    }

    QString error;
    QVERIFY2(t.server.start(t.share, t.inbox, task, title, QHostAddress::LocalHost, 0, error),
             qPrintable(error));
    QStringList names;
    for (const QJsonValue& file : t.server.catalog().value("files").toArray())
        names << file.toObject().value("file").toString();
    QCOMPARE(names, published);
    const QStringList logged = strings(t.logs);
    // The start line with port and published count comes first; skipped lines follow in the order
    // given.
    QCOMPARE(logged.value(0), QStringLiteral("教师端已启动，端口%1，发布%2个文件。")
                                  .arg(t.server.serverPort())
                                  .arg(published.size()));
    QCOMPARE(logged.mid(1), skipped);
}

void TestFileServer::overlap_data()
{
    // Paths are relative to a fresh directory unless absolute; "name->target" makes a link.
    QTest::addColumn<QStringList>("make");
    // Further columns: share and inbox, the expected error, and the expected store root relative
    // to the base, empty meaning none.
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("inbox");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("root");

    const QString contains = "发布目录与收件目录不能相同或互相包含。";
    const QString resolved = "两个目录解析到同一位置或互相包含。";
    const QString noShare = "发布目录不存在或是链接。";
    const auto row = [](const char* name, const QStringList& make, const QString& share,
                        const QString& inbox, const QString& message, const QString& root) {
        QTest::newRow(name) << make << share << inbox << message << root;
    };
    // Inclusion either way and equality are refused.
    row("inbox inside share", {"s/"}, "s", "s/inbox", contains, "");
    row("share inside inbox", {"i/s/"}, "i/s", "i", contains, "");
    row("same path", {"s/"}, "s", "s", contains, "");
    // Paths differing only in letter case count as the same.
    row("same path in other letter case", {"Share/"}, "Share", "share", contains, "");
    // "x" does not exist, but x/.. still leads into s.
    row("dot-dot into the share", {"s/"}, "s", "x/../s/in", contains, "");
    // A blank inbox is passed as it stands, not joined to the base, and gets the same sentence.
    row("blank inbox", {"s/"}, "s", "  ", contains, "");
    // The file system root as share contains any inbox.
    row("share is the file system root", {}, "/", "in", contains, "");
    // L links to s, so L/inbox lies in the share once resolved: refused with the resolving
    // sentence, yet the store root is already the resolved s/inbox.
    row("inbox through a linked parent", {"s/", "L->s"}, "s", "L/inbox", resolved, "s/inbox");
    // A share that is a link is refused, with or without a trailing slash, as is a missing share.
    row("share is a link", {"s/", "L->s"}, "L", "in", noShare, "");
    row("share is a link, with a trailing slash", {"s/", "L->s"}, "L/", "in", noShare, "");
    row("share missing", {}, "s", "in", noShare, "");
    // s2 starts with "s" but is not inside it, so the start succeeds.
    row("sibling with a common prefix", {"s/"}, "s", "s2", "", "s2");
}

void TestFileServer::overlap()
{
    QFETCH(QStringList, make);
    QFETCH(QString, share);
    QFETCH(QString, inbox);
    QFETCH(QString, message);
    QFETCH(QString, root);
    QTemporaryDir dir;
    // A canonical base, so expected roots compare equal with the resolved root the server keeps.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    for (const QString& entry : make) {
        if (entry.contains("->"))
            QVERIFY(QFile::link(base + "/" + entry.section("->", 1),
                                base + "/" + entry.section("->", 0, 0)));
        else
            QVERIFY(QDir().mkpath(base + "/" + entry));
    }
    // Everything under the base before the start, to prove a refused start created nothing.
    const QStringList before = tree(base);

    FileServer server;
    QString error;
    // A blank inbox is passed as given, and an absolute share is used as it is.
    const QString inboxPath = inbox.trimmed().isEmpty() ? inbox : base + "/" + inbox;
    const QString sharePath = share.startsWith('/') ? share : base + "/" + share;
    const bool ok =
        server.start(sharePath, inboxPath, task, title, QHostAddress::LocalHost, 0, error);
    QCOMPARE(error, message);
    QCOMPARE(ok, message.isEmpty());
    // Empty root: nothing was created and no store root was set.
    if (root.isEmpty()) {
        QCOMPARE(tree(base), before);
        QCOMPARE(server.submissionStore().root, QString());
    } else {
        QCOMPARE(server.submissionStore().root, base + "/" + root);
    }
}

void TestFileServer::taskAndTitle_data()
{
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QString>("title");
    // Columns: task id, title given, and the title expected in the catalogue, empty meaning the
    // start is refused.
    QTest::addColumn<QString>("published");

    // Eighty copies of one CJK character: the limit counts characters, not UTF-8 bytes.
    const QString eighty(80, QChar(0x4E66));
    const auto row = [](const char* name, const QString& taskId, const QString& title,
                        const QString& published) {
        QTest::newRow(name) << taskId << title << published;
    };
    row("80 characters", task, eighty, eighty);
    row("81 characters", task, eighty + "x", "");
    // Eighty characters plus a trailing space are refused, although shorter titles have
    // surrounding spaces trimmed.
    row("81 with a trailing space", task, eighty + " ", "");
    row("surrounding spaces trimmed", task, "  标题 ", "标题");
    // Only whitespace trims to nothing and is refused.
    row("blank title", task, " \t ", "");
    // Task ids of 32 characters pass; 33, a space or an empty id are refused.
    row("task of 32", QString(32, 'a'), title, title);
    row("task of 33", QString(33, 'a'), title, "");
    row("task with a space", "a b", title, "");
    row("empty task", "", title, "");
}

void TestFileServer::taskAndTitle()
{
    QFETCH(QString, taskId);
    QFETCH(QString, title);
    QFETCH(QString, published);
    Teacher t;
    QString error;
    const bool ok =
        t.server.start(t.share, t.inbox, taskId, title, QHostAddress::LocalHost, 0, error);
    QCOMPARE(ok, !published.isEmpty());
    if (ok) {
        QCOMPARE(t.server.catalog().value("title").toString(), published);
        QCOMPARE(t.server.currentTaskId(), taskId);
    } else {
        QCOMPARE(error,
                 QString("任务编号应为1～32位英文字母、数字、下划线或短横线；任务标题为1～80字。"));
        // A refused task or title creates no inbox and leaves no current task.
        QVERIFY(!QFileInfo::exists(t.inbox));
        QCOMPARE(t.server.currentTaskId(), QString());
    }
}

void TestFileServer::lifecycle()
{
    Teacher t;
    QVERIFY(writeFile(t.share + "/a.txt", "a"));
    QString error;
    // Calls start directly, not listen, so the start's log line and changed stay countable.
    QVERIFY(t.server.start(t.share, t.inbox, task, title, QHostAddress::LocalHost, 0, error));
    QVERIFY(t.server.isListening());
    const quint16 port = t.server.serverPort();
    QVERIFY(port != 0);
    const QString started = QStringLiteral("教师端已启动，端口%1，发布1个文件。").arg(port);
    QCOMPARE(strings(t.logs), QStringList{started});
    QCOMPARE(t.changes.count(), 1);
    // The store root is the inbox's canonical path.
    QCOMPARE(t.server.submissionStore().root, QFileInfo(t.inbox).canonicalFilePath());

    // A second start while running is refused; port and task stay as they were.
    QVERIFY(!t.server.start(t.share, t.inbox, "Other", title, QHostAddress::LocalHost, 0, error));
    QCOMPARE(error, QString("请先停止教师端。"));
    QVERIFY(t.server.isListening());
    QCOMPARE(t.server.serverPort(), port);
    QCOMPARE(t.server.currentTaskId(), task);

    t.server.stop();
    QVERIFY(!t.server.isListening());
    // The stop logs once and emits changed once.
    QCOMPARE(strings(t.logs), (QStringList{started, stopped}));
    QCOMPARE(t.changes.count(), 2);
    // The run's state outlives the stop.
    QCOMPARE(t.server.currentTaskId(), task);
    QCOMPARE(t.server.catalog().value("files").toArray().size(), 1);

    // A second stop logs nothing but still emits changed.
    t.server.stop();
    QCOMPARE(t.logs.count(), 2);
    QCOMPARE(t.changes.count(), 3);
}

void TestFileServer::portInUse()
{
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    // The probe proves the port is taken before the server tries it.
    QTcpServer probe;
    QVERIFY(!probe.listen(QHostAddress::LocalHost, occupant.serverPort()));

    Teacher t;
    QString error;
    QVERIFY(!t.server.start(t.share, t.inbox, task, title, QHostAddress::LocalHost,
                            occupant.serverPort(), error));
    QCOMPARE(error, QStringLiteral("端口已被占用：请换一个端口，或填0由系统自动选择。"));
    QVERIFY(!t.server.isListening());
    // The task is kept although binding failed, unlike a refused task id, and neither log nor
    // changed is emitted.
    QCOMPARE(t.server.currentTaskId(), task);
    QCOMPARE(t.logs.count(), 0);
    QCOMPARE(t.changes.count(), 0);
}

// The catalogue announces the deadline in the teacher's offset; without one the reply is the
// catalogue as it always was, member for member.
void TestFileServer::deadlineInCatalogue_data()
{
    QTest::addColumn<QDateTime>("deadline");
    QTest::addColumn<QString>("wire");

    const QDate day(2026, 12, 13);
    const QTime six(18, 0);
    // Without a deadline the reply has no such member at all.
    QTest::newRow("none") << QDateTime() << "";
    // The wire form keeps the clock time with its offset; UTC is written with Z, and a half-hour
    // offset as -03:30.
    QTest::newRow("east of UTC") << QDateTime(day, six, Qt::OffsetFromUTC, 8 * 3600)
                                 << "2026-12-13T18:00:00+08:00";
    QTest::newRow("west of UTC, half an hour")
        << QDateTime(day, six, Qt::OffsetFromUTC, -(3 * 3600 + 1800))
        << "2026-12-13T18:00:00-03:30";
    QTest::newRow("UTC") << QDateTime(day, six, Qt::UTC) << "2026-12-13T18:00:00Z";
    // Longer than the room the catalogue keeps, and unreadable to a student: not announced.
    QTest::newRow("five-digit year") << QDateTime(QDate(12026, 1, 1), six, Qt::UTC) << "";
}

void TestFileServer::deadlineInCatalogue()
{
    QFETCH(QDateTime, deadline);
    QFETCH(QString, wire);
    Teacher t;
    QVERIFY(writeFile(t.share + "/a.txt", "a"));
    // Set before the start: it holds into the run.
    t.server.setDeadline(deadline);
    QVERIFY(t.listen());

    RawClient c(t.server.serverPort());
    c.send(list());
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.trace, QStringList{"list"});
    const QJsonObject reply = c.controls.first();
    if (wire.isEmpty()) {
        // The exact compact JSON proves there is no deadline member, not even null.
        const QByteArray plain =
            QStringLiteral("{\"files\":[{\"file\":\"a.txt\",\"id\":\"%1\",\"size\":1}],"
                           "\"op\":\"list\",\"task\":\"Task-1\",\"title\":\"第一次作业\","
                           "\"version\":1}")
                .arg(t.idOf("a.txt"))
                .toUtf8();
        QCOMPARE(QJsonDocument(reply).toJson(QJsonDocument::Compact), plain);
    } else {
        QCOMPARE(reply.value("deadline").toString(), wire);
        // deadlineOnWire reads the string back to the same moment and offset.
        QCOMPARE(Wire::deadlineOnWire(reply.value("deadline")), deadline);
        // The deadline is the only member added.
        QCOMPARE(reply.keys(),
                 (QStringList{"deadline", "files", "op", "task", "title", "version"}));
    }
    QCOMPARE(reply, t.server.catalog());
}

// The teacher changes the deadline while the class lists: each reply carries the one set when it
// was built, whole, and the next list after a change carries the new one, across a restart too.
void TestFileServer::deadlineChangedWhileServing()
{
    Teacher t;
    QVERIFY(writeFile(t.share + "/a.txt", "a"));
    QVERIFY(t.listen());
    // Opens a fresh client per call and lists; on timeout, or anything but one control, it returns
    // "no reply", which fails the compare.
    const auto announced = [&t] {
        RawClient c(t.server.serverPort());
        c.send(list());
        if (!QTest::qWaitFor([&c] { return c.closed(); }, 10000) || c.controls.size() != 1)
            return QJsonValue(QStringLiteral("no reply"));
        return c.controls.first().value("deadline");
    };
    const QDateTime first(QDate(2026, 12, 13), QTime(18, 0), Qt::OffsetFromUTC, 8 * 3600);
    const QDateTime later(QDate(2026, 12, 20), QTime(8, 30), Qt::UTC);

    // Undefined is what value() gives for an absent member.
    QCOMPARE(announced(), QJsonValue(QJsonValue::Undefined));
    t.server.setDeadline(first);
    QCOMPARE(announced(), QJsonValue("2026-12-13T18:00:00+08:00"));
    t.server.setDeadline(later);
    QCOMPARE(announced(), QJsonValue("2026-12-20T08:30:00Z"));
    // After a restart the deadline set in the earlier run is still announced.
    t.server.stop();
    QVERIFY(t.listen());
    QCOMPARE(announced(), QJsonValue("2026-12-20T08:30:00Z"));

    // Lists served on the connections' threads while the owner keeps changing it.
    std::vector<std::unique_ptr<RawClient>> clients;
    // MaxPeers - 4 clients list at once while the owner thread keeps changing the deadline.
    for (int i = 0; i < FileServer::MaxPeers - 4; ++i) {
        clients.push_back(std::make_unique<RawClient>(t.server.serverPort()));
        clients.back()->send(list());
    }
    int changes = 0;
    // The predicate sets the deadline on each poll, alternating between the two, until every
    // client is closed or 10 s pass.
    const bool allClosed = waitUntil(
        [&] {
            t.server.setDeadline(++changes % 2 ? first : later);
            return std::all_of(clients.cbegin(), clients.cend(),
                               [](const std::unique_ptr<RawClient>& c) { return c->closed(); });
        },
        10000);
    QVERIFY(allClosed);
    for (const std::unique_ptr<RawClient>& c : clients) {
        QCOMPARE(c->controls.size(), 1);
        const QString wire = c->controls.first().value("deadline").toString();
        // Each reply holds one of the two values whole, never a mix.
        QVERIFY2(wire == "2026-12-13T18:00:00+08:00" || wire == "2026-12-20T08:30:00Z",
                 qPrintable(wire));
    }

    // An invalid QDateTime removes the member again.
    t.server.setDeadline(QDateTime());
    QCOMPARE(announced(), QJsonValue(QJsonValue::Undefined));
}

// A share is published only when its catalogue fits one control message with the longest
// deadline as well, so that no deadline set while serving can make the reply too long.
void TestFileServer::catalogueKeepsRoomForDeadline_data()
{
    QTest::addColumn<int>("bytes"); // the catalogue without a deadline
    QTest::addColumn<bool>("starts");

    // 39 bytes: a comma, the quoted key and its colon make 12, and the quoted 25-character
    // timestamp with offset makes 27; with a 16 KiB limit, 16345 bytes still starts.
    const int room = QByteArray(",\"deadline\":\"2026-12-13T18:00:00+08:00\"").size();
    QTest::newRow("fits with the longest deadline") << Wire::MaxControlText - room << true;
    QTest::newRow("one byte more") << Wire::MaxControlText - room + 1 << false;
    QTest::newRow("16 KiB without a deadline") << Wire::MaxControlText << false;
}

void TestFileServer::catalogueKeepsRoomForDeadline()
{
    QFETCH(int, bytes);
    QFETCH(bool, starts);
    // Byte length of the compact JSON, the measure every comparison here uses.
    const auto compact = [](const QJsonObject& object) {
        return int(QJsonDocument(object).toJson(QJsonDocument::Compact).size());
    };
    // A hundred names of 60 characters, measured, then lengthened to the size asked for.
    Teacher t;
    QStringList names;
    for (int i = 0; i < 100; ++i) {
        // Three digits and 57 'n' make 60 characters.
        names << QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')) + QString(57, 'n');
        QVERIFY(writeFile(t.share + "/" + names.last(), "x"));
    }
    QVERIFY(t.listen());
    // How many bytes the measured catalogue falls short of the target; the first run only
    // measures.
    int missing = bytes - compact(t.server.catalog());
    t.server.stop();
    // The shortfall must fit what lengthening can add, each name growing up to MaxFileName.
    QVERIFY(missing >= 0 && missing <= 100 * (Wire::MaxFileName - 60));
    for (const QString& name : qAsConst(names)) {
        // Each name grows by up to MaxFileName - 60 until the shortfall is used up; each 'n' adds
        // one byte to the JSON. If a name may grow by 40, a shortfall of 250 lengthens six names
        // by 40 and a seventh by 10.
        const int grow = qMin(missing, Wire::MaxFileName - 60);
        missing -= grow;
        if (grow > 0)
            QVERIFY(QFile::rename(t.share + "/" + name, t.share + "/" + name + QString(grow, 'n')));
    }

    QString error;
    QCOMPARE(t.server.start(t.share, t.inbox, task, title, QHostAddress::LocalHost, 0, error),
             starts);
    // The catalogue is built even when start refuses, and its size is exactly the target.
    QCOMPARE(compact(t.server.catalog()), bytes);
    QCOMPARE(t.server.isListening(), starts);
    if (!starts) {
        QCOMPARE(error, QStringLiteral("文件列表超过16 KiB，请减少文件数量或缩短文件名。"));
        return;
    }
    // An offset instead of Z gives the longest deadline form.
    t.server.setDeadline(QDateTime(QDate(2026, 12, 13), QTime(18, 0), Qt::OffsetFromUTC, 8 * 3600));
    RawClient c(t.server.serverPort());
    c.send(list());
    QTRY_VERIFY(c.closed());
    QCOMPARE(c.trace, QStringList{"list"});
    QCOMPARE(c.controls.first().value("deadline").toString(),
             QStringLiteral("2026-12-13T18:00:00+08:00"));
    // Exactly the limit: the room kept was used in full and not exceeded.
    QCOMPARE(compact(c.controls.first()), Wire::MaxControlText);
}

// Runs the tests with a QCoreApplication only.
QTEST_GUILESS_MAIN(TestFileServer)
#include "tst_fileserver.moc"
