// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoding.h"
#include "protocol/wire.h"
#include "student/fileclient.h"
#include "student/studenttext.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Frames = QList<QByteArray>;

namespace {

// Tests the student-side FileClient against two kinds of teacher: a scripted FakeTeacher on
// loopback, and a real FileServer in a temporary Classroom. FakeTeacher answers each control op
// with prepared frames and records every control message and body byte it receives. Recorder turns
// every client signal into one text line, so most tests compare the whole ordered event list,
// built from Recorder::start, the middle steps and Recorder::end. The settled and nothingBegan
// helpers wait until both sides have dropped the connection, or confirm that a refused call never
// started. The rows cover catalogue checks, downloads, uploads, refusals made before a task
// starts, cancellation (including from inside a slot), automatic retries and StudentText failure
// sentences.
const QString Host = QStringLiteral("127.0.0.1");
// Every task that passes its checks opens with this status, right after "progress 0/0" (see
// Recorder::start). On an automatic restart it is not repeated.
const QString Connecting = QStringLiteral("正在连接教师端……");
// Added to every failure once the hand-in body has been queued and "end" may have reached the
// teacher. It tells the student to have the submission records checked before handing in again,
// because the work may already be stored. Rows that fail before "end" never carry it.
const QString Suffix = QStringLiteral(
    "作业已全部发出但没有收到回执，教师可能已经保存：请先请教师核对提交记录，没有记录再重新提交。");
// Expected when a message does not fit the task's current state. The rows that produce it are a
// second meta, "ready" in answer to "get", and "saved" in answer to "put".
const QString Unexpected = QStringLiteral("收到与当前任务状态不一致的消息。");
// Added to download failures caused by changed file information or a teacher refusal. It states
// that the existing file was left untouched.
const QString DownloadAfterRefresh =
    QStringLiteral("下载没有完成，已有的文件未被改动，请刷新任务与文件后重新下载。");
// Produced by a data frame when no body is accepted, either before any meta or after an upload's
// "end". In the second case Suffix follows it.
const QString NoBody = QStringLiteral("当前不接受文件正文。");
// The generic refusal used when an error frame's message field is not text, for example the number
// 5 or 7 in the rows below.
const QString Refused = QStringLiteral("教师端拒绝请求。");
// Emitted once "ready" has arrived and the upload starts sending chunks. The Recorder prefix
// "status " is already part of the constant.
const QString StreamingLine = QStringLiteral("status 教师已准备接收，正在分块发送作业。");
// Emitted after the last chunk is queued. The very next step in a successful upload is the
// receipt.
const QString AwaitingLine =
    QStringLiteral("status 正文已进入发送队列，正在等待教师校验、保存并返回回执。");
// An empty frame in a script is not sent. FakeTeacher::write reads it as "disconnect here", so it
// can cut a reply at any point in the script.
const QByteArray Close; // in a script: the teacher closes the connection here

// Builds a control frame from literal JSON text. This lets rows send fields with the wrong type
// (size as a string, message as a number) that the Wire::Message builders would not produce.
// Malformed text gives an empty object.
QByteArray raw(const char* jsonText)
{
    return Wire::json(QJsonDocument::fromJson(jsonText).object());
}

// Makes `count` valid entries with ids id0, id1, …, names f0.txt, f1.txt, … and size equal to the
// index. For example, entries(2) gives id0/f0.txt/0 and id1/f1.txt/1.
QJsonArray entries(int count)
{
    QJsonArray files;
    for (int i = 0; i < count; ++i)
        files.append(Wire::Message::fileEntry(QStringLiteral("id%1").arg(i),
                                              QStringLiteral("f%1.txt").arg(i), i));
    return files;
}

// A catalogue for task T1 with the given files. Rows that test other fields edit the returned
// object afterwards.
QJsonObject catalogWith(const QJsonArray& files)
{
    return Wire::Message::catalog(QStringLiteral("T1"), QStringLiteral("作业"), files);
}

// A teacher that answers each received "op" with the frames of its script.
class FakeTeacher : public QObject
{
public:
    // Looked up by op on every arrival, so the same answer is sent again on each new connection.
    // An op with no entry gets an empty answer, meaning the teacher stays silent.
    QHash<QString, Frames> script;
    // Consulted before `script` and removed with take(), so only the first arrival of that op sees
    // this answer. The brokenTransferStartsAgain test uses it to break only the first attempt.
    QHash<QString, Frames> once; // replaces the script's answer the first time only
    // The answer is copied into a single-shot timer, so the client sees silence for that long and
    // then the frames.
    QHash<QString, int> delayMs; // the answer to an op comes this much later
    // Closing the listening server in accept() makes later connection attempts fail. This is how
    // failureScenarios imitates a teacher that stopped during a task.
    bool stopAfterFirst = false; // stops listening once the first connection is accepted
    // Every non-body frame from every connection, parsed as JSON, in arrival order. Tests compare
    // it to the exact list of requests expected.
    QVector<QJsonObject> controls;
    // Payloads of all 'B' frames, appended across connections. An upload that restarted therefore
    // shows its body only if it was really sent again.
    QByteArray body;
    // Counts refused connections as well. A task served after n refusals therefore ends with n +
    // 1.
    int connections = 0;
    // With refuse = 2, connections 1 and 2 are aborted at once and the third is served. The
    // longerWaitTriesMoreOften test uses 1000 to refuse every attempt.
    int refuse = 0; // the first connections are closed at once, as a full teacher does
    // Set by any served connection that disconnects, and never reset. settled() relies on it only
    // for single-task tests.
    bool disconnected = false;

    // Port 0 lets the system choose a free port. Tests read it back through port() before starting
    // the client.
    FakeTeacher()
    {
        connect(&server, &QTcpServer::newConnection, this, &FakeTeacher::accept);
        server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return server.serverPort(); }

    // Writes to the most recent socket only. An empty frame closes that socket instead of being
    // sent, so frames after a Close in the same script go nowhere useful.
    void write(const Frames& frames)
    {
        for (const QByteArray& frame : frames) {
            if (frame.isEmpty())
                socket->disconnectFromHost();
            else
                socket->write(frame);
        }
    }

private:
    // Each new connection replaces `socket` and starts a fresh decoder, so a half-read frame from
    // a dropped connection cannot mix with the next one. The count goes up before the refuse
    // check, so refused connections are counted too.
    void accept()
    {
        socket = server.nextPendingConnection();
        decoder = Wire::Decoder();
        if (stopAfterFirst)
            server.close();
        // Aborting and deleting refused sockets before connecting readyRead means the client's
        // request on them is never read or recorded.
        if (++connections <= refuse) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        connect(socket, &QTcpSocket::readyRead, this, &FakeTeacher::read);
        connect(socket, &QTcpSocket::disconnected, this, [this] { disconnected = true; });
    }

    // Reads in chunks of at most Wire::MaxPayload until the socket is drained. A decode failure
    // makes QVERIFY mark the test failed and return from read(), leaving the remaining bytes
    // unread.
    void read()
    {
        while (socket->bytesAvailable() > 0) {
            QVector<Wire::Frame> frames;
            QString error;
            QVERIFY(feedDecoder(decoder, socket->read(Wire::MaxPayload), frames, error));
            for (const Wire::Frame& frame : frames) {
                // Body frames are only collected. They are never answered, so scripts respond to
                // control ops alone.
                if (frame.kind == 'B') {
                    body += frame.payload;
                    continue;
                }
                const QJsonObject message = QJsonDocument::fromJson(frame.payload).object();
                controls.append(message);
                const QString op = Wire::Message::op(message);
                // A `once` answer is removed as it is used. Later arrivals of the same op fall
                // back to `script`, which yields an empty list when the op is absent.
                const Frames answer = once.contains(op) ? once.take(op) : script.value(op);
                // Delayed answers capture the frames by value. They are written later through
                // `socket`, which by then may point at a newer connection.
                if (delayMs.contains(op))
                    QTimer::singleShot(delayMs.value(op), this, [this, answer] { write(answer); });
                else
                    write(answer);
            }
        }
    }

    QTcpServer server;
    // QPointer becomes null if the socket object is deleted, for example after a refused
    // connection's deleteLater.
    QPointer<QTcpSocket> socket;
    // Reset in accept() for each connection, so frame boundaries are tracked per connection.
    Wire::Decoder decoder;
};

// Every signal of a client, in order, as one line each.
class Recorder : public QObject
{
public:
    // One line per signal in emission order, for example "progress 512/1024", "status …",
    // "catalog", "receipt r-1" or "finished 1 …".
    QStringList events;
    // Counted separately from `events`, so tests can wait on it and check that no second finished
    // ever arrives.
    int finishedCount = 0;
    // The last catalogue received. It stays empty when the client rejected the teacher's
    // catalogue.
    QJsonObject catalog;
    // The last receipt received. Failure rows check that it stays empty.
    QJsonObject receipt;

    // Connects before the test starts a task, so the opening progress and status are captured.
    // Being connected first, its slots run before any slot a test connects later to the same
    // signal.
    explicit Recorder(FileClient& client)
    {
        connect(&client, &FileClient::catalogReceived, this, [this](const QJsonObject& object) {
            catalog = object;
            events << QStringLiteral("catalog");
        });
        connect(&client, &FileClient::progress, this, [this](qint64 bytes, qint64 total) {
            events << QStringLiteral("progress %1/%2").arg(bytes).arg(total);
        });
        connect(&client, &FileClient::status, this,
                [this](const QString& text) { events << QStringLiteral("status ") + text; });
        connect(&client, &FileClient::finished, this, [this](bool success, const QString& text) {
            ++finishedCount;
            events << QStringLiteral("finished %1 %2").arg(int(success)).arg(text);
        });
        connect(&client, &FileClient::receiptReceived, this, [this](const QJsonObject& object) {
            receipt = object;
            events << QStringLiteral("receipt ") + object.value(Wire::Key::id).toString();
        });
    }

    // The two events every accepted task emits first: a zero progress with a zero total, then the
    // connecting status.
    static QStringList start()
    {
        return {QStringLiteral("progress 0/0"), QStringLiteral("status ") + Connecting};
    }

