// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Faults from outside: processes that die mid-transfer, a disk that fills up, a stream of
// hostile connections and names that try to leave their folder. Processes that die are real
// processes (marrowfield-cli serve, and faults/faultstudent for a student killed at an exact
// byte); the side that must survive runs here, where its state can be inspected.
#include "decoding.h"
#include "fs/fserrors.h"
#include "protocol/wire.h"
#include "storedrecord.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"
#include "util/background.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
#define MARROWFIELD_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARROWFIELD_ASAN
#endif
#endif

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// Both come from tests/core/faults/CMakeLists.txt; without it the test fails at its start.
#ifndef FAULT_STUDENT_PATH
#define FAULT_STUDENT_PATH ""
#define MARROWFIELD_CLI_PATH ""
#endif

namespace {

const QString cliPath = QStringLiteral(MARROWFIELD_CLI_PATH);
const QString studentPath = QStringLiteral(FAULT_STUDENT_PATH);
const QString task = QStringLiteral("T1");
const QString host = QStringLiteral("127.0.0.1");
const QString unfinished = QStringLiteral("传输未完成：");
const QString badRequest =
    QStringLiteral("任务编号、学号、姓名、文件名或长度无效；receipt.json为保留名。");

QByteArray randomBytes(int size, quint32 seed)
{
    QVector<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), size);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s*(\\d+)"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// `marrowfield-cli serve` in a process of its own, optionally with a limit on the size of every
// file it writes; SIGXFSZ is ignored there so that a write past the limit fails with EFBIG.
class TeacherProcess : public QProcess
{
public:
    bool serve(const QString& share, const QString& inbox)
    {
        start(cliPath,
              {QStringLiteral("serve"), QStringLiteral("--share"), share, QStringLiteral("--inbox"),
               inbox, QStringLiteral("--task"), task, QStringLiteral("--title"),
               QStringLiteral("作业"), QStringLiteral("--port"), QStringLiteral("0")});
        if (!waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!canReadLine() && !clock.hasExpired(10000))
            waitForReadyRead(100);
        const QString line = QString::fromUtf8(readLine());
        port = quint16(
            QRegularExpression(QStringLiteral("端口(\\d+)")).match(line).captured(1).toUInt());
        return port != 0;
    }

    qint64 fileSizeLimit = 0;
    quint16 port = 0;

protected:
    void setupChildProcess() override
    {
        if (fileSizeLimit <= 0)
            return;
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
    }
};

// Runs a system tool to its end; false with its output in `error` when it fails.
bool runTool(const QString& program, const QStringList& arguments, QString& error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit &&
        tool.exitCode() == 0)
        return true;
    error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
            QString::fromLocal8Bit(tool.readAll()) + tool.errorString();
    return false;
}

// An ext4 file system in an image file, mounted through a loop device. The journal's own timer
// is put off to a minute (commit=60), so that within a test only what the program flushes
// itself reaches the image; the image's bytes at any moment are then what a power cut at that
// moment would leave on the disk.
struct LoopDisk
{
    bool make(const QString& folder, QString& error)
    {
        image = folder + QStringLiteral("/disk.img");
        mountPoint = folder + QStringLiteral("/disk");
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 << 20)) {
            error = QStringLiteral("cannot make ") + image;
            return false;
        }
        file.close();
        if (!QDir().mkpath(mountPoint) ||
            !runTool(QStringLiteral("mkfs.ext4"),
                     {QStringLiteral("-q"), QStringLiteral("-F"), image}, error) ||
            !runTool(QStringLiteral("mount"),
                     {QStringLiteral("-o"), QStringLiteral("loop,commit=60"), image, mountPoint},
                     error))
            return false;
        mounted << mountPoint;
        return true;
    }

    // The image as the disk holds it now, mounted (its journal replayed) at `at`.
    bool snapshot(const QString& at, QString& error)
    {
        const QString copy = image + QStringLiteral(".copy");
        if (!runTool(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), image, copy},
                     error) ||
            !QDir().mkpath(at) ||
            !runTool(QStringLiteral("mount"),
                     {QStringLiteral("-o"), QStringLiteral("loop"), copy, at}, error))
            return false;
        mounted << at;
        return true;
    }

    ~LoopDisk()
    {
        QString ignored;
        for (const QString& point : qAsConst(mounted))
            runTool(QStringLiteral("umount"), {point}, ignored);
    }

    QString image;
    QString mountPoint;
    QStringList mounted;
};

