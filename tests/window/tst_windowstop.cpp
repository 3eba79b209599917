// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// What the window tells of its teacher's robustness: while a stop finishes the hand-ins that
// arrived whole, how many, with nothing started meanwhile, and what the stop finished and cut;
// and when the table cannot show every hand-in, that it does not.
#include "mainwindow.h"
#include "protocol/wire.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"
#include "util/background.h"
#include "windowutil.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

class WindowStopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(home.enter()); }
    void stopSaysWhatItFinishes();
    void cutListingIsTold();

private:
    TestHome home;
};

void WindowStopTest::stopSaysWhatItFinishes()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share));
    MainWindow window;
    named<QLineEdit>(window, "shareEdit")->setText(share);
    named<QLineEdit>(window, "inboxEdit")->setText(dir.filePath(QStringLiteral("inbox")));
    named<QSpinBox>(window, "serverPortSpin")->setValue(0);
    // A window starts with no task of its own; this lesson names one.
    const QString task = QStringLiteral("lab-1");
    named<QLineEdit>(window, "taskIdEdit")->setText(task);
    named<QLineEdit>(window, "taskTitleEdit")->setText(QStringLiteral("实验"));
    named<QPushButton>(window, "startServerButton")->click();
    FileServer* server = named<FileServer>(window, "server");
    QVERIFY(server && server->isListening());

    // The disk threads are held, so that the hand-in waits for its flush when the stop comes.
    QSemaphore gate;
    const int held = Background::pool()->maxThreadCount();
    for (int i = 0; i < held; ++i)
        Background::run<int>([&gate] {
            gate.acquire();
            return 0;
        });
    const auto release = qScopeGuard([&] {
        gate.release(held);
        Background::pool()->waitForDone();
    });
    QTcpSocket student;
    student.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(student.waitForConnected(5000));
    const QByteArray content("homework");
    student.write(Wire::json(Wire::Message::put(task, QStringLiteral("S1"), QStringLiteral("张三"),
                                                QStringLiteral("a.txt"), content.size())) +
                  Wire::data(content) + Wire::json(Wire::Message::end(sha256(content))));
    QVERIFY(student.waitForBytesWritten(5000));
    // Read and handed to the disk threads: the flush holds copies of the file's and the
    // receipt's descriptors, so two files in the pending area are open twice each.
    const auto flushWaits = [&] {
        return openTwiceBelow(dir.filePath(QStringLiteral("inbox/.incoming"))) == 4;
    };
    QTRY_VERIFY(flushWaits());

    ModalAnswerer answerer;
    answerer.answer(QMessageBox::Yes);
    named<QPushButton>(window, "stopServerButton")->click();
    QVERIFY(!server->isListening());
    QCOMPARE(named<QLabel>(window, "serverStatusLabel")->text(),
             QStringLiteral("教师端正在停止：正在保存并回执1份已收齐的提交，最多10秒。"));
    QVERIFY(!named<QPushButton>(window, "startServerButton")->isEnabled());
    QVERIFY(!named<QPushButton>(window, "stopServerButton")->isEnabled());

    gate.release(held);
    QTRY_VERIFY(!server->isStopping());
    QVERIFY(named<QPushButton>(window, "startServerButton")->isEnabled());
    QCOMPARE(named<QLabel>(window, "serverStatusLabel")->text(),
             QStringLiteral("教师端未监听。启动后会刷新发布列表，并读取当前任务的历史提交。"));
    const QStringList log =
        named<QPlainTextEdit>(window, "serverLog")->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(log.last(),
             QStringLiteral("教师端已停止：1份已收齐的提交已保存并回执，0个未完成的传输已中断。"));
    QTRY_VERIFY(student.bytesAvailable() > 0 ||
                student.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(student.readAll().contains("\"saved\""));
    QCOMPARE(answerer.unanswered, 0);
}

// More hand-ins than the table shows: the label says how many there are and that it shows fewer.
void WindowStopTest::cutListingIsTold()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(share));
    MainWindow window;
    // A window starts with no task of its own; this lesson names one.
    const QString task = QStringLiteral("lab-1");
    named<QLineEdit>(window, "taskIdEdit")->setText(task);
    named<QLineEdit>(window, "taskTitleEdit")->setText(QStringLiteral("实验"));
    const int total = RecordReader::MaxRecords + 1;
    for (int i = 0; i < total; ++i) {
        const QString student = QStringLiteral("S%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString folder = inbox + '/' + task + '/' + student + '/' + id;
        const QJsonObject receipt{{"id", id},
                                  {"task", task},
                                  {"student", student},
                                  {"name", "某人"},
                                  {"file", "a.txt"},
                                  {"size", 1},
                                  {"sha256", sha256("a")},
                                  {"receivedAt", "2026-03-01T08:00:00.000Z"}};
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(
            writeFile(folder + QStringLiteral("/receipt.json"), QJsonDocument(receipt).toJson()));
        QVERIFY(writeFile(folder + QStringLiteral("/a.txt"), "a"));
    }
    named<QLineEdit>(window, "shareEdit")->setText(share);
    named<QLineEdit>(window, "inboxEdit")->setText(inbox);
    named<QSpinBox>(window, "serverPortSpin")->setValue(0);
    named<QPushButton>(window, "startServerButton")->click();
    QTRY_VERIFY(
        named<QLabel>(window, "submissionsLabel")->text().endsWith(RecordReader::cutText(total)));
    QVERIFY(named<QLabel>(window, "submissionsLabel")
                ->text()
                .startsWith(QStringLiteral("当前任务已完成提交 5000 份")));
}

QTEST_MAIN(WindowStopTest)
#include "tst_windowstop.moc"