    // Every task ends with a status carrying the final text, immediately followed by finished with
    // the same text. For example, a cancel gives "status 已取消当前任务。" then "finished 0 已取消当前任务。".
    static QStringList end(bool success, const QString& text)
    {
        return {QStringLiteral("status ") + text,
                QStringLiteral("finished %1 %2").arg(int(success)).arg(text)};
    }
};

// Waits until the task's connection is gone on both sides, so that anything
// the old connection could still emit would have arrived.
bool settled(FileClient& client, const FakeTeacher& teacher)
{
    // Both waits use QTest::qWaitFor's default timeout and are joined with &&, so a teacher that
    // never saw a disconnect makes the result false without waiting on the client.
    return QTest::qWaitFor([&teacher] { return teacher.disconnected; }) &&
           QTest::qWaitFor([&client] { return !client.hasConnections(); });
}

// A task refused before it began: the client stays idle, and after a turn of the event loop no
// event came and the teacher saw no connection.
bool nothingBegan(const FileClient& client, const Recorder& recorder, const FakeTeacher& teacher)
{
    // A refused call must leave the client inactive before any event loop turn. The single
    // processEvents() then lets queued signals or connection attempts show up.
    if (client.isActive())
        return false;
    QCoreApplication::processEvents();
    return recorder.events.isEmpty() && teacher.connections == 0;
}

// The receipt a teacher returns when S001 张三 hands in `content` as homework.txt for T1.
QJsonObject receiptFor(const QByteArray& content)
{
    // The fields match what upload() sends for S001 and homework.txt in task T1. Size and sha256
    // are taken from `content`, so upload rows can change one field at a time to test how the
    // client checks the receipt.
    return {{Wire::Key::id, QStringLiteral("r-1")},
            {Wire::Key::task, QStringLiteral("T1")},
            {Wire::Key::student, QStringLiteral("S001")},
            {Wire::Key::name, QStringLiteral("张三")},
            {Wire::Key::file, QStringLiteral("homework.txt")},
            {Wire::Key::size, content.size()},
            {Wire::Key::sha256, sha256(content)},
            {Wire::Key::receivedAt, QStringLiteral("2024-03-01T08:00:00.000Z")}};
}

// Scripts a teacher that sends `content` as a.txt on "get" and takes a hand-in with `receipt`.
void serveAndTake(FakeTeacher& teacher, const QByteArray& content, const QJsonObject& receipt)
{
    // "get" is answered with meta, the whole content in one data frame, and an end carrying its
    // digest. "put" gets ready and "end" gets saved with `receipt`, so one FakeTeacher can serve
    // all three task kinds.
    teacher.script[Wire::Op::get] = {
        Wire::json(Wire::Message::meta(QStringLiteral("a.txt"), content.size())),
        Wire::data(content), Wire::json(Wire::Message::end(sha256(content)))};
    teacher.script[Wire::Op::put] = {Wire::json(Wire::Message::ready())};
    teacher.script[Wire::Op::end] = {Wire::json(Wire::Message::saved(receipt))};
}

// A real teacher on loopback: share, inbox and the student's download folder.
struct Classroom
{
    // Deleted with the Classroom, taking share, inbox and downloads with it. The paths below are
    // derived from it, so it must stay the first member.
    QTemporaryDir root;
    QString share = root.filePath(QStringLiteral("share"));
    QString inbox = root.filePath(QStringLiteral("inbox"));
    QString downloads = root.filePath(QStringLiteral("downloads"));
    // Members are destroyed in reverse order, so declaring `log` before `server` keeps it alive
    // while the server logs during its own destruction.
    QStringList log; // outlives the server, which logs while it stops
    FileServer server;

    // Creates share and downloads (the inbox is left to the server) and writes each file into
    // share. It then starts the server for task T1 on a free loopback port. It returns false if
    // any step fails, and the error text is dropped.
    bool start(const QMap<QString, QByteArray>& files)
    {
        QDir dir;
        if (!dir.mkpath(share) || !dir.mkpath(downloads))
            return false;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!writeFile(QDir(share).filePath(it.key()), it.value()))
                return false;
        }
        QObject::connect(&server, &FileServer::log, [this](const QString& line) { log << line; });
        QString error;
        return server.start(share, inbox, QStringLiteral("T1"), QStringLiteral("第一次作业"),
                            QHostAddress::LocalHost, 0, error);
    }

    // The catalogue entry of one shared file, as a fetch delivers it.
    QJsonObject entry(FileClient& client, const QString& name)
    {
        // An empty object means the fetch was refused, did not finish before the qWaitFor timeout,
        // or did not deliver exactly one catalogue. Tests such as connectionsClosed check for
        // emptiness.
        QJsonObject found;
        QSignalSpy catalogs(&client, &FileClient::catalogReceived);
        QSignalSpy finished(&client, &FileClient::finished);
        QString error;
        // Runs a whole catalogue task on the caller's client. Its events come before any Recorder
        // the test attaches later, so they never appear in a recorder.
        if (!client.fetch(Host, server.serverPort(), error) ||
            !QTest::qWaitFor([&finished] { return finished.size() == 1; }) || catalogs.size() != 1)
            return found;
        const QJsonObject catalog = catalogs.at(0).at(0).toJsonObject();
        // Scans every entry and keeps the last one whose file name matches. The returned object
        // carries the size exactly as the server's JSON delivered it.
        for (const QJsonValue& file : catalog.value(Wire::Key::files).toArray()) {
            if (file.toObject().value(Wire::Key::file).toString() == name)
                found = file.toObject();
        }
        return found;
    }
};

} // namespace

// The QtTest case. Each private slot below is run as a test, and every slot ending in _data
// supplies rows for the slot of the same name.
class FileClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void catalogue_data();
    void catalogue();
    void download_data();
    void download();
    void downloadRefused_data();
    void downloadRefused();
    void upload_data();
    void upload();
    void uploadRefused_data();
    void uploadRefused();
    void addressRefused_data();
    void addressRefused();
    void trimmedHost();
    void secondTaskRefused();
    void idleTeacher();
    void unreachableTeacher();
    void cancelWithoutTask();
    void cancel_data();
    void cancel();
    void nothingAfterFinished();
    void cancelFromSlot_data();
    void cancelFromSlot();
    void destructorIsSilent();
    void endToEnd();
    void emptyFileBothWays();
    void cancelDownload();
    void refusedThenServed_data();
    void refusedThenServed();
    void brokenTransferStartsAgain_data();
    void brokenTransferStartsAgain();
    void cancelWhileStartingAgain();
    void receiptOutlastsIdleLimit_data();
    void receiptOutlastsIdleLimit();
    void refusedBeyondPatience();
    void longerWaitTriesMoreOften();
    void failureTexts_data();
    void failureTexts();
    void failureScenarios_data();
    void failureScenarios();
    void connectionsClosed_data();
    void connectionsClosed();
};

void FileClientTest::initTestCase()
{
    // Test mode redirects QStandardPaths locations to test folders, so any location the client or
    // server looks up stays away from the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
}

void FileClientTest::catalogue_data()
{
    // Each row is a catalogue the fake teacher returns for "list", and whether the client should
    // accept it.
    QTest::addColumn<QJsonObject>("catalog");
    QTest::addColumn<bool>("valid");

    // Removing the title must still be accepted, unlike the malformed version and task fields
    // below.
    QJsonObject noTitle = catalogWith(entries(2));
    noTitle.remove(Wire::Key::title);
    QJsonObject versionText = catalogWith(entries(1));
    versionText.insert(Wire::Key::version, QStringLiteral("1"));
    QJsonObject versionFraction = catalogWith(entries(1));
    versionFraction.insert(Wire::Key::version, 1.5);
    QJsonObject versionTwo = catalogWith(entries(1));
    versionTwo.insert(Wire::Key::version, 2);
    QJsonObject badTask = catalogWith(entries(1));
    badTask.insert(Wire::Key::task, QStringLiteral("T 1"));
    QJsonObject filesObject = catalogWith({});
    filesObject.insert(Wire::Key::files, QJsonObject());
    // Three valid entries plus a fourth that reuses id1 under another file name, so only the id
    // repeats.
    QJsonArray repeated = entries(3);
    repeated.append(Wire::Message::fileEntry(QStringLiteral("id1"), QStringLiteral("x.txt"), 1));
    // The second entry's size is the string "5", while the first stays a proper number.
    QJsonArray sizeText = entries(1);
    sizeText.append(QJsonObject{{Wire::Key::id, QStringLiteral("s")},
                                {Wire::Key::file, QStringLiteral("s.txt")},
                                {Wire::Key::size, QStringLiteral("5")}});
    // The second element of files is a bare string instead of an object.
    QJsonArray notObject = entries(1);
    notObject.append(QStringLiteral("id9"));
    // One entry of size 3 with the given id and name, for the boundary rows on id length and file
    // name.
    const auto single = [](const QString& id, const QString& file) {
        return catalogWith({Wire::Message::fileEntry(id, file, 3)});
    };

    QTest::newRow("empty files") << catalogWith({}) << true;
    // 100 entries is accepted and 101 is not, and an id of 64 characters is accepted while 65 is
    // not. Each pair marks an upper bound the client enforces.
    QTest::newRow("100 entries") << catalogWith(entries(100)) << true;
    QTest::newRow("no title") << noTitle << true;
    QTest::newRow("id of 64") << single(QString(64, 'a'), QStringLiteral("a.txt")) << true;
    QTest::newRow("101 entries") << catalogWith(entries(101)) << false;
    QTest::newRow("repeated id") << catalogWith(repeated) << false;
    QTest::newRow("id of 65") << single(QString(65, 'a'), QStringLiteral("a.txt")) << false;
    QTest::newRow("empty id") << single(QString(), QStringLiteral("a.txt")) << false;
    QTest::newRow("bad file name") << single(QStringLiteral("a"), QStringLiteral("a.")) << false;
    QTest::newRow("size as text") << catalogWith(sizeText) << false;
    QTest::newRow("entry not object") << catalogWith(notObject) << false;
    QTest::newRow("files not array") << filesObject << false;
    QTest::newRow("version text") << versionText << false;
    QTest::newRow("version fraction") << versionFraction << false;
    QTest::newRow("version 2") << versionTwo << false;
    QTest::newRow("bad task") << badTask << false;
}

void FileClientTest::catalogue()
{
    // Invalid catalogues end the task without a "catalog" event, and recorder.catalog stays empty.
    // Both outcomes come from one list request, so an invalid catalogue is never asked for again.
    QFETCH(QJsonObject, catalog);
    QFETCH(bool, valid);
    FakeTeacher teacher;
    teacher.script[Wire::Op::list] = {Wire::json(catalog)};
    FileClient client;
    Recorder recorder(client);

    QString error;
    QVERIFY(client.fetch(Host, teacher.port(), error));
    QVERIFY(client.isActive());
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(settled(client, teacher));

    const QString text = valid ? QStringLiteral("已取得任务和文件列表。")
                               : QStringLiteral("教师返回的文件列表无效。");
    QStringList expected = Recorder::start();
    if (valid)
        expected << QStringLiteral("catalog");
    QCOMPARE(recorder.events, expected + Recorder::end(valid, text));
    QCOMPARE(recorder.catalog, valid ? catalog : QJsonObject());
    // Exactly one list control reaches the teacher, even for rejected catalogues, so rejection
    // never triggers a restart.
    QCOMPARE(teacher.controls, QVector<QJsonObject>{Wire::Message::list()});
    QVERIFY(!client.isActive());
}