// A connection that sends what the real client never would, and collects the answers.
struct RawStudent
{
    bool open(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            while (socket.bytesAvailable() > 0) {
                QVector<Wire::Frame> frames;
                QString error;
                if (!feedDecoder(decoder, socket.read(Wire::MaxPayload), frames, error))
                    return;
                for (const Wire::Frame& frame : qAsConst(frames))
                    answers << QJsonDocument::fromJson(frame.payload).object();
            }
        });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }

    QTcpSocket socket;
    Wire::Decoder decoder;
    QVector<QJsonObject> answers;
};

// A teacher whose answer to any request is given by the test.
struct ScriptedTeacher
{
    bool listen()
    {
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                auto* channel = new Channel(socket, 60000, &listener);
                QObject::connect(channel, &Channel::control, &listener, [this, channel] {
                    channel->send(reply);
                    channel->closeAfterWrite();
                });
            }
        });
        return listener.listen(QHostAddress::LocalHost, 0);
    }

    QTcpServer listener;
    QJsonObject reply;
};

struct Result
{
    bool success = false;
    QString text;
};

// Runs a client task to its end; `started` is false when the task function refused.
template <typename Start> Result runTask(FileClient& client, Start start, bool* started = nullptr)
{
    QSignalSpy finished(&client, &FileClient::finished);
    QString error;
    const bool ok = start(error);
    if (started)
        *started = ok;
    if (!ok)
        return {false, error};
    if (!finished.wait(30000) || finished.count() != 1)
        return {false, QStringLiteral("<no single finished signal>")};
    return {finished.first().at(0).toBool(), finished.first().at(1).toString()};
}

} // namespace

class FaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void studentKilledLeavesNothingPartial_data();
    void studentKilledLeavesNothingPartial();
    void teacherKilledDuringUpload();
    void receiptedHandInSurvivesPowerCut_data();
    void receiptedHandInSurvivesPowerCut();
    void stopOrKillAnswersTruly_data();
    void stopOrKillAnswersTruly();
    void floodHidesNobody();
    void fullDiskRefusesSubmissionAndKeepsServing();
    void hostileConnectionsLeaveServerAsItWas();
    void namesThatLeaveTheirFolderAreRefused_data();
    void namesThatLeaveTheirFolderAreRefused();
    void repeatedNamesKeepMemoryFlat_data();
    void repeatedNamesKeepMemoryFlat();

private:
    Result upload(FileClient& client, quint16 port, const QString& path);
    // Starts `server` on loopback over this test's folders.
    bool serve(FileServer& server, QString& error) const
    {
        return server.start(share, inbox, task, QStringLiteral("作业"), QHostAddress::LocalHost, 0,
                            error);
    }

    std::unique_ptr<ClassFolders> temp;
    QString share;
    QString inbox;
    QString work;
};

void FaultsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The disk threads stay: one that ends by itself after 30 s idle closes its event
    // descriptor, which the counts of open descriptors below would take for the server's.
    Background::pool()->setExpiryTimeout(-1);
    QVERIFY2(!studentPath.isEmpty(), "tests/core/faults/CMakeLists.txt is not part of the build");
    QVERIFY2(QFileInfo(cliPath).isExecutable(), qPrintable(cliPath));
    QVERIFY2(QFileInfo(studentPath).isExecutable(), qPrintable(studentPath));
}

void FaultsTest::init()
{
    temp = std::make_unique<ClassFolders>();
    QVERIFY(temp->create());
    share = temp->share;
    inbox = temp->inbox;
    work = temp->work;
    QVERIFY(writeFile(share + QStringLiteral("/a.txt"), "material"));
}

void FaultsTest::cleanup()
{
    temp.reset();
}

Result FaultsTest::upload(FileClient& client, quint16 port, const QString& path)
{
    return runTask(client, [&](QString& error) {
        return client.upload(host, port, task, QStringLiteral("S2"), QStringLiteral("李四"), path,
                             error);
    });
}

void FaultsTest::studentKilledLeavesNothingPartial_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<bool>("complete");
    QTest::newRow("10 %") << QStringLiteral("10") << false;
    QTest::newRow("50 %") << QStringLiteral("50") << false;
    QTest::newRow("99 %") << QStringLiteral("99") << false;
    QTest::newRow("whole body, no end") << QStringLiteral("100") << false;
    // "end" has reached the teacher: the submission is whole and is kept as such.
    QTest::newRow("right after end") << QStringLiteral("end") << true;
}

