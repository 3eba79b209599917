// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The teacher's rules per source address: connections at once, hand-ins begun per minute, and
// the address kept with each hand-in. They need several addresses, so the whole test runs in a
// network namespace of its own, made before any thread starts: a veth pair with addresses from
// 198.18.0.0/15, and the namespace's own loopback. Nothing of it reaches the machine's network.
#include "decoding.h"
#include "protocol/wire.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <sched.h>

namespace {

const QString task = QStringLiteral("T1");
const QHostAddress Teacher(QStringLiteral("198.18.0.1"));
const QHostAddress First(QStringLiteral("198.18.0.2"));
const QHostAddress Second(QStringLiteral("198.18.0.3"));

bool run(const QStringList& arguments, QString& error)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    if (ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0)
        return true;
    error = QStringLiteral("ip ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
            QString::fromLocal8Bit(ip.readAll()) + ip.errorString();
    return false;
}

// A student's connection from a chosen address, collecting the teacher's control frames.
struct Student
{
    explicit Student(const QHostAddress& from)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
            QVector<Wire::Frame> frames;
            QString error;
            if (!feedDecoder(decoder, socket.readAll(), frames, error))
                return;
            for (const Wire::Frame& frame : qAsConst(frames))
                answers << QJsonDocument::fromJson(frame.payload).object();
        });
        socket.bind(from, 0);
    }

    bool connectTo(quint16 port)
    {
        socket.connectToHost(Teacher, port);
        return socket.waitForConnected(5000);
    }

    // An empty hand-in under `student`, as a script would send it.
    void handIn(const QString& student)
    {
        socket.write(Wire::json(Wire::Message::put(task, student, QStringLiteral("张三"),
                                                   QStringLiteral("a.txt"), 0)) +
                     Wire::json(Wire::Message::end(sha256(QByteArray()))));
    }

    QString lastOp() const
    {
        return answers.isEmpty() ? QString() : Wire::Message::op(answers.last());
    }

    QTcpSocket socket;
    Wire::Decoder decoder;
    QVector<QJsonObject> answers;
};

} // namespace

class PeerLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void connectionsPerAddress();
    void handInsPerMinute();

private:
    std::unique_ptr<ClassFolders> folders;
    std::unique_ptr<FileServer> server;
    std::unique_ptr<QSignalSpy> logs;
};

void PeerLimitsTest::initTestCase()
{
    QString error;
    for (const QStringList& step :
         QVector<QStringList>{{"link", "set", "lo", "up"},
                              {"link", "add", "mf0", "type", "veth", "peer", "name", "mf1"},
                              {"addr", "add", "198.18.0.1/24", "dev", "mf0"},
                              {"addr", "add", "198.18.0.2/24", "dev", "mf1"},
                              {"addr", "add", "198.18.0.3/24", "dev", "mf1"},
                              {"link", "set", "mf0", "up"},
                              {"link", "set", "mf1", "up"}})
        QVERIFY2(run(step, error), qPrintable(error));
}

void PeerLimitsTest::init()
{
    folders = std::make_unique<ClassFolders>();
    QVERIFY(folders->create());
    server = std::make_unique<FileServer>();
    logs = std::make_unique<QSignalSpy>(server.get(), &FileServer::log);
    QString error;
    // Every address of this namespace, and only of it.
    QVERIFY2(server->start(folders->share, folders->inbox, task, QStringLiteral("作业"),
                           QHostAddress::AnyIPv4, 0, error),
             qPrintable(error));
}

void PeerLimitsTest::cleanup()
{
    logs.reset();
    server.reset();
    folders.reset();
}