void FileClientTest::download_data()
{
    // `reply` is the fake teacher's answer to "get". `content` is what the target must hold
    // afterwards, `middle` the events between start and end, and an empty `error` marks success.
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<Frames>("reply");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("middle");
    QTest::addColumn<QString>("error");

    // Parsed from text, as a catalogue delivers it: the size carries a fraction part.
    const QJsonObject entry =
        QJsonDocument::fromJson(R"({"id":"f1","file":"a.txt","size":1024.0})").object();
    const QJsonObject emptyEntry = Wire::Message::fileEntry("f1", "a.txt", 0);
    // Two 512-byte halves sent as separate data frames, so progress is reported at 512 and again
    // at 1024.
    const QByteArray first(512, 'x');
    const QByteArray second(512, 'y');
    const QByteArray body = first + second;
    const QByteArray meta = raw(R"({"op":"meta","file":"a.txt","size":1024})");
    const QString receiving = QStringLiteral("status 正在接收文件，校验通过后才替换目标文件。");
    const QStringList started = {QStringLiteral("progress 0/1024"), receiving};
    const QStringList whole = started + QStringList{QStringLiteral("progress 512/1024"),
                                                    QStringLiteral("progress 1024/1024")};
    // The text for any meta whose file or size differs from the entry, or whose size is not a
    // number.
    const QString metaChanged =
        QStringLiteral("文件信息变化，请刷新后重试。") + DownloadAfterRefresh;
    const Frames streamed = {meta, Wire::data(first), Wire::data(second)};

    // Success rows: the digest is accepted in either letter case, and the empty file row sends no
    // data frame at all, so progress stays at 0/0.
    QTest::newRow("meta 1024 for entry 1024.0")
        << entry << streamed + Frames{Wire::json(Wire::Message::end(sha256(body)))} << body << whole
        << QString();
    QTest::newRow("digest in capitals")
        << entry << streamed + Frames{Wire::json(Wire::Message::end(sha256(body).toUpper()))}
        << body << whole << QString();
    QTest::newRow("empty file") << emptyEntry
                                << Frames{Wire::json(Wire::Message::meta("a.txt", 0)),
                                          Wire::json(Wire::Message::end(sha256({})))}
                                << QByteArray()
                                << QStringList{QStringLiteral("progress 0/0"), receiving}
                                << QString();
    // Meta mismatches fail before the receiving status, so `middle` is empty.
    QTest::newRow("meta size as text")
        << entry << Frames{raw(R"({"op":"meta","file":"a.txt","size":"1024"})")} << QByteArray()
        << QStringList() << metaChanged;
    QTest::newRow("meta size differs")
        << entry << Frames{Wire::json(Wire::Message::meta("a.txt", 1023))} << QByteArray()
        << QStringList() << metaChanged;
    QTest::newRow("meta file differs")
        << entry << Frames{Wire::json(Wire::Message::meta("b.txt", 1024))} << QByteArray()
        << QStringList() << metaChanged;
    // Data that arrives before any meta is rejected with NoBody. The meta that follows it never
    // takes effect.
    QTest::newRow("data before meta")
        << entry << Frames{Wire::data(first), meta} << QByteArray() << QStringList() << NoBody;
    // End arrives after only 512 of 1024 bytes. The length check reports the shortfall before any
    // digest comparison.
    QTest::newRow("short body") << entry
                                << Frames{meta, Wire::data(first),
                                          Wire::json(Wire::Message::end(sha256(first)))}
                                << QByteArray()
                                << started + QStringList{QStringLiteral("progress 512/1024")}
                                << QStringLiteral("文件长度不完整，未保存。");
    // The full 1024 bytes arrive but end carries the digest of the first half only.
    QTest::newRow("digest differs")
        << entry << streamed + Frames{Wire::json(Wire::Message::end(sha256(first)))} << QByteArray()
        << whole << QStringLiteral("SHA256不一致，未保存。");
    // One byte beyond the announced 1024 ends the task. No progress above 1024/1024 is ever
    // reported.
    QTest::newRow("body too long")
        << entry << streamed + Frames{Wire::data("z")} << QByteArray() << whole
        << QStringLiteral("收到的正文超出约定长度或当前不在接收状态。");
    // A second meta after a valid one is Unexpected, after the receiving status was already shown.
    QTest::newRow("second meta") << entry << Frames{meta, meta} << QByteArray() << started
                                 << Unexpected;
    QTest::newRow("ready instead of meta") << entry << Frames{Wire::json(Wire::Message::ready())}
                                           << QByteArray() << QStringList() << Unexpected;
    // A teacher refusal's own message is shown first, then DownloadAfterRefresh.
    QTest::newRow("error") << entry
                           << Frames{Wire::json(Wire::Message::error(Wire::Refusal::staleId))}
                           << QByteArray() << QStringList()
                           << Wire::Refusal::staleId + DownloadAfterRefresh;
    QTest::newRow("error message a number") << entry << Frames{raw(R"({"op":"error","message":5})")}
                                            << QByteArray() << QStringList() << Refused;
}

void FileClientTest::download()
{
    QFETCH(QJsonObject, entry);
    QFETCH(Frames, reply);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, middle);
    QFETCH(QString, error);
    const bool success = error.isEmpty();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    // The target already holds "old copy" and overwrite is true, so each failing row can prove the
    // old file was left alone.
    QVERIFY(writeFile(target, "old copy"));
    FakeTeacher teacher;
    teacher.script[Wire::Op::get] = reply;
    FileClient client;
    Recorder recorder(client);

    QString refusal;
    QVERIFY(
        client.download(Host, teacher.port(), QStringLiteral("T1"), entry, target, true, refusal));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(settled(client, teacher));

    const QString text = success ? QStringLiteral("下载已校验并保存：") + target : error;
    QCOMPARE(recorder.events, Recorder::start() + middle + Recorder::end(success, text));
    // A "received" control follows "get" only on success. Failed downloads send nothing after the
    // request.
    QVector<QJsonObject> requests = {
        Wire::Message::get(QStringLiteral("T1"), QStringLiteral("f1"))};
    if (success)
        requests << Wire::Message::received();
    QCOMPARE(teacher.controls, requests);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), success ? content : QByteArray("old copy"));
    // Only a.txt remains in the folder, so neither success nor failure leaves a temporary or
    // partial file next to the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.txt")});
}

void FileClientTest::downloadRefused_data()
{
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("target");

    // A valid entry of size 10. Each row below breaks exactly one input, and every row gets the
    // same refusal text.
    const QJsonObject entry = Wire::Message::fileEntry("f1", "a.txt", 10);
    const auto with = [&entry](const QString& key, const QJsonValue& value) {
        QJsonObject changed = entry;
        changed.insert(key, value);
        return changed;
    };
    const QString target = QStringLiteral("a.txt");

    QTest::newRow("bad task") << QStringLiteral("T/1") << entry << target;
    QTest::newRow("empty id") << "T1" << with(Wire::Key::id, QString()) << target;
    QTest::newRow("id not text") << "T1" << with(Wire::Key::id, 7) << target;
    QTest::newRow("bad file") << "T1" << with(Wire::Key::file, QStringLiteral("a:b")) << target;
    QTest::newRow("size as text") << "T1" << with(Wire::Key::size, QStringLiteral("10")) << target;
    // 268435457 is one byte more than 256 × 1024 × 1024, the first size above a 256 MiB limit.
    QTest::newRow("size too large") << "T1" << with(Wire::Key::size, 268435457.0) << target;
    // A target made only of spaces is refused like an empty one.
    QTest::newRow("target of spaces") << "T1" << entry << QStringLiteral("   ");
}

void FileClientTest::downloadRefused()
{
    QFETCH(QString, taskId);
    QFETCH(QJsonObject, entry);
    QFETCH(QString, target);
    FakeTeacher teacher;
    FileClient client;
    Recorder recorder(client);

    QString error;
    // Overwrite is false here. The refusal happens before any connection, which nothingBegan then
    // confirms.
    QVERIFY(!client.download(Host, teacher.port(), taskId, entry, target, false, error));
    QCOMPARE(error, QStringLiteral("下载信息无效，请刷新列表。"));
    QVERIFY2(nothingBegan(client, recorder, teacher), qPrintable(recorder.events.join('|')));
}

void FileClientTest::upload_data()
{
    // `onPut` answers "put" and `onEnd` answers "end". An empty `onEnd` marks rows where the
    // client must never send "end" at all.
    QTest::addColumn<Frames>("onPut");
    QTest::addColumn<Frames>("onEnd");
    QTest::addColumn<QString>("error");

    const QByteArray content = "homework body";
    const QJsonObject receipt = receiptFor(content);
    // Builds a saved frame from the matching receipt with one field replaced, or removed when the
    // value is Undefined.
    const auto saved = [&receipt](const QString& key, const QJsonValue& value) {
        QJsonObject changed = receipt;
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return Frames{Wire::json(Wire::Message::saved(changed))};
    };
    const Frames ready = {Wire::json(Wire::Message::ready())};
    const QString mismatch = QStringLiteral("教师回执内容不匹配。") + Suffix;

    // A receipt whose name differs from the one sent is still accepted. Task, student, id, size
    // and sha256 must match, and the sha256 must match exactly in case, unlike the download digest
    // check.
    QTest::newRow("matching receipt")
        << ready << saved(Wire::Key::name, QStringLiteral("张三")) << QString();
    QTest::newRow("other name matches")
        << ready << saved(Wire::Key::name, QStringLiteral("李四")) << QString();
    QTest::newRow("sha256 in capitals")
        << ready << saved(Wire::Key::sha256, sha256(content).toUpper()) << mismatch;
    QTest::newRow("size as text") << ready
                                  << saved(Wire::Key::size, QString::number(content.size()))
                                  << mismatch;
    QTest::newRow("id missing") << ready << saved(Wire::Key::id, QJsonValue::Undefined) << mismatch;
    QTest::newRow("id empty") << ready << saved(Wire::Key::id, QString()) << mismatch;
    QTest::newRow("other task") << ready << saved(Wire::Key::task, QStringLiteral("t1"))
                                << mismatch;
    QTest::newRow("other student")
        << ready << saved(Wire::Key::student, QStringLiteral("S002")) << mismatch;
    QTest::newRow("receipt not object")
        << ready << Frames{raw(R"({"op":"saved","receipt":"r-1"})")} << mismatch;
    // Once "end" is sent, a closed connection is not retried: the task fails with Suffix, because
    // the teacher may already have stored the work.
    QTest::newRow("closed without receipt")
        << ready << Frames{Close} << QStringLiteral("连接已关闭。") + Suffix;
    QTest::newRow("error after end")
        << ready << Frames{Wire::json(Wire::Message::error(QStringLiteral("无法保存提交回执。")))}
        << QStringLiteral("无法保存提交回执。") + Suffix;
    QTest::newRow("data after end") << ready << Frames{Wire::data("x")} << NoBody + Suffix;
    // "saved" in answer to "put" is Unexpected, with no Suffix, since no body or "end" was sent
    // yet.
    QTest::newRow("saved before end")
        << saved(Wire::Key::name, QStringLiteral("张三")) << Frames() << Unexpected;
    QTest::newRow("error message a number")
        << Frames{raw(R"({"op":"error","message":7})")} << Frames() << Refused;
}