void FaultsTest::studentKilledLeavesNothingPartial()
{
    QFETCH(QString, point);
    QFETCH(bool, complete);
    const QByteArray body = randomBytes(4 << 20, 10);
    const QString path = work + QStringLiteral("/hw.bin");
    QVERIFY(writeFile(path, body));
    FileServer server;
    QString error;
    QVERIFY2(serve(server, error), qPrintable(error));
    QSignalSpy log(&server, &FileServer::log);

    QProcess student;
    student.start(studentPath, {QString::number(server.serverPort()), task, path, point});
    QTRY_VERIFY_WITH_TIMEOUT(student.canReadLine() || student.state() == QProcess::NotRunning,
                             20000);
    QCOMPARE(QString::fromUtf8(student.readLine()).trimmed(),
             QStringLiteral("sent %1").arg(point == QLatin1String("end")
                                               ? body.size()
                                               : qint64(body.size()) * point.toInt() / 100));
    student.kill();
    QVERIFY(student.waitForFinished(10000));
    QCOMPARE(student.exitStatus(), QProcess::CrashExit);

    QTRY_COMPARE_WITH_TIMEOUT(server.peerCount(), 0, 10000);
    const QVector<QJsonObject> records = RecordReader(server.submissionStore().root).records(task);
    if (complete) {
        QCOMPARE(log.count(), 1);
        QVERIFY(
            strings(log).first().startsWith(QStringLiteral("已保存：S1 张三，文件hw.bin，回执")));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value(QStringLiteral("sha256")).toString(), sha256(body));
        const QString id = records.first().value(QStringLiteral("id")).toString();
        QCOMPARE(tree(inbox),
                 (QStringList{".incoming", "T1", "T1/S1", "T1/S1/" + id, "T1/S1/" + id + "/hw.bin",
                              "T1/S1/" + id + "/peer:address", "T1/S1/" + id + "/receipt.json"}));
    } else {
        QCOMPARE(strings(log), QStringList{unfinished + QStringLiteral("连接已关闭。")});
        QVERIFY(records.isEmpty());
        QCOMPARE(tree(inbox), QStringList{QStringLiteral(".incoming")});
    }
}

void FaultsTest::teacherKilledDuringUpload()
{
    const QByteArray body = randomBytes(64 << 20, 20);
    const QString big = work + QStringLiteral("/big.bin");
    QVERIFY(writeFile(big, body));
    TeacherProcess teacher;
    QVERIFY(teacher.serve(share, inbox));

    FileClient client;
    QObject::connect(&client, &FileClient::progress, &teacher, [&](qint64 sent, qint64 total) {
        if (total > 0 && sent >= total / 4 && teacher.state() == QProcess::Running)
            teacher.kill();
    });
    const Result killed = upload(client, teacher.port, big);
    // The event loop of the upload may already have seen the teacher's end.
    QVERIFY(teacher.state() == QProcess::NotRunning || teacher.waitForFinished(10000));
    QCOMPARE(teacher.exitStatus(), QProcess::CrashExit);
    QVERIFY(!killed.success);
    // The connection's end as the student sees it, well before the idle limit, and no talk of a
    // receipt: the body had not been handed over, and asking again found nobody.
    QCOMPARE(killed.text, QStringLiteral("教师端已停止服务。作业没有送达，不算已交，请等教师重新"
                                         "开始服务后重新提交。"));
    QVERIFY(!client.isActive());

    // The dead teacher's pending directory stays where it was, and is never listed.
    QVERIFY(!QDir(inbox + QStringLiteral("/.incoming")).isEmpty());
    TeacherProcess restarted;
    QVERIFY(restarted.serve(share, inbox));
    const QByteArray small = randomBytes(100000, 21);
    QVERIFY(writeFile(work + QStringLiteral("/small.bin"), small));
    const Result again = upload(client, restarted.port, work + QStringLiteral("/small.bin"));
    QVERIFY2(again.success, qPrintable(again.text));
    SubmissionStore store;
    QString error;
    QVERIFY(store.setRoot(inbox, error));
    const QVector<QJsonObject> records = RecordReader(store.root).records(task);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value(QStringLiteral("file")).toString(), QStringLiteral("small.bin"));
    QCOMPARE(records.first().value(QStringLiteral("sha256")).toString(), sha256(small));
    restarted.terminate();
    QVERIFY(restarted.waitForFinished(10000));
}

void FaultsTest::receiptedHandInSurvivesPowerCut_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty file") << 0;
    QTest::newRow("one frame") << 1000;
    QTest::newRow("many frames") << 3000000;
}