// One machine holds at most four connections; another is still let in, and the teacher's own
// machine is held only to the sixteen of all.
void PeerLimitsTest::connectionsPerAddress()
{
    const quint16 port = server->serverPort();
    std::vector<std::unique_ptr<Student>> held;
    for (int i = 0; i < FileServer::MaxPeersPerAddress; ++i) {
        held.push_back(std::make_unique<Student>(First));
        QVERIFY(held.back()->connectTo(port));
    }
    QTRY_COMPARE(server->peerCount(), FileServer::MaxPeersPerAddress);

    Student refused(First);
    QVERIFY(refused.connectTo(port));
    QTRY_VERIFY(refused.socket.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(refused.answers.isEmpty());
    QCOMPARE(strings(*logs).last(), QStringLiteral("来自198.18.0.2的连接已达4个，拒绝新连接。"));
    QCOMPARE(server->peerCount(), FileServer::MaxPeersPerAddress);

    held.push_back(std::make_unique<Student>(Second));
    QVERIFY(held.back()->connectTo(port));
    while (held.size() < size_t(FileServer::MaxPeers)) {
        held.push_back(std::make_unique<Student>(QHostAddress::LocalHost));
        held.back()->socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(held.back()->socket.waitForConnected(5000));
    }
    QTRY_COMPARE(server->peerCount(), FileServer::MaxPeers);
    Student seventeenth(QHostAddress::LocalHost);
    seventeenth.socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(seventeenth.socket.waitForConnected(5000));
    QTRY_VERIFY(seventeenth.socket.state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(strings(*logs).last(), QStringLiteral("连接数已达16，拒绝新连接。"));

    // A slot given back is free for its address again.
    held.front()->socket.abort();
    QTRY_COMPARE(server->peerCount(), FileServer::MaxPeers - 1);
    Student again(First);
    QVERIFY(again.connectTo(port));
    QTRY_COMPARE(server->peerCount(), FileServer::MaxPeers);
    QTest::qWait(100);
    QCOMPARE(again.socket.state(), QAbstractSocket::ConnectedState);
}

// Twenty hand-ins a minute from one machine, whatever the 学号; then one sentence. Another
// machine and the teacher's own are not held back, and each hand-in keeps its address.
void PeerLimitsTest::handInsPerMinute()
{
    const quint16 port = server->serverPort();
    const auto handIn = [&](const QHostAddress& from, const QString& student) {
        Student s(from);
        if (from == QHostAddress::LocalHost) {
            s.socket.connectToHost(QHostAddress::LocalHost, port);
            if (!s.socket.waitForConnected(5000))
                return QJsonObject();
        } else if (!s.connectTo(port)) {
            return QJsonObject();
        }
        s.handIn(student);
        waitUntil([&s] { return s.lastOp() == Wire::Op::saved || s.lastOp() == Wire::Op::error; },
                  10000);
        return s.answers.isEmpty() ? QJsonObject() : s.answers.last();
    };
    for (int i = 0; i < FileServer::MaxHandInsPerMinute; ++i) {
        const QJsonObject answer = handIn(First, QStringLiteral("X%1").arg(i));
        QCOMPARE(Wire::Message::op(answer), Wire::Op::saved);
    }
    const QJsonObject refused = handIn(First, QStringLiteral("S1"));
    QCOMPARE(refused, Wire::Message::error(
                          QStringLiteral("同一台电脑每分钟最多开始20次提交，请稍后再交。")));
    QCOMPARE(Wire::Message::op(handIn(Second, QStringLiteral("S1"))), Wire::Op::saved);
    for (int i = 0; i < FileServer::MaxHandInsPerMinute + 2; ++i)
        QCOMPARE(Wire::Message::op(handIn(QHostAddress::LocalHost, QStringLiteral("L%1").arg(i))),
                 Wire::Op::saved);

    QMap<QString, int> byAddress;
    for (const RecordReader::Record& record :
         RecordReader(server->submissionStore().root).listing(task).records)
        ++byAddress[record.peer];
    QCOMPARE(byAddress, (QMap<QString, int>{{"198.18.0.2", FileServer::MaxHandInsPerMinute},
                                            {"198.18.0.3", 1},
                                            {"127.0.0.1", FileServer::MaxHandInsPerMinute + 2}}));
    QVERIFY(RecordReader(server->submissionStore().root).listing(task).records.size() ==
            2 * FileServer::MaxHandInsPerMinute + 3);
}

// The namespace is made while the process has a single thread: a namespace is a thread's, and
// every thread started later inherits it.
int main(int argc, char** argv)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("a network namespace of its own (unshare)");
        return 1;
    }
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    PeerLimitsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_peerlimits.moc"