void FileClientTest::upload()
{
    QFETCH(Frames, onPut);
    QFETCH(Frames, onEnd);
    QFETCH(QString, error);
    const bool success = error.isEmpty();
    // 13 bytes, hence "progress 13/13" as the single progress step after the streaming status.
    const QByteArray content = "homework body";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(path, content));
    FakeTeacher teacher;
    teacher.script[Wire::Op::put] = onPut;
    teacher.script[Wire::Op::end] = onEnd;
    FileClient client;
    Recorder recorder(client);

    QString refusal;
    QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S001"),
                          QStringLiteral("张三"), path, refusal));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(settled(client, teacher));

    const QJsonObject put =
        Wire::Message::put(QStringLiteral("T1"), QStringLiteral("S001"), QStringLiteral("张三"),
                           QStringLiteral("homework.txt"), content.size());
    // "end" carries the digest of the whole body, and the body reaches the teacher only in rows
    // that get that far.
    QVector<QJsonObject> requests = {put};
    if (!onEnd.isEmpty())
        requests << Wire::Message::end(sha256(content));
    QCOMPARE(teacher.controls, requests);
    QCOMPARE(teacher.body, onEnd.isEmpty() ? QByteArray() : content);
    if (success) {
        const QStringList body = {StreamingLine, QStringLiteral("progress 13/13"), AwaitingLine,
                                  QStringLiteral("receipt r-1")};
        const QString text = QStringLiteral("教师已校验并保存。提交回执：r-1");
        QCOMPARE(recorder.events, Recorder::start() + body + Recorder::end(true, text));
    } else {
        // Failure rows check only the closing status and finished. Earlier steps differ from row
        // to row.
        QCOMPARE(recorder.events.mid(recorder.events.size() - 2), Recorder::end(false, error));
        QVERIFY(recorder.receipt.isEmpty());
    }
}

void FileClientTest::uploadRefused_data()
{
    // `kind` selects what exists at the path: file, dir, missing, link or huge. `{path}` in
    // `error` is replaced with the actual path before comparing.
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QString>("studentId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");

    const QString fields = QStringLiteral("请刷新任务并检查学号、姓名与文件名。");
    const QString file = QStringLiteral("file");
    const QString name = QStringLiteral("张三");
    const QString homework = QStringLiteral("homework.txt");

    const QString notRegular =
        QStringLiteral("作业必须是普通文件，不能是文件夹、链接或设备：{path}");
    const QString badFileName =
        QStringLiteral("作业文件名不可用：最多100个字符，不能含 <>:\"/\\|?* 或控制字符，不能以点或"
                       "空格结尾，也不能是系统设备名。请改名后再提交。");

    // An empty task id is reported with the general fields text, not a task-specific message.
    QTest::newRow("bad task") << ""
                              << "S001" << name << file << homework << fields;
    QTest::newRow("bad student") << "T1"
                                 << "S 001" << name << file << homework
                                 << QStringLiteral("学号应为1～32位英文字母、数字、下划线或短横线，"
                                                   "不能含空格、汉字或其他符号。");
    QTest::newRow("name with leading space")
        << "T1"
        << "S001"
        << " 张三" << file << homework << QStringLiteral("姓名首尾不能有空白。");
    // The reserved name is refused regardless of letter case.
    QTest::newRow("receipt.json in capitals")
        << "T1"
        << "S001" << name << file << "Receipt.JSON"
        << QStringLiteral("文件名receipt.json留作教师端的回执，请改名后再提交。");
    QTest::newRow("file name ending in a dot") << "T1"
                                               << "S001" << name << file << "a." << badFileName;
    QTest::newRow("directory") << "T1"
                               << "S001" << name << "dir" << homework << notRegular;
    QTest::newRow("missing") << "T1"
                             << "S001" << name << "missing" << homework
                             << QStringLiteral("找不到作业文件：{path}");
    QTest::newRow("link") << "T1"
                          << "S001" << name << "link" << homework << notRegular;
    // One byte over the size limit is refused before connecting, with the path in the message.
    QTest::newRow("one byte over 256 MiB")
        << "T1"
        << "S001" << name << "huge" << homework
        << QStringLiteral("作业文件超过256 MiB，无法提交：{path}");
}

void FileClientTest::uploadRefused()
{
    QFETCH(QString, taskId);
    QFETCH(QString, studentId);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    // A directory is created under the file's name, so the path exists but is not a regular file.
    if (kind == QLatin1String("dir")) {
        QVERIFY(QDir(dir.path()).mkdir(fileName));
    } else if (kind != QLatin1String("missing")) {
        // A link row writes real.txt and points homework's path at it. The "huge" row makes a file
        // of Wire::MaxFileSize + 1 bytes, and other rows make a 5-byte file.
        const QString real = kind == QLatin1String("link") ? dir.filePath("real.txt") : path;
        QVERIFY(sparseFile(real, kind == QLatin1String("huge") ? Wire::MaxFileSize + 1 : 5));
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(real, path));
    }
    FakeTeacher teacher;
    FileClient client;
    Recorder recorder(client);

    QString refusal;
    QVERIFY(!client.upload(Host, teacher.port(), taskId, studentId, name, path, refusal));
    // The placeholder is swapped for the real path on a copy of the expected text, so the row data
    // stays unchanged.
    QCOMPARE(refusal, QString(error).replace(QStringLiteral("{path}"), path));
    // Every field is checked before a task begins, so none ends.
    QVERIFY2(nothingBegan(client, recorder, teacher), qPrintable(recorder.events.join('|')));
}

void FileClientTest::addressRefused_data()
{
    // Empty or blank hosts and port 0 are refused. `portZero` chooses 0 instead of the fake
    // teacher's port.
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("portZero");

    QTest::newRow("host of spaces") << QStringLiteral("   ") << false;
    QTest::newRow("empty host") << QString() << false;
    QTest::newRow("port 0") << Host << true;
}

void FileClientTest::addressRefused()
{
    QFETCH(QString, host);
    QFETCH(bool, portZero);
    FakeTeacher teacher;
    FileClient client;
    Recorder recorder(client);

    QString error;
    // A fetch with a bad address is refused before any connection, with one shared text.
    QVERIFY(!client.fetch(host, portZero ? 0 : teacher.port(), error));
    QCOMPARE(error, QStringLiteral("教师地址或端口无效。"));
    QVERIFY2(nothingBegan(client, recorder, teacher), qPrintable(recorder.events.join('|')));
}

void FileClientTest::trimmedHost()
{
    FakeTeacher teacher;
    teacher.script[Wire::Op::list] = {Wire::json(catalogWith({}))};
    FileClient client;
    Recorder recorder(client);

    QString error;
    // Spaces and a tab around the address are trimmed, so the fetch still reaches the teacher and
    // succeeds.
    QVERIFY(client.fetch(QStringLiteral("  127.0.0.1 \t"), teacher.port(), error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.events.last(), QStringLiteral("finished 1 已取得任务和文件列表。"));
}

void FileClientTest::secondTaskRefused()
{
    // No list script, so the teacher stays silent and the first fetch remains active while the
    // other calls are tried.
    FakeTeacher teacher;
    FileClient client;
    Recorder recorder(client);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(path, "abc"));

    QString error;
    QVERIFY(client.fetch(Host, teacher.port(), error));
    // Waiting for the list control makes sure the first task is connected and waiting before the
    // second call.
    QTRY_COMPARE(teacher.controls.size(), 1);

    const QString busy = QStringLiteral("请等待当前任务结束，或先取消。");
    QString second;
    // fetch, download and upload are all turned away with the same busy text, and none adds an
    // event.
    QVERIFY(!client.fetch(Host, teacher.port(), second));
    QCOMPARE(second, busy);
    second.clear();
    QVERIFY(!client.download(Host, teacher.port(), QStringLiteral("T1"),
                             Wire::Message::fileEntry("f1", "a.txt", 3), path, false, second));
    QCOMPARE(second, busy);
    second.clear();
    QVERIFY(!client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S1"),
                           QStringLiteral("张三"), path, second));
    QCOMPARE(second, busy);
    QCOMPARE(recorder.events, Recorder::start());

    // The first task carries on undisturbed, and afterwards a new one is accepted.
    teacher.write({Wire::json(catalogWith({}))});
    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.events, Recorder::start() + QStringList{QStringLiteral("catalog")} +
                                  Recorder::end(true, QStringLiteral("已取得任务和文件列表。")));
    // A single connection proves none of the refused calls connected. The next fetch is accepted
    // and opens the second.
    QCOMPARE(teacher.connections, 1);
    QVERIFY(client.fetch(Host, teacher.port(), error));
    QTRY_COMPARE(teacher.connections, 2);
}