// The teacher is frozen the moment the student holds its receipt, and the disk's content is taken
// then: the hand-in must be in it, whole, with its receipt and its address.
void FaultsTest::receiptedHandInSurvivesPowerCut()
{
    QFETCH(int, size);
    QVERIFY2(geteuid() == 0, "mounting a file system image needs root");
    LoopDisk disk;
    QString error;
    QVERIFY2(disk.make(temp->path(), error), qPrintable(error));
    const QString onDisk = disk.mountPoint + QStringLiteral("/inbox");
    TeacherProcess teacher;
    QVERIFY(teacher.serve(share, onDisk));

    const QByteArray body = randomBytes(size, quint32(size));
    const QString path = work + QStringLiteral("/hw.bin");
    QVERIFY(writeFile(path, body));
    FileClient client;
    QJsonObject receipt;
    QObject::connect(&client, &FileClient::receiptReceived, &teacher,
                     [&](const QJsonObject& received) {
                         ::kill(pid_t(teacher.processId()), SIGSTOP);
                         receipt = received;
                     });
    const Result handedIn = upload(client, teacher.port, path);
    QVERIFY2(handedIn.success, qPrintable(handedIn.text));
    QVERIFY(!receipt.isEmpty());
    const QString after = temp->path() + QStringLiteral("/after");
    QVERIFY2(disk.snapshot(after, error), qPrintable(error));
    teacher.kill();
    QVERIFY(teacher.waitForFinished(10000));

    SubmissionStore store;
    QVERIFY2(store.setRoot(after + QStringLiteral("/inbox"), error), qPrintable(error));
    const RecordReader::Listing kept = RecordReader(store.root).listing(task);
    QCOMPARE(kept.records.size(), 1);
    QCOMPARE(kept.records.first().receipt, receipt);
    QCOMPARE(kept.records.first().peer, host);
    const QString id = receipt.value(Wire::Key::id).toString();
    QCOMPARE(readFile(after + QStringLiteral("/inbox/T1/S2/") + id + QStringLiteral("/hw.bin")),
             body);
}

void FaultsTest::stopOrKillAnswersTruly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

// A class hands in while the teacher is stopped or killed at a random moment, round after round:
// no student is told "saved" for a hand-in that is not stored, nor refused for one that is. A
// stop answers every hand-in that reached its end, so there a connection that ends unanswered
// has stored nothing either; only a kill may leave that open.
void FaultsTest::stopOrKillAnswersTruly()
{
    QFETCH(int, signal);
    constexpr int Rounds = 4;
    constexpr int Students = 12;
    QRandomGenerator random(quint32(signal) * 7919);
    int saved = 0;
    int cut = 0;
    for (int round = 0; round < Rounds; ++round) {
        TeacherProcess teacher;
        QVERIFY(teacher.serve(share, inbox));
        std::vector<std::unique_ptr<RawStudent>> students;
        QVector<QByteArray> bodies;
        // Sent a frame at a time, so that the signal finds the students at every stage.
        QVector<QByteArray> unsent;
        for (int i = 0; i < Students; ++i) {
            students.push_back(std::make_unique<RawStudent>());
            QVERIFY(students.back()->open(teacher.port));
            const QByteArray body =
                randomBytes(100000 + random.bounded(1500000), quint32(round * 100 + i));
            bodies << body;
            QByteArray bytes = Wire::json(
                Wire::Message::put(task, QStringLiteral("R%1S%2").arg(round).arg(i),
                                   QStringLiteral("张三"), QStringLiteral("hw.bin"), body.size()));
            for (int at = 0; at < body.size(); at += Wire::MaxPayload)
                bytes += Wire::data(body.mid(at, Wire::MaxPayload));
            unsent << bytes + Wire::json(Wire::Message::end(sha256(body)));
        }
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, &pace, [&] {
            for (int i = 0; i < Students; ++i) {
                students.at(size_t(i))->socket.write(unsent[i].left(Wire::MaxPayload + 5));
                unsent[i].remove(0, Wire::MaxPayload + 5);
            }
        });
        pace.start(5);
        QTest::qWait(random.bounded(250));
        ::kill(pid_t(teacher.processId()), signal);
        QVERIFY(teacher.waitForFinished(20000));
        QVERIFY(waitUntil(
            [&] {
                return std::all_of(students.begin(), students.end(), [](const auto& student) {
                    return student->socket.state() == QAbstractSocket::UnconnectedState;
                });
            },
            10000));

        SubmissionStore store;
        QString error;
        QVERIFY(store.setRoot(inbox, error));
        QHash<QString, QJsonObject> stored;
        for (const QJsonObject& record : RecordReader(store.root).records(task))
            stored.insert(record.value(Wire::Key::student).toString(), record);
        for (int i = 0; i < Students; ++i) {
            const QString student = QStringLiteral("R%1S%2").arg(round).arg(i);
            const QVector<QJsonObject>& answers = students.at(size_t(i))->answers;
            const QString last = answers.isEmpty() ? QString() : Wire::Message::op(answers.last());
            const QString where =
                QStringLiteral("round %1, %2: %3, %4")
                    .arg(round)
                    .arg(student, last.isEmpty() ? QStringLiteral("no answer") : last,
                         stored.contains(student) ? QStringLiteral("stored")
                                                  : QStringLiteral("missing"));
            if (last == Wire::Op::saved) {
                ++saved;
                QVERIFY2(stored.contains(student), qPrintable(where));
                QCOMPARE(answers.last().value(Wire::Key::receipt).toObject(),
                         stored.value(student));
                QCOMPARE(stored.value(student).value(Wire::Key::sha256).toString(),
                         sha256(bodies.at(i)));
            } else if (last == Wire::Op::error || signal != SIGKILL) {
                ++cut;
                QVERIFY2(!stored.contains(student), qPrintable(where));
            }
        }
        if (signal != SIGKILL)
            QVERIFY(QDir(inbox + QStringLiteral("/.incoming")).isEmpty());
    }
    qInfo("%d hand-ins answered \"saved\", %d ended unanswered or refused", saved, cut);
}

