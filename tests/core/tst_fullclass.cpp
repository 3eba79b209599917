// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// A whole class against one teacher and its 16 connections: the students the teacher turns away
// wait and come back by themselves, a hand-in sent again after a refusal is stored once, and a
// student who waits can still cancel, or learns at once that the teacher has stopped.
#include "protocol/wire.h"
#include "serverutil.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString Host = QStringLiteral("127.0.0.1");
const QString Task = QStringLiteral("T1");
const QString Full = QStringLiteral("连接数已达16，拒绝新连接。");
const QString WaitingLead = QStringLiteral("教师端忙，已等待");
constexpr int Slots = 16;
// Short steps, so that a test waits milliseconds where a class waits seconds.
const FileClient::Backoff Quick{200, 20, 60000, -1};

} // namespace

class FullClassTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sixtyStudentsAllFinish();
    void refusedHandInIsStoredOnce();
    void cancelWhileWaiting();
    void teacherStopsWhileWaiting();

private:
    bool startServer();

    std::unique_ptr<ClassFolders> temp;
    std::unique_ptr<FileServer> server;
    QString share;
    QString inbox;
    QString work;
};

void FullClassTest::init()
{
    temp = std::make_unique<ClassFolders>();
    QVERIFY(temp->create());
    share = temp->share;
    inbox = temp->inbox;
    work = temp->work;
}

void FullClassTest::cleanup()
{
    server.reset();
    temp.reset();
}

bool FullClassTest::startServer()
{
    server = std::make_unique<FileServer>();
    QString error;
    return server->start(share, inbox, Task, QStringLiteral("作业"), QHostAddress::LocalHost, 0,
                         error);
}

// Sixty students press their buttons in the same moment: a third fetch the list, a third
// download the handout, a third hand in their work. Everybody finishes, nobody by hand.
void FullClassTest::sixtyStudentsAllFinish()
{
    const QByteArray handout(256 * 1024, 'h');
    QVERIFY(writeFile(share + QStringLiteral("/handout.bin"), handout));
    QVERIFY(startServer());
    QSignalSpy log(server.get(), &FileServer::log);
    const QJsonObject entry =
        server->catalog().value(Wire::Key::files).toArray().first().toObject();

    constexpr int Students = 60;
    std::vector<std::unique_ptr<FileClient>> clients;
    QStringList failures;
    int finished = 0;
    int waited = 0;
    for (int i = 0; i < Students; ++i) {
        clients.push_back(std::make_unique<FileClient>());
        FileClient* client = clients.back().get();
        client->setBackoff(Quick);
        QObject::connect(client, &FileClient::status, client,
                         [&waited, client] { waited += client->isWaiting(); });
        QObject::connect(client, &FileClient::finished, client,
                         [&, i](bool success, const QString& text) {
                             ++finished;
                             if (!success)
                                 failures << QStringLiteral("%1: %2").arg(i).arg(text);
                         });
    }
    for (int i = 0; i < Students; ++i) {
        FileClient& client = *clients.at(size_t(i));
        const QString id = QStringLiteral("S%1").arg(i);
        QString error;
        bool started = false;
        switch (i % 3) {
        case 0:
            started = client.fetch(Host, server->serverPort(), error);
            break;
        case 1:
            started = client.download(Host, server->serverPort(), Task, entry,
                                      work + QStringLiteral("/%1.bin").arg(id), true, error);
            break;
        default: {
            const QString path = work + QStringLiteral("/%1.txt").arg(id);
            QVERIFY(writeFile(path, QByteArray(64 * 1024, char('a' + i % 26))));
            started = client.upload(Host, server->serverPort(), Task, id,
                                    QStringLiteral("学生%1").arg(i), path, error);
        }
        }
        QVERIFY2(started, qPrintable(error));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished, Students, 60000);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    // The class did overflow the teacher, and students did wait.
    QVERIFY(strings(log).contains(Full));
    QVERIFY(waited > 0);

    const QVector<QJsonObject> records = RecordReader(server->submissionStore().root).records(Task);
    QStringList students;
    for (const QJsonObject& record : records)
        students << record.value(Wire::Key::student).toString();
    students.sort();
    QStringList expected;
    for (int i = 2; i < Students; i += 3)
        expected << QStringLiteral("S%1").arg(i);
    expected.sort();
    QCOMPARE(students, expected);
    for (int i = 1; i < Students; i += 3) {
        QFile file(work + QStringLiteral("/S%1.bin").arg(i));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), handout);
    }
    QCOMPARE(tree(inbox + QStringLiteral("/.incoming")), QStringList());
    QTRY_COMPARE(server->peerCount(), 0);
}