void FileClientTest::idleTeacher()
{
    FakeTeacher teacher;
    FileClient client;
    // With a 200 ms no-progress limit, each silent connection is given up quickly, and the client
    // starts again from the beginning.
    client.setIdleTimeoutMs(200);
    Recorder recorder(client);

    QString error;
    QVERIFY(client.fetch(Host, teacher.port(), error));
    // The longer timeout covers the first attempt plus every restart, each waiting out its own
    // idle limit.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 10000);
    QVERIFY(settled(client, teacher));
    // Asked again from the start a few times, each time on a new connection.
    QStringList again;
    // A restart emits a fresh zero progress and a numbered status but not the connecting status
    // again. The texts name at most 3 retries.
    for (int i = 1; i <= FileClient::Backoff().restarts; ++i)
        again << QStringLiteral("progress 0/0")
              << QStringLiteral("status 与教师端的连接中断（连接长时间没有收发进展，已结束），正在"
                                "从头重新开始：第%1次重试，最多3次。")
                     .arg(i);
    QCOMPARE(recorder.events,
             Recorder::start() + again +
                 Recorder::end(false, QStringLiteral("与教师端的连接中断（连接长时间没有收发进展，"
                                                     "已结束），已从头重试3次仍未完成。没有取到任务"
                                                     "与文件列表，请稍后重新刷新。")));
    // One connection and one list request per attempt: the first plus Backoff().restarts more.
    QCOMPARE(teacher.connections, 1 + FileClient::Backoff().restarts);
    QCOMPARE(teacher.controls,
             QVector<QJsonObject>(1 + FileClient::Backoff().restarts, Wire::Message::list()));
}

void FileClientTest::unreachableTeacher()
{
    // The port comes from a server destroyed at the end of the block, so by the fetch nothing
    // listens there.
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    FileClient client;
    Recorder recorder(client);

    QString error;
    QVERIFY(client.fetch(Host, port, error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    // Four events: the two opening ones, a final status and finished. The finished text is checked
    // only for being non-empty.
    QCOMPARE(recorder.events.size(), 4);
    QVERIFY(recorder.events.last().startsWith(QStringLiteral("finished 0 ")));
    QVERIFY(recorder.events.last().size() > QStringLiteral("finished 0 ").size());
    // After the failure, no Channel child remains under the client, and the client reports itself
    // inactive.
    QTRY_VERIFY(client.findChildren<Channel*>().isEmpty());
    QVERIFY(!client.isActive());
}

void FileClientTest::cancelWithoutTask()
{
    FileClient client;
    Recorder recorder(client);
    // Cancel with no task emits nothing at all.
    client.cancel();
    QCOMPARE(recorder.events, QStringList());
}

void FileClientTest::cancel_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("text");

    // Cancelling while waiting for the catalogue gives the plain text. Cancelling after "end" adds
    // Suffix, because the teacher may still save the work.
    QTest::newRow("awaiting catalogue") << false << QStringLiteral("已取消当前任务。");
    QTest::newRow("awaiting receipt") << true << QStringLiteral("已取消当前任务。") + Suffix;
}

void FileClientTest::cancel()
{
    QFETCH(bool, upload);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(path, "abc"));
    FakeTeacher teacher;
    // "put" is answered with ready but "end" has no script, so an upload stays waiting for its
    // receipt until cancelled.
    teacher.script[Wire::Op::put] = {Wire::json(Wire::Message::ready())};
    FileClient client;
    Recorder recorder(client);

    QString error;
    if (upload) {
        QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S1"),
                              QStringLiteral("张三"), path, error));
        // Two controls (put and end) mean the body was sent, and the client is awaiting the
        // receipt.
        QTRY_COMPARE(teacher.controls.size(), 2);
    } else {
        QVERIFY(client.fetch(Host, teacher.port(), error));
        QTRY_COMPARE(teacher.controls.size(), 1);
    }
    client.cancel();
    // finished is already counted right after cancel() returns, so cancel ends the task
    // synchronously.
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2), Recorder::end(false, text));
    QVERIFY(settled(client, teacher));
    // After both sides have closed, finished still counts once: the closing connection adds no
    // second end.
    QCOMPARE(recorder.finishedCount, 1);
}

void FileClientTest::nothingAfterFinished()
{
    FakeTeacher teacher;
    // The first error ends the task. The catalogue, stray data, second error and close sent after
    // it must produce no events and no restart.
    teacher.script[Wire::Op::list] = {
        Wire::json(Wire::Message::error(Wire::Refusal::version)), Wire::json(catalogWith({})),
        Wire::data("stray"), Wire::json(Wire::Message::error(Wire::Refusal::unknown)), Close};
    FileClient client;
    Recorder recorder(client);

    QString error;
    QVERIFY(client.fetch(Host, teacher.port(), error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(settled(client, teacher));
    QCOMPARE(recorder.events, Recorder::start() + Recorder::end(false, Wire::Refusal::version));
}

void FileClientTest::cancelFromSlot_data()
{
    // A slot of the recorded event `trigger` cancels the task and, with `restart`, at once
    // starts a catalogue task on a teacher that never answers. `requests` are the ops the
    // first teacher receives.
    QTest::addColumn<QString>("task");
    // `task` chooses fetch, download or upload. `trigger` is the exact Recorder line on which the
    // slot reacts.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("requests");

    const QString cancelled = QStringLiteral("已取消当前任务。");
    const auto row = [](const char* name, const QString& task, const QString& trigger, bool restart,
                        const QString& text, const QStringList& requests) {
        QTest::newRow(name) << task << trigger << restart << text << requests;
    };
    // The first two rows cancel before connecting, so the teacher sees no connection. The
    // restarted rows start a fetch on `silent` from inside the slot.
    row("opening progress", "fetch", "progress 0/0", false, cancelled, {});
    row("connecting status", "fetch", QStringLiteral("status ") + Connecting, false, cancelled, {});
    row("teacher ready", "upload", StreamingLine, false, cancelled, {"put"});
    // Cancelling on the awaiting status already adds Suffix, even though the teacher has recorded
    // only the put.
    row("body queued", "upload", AwaitingLine, false, cancelled + Suffix, {"put"});
    row("meta accepted, restarted", "download", "progress 0/3", true, cancelled, {"get"});
    row("catalogue, restarted", "fetch", "catalog", true, cancelled, {"list"});
    row("receipt, restarted", "upload", "receipt r-1", true, cancelled + Suffix, {"put", "end"});
}

void FileClientTest::cancelFromSlot()
{
    QFETCH(QString, task);
    QFETCH(QString, trigger);
    QFETCH(bool, restart);
    QFETCH(QString, text);
    QFETCH(QStringList, requests);
    const QByteArray content = "abc";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(path, content));
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    FakeTeacher teacher;
    teacher.script[Wire::Op::list] = {Wire::json(catalogWith({}))};
    // One teacher answers list, get, put and end, so any row can reach its trigger.
    serveAndTake(teacher, content, receiptFor(content));
    FakeTeacher silent;
    FileClient client;
    Recorder recorder(client);
    bool fired = false;
    // Recorder's slots were connected earlier and run first, so events.last() is the line just
    // emitted. The `fired` flag makes the slot act once per row.
    const auto react = [&] {
        if (fired || recorder.events.last() != trigger)
            return;
        fired = true;
        client.cancel();
        QString error;
        if (restart)
            QVERIFY(client.fetch(Host, silent.port(), error));
    };
    // `client` as the context object means the slot is dropped automatically if the client goes
    // away.
    connect(&client, &FileClient::catalogReceived, &client, react);
    connect(&client, &FileClient::progress, &client, react);
    connect(&client, &FileClient::status, &client, react);
    connect(&client, &FileClient::receiptReceived, &client, react);

    QString error;
    if (task == QLatin1String("fetch"))
        QVERIFY(client.fetch(Host, teacher.port(), error));
    else if (task == QLatin1String("download"))
        QVERIFY(client.download(Host, teacher.port(), QStringLiteral("T1"),
                                Wire::Message::fileEntry("f1", "a.txt", 3), target, false, error));
    else
        QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S001"),
                              QStringLiteral("张三"), path, error));
    QTRY_VERIFY(fired);
    // Rows that cancelled before connecting wait for the client's channels to go. The others wait
    // for the teacher to see the disconnect.
    if (requests.isEmpty())
        QTRY_VERIFY(client.findChildren<Channel*>().isEmpty());
    else
        QTRY_VERIFY(teacher.disconnected);
    QTRY_COMPARE(silent.controls.size(), restart ? 1 : 0);

    QStringList expected = Recorder::end(false, text);
    if (restart)
        expected += Recorder::start();
    // Everything after the trigger is the cancel's status and finished, plus a fresh
    // Recorder::start for restarted rows. Nothing from the cancelled task follows.
    QCOMPARE(recorder.events.mid(recorder.events.indexOf(trigger) + 1), expected);
    QCOMPARE(recorder.finishedCount, 1);
    // Only a restarted row leaves the client active, busy with its fetch on the silent teacher.
    QCOMPARE(client.isActive(), restart);
    QStringList received;
    for (const QJsonObject& message : qAsConst(teacher.controls))
        received << Wire::Message::op(message);
    QCOMPARE(received, requests);
    QCOMPARE(teacher.connections, requests.isEmpty() ? 0 : 1);
    // No row creates the download target, not even the one cancelled on its meta.
    QVERIFY(!QFileInfo::exists(target));
}

void FileClientTest::destructorIsSilent()
{
    FakeTeacher teacher;
    auto* client = new FileClient;
    Recorder recorder(*client);

    QString error;
    // The fetch is left waiting because the teacher has no list script.
    QVERIFY(client->fetch(Host, teacher.port(), error));
    QTRY_COMPARE(teacher.controls.size(), 1);
    // Deleting the client mid-task emits neither a status nor finished. The teacher still sees the
    // connection close.
    delete client;
    QCOMPARE(recorder.events, Recorder::start());
    QTRY_VERIFY(teacher.disconnected);
}