// 5,000 empty hand-ins under fifty made-up 学号 that sort before the class: the roster and the
// collect still see all thirty students, and `records`, capped, says that it is.
void FaultsTest::floodHidesNobody()
{
    const auto store = [&](const QString& student, int count) {
        for (int i = 0; i < count; ++i) {
            if (!writeStored(inbox,
                             storedReceipt(task, student, QStringLiteral("某人"),
                                           QStringLiteral("a.txt"), "a",
                                           QStringLiteral("2026-03-01T08:00:00.000Z")),
                             "a"))
                return false;
        }
        return true;
    };
    for (int i = 0; i < 50; ++i)
        QVERIFY(store(QStringLiteral("0%1").arg(i, 2, 10, QLatin1Char('0')), 100));
    QByteArray roster;
    for (int i = 0; i < 30; ++i) {
        const QString student = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(store(student, 1));
        roster += student.toUtf8() + ",学生\n";
    }
    const QString rosterFile = work + QStringLiteral("/名单.csv");
    QVERIFY(writeFile(rosterFile, roster));

    const auto cli = [&](const QStringList& arguments, QString& out, QString& err) {
        QProcess process;
        process.start(cliPath, arguments);
        if (!process.waitForFinished(60000))
            return -1;
        out = QString::fromUtf8(process.readAllStandardOutput());
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    };
    QString out;
    QString err;
    QCOMPARE(cli({"roster", "--inbox", inbox, "--task", task, "--roster", rosterFile}, out, err),
             0);
    QCOMPARE(err.trimmed(), QStringLiteral("名单30人：已交30，迟交0，未交0；名单外50人"));

    const QString marked = work + QStringLiteral("/marked");
    QCOMPARE(
        cli({"collect", "--inbox", inbox, "--task", task, "--roster", rosterFile, "--to", marked},
            out, err),
        0);
    QCOMPARE(out.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^已写入：S")).size(),
             30);
    // One folder for this collect: the thirty copies and the two summaries, and beside them the
    // latest work of each of the fifty students not on the roster.
    const QStringList runs = QDir(marked).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(runs.size(), 1);
    const QDir run(marked + QLatin1Char('/') + runs.first());
    QCOMPARE(run.entryList(QDir::Files).size(), 32);
    QCOMPARE(QDir(run.filePath(QStringLiteral("名单外"))).entryList(QDir::Files).size(), 50);

    QCOMPARE(cli({"records", "--inbox", inbox, "--task", task}, out, err), 0);
    QCOMPARE(out.split('\n', Qt::SkipEmptyParts).size(), RecordReader::MaxRecords);
    QCOMPARE(err.trimmed(), RecordReader::cutText(5030));
}