// The teacher turns the hand-in away before reading it; once room is made the same task sends
// it again, and exactly one submission is stored.
void FullClassTest::refusedHandInIsStoredOnce()
{
    QVERIFY(startServer());
    Squatters squatters;
    QVERIFY(squatters.fill(*server));
    const QByteArray body(300000, 'w');
    const QString path = work + QStringLiteral("/hw.bin");
    QVERIFY(writeFile(path, body));

    FileClient client;
    client.setBackoff(Quick);
    QSignalSpy status(&client, &FileClient::status);
    QSignalSpy progress(&client, &FileClient::progress);
    QSignalSpy finished(&client, &FileClient::finished);
    QSignalSpy receipts(&client, &FileClient::receiptReceived);
    QString error;
    QVERIFY(client.upload(Host, server->serverPort(), Task, QStringLiteral("S1"),
                          QStringLiteral("张三"), path, error));
    QTRY_VERIFY(client.isWaiting());
    QVERIFY(strings(status).last().startsWith(WaitingLead));
    // While it waits nothing moves but the status line.
    QCOMPARE(progress.count(), 1);
    squatters.leave();

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QCOMPARE(receipts.count(), 1);
    const QVector<QJsonObject> records = RecordReader(server->submissionStore().root).records(Task);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first(), receipts.first().at(0).toJsonObject());
    QCOMPARE(records.first().value(Wire::Key::sha256).toString(), sha256(body));
    const QString id = records.first().value(Wire::Key::id).toString();
    QTRY_COMPARE(server->peerCount(), 0);
    QCOMPARE(tree(inbox),
             (QStringList{".incoming", "T1", "T1/S1", "T1/S1/" + id, "T1/S1/" + id + "/hw.bin",
                          "T1/S1/" + id + "/peer:address", "T1/S1/" + id + "/receipt.json"}));
}

// Cancelling while the task waits ends it at once, and it never knocks again.
void FullClassTest::cancelWhileWaiting()
{
    QVERIFY(startServer());
    Squatters squatters;
    QVERIFY(squatters.fill(*server));
    QSignalSpy log(server.get(), &FileServer::log);

    FileClient client;
    client.setBackoff(Quick);
    QSignalSpy status(&client, &FileClient::status);
    QSignalSpy finished(&client, &FileClient::finished);
    QString error;
    QVERIFY(client.fetch(Host, server->serverPort(), error));
    QTRY_VERIFY(client.isWaiting());

    client.cancel();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("已取消当前任务。"));
    QCOMPARE(strings(status).last(), QStringLiteral("已取消当前任务。"));
    QVERIFY(!client.isActive() && !client.isWaiting());

    const int knocks = strings(log).count(Full);
    const int signalsSoFar = status.count();
    QTest::qWait(3 * Quick.slowestMs);
    QCOMPARE(strings(log).count(Full), knocks);
    QCOMPARE(status.count(), signalsSoFar);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(server->peerCount(), Slots);
}

// The teacher stops while a student waits: the next attempt finds nobody, and the student is
// told so at once, in the words for a stopped teacher.
void FullClassTest::teacherStopsWhileWaiting()
{
    QVERIFY(startServer());
    Squatters squatters;
    QVERIFY(squatters.fill(*server));
    const QJsonObject entry =
        Wire::Message::fileEntry(QStringLiteral("f1"), QStringLiteral("a.txt"), 1);

    FileClient client;
    client.setBackoff(Quick);
    QSignalSpy finished(&client, &FileClient::finished);
    QString error;
    QVERIFY(client.download(Host, server->serverPort(), Task, entry,
                            work + QStringLiteral("/a.txt"), true, error));
    QTRY_VERIFY(client.isWaiting());
    QElapsedTimer clock;
    clock.start();
    server->stop();

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // One back-off step at most, with room for a slow machine.
    QVERIFY2(clock.elapsed() < Quick.slowestMs + 2000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(finished.first().at(1).toString(),
             QStringLiteral("教师端已停止服务。下载没有完成，已有的文件未被改动，请等教师重新开始"
                            "服务后重新下载。"));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(tree(work), QStringList());
}

QTEST_GUILESS_MAIN(FullClassTest)
#include "tst_fullclass.moc"