void FileClientTest::endToEnd()
{
    // A 200000-byte body of i·7 mod 251 values, so a byte out of place would change the content
    // check.
    QByteArray notes(200000, Qt::Uninitialized);
    for (int i = 0; i < notes.size(); ++i)
        notes[i] = char(i * 7 % 251);
    Classroom room;
    QVERIFY(room.start({{QStringLiteral("notes.txt"), notes}, {QStringLiteral("extra.txt"), "x"}}));
    FileClient client;

    // The entry comes from the real server's catalogue, so its size is the number the server sent.
    const QJsonObject entry = room.entry(client, QStringLiteral("notes.txt"));
    QCOMPARE(entry.value(Wire::Key::size).toDouble(), 200000.0);

    const QString target = QDir(room.downloads).filePath(QStringLiteral("notes.txt"));
    // Overwrite is true and an older copy is present, so the download must replace it only after
    // verification.
    QVERIFY(writeFile(target, "an older copy"));
    Recorder recorder(client);
    QString error;
    QVERIFY(client.download(Host, room.server.serverPort(), QStringLiteral("T1"), entry, target,
                            true, error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.events.last(), QStringLiteral("finished 1 下载已校验并保存：") + target);
    QCOMPARE(readFile(target), notes);
    // The downloads folder holds only notes.txt afterwards, so no temporary file is left next to
    // it.
    QCOMPARE(entries(room.downloads), QStringList{QStringLiteral("notes.txt")});
    // "received" reached the teacher before the connection closed.
    QTRY_VERIFY(room.log.contains(QStringLiteral("学生端已确认下载文件校验并保存。")));

    // 300000 bytes are sent in 65536-byte steps, hence progress at 65536, 131072, 196608 and
    // 262144, and then the last 300000.
    QByteArray homework(300000, 'h');
    const QString path = room.root.filePath(QStringLiteral("作业.txt"));
    QVERIFY(writeFile(path, homework));
    recorder.events.clear();
    QVERIFY(client.upload(Host, room.server.serverPort(), QStringLiteral("T1"),
                          QStringLiteral("S001"), QStringLiteral("张三"), path, error));
    QTRY_COMPARE(recorder.finishedCount, 2);
    const QString id = recorder.receipt.value(Wire::Key::id).toString();
    // The receipt id assigned by the real server is 36 characters long.
    QCOMPARE(id.size(), 36);
    QStringList expected = Recorder::start();
    expected << StreamingLine;
    for (const int sent : {65536, 131072, 196608, 262144, 300000})
        expected << QStringLiteral("progress %1/300000").arg(sent);
    expected << AwaitingLine << QStringLiteral("receipt ") + id
             << Recorder::end(true, QStringLiteral("教师已校验并保存。提交回执：") + id);
    QCOMPARE(recorder.events, expected);

    // The stored record equals the receipt the client received, and the file sits under
    // inbox/T1/S001/<receipt id>/ with its original name.
    const QVector<QJsonObject> records =
        RecordReader(room.server.submissionStore().root).records(QStringLiteral("T1"));
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0), recorder.receipt);
    QCOMPARE(readFile(QDir(room.inbox).filePath(QStringLiteral("T1/S001/%1/作业.txt").arg(id))),
             homework);
    // The server ends with no peers, so both tasks closed their connections.
    QTRY_COMPARE(room.server.peerCount(), 0);
}

void FileClientTest::emptyFileBothWays()
{
    Classroom room;
    QVERIFY(room.start({{QStringLiteral("empty.txt"), QByteArray()}}));
    FileClient client;
    // A zero-byte shared file is listed with size 0.
    const QJsonObject entry = room.entry(client, QStringLiteral("empty.txt"));
    QCOMPARE(entry.value(Wire::Key::size).toDouble(), 0.0);

    Recorder recorder(client);
    const QString target = QDir(room.downloads).filePath(QStringLiteral("empty.txt"));
    QString error;
    QVERIFY(client.download(Host, room.server.serverPort(), QStringLiteral("T1"), entry, target,
                            false, error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(recorder.events.last().startsWith(QStringLiteral("finished 1 ")));
    QVERIFY(QFileInfo(target).isFile());
    // The empty download creates a real zero-length file at the target.
    QCOMPARE(QFileInfo(target).size(), 0);

    recorder.events.clear();
    // The downloaded empty file is handed back in under another student, S002.
    QVERIFY(client.upload(Host, room.server.serverPort(), QStringLiteral("T1"),
                          QStringLiteral("S002"), QStringLiteral("李四"), target, error));
    QTRY_COMPARE(recorder.finishedCount, 2);
    // No data frame, hence no progress beyond the opening one.
    const QString id = recorder.receipt.value(Wire::Key::id).toString();
    const QStringList steps = {StreamingLine, AwaitingLine, QStringLiteral("receipt ") + id};
    QCOMPARE(recorder.events,
             Recorder::start() + steps +
                 Recorder::end(true, QStringLiteral("教师已校验并保存。提交回执：") + id));
    const QVector<QJsonObject> records =
        RecordReader(room.server.submissionStore().root).records(QStringLiteral("T1"));
    QCOMPARE(records.size(), 1);
    // The stored record has size 0 and the digest of empty input.
    QCOMPARE(records.at(0).value(Wire::Key::size), QJsonValue(0));
    QCOMPARE(records.at(0).value(Wire::Key::sha256).toString(), sha256({}));
}

void FileClientTest::cancelDownload()
{
    Classroom room;
    // 4 MiB, so the body takes several progress steps and a cancel can land in the middle.
    QVERIFY(room.start({{QStringLiteral("big.bin"), QByteArray(4 * 1024 * 1024, 'b')}}));
    FileClient client;
    const QJsonObject entry = room.entry(client, QStringLiteral("big.bin"));
    const QString target = QDir(room.downloads).filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(target, "an older copy"));

    Recorder recorder(client);
    // Cancels on the first progress strictly between 0 and the total, that is, with part of the
    // body written.
    connect(&client, &FileClient::progress, &client, [&client](qint64 bytes, qint64 total) {
        if (bytes > 0 && bytes < total)
            client.cancel();
    });
    QString error;
    QVERIFY(client.download(Host, room.server.serverPort(), QStringLiteral("T1"), entry, target,
                            true, error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.events.mid(recorder.events.size() - 2),
             Recorder::end(false, QStringLiteral("已取消当前任务。")));
    // The old copy survives the cancelled download, and no other file is left in downloads.
    QCOMPARE(readFile(target), QByteArray("an older copy"));
    QCOMPARE(entries(room.downloads), QStringList{QStringLiteral("big.bin")});
    QTRY_COMPARE(room.server.peerCount(), 0);
    QTRY_VERIFY(client.findChildren<Channel*>().isEmpty());
    QCOMPARE(recorder.finishedCount, 1);
}

namespace {
// A -1 in the last place is also how longerWaitTriesMoreOften sets waiting without a bound. Here
// it keeps busy retries going until the refusals run out.
const FileClient::Backoff Quick{200, 20, 60000, -1};
} // namespace

// A full teacher closes the connection before any reply; the task waits with its progress
// standing still, tries again by itself and is served as if nothing had happened.
void FileClientTest::refusedThenServed_data()
{
    // `mode` is a FileClient::Mode stored as int, and `refusals` is how many connections the fake
    // teacher aborts before serving.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("refusals");
    QTest::newRow("list, refused once") << int(FileClient::List) << 1;
    QTest::newRow("list, refused three times") << int(FileClient::List) << 3;
    QTest::newRow("download, refused twice") << int(FileClient::Download) << 2;
    QTest::newRow("upload, refused twice") << int(FileClient::Upload) << 2;
}

void FileClientTest::refusedThenServed()
{
    QFETCH(int, mode);
    QFETCH(int, refusals);
    const QByteArray content = "homework body";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(path, content));
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    const QJsonObject entry =
        Wire::Message::fileEntry(QStringLiteral("f1"), QStringLiteral("a.txt"), content.size());
    FakeTeacher teacher;
    teacher.refuse = refusals;
    teacher.script[Wire::Op::list] = {Wire::json(catalogWith(QJsonArray{entry}))};
    // The catalogue and serveAndTake answer every mode, so one teacher serves list, download and
    // upload.
    serveAndTake(teacher, content, receiptFor(content));
    FileClient client;
    client.setBackoff(Quick);
    Recorder recorder(client);

    QString error;
    QStringList middle;
    QString text;
    QVector<QJsonObject> requests;
    // Each case starts one task and sets the events, final text and control messages a served task
    // should produce.
    switch (FileClient::Mode(mode)) {
    case FileClient::List:
        QVERIFY(client.fetch(Host, teacher.port(), error));
        middle = QStringList{QStringLiteral("catalog")};
        text = QStringLiteral("已取得任务和文件列表。");
        requests = {Wire::Message::list()};
        break;
    case FileClient::Download:
        QVERIFY(client.download(Host, teacher.port(), QStringLiteral("T1"), entry, target, true,
                                error));
        // The 13-byte content gives progress 0/13 at meta and 13/13 after the single data frame.
        middle = QStringList{QStringLiteral("progress 0/13"),
                             QStringLiteral("status 正在接收文件，校验通过后才替换目标文件。"),
                             QStringLiteral("progress 13/13")};
        text = QStringLiteral("下载已校验并保存：") + target;
        requests = {Wire::Message::get(QStringLiteral("T1"), QStringLiteral("f1")),
                    Wire::Message::received()};
        break;
    case FileClient::Upload:
        QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S001"),
                              QStringLiteral("张三"), path, error));
        middle = QStringList{StreamingLine, QStringLiteral("progress 13/13"), AwaitingLine,
                             QStringLiteral("receipt r-1")};
        text = QStringLiteral("教师已校验并保存。提交回执：r-1");
        requests = {Wire::Message::put(QStringLiteral("T1"), QStringLiteral("S001"),
                                       QStringLiteral("张三"), QStringLiteral("homework.txt"),
                                       content.size()),
                    Wire::Message::end(sha256(content))};
        break;
    }
    QTRY_COMPARE(recorder.finishedCount, 1);
    QVERIFY(settled(client, teacher));

    QStringList waiting;
    // One busy status per refusal, numbering the next attempt from 2, then one status when a slot
    // opens. The waits here are short enough to show 0 minutes and 0 seconds.
    for (int i = 1; i <= refusals; ++i)
        waiting << QStringLiteral("status 教师端忙，已等待0分钟，第%1次尝试").arg(i + 1);
    waiting << QStringLiteral("status 教师端有空位了，共等待0秒。");
    QCOMPARE(recorder.events, Recorder::start() + waiting + middle + Recorder::end(true, text));
    // Refused connections carry no requests, so `controls` holds exactly one served task's
    // messages.
    QCOMPARE(teacher.connections, refusals + 1);
    QCOMPARE(teacher.controls, requests);
    QCOMPARE(teacher.body, mode == FileClient::Upload ? content : QByteArray());
    if (mode == FileClient::Download)
        QCOMPARE(readFile(target), content);
    // At the end the client is neither active nor still waiting to retry.
    QVERIFY(!client.isActive() && !client.isWaiting());
}

// A list, a download, or a hand-in whose "end" was not sent, that loses its connection half way
// starts again from the beginning by itself; nothing is replaced before a verified end.
void FileClientTest::brokenTransferStartsAgain_data()
{
    // `first` is the broken answer for the first arrival of the mode's request only. A retry gets
    // the normal script.
    QTest::addColumn<int>("mode");
    QTest::addColumn<Frames>("first");
    // left(3) and left(2) send only part of a frame before closing, so the client never holds a
    // complete reply.
    QTest::newRow("list, reply cut")
        << int(FileClient::List) << Frames{Wire::json(catalogWith(entries(1))).left(3), Close};
    // The download is cut after 5 of 13 bytes. The already-received part must not touch the
    // existing target.
    QTest::newRow("download, body cut")
        << int(FileClient::Download)
        << Frames{Wire::json(Wire::Message::meta(QStringLiteral("a.txt"), 13)), Wire::data("homew"),
                  Close};
    QTest::newRow("upload, before ready")
        << int(FileClient::Upload) << Frames{Wire::json(Wire::Message::ready()).left(2), Close};
}