void FaultsTest::fullDiskRefusesSubmissionAndKeepsServing()
{
    TeacherProcess teacher;
    teacher.fileSizeLimit = 1 << 20;
    QVERIFY(teacher.serve(share, inbox));
    const QByteArray body = randomBytes(4 << 20, 30);
    QVERIFY(writeFile(work + QStringLiteral("/big.bin"), body));

    FileClient client;
    const Result full = upload(client, teacher.port, work + QStringLiteral("/big.bin"));
    QVERIFY(!full.success);
    // The teacher answers with the write error and closes; a student still sending may see the
    // close before that answer, and one whose body was already queued adds the receipt warning.
    // A close seen before "end" was sent makes the student start again, which the full disk
    // refuses each time, until its tries are used up.
    const QString tooLarge = Fs::failure(QStringLiteral("写入文件"), EFBIG);
    QVERIFY2(
        full.text.startsWith(tooLarge) || full.text.startsWith(QStringLiteral("连接已关闭。")) ||
            full.text.startsWith(QStringLiteral("与教师端的连接中断（连接已关闭），已从头重试")),
        qPrintable(full.text));
    QCOMPARE(tree(inbox), QStringList{QStringLiteral(".incoming")});

    // Still serving: a catalogue, then a submission that fits.
    QSignalSpy catalogs(&client, &FileClient::catalogReceived);
    const Result listed =
        runTask(client, [&](QString& error) { return client.fetch(host, teacher.port, error); });
    QVERIFY2(listed.success, qPrintable(listed.text));
    QCOMPARE(catalogs.count(), 1);
    const QByteArray small = randomBytes(200000, 31);
    QVERIFY(writeFile(work + QStringLiteral("/small.bin"), small));
    const Result fits = upload(client, teacher.port, work + QStringLiteral("/small.bin"));
    QVERIFY2(fits.success, qPrintable(fits.text));

    teacher.terminate();
    QVERIFY(teacher.waitForFinished(10000));
    const QStringList log = QString::fromUtf8(teacher.readAllStandardOutput()).split('\n');
    QVERIFY(log.contains(tooLarge));
    SubmissionStore store;
    QString error;
    QVERIFY(store.setRoot(inbox, error));
    QCOMPARE(RecordReader(store.root).records(task).size(), 1);
    QCOMPARE(
        RecordReader(store.root).records(task).first().value(QStringLiteral("sha256")).toString(),
        sha256(small));
    QVERIFY(QDir(inbox + QStringLiteral("/.incoming")).isEmpty());
}

void FaultsTest::hostileConnectionsLeaveServerAsItWas()
{
    FileServer server;
    server.setIdleTimeoutMs(150);
    QString error;
    QVERIFY2(serve(server, error), qPrintable(error));
    const quint16 port = server.serverPort();

    const auto put = [](const QString& student, const QString& file, const QJsonValue& size) {
        QJsonObject message = Wire::Message::put(task, student, QStringLiteral("张三"), file, 0);
        message.insert(QStringLiteral("size"), size);
        return Wire::json(message);
    };
    QByteArray deep;
    for (int i = 0; i < 500; ++i)
        deep += "{\"a\":";
    deep += "1" + QByteArray(500, '}');
    const QVector<QByteArray> hostileFrames = {
        put(QStringLiteral("../../etc"), QStringLiteral("passwd"), 1),
        put(QStringLiteral("S1"), QStringLiteral("../x"), 1),
        put(QStringLiteral("S1"), QStringLiteral("a.bin"), 1e300),
        put(QStringLiteral("S1"), QStringLiteral("a.bin"), QStringLiteral("1")),
        Wire::json(
            {{"op", "get"}, {"version", 1}, {"task", task}, {"id", QJsonObject{{"$ne", 0}}}}),
        Wire::json({{"op", QJsonArray{"list"}}, {"version", 1}}),
        Wire::json({{"op", "received"}, {"version", 1}, {"task", task}}),
        Wire::json({{"op", "end"}, {"sha256", QString(64, 'a')}}),
        Wire::data("not expected"),
        rawFrame('J', "[1]"),
        rawFrame('J', "\"text\""),
        rawFrame('J', "{{{"),
        rawFrame('J', deep),
        rawFrame('X', "abc"),
        rawFrame('J', QByteArray(16385, ' ')),
        QByteArray::fromHex("7fffffff"),
        QByteArray::fromHex("00000001") + 'J',
        QByteArray::fromHex("00000000"),
        // Half frames: the server waits for the rest until its idle limit.
        QByteArray::fromHex("000004"),
        rawFrame('J', "{\"op\":\"list\",\"version\":1}").left(12),
    };
    // Kinds cycle; every 25th connection is an idle one that the server must end itself, and
    // every third of the others vanishes right after sending.
    int hostile = 0;
    int next = 0;
    const auto attack = [&] {
        const int kind = hostile++;
        // Admitted and removed: two changes.
        QSignalSpy changes(&server, &FileServer::changed);
        RawStudent raw;
        if (!raw.open(port))
            return false;
        bool vanish = kind % 3 == 0;
        if (kind % 25 == 24) {
            vanish = false;
        } else if (kind % 5 == 0) {
            raw.socket.write(randomBytes(1 + kind % 300, quint32(kind)));
        } else if (kind % 5 == 1) {
            // A valid submission request and part of its body.
            raw.socket.write(put(QStringLiteral("S1"), QStringLiteral("part.bin"), 1 << 20));
            raw.socket.write(Wire::data(randomBytes(1000, 1)));
            vanish = true;
        } else {
            raw.socket.write(hostileFrames.at(next++ % hostileFrames.size()));
        }
        raw.socket.flush();
        if (vanish)
            raw.socket.abort();
        // The server ends what is left: at once, after its own answer, or by the idle limit.
        const bool ended =
            waitUntil([&] { return changes.count() == 2 && server.peerCount() == 0; }, 5000);
        raw.socket.abort();
        return ended;
    };

    // Warm up, so that the figures below hold no first-time allocations.
    FileClient client;
    const QByteArray homework = randomBytes(300000, 40);
    QVERIFY(writeFile(work + QStringLiteral("/hw.bin"), homework));
    QVERIFY(upload(client, port, work + QStringLiteral("/hw.bin")).success);
    // The teacher's end of it may close after the student has its receipt.
    QTRY_COMPARE(server.peerCount(), 0);
    for (int i = 0; i < 100; ++i)
        QVERIFY(attack());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The count is taken at rest: a connection's thread may close its socket just after the
    // server has counted the connection out, as the count after the attacks below may wait.
    int descriptors = openFiles().size();
    for (int settled = 0, tries = 0; settled < 3 && tries < 100; ++tries) {
        QTest::qWait(50);
        const int now = openFiles().size();
        settled = now == descriptors ? settled + 1 : 0;
        descriptors = now;
    }
    const qint64 resident = residentKiB();

    hostile = 0;
    next = 0;
    for (int i = 0; i < 1000; ++i)
        QVERIFY2(attack(), qPrintable(QStringLiteral("connection %1 was not ended").arg(i)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(openFiles().size(), descriptors);
    QCOMPARE(server.peerCount(), 0);
    // A leak of a few kilobytes per connection would show as several megabytes. (Under
    // AddressSanitizer freed memory is held back on purpose; LeakSanitizer watches there.)
#ifndef MARROWFIELD_ASAN
    QVERIFY2(
        residentKiB() - resident < 2048,
        qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(resident).arg(residentKiB())));
#else
    Q_UNUSED(resident)
#endif

    // Nothing of them stayed, and a normal student is served.
    QCOMPARE(tree(inbox + QStringLiteral("/.incoming")), QStringList());
    const Result fine = upload(client, port, work + QStringLiteral("/hw.bin"));
    QVERIFY2(fine.success, qPrintable(fine.text));
    QCOMPARE(RecordReader(server.submissionStore().root).records(task).size(), 2);
}

void FaultsTest::namesThatLeaveTheirFolderAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent then name") << QStringLiteral("../x");
    QTest::newRow("subfolder") << QStringLiteral("a/b");
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("backslash") << QStringLiteral("..\\x");
    QTest::newRow("device") << QStringLiteral("con");
    QTest::newRow("device with extension") << QStringLiteral("Nul.tar.gz");
    QTest::newRow("101 characters") << QString(101, QLatin1Char('n'));
}