void FileClientTest::brokenTransferStartsAgain()
{
    QFETCH(int, mode);
    QFETCH(Frames, first);
    const QByteArray content = "homework body";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(path, content));
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(target, "old copy"));
    const QJsonObject entry =
        Wire::Message::fileEntry(QStringLiteral("f1"), QStringLiteral("a.txt"), content.size());
    FakeTeacher teacher;
    teacher.script[Wire::Op::list] = {Wire::json(catalogWith(QJsonArray{entry}))};
    serveAndTake(teacher, content, receiptFor(content));
    FileClient client;
    Recorder recorder(client);
    QByteArray atRestart;
    // delayed fires before the next attempt. The target's contents at that moment show whether the
    // broken attempt changed it.
    connect(&client, &FileClient::delayed, this, [&] { atRestart = readFile(target); });
    QString error;
    QJsonObject request;
    switch (FileClient::Mode(mode)) {
    case FileClient::List:
        teacher.once[Wire::Op::list] = first;
        request = Wire::Message::list();
        QVERIFY(client.fetch(Host, teacher.port(), error));
        break;
    case FileClient::Download:
        teacher.once[Wire::Op::get] = first;
        request = Wire::Message::get(QStringLiteral("T1"), QStringLiteral("f1"));
        QVERIFY(client.download(Host, teacher.port(), QStringLiteral("T1"), entry, target, true,
                                error));
        break;
    case FileClient::Upload:
        teacher.once[Wire::Op::put] = first;
        request =
            Wire::Message::put(QStringLiteral("T1"), QStringLiteral("S001"), QStringLiteral("张三"),
                               QStringLiteral("homework.txt"), content.size());
        QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S001"),
                              QStringLiteral("张三"), path, error));
        break;
    }
    QTRY_COMPARE(recorder.finishedCount, 1);
    // When the task started again, the old file was still as it was.
    QCOMPARE(atRestart, QByteArray("old copy"));
    QVERIFY2(recorder.events.last().startsWith(QStringLiteral("finished 1 ")),
             qPrintable(recorder.events.last()));
    QVERIFY(recorder.events.contains(QStringLiteral(
        "status 与教师端的连接中断（连接已关闭），正在从头重新开始：第1次重试，最多3次。")));
    // Two connections, both opening with the same request: one broken and one served.
    QCOMPARE(teacher.connections, 2);
    QCOMPARE(teacher.controls.mid(0, 2), (QVector<QJsonObject>{request, request}));
    if (mode == FileClient::Download)
        QCOMPARE(readFile(target), content);
    if (mode == FileClient::Upload) {
        // The upload broke before ready, so the body went out only once, on the second connection.
        QCOMPARE(teacher.body, content); // sent once, on the second connection
        QCOMPARE(recorder.receipt.value(Wire::Key::id).toString(), QStringLiteral("r-1"));
    }
}

// Cancelling between a broken connection and the next attempt ends the task at once, and no
// attempt follows.
void FileClientTest::cancelWhileStartingAgain()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    FakeTeacher teacher;
    teacher.script[Wire::Op::get] = {Wire::json(Wire::Message::meta(QStringLiteral("a.txt"), 13)),
                                     Wire::data("homew"), Close};
    FileClient client;
    Recorder recorder(client);
    // Cancelling on delayed, between the broken attempt and the next one, must end the task with
    // no further connection.
    connect(&client, &FileClient::delayed, &client, &FileClient::cancel);
    QString error;
    QVERIFY(
        client.download(Host, teacher.port(), QStringLiteral("T1"),
                        Wire::Message::fileEntry(QStringLiteral("f1"), QStringLiteral("a.txt"), 13),
                        target, false, error));
    QTRY_COMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.events.last(), QStringLiteral("finished 0 已取消当前任务。"));
    QVERIFY(!client.isActive() && !client.isWaiting());
    // 1.5 s passes without a second connection or a second finished, so the pending attempt was
    // really dropped.
    QTest::qWait(1500);
    QCOMPARE(teacher.connections, 1);
    QCOMPARE(recorder.finishedCount, 1);
    // Overwrite was false and the target did not exist before, so the cut body left no file
    // behind.
    QVERIFY(!QFile::exists(target));
}

// After "end" nothing is sent twice: the hand-in may be stored, and the student is told so.
// Until then the student waits for the receipt as long as the connection lives, however long
// past the no-progress limit the teacher takes to save.
void FileClientTest::receiptOutlastsIdleLimit_data()
{
    QTest::addColumn<Frames>("late");
    QTest::addColumn<QString>("text");
    const QJsonObject receipt = receiptFor("homework body");
    QTest::newRow("receipt after three limits")
        << Frames{Wire::json(Wire::Message::saved(receipt))}
        << QStringLiteral("finished 1 教师已校验并保存。提交回执：r-1");
    QTest::newRow("closed after three limits")
        << Frames{Close} << QStringLiteral("finished 0 连接已关闭。") + Suffix;
}

void FileClientTest::receiptOutlastsIdleLimit()
{
    QFETCH(Frames, late);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(path, "homework body"));
    FakeTeacher teacher;
    teacher.script[Wire::Op::put] = {Wire::json(Wire::Message::ready())};
    teacher.script[Wire::Op::end] = late;
    // With a 200 ms idle limit, the 700 ms delay lasts three and a half limits while the
    // connection stays open.
    teacher.delayMs[Wire::Op::end] = 700;
    FileClient client;
    client.setIdleTimeoutMs(200);
    Recorder recorder(client);
    QString error;
    QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S001"),
                          QStringLiteral("张三"), path, error));
    // Either the late receipt succeeds, or the late close fails with Suffix, without any retry.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 10000);
    QCOMPARE(recorder.events.last(), text);
    // While waiting for the receipt the client reports the seconds waited, instead of giving up at
    // the idle limit.
    const QRegularExpression patient(
        QStringLiteral("^status 作业已全部发出，教师端仍在保存，已等待\\d+秒；与教师端的连接正常，"
                       "会一直等待回执，也可以取消。$"));
    QVERIFY(std::any_of(recorder.events.cbegin(), recorder.events.cend(),
                        [&](const QString& event) { return patient.match(event).hasMatch(); }));
    // A single connection and a single put and end: nothing is resent after "end".
    QCOMPARE(teacher.connections, 1);
    QCOMPARE(teacher.controls.size(), 2); // put and end, once each
}

// A teacher that closes every connection unanswered: the student gives up only when a bound was
// set and reached, with a sentence that says so, and the body was never sent.
void FileClientTest::refusedBeyondPatience()
{
    const QByteArray content = "homework body";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(path, content));
    FakeTeacher teacher;
    // Every "put" is answered with Close, so each attempt ends before ready and the body is never
    // sent.
    teacher.script[Wire::Op::put] = {Close};
    FileClient client;
    // Unlike Quick, this backoff sets 400 in the last place. That is the bound this test expects
    // the client to reach and then give up at.
    client.setBackoff({100, 20, 1000, 400});
    Recorder recorder(client);

    QString error;
    QVERIFY(client.upload(Host, teacher.port(), QStringLiteral("T1"), QStringLiteral("S001"),
                          QStringLiteral("张三"), path, error));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 10000);
    // The final text reports the seconds waited and that the work was not delivered.
    const QRegularExpression full(
        QStringLiteral("^finished 0 教师端一直忙，已等待\\d+秒，到了设定的等待上限。作业没有送达，"
                       "不算已交，请稍后重新提交。$"));
    QVERIFY2(full.match(recorder.events.last()).hasMatch(), qPrintable(recorder.events.last()));
    QVERIFY(teacher.connections >= 2);
    // Every control the teacher saw is a put, and no body bytes arrived.
    for (const QJsonObject& control : qAsConst(teacher.controls))
        QCOMPARE(Wire::Message::op(control), Wire::Op::put);
    QCOMPARE(teacher.body, QByteArray());
    QVERIFY(recorder.receipt.isEmpty());
    QVERIFY(!client.isActive());
}

// Without a bound the student keeps waiting while the teacher keeps answering, and tries more
// often the longer it has waited.
void FileClientTest::longerWaitTriesMoreOften()
{
    FakeTeacher teacher;
    // Every connection is refused, so the client keeps waiting and retrying for as long as the
    // test runs.
    teacher.refuse = 1000;
    FileClient client;
    client.setBackoff({400, 20, 300, -1});
    QVector<qint64> attempts;
    QElapsedTimer clock;
    clock.start();
    // Records the time of each scheduled retry, to compare early gaps with late ones.
    connect(&client, &FileClient::delayed, this, [&] { attempts << clock.elapsed(); });
    QString error;
    QVERIFY(client.fetch(Host, teacher.port(), error));
    // About 2.5 s of refusals must yield at least 10 attempts, with the client still active and
    // waiting.
    QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 2500, 5000);
    QVERIFY(client.isActive() && client.isWaiting());
    QVERIFY2(attempts.size() >= 10, qPrintable(QString::number(attempts.size())));
    // The last gaps are averaged over five intervals. For example, a first gap of 400 ms passes
    // only if that average is under 200 ms.
    const qint64 firstGap = attempts.at(1) - attempts.at(0);
    const qint64 lastGaps = (attempts.last() - attempts.at(attempts.size() - 6)) / 5;
    QVERIFY2(firstGap >= 200 && lastGaps < firstGap / 2,
             qPrintable(QStringLiteral("%1 %2").arg(firstGap).arg(lastGaps)));
    // Cancel ends the endless wait, and the client becomes inactive at once.
    client.cancel();
    QVERIFY(!client.isActive());
}