void FaultsTest::namesThatLeaveTheirFolderAreRefused()
{
    QFETCH(QString, name);
    const QStringList before = tree(temp->path());

    // Into the teacher's inbox.
    FileServer server;
    QString error;
    QVERIFY2(serve(server, error), qPrintable(error));
    RawStudent raw;
    QVERIFY(raw.open(server.serverPort()));
    raw.socket.write(Wire::json(
        Wire::Message::put(task, QStringLiteral("S1"), QStringLiteral("张三"), name, 4)));
    raw.socket.write(Wire::data("evil"));
    raw.socket.write(Wire::json(Wire::Message::end(sha256("evil"))));
    QTRY_COMPARE(raw.answers.size(), 1);
    QCOMPARE(raw.answers.first(), Wire::Message::error(badRequest));
    QTRY_COMPARE(server.peerCount(), 0);
    server.stop();
    QCOMPARE(tree(temp->path()), sorted(before + QStringList{QStringLiteral("inbox")}));

    // Into the student's download folder: in a catalogue, in a download's entry, in "meta".
    const QString downloads = work + QStringLiteral("/downloads");
    QVERIFY(QDir().mkpath(downloads));
    ScriptedTeacher teacher;
    QVERIFY(teacher.listen());
    const quint16 port = teacher.listener.serverPort();
    FileClient client;
    QSignalSpy catalogs(&client, &FileClient::catalogReceived);
    teacher.reply =
        Wire::Message::catalog(task, QStringLiteral("作业"),
                               QJsonArray{Wire::Message::fileEntry(QStringLiteral("f1"), name, 4)});
    const Result listed = runTask(client, [&](QString& e) { return client.fetch(host, port, e); });
    QCOMPARE(listed.text, QStringLiteral("教师返回的文件列表无效。"));
    QCOMPARE(catalogs.count(), 0);

    bool started = true;
    const Result direct = runTask(
        client,
        [&](QString& e) {
            return client.download(host, port, task,
                                   Wire::Message::fileEntry(QStringLiteral("f1"), name, 4),
                                   downloads + QLatin1Char('/') + name, false, e);
        },
        &started);
    QVERIFY(!started);
    QCOMPARE(direct.text, QStringLiteral("下载信息无效，请刷新列表。"));

    teacher.reply = Wire::Message::meta(name, 4);
    const Result meta = runTask(client, [&](QString& e) {
        return client.download(
            host, port, task,
            Wire::Message::fileEntry(QStringLiteral("f1"), QStringLiteral("ok.txt"), 4),
            downloads + QStringLiteral("/ok.txt"), false, e);
    });
    QVERIFY2(meta.text.startsWith(QStringLiteral("文件信息变化，请刷新后重试。")),
             qPrintable(meta.text));
    QCOMPARE(tree(temp->path()), sorted(before + QStringList{QStringLiteral("inbox"),
                                                             QStringLiteral("work/downloads")}));
}

// Control text that names a member twice, the first time with a large object or array of
// small arrays: everything Qt 5's parser would build for that first value would stay.
QByteArray repeatedName(const QByteArray& head, const QByteArray& name, bool objectFirst, int n)
{
    QByteArray value;
    for (int k = 0; k < 400; ++k) {
        if (objectFirst)
            value += "\"k" + QByteArray::number(k) + "\":";
        value += "[" + QByteArray::number(n) + "],";
    }
    value.chop(1);
    value = objectFirst ? "{" + value + "}" : "[" + value + "]";
    return head + ",\"" + name + "\":" + value + ",\"" + name + "\":1}";
}

void FaultsTest::repeatedNamesKeepMemoryFlat_data()
{
    QTest::addColumn<bool>("teacherSide");
    QTest::addColumn<bool>("objectFirst");
    QTest::newRow("to the teacher, object first") << true << true;
    QTest::newRow("to the teacher, array first") << true << false;
    QTest::newRow("to a student, object first") << false << true;
    QTest::newRow("to a student, array first") << false << false;
}

void FaultsTest::repeatedNamesKeepMemoryFlat()
{
    QFETCH(bool, teacherSide);
    QFETCH(bool, objectFirst);
    const QString malformed = QStringLiteral("控制消息不是JSON对象。");

    // The teacher side: a real server, each message on a connection of its own.
    FileServer server;
    QString error;
    QVERIFY2(serve(server, error), qPrintable(error));
    QSignalSpy log(&server, &FileServer::log);
    // The student side: a teacher that answers every request with the hostile text.
    QTcpServer hostile;
    QVERIFY(hostile.listen(QHostAddress::LocalHost, 0));
    int sent = 0;
    QObject::connect(&hostile, &QTcpServer::newConnection, &hostile, [&] {
        QTcpSocket* socket = hostile.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            socket->readAll();
            socket->write(rawFrame('J', repeatedName(R"({"op":"list","version":1,"task":"T1")",
                                                     "files", objectFirst, sent++)));
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    FileClient client;
    QSignalSpy catalogs(&client, &FileClient::catalogReceived);

    int n = 0;
    const auto once = [&] {
        ++n;
        if (!teacherSide) {
            const Result listed = runTask(
                client, [&](QString& e) { return client.fetch(host, hostile.serverPort(), e); });
            return listed.text == malformed;
        }
        QSignalSpy changes(&server, &FileServer::changed);
        RawStudent raw;
        if (!raw.open(server.serverPort()))
            return false;
        raw.socket.write(rawFrame('J', repeatedName(R"({"op":"list")", "version", objectFirst, n)));
        // Admitted and removed, with no answer: the channel ends on malformed text.
        return waitUntil([&] { return changes.count() == 2; }, 5000) && raw.answers.isEmpty();
    };

    for (int i = 0; i < 100; ++i)
        QVERIFY(once());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 resident = residentKiB();
    for (int i = 0; i < 2000; ++i)
        QVERIFY2(once(), qPrintable(QStringLiteral("message %1").arg(i)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Each message kept would hold several tens of kilobytes.
#ifndef MARROWFIELD_ASAN
    QVERIFY2(
        residentKiB() - resident < 4096,
        qPrintable(QStringLiteral("%1 KiB before, %2 KiB after").arg(resident).arg(residentKiB())));
#else
    Q_UNUSED(resident)
#endif
    QCOMPARE(catalogs.count(), 0);
    QCOMPARE(strings(log).filter(malformed).size(), teacherSide ? n : 0);
    QCOMPARE(server.peerCount(), 0);
}

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