// Every way a task can fail, as the student reads it: what happened, whether the hand-in
// counts, and the next step.
void FileClientTest::failureTexts_data()
{
    using StudentText::Failure;
    using StudentText::Stage;
    // Enums are stored as int. `detail` is the cause text and `count` the number fed into the
    // sentence: retries for Broken rows, seconds for TeacherFull rows.
    QTest::addColumn<int>("failure");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, Failure failure, Stage stage, const QString& detail,
                        int count, const QString& text) {
        QTest::newRow(name) << int(failure) << int(stage) << detail << count << text;
    };
    // The cause text for a connection that is refused. Rows append a stage-specific next step to
    // it, or use it alone for the list stage.
    const QString refused =
        QStringLiteral("教师端拒绝连接：教师端可能尚未启动，或端口与教师端显示的"
                       "不一致，请核对后重试。");
    row("stopped, list", Failure::TeacherStopped, Stage::List, QString(), 0,
        QStringLiteral(
            "教师端已停止服务。没有取到任务与文件列表，请等教师重新开始服务后重新刷新。"));
    row("stopped, download", Failure::TeacherStopped, Stage::Download, QString(), 0,
        QStringLiteral("教师端已停止服务。下载没有完成，已有的文件未被改动，请等教师重新开始服务后"
                       "重新下载。"));
    row("stopped, hand-in", Failure::TeacherStopped, Stage::UploadBeforeEnd, QString(), 0,
        QStringLiteral(
            "教师端已停止服务。作业没有送达，不算已交，请等教师重新开始服务后重新提交。"));
    // After "end", the stopped-teacher text uses Suffix instead of saying the work was not
    // delivered.
    row("stopped after end", Failure::TeacherStopped, Stage::UploadAfterEnd, QString(), 0,
        QStringLiteral("教师端已停止服务。") + Suffix);
    row("not running, list", Failure::TeacherGone, Stage::List, refused, 0, refused);
    row("not running, hand-in", Failure::TeacherGone, Stage::UploadBeforeEnd, refused, 0,
        refused + QStringLiteral("作业没有送达，不算已交，请确认教师端仍在运行后重新提交。"));
    row("broken, download", Failure::Broken, Stage::Download, QStringLiteral("连接已关闭。"), 3,
        QStringLiteral("与教师端的连接中断（连接已关闭），已从头重试3次仍未完成。下载没有完成，"
                       "已有的文件未被改动，请稍后重新下载。"));
    row("broken, hand-in", Failure::Broken, Stage::UploadBeforeEnd,
        QStringLiteral("连接长时间没有收发进展，已结束。"), 3,
        QStringLiteral(
            "与教师端的连接中断（连接长时间没有收发进展，已结束），已从头重试3次仍未完成。"
            "作业没有送达，不算已交，请稍后重新提交。"));
    // A broken connection after "end" is classed as Other: its detail is followed by Suffix, with
    // no retry count.
    row("broken after end", Failure::Other, Stage::UploadAfterEnd, QStringLiteral("连接已关闭。"),
        0, QStringLiteral("连接已关闭。") + Suffix);
    row("task changed, hand-in", Failure::TaskChanged, Stage::UploadBeforeEnd, Wire::Refusal::task,
        0,
        Wire::Refusal::task +
            QStringLiteral("作业没有送达，不算已交，请刷新任务与文件后重新提交。"));
    row("file changed, download", Failure::FileChanged, Stage::Download, Wire::Refusal::fileChanged,
        0, Wire::Refusal::fileChanged + DownloadAfterRefresh);
    row("disk full, download", Failure::LocalWrite, Stage::Download,
        QStringLiteral("无法写入文件：磁盘空间不足。"), 0,
        QStringLiteral("无法写入文件：磁盘空间不足。下载没有完成，已有的文件未被改动，请腾出磁盘"
                       "空间或换一个下载目录后重新下载。"));
    row("full, hand-in", Failure::TeacherFull, Stage::UploadBeforeEnd, QString(), 30,
        QStringLiteral("教师端一直忙，已等待30秒，到了设定的等待上限。作业没有送达，不算已交，请"
                       "稍后重新提交。"));
    row("full, list", Failure::TeacherFull, Stage::List, QString(), 5,
        QStringLiteral("教师端一直忙，已等待5秒，到了设定的等待上限。没有取到任务与文件列表，请稍后"
                       "重新刷新。"));
    // An Other refusal before "end" is shown on its own, with no stage sentence added.
    row("other refusal, hand-in", Failure::Other, Stage::UploadBeforeEnd,
        QStringLiteral("协议版本不匹配。"), 0, QStringLiteral("协议版本不匹配。"));
}

void FileClientTest::failureTexts()
{
    QFETCH(int, failure);
    QFETCH(int, stage);
    QFETCH(QString, detail);
    QFETCH(int, count);
    QFETCH(QString, text);
    // failure() is a pure function of the four inputs. No client or network is involved in these
    // rows.
    QCOMPARE(StudentText::failure(StudentText::Failure(failure), StudentText::Stage(stage), detail,
                                  count),
             text);
}

// The way a task ended is told apart as it happens: a teacher that stopped during a download, a
// port nobody listens on, a connection that breaks each time, and the teacher's refusals.
void FileClientTest::failureScenarios_data()
{
    // `scenario` selects how the fake teacher or the port behaves for a single download with
    // overwrite enabled.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("text");
    QTest::newRow("teacher stopped during download")
        << "stopped"
        << QStringLiteral(
               "教师端已停止服务。下载没有完成，已有的文件未被改动，请等教师重新开始服务后"
               "重新下载。");
    QTest::newRow("teacher not running")
        << "closed port"
        << QStringLiteral(
               "教师端拒绝连接：教师端可能尚未启动，或端口与教师端显示的不一致，请核对后"
               "重试。下载没有完成，已有的文件未被改动，请确认教师端仍在运行后重新下载。");
    QTest::newRow("connection breaks every time")
        << "broken"
        << QStringLiteral("与教师端的连接中断（连接已关闭），已从头重试3次仍未完成。下载没有完成，"
                          "已有的文件未被改动，请稍后重新下载。");
    QTest::newRow("file changed") << "file changed"
                                  << Wire::Refusal::fileChanged + DownloadAfterRefresh;
    QTest::newRow("task changed") << "task changed" << Wire::Refusal::task + DownloadAfterRefresh;
}

void FileClientTest::failureScenarios()
{
    QFETCH(QString, scenario);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(target, "old copy"));
    const QJsonObject entry =
        Wire::Message::fileEntry(QStringLiteral("f1"), QStringLiteral("a.txt"), 13);
    // Meta, 5 of 13 bytes, then a close: a connection that breaks part way through the body.
    const Frames cut = {Wire::json(Wire::Message::meta(QStringLiteral("a.txt"), 13)),
                        Wire::data("homew"), Close};
    quint16 port = 0;
    FakeTeacher teacher;
    port = teacher.port();
    // After the first cut the listening server is closed, so the client's retry finds nobody there
    // and reports a stopped teacher.
    if (scenario == QLatin1String("stopped")) {
        teacher.stopAfterFirst = true;
        teacher.script[Wire::Op::get] = cut;
    } else if (scenario == QLatin1String("closed port")) {
        // This server is destroyed at the end of its block, so the port it reserved has no
        // listener during the download.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    } else if (scenario == QLatin1String("broken")) {
        // Every connection is cut the same way, so the retries run out.
        teacher.script[Wire::Op::get] = cut;
    } else {
        const QString refusal = scenario == QLatin1String("task changed")
                                    ? Wire::Refusal::task
                                    : Wire::Refusal::fileChanged;
        teacher.script[Wire::Op::get] = {Wire::json(Wire::Message::error(refusal))};
    }
    FileClient client;
    Recorder recorder(client);
    QString error;
    QVERIFY(client.download(Host, port, QStringLiteral("T1"), entry, target, true, error));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finishedCount, 1, 10000);
    QCOMPARE(recorder.events.last(), QStringLiteral("finished 0 ") + text);
    // In every scenario the old copy is kept, and no other file appears in the folder.
    QCOMPARE(readFile(target), QByteArray("old copy"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.txt")});
}

// Generates main() with a QCoreApplication and runs the slots declared in the class. The
// definitions after it still belong to that class.
QTEST_GUILESS_MAIN(FileClientTest)
// The last connection of a task is reported gone once, after `finished` and only when no
// channel is left: a download closes its own gracefully after the task ended.
void FileClientTest::connectionsClosed_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("catalogue") << int(FileClient::List);
    QTest::newRow("download") << int(FileClient::Download);
    QTest::newRow("upload") << int(FileClient::Upload);
}

void FileClientTest::connectionsClosed()
{
    QFETCH(int, mode);
    Classroom room;
    // A 100000-byte shared file, served by the real teacher.
    QVERIFY(room.start({{QStringLiteral("notes.txt"), QByteArray(100000, 'n')}}));
    FileClient client;
    const QJsonObject entry = room.entry(client, QStringLiteral("notes.txt"));
    QVERIFY(!entry.isEmpty());
    // The catalogue fetch for the entry must have fully closed, so connectionsClosed counts only
    // the task started below.
    QTRY_VERIFY(!client.hasConnections());

    QSignalSpy closed(&client, &FileClient::connectionsClosed);
    int closedAtFinish = -1;
    bool connectedAtFinish = false;
    // Records, at the moment finished is emitted, how many connectionsClosed signals have come and
    // whether a connection is still open.
    QObject::connect(&client, &FileClient::finished, &client, [&](bool success) {
        QVERIFY(success);
        closedAtFinish = closed.size();
        connectedAtFinish = client.hasConnections();
    });
    const QString homework = room.root.filePath(QStringLiteral("作业.txt"));
    QVERIFY(writeFile(homework, "homework"));
    const QString target = QDir(room.downloads).filePath(QStringLiteral("notes.txt"));
    QString error;
    const quint16 port = room.server.serverPort();
    QVERIFY(mode == FileClient::List ? client.fetch(Host, port, error)
            : mode == FileClient::Download
                ? client.download(Host, port, QStringLiteral("T1"), entry, target, false, error)
                : client.upload(Host, port, QStringLiteral("T1"), QStringLiteral("S001"),
                                QStringLiteral("张三"), homework, error));
    QVERIFY(client.hasConnections());
    QTRY_VERIFY(closedAtFinish >= 0);
    // No connectionsClosed before finished, and at least one connection still open at that point.
    QCOMPARE(closedAtFinish, 0);
    QVERIFY(connectedAtFinish);

    // Exactly one connectionsClosed follows, after which no connection and no Channel child
    // remains, and the server has no peers.
    QTRY_COMPARE(closed.size(), 1);
    QVERIFY(!client.hasConnections());
    QVERIFY(client.findChildren<Channel*>().isEmpty());
    QTRY_COMPARE(room.server.peerCount(), 0);
    QCoreApplication::processEvents();
    // One more event loop turn brings no second connectionsClosed.
    QCOMPARE(closed.size(), 1);
}

#include "tst_fileclient.moc"
