// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// What the window tells of its teacher's robustness: while a stop finishes the hand-ins that
// arrived whole, how many, with nothing started meanwhile, and what the stop finished and cut;
// and when the table cannot show every hand-in, that it does not.
#include "mainwindow.h"
#include "protocol/wire.h"
#include "storedrecord.h"
#include "storeutil.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"
#include "windowutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpSocket>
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
    HeldDisk disk;
    QTcpSocket student;
    student.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(student.waitForConnected(5000));
    const QByteArray content("homework");
    student.write(Wire::json(Wire::Message::put(task, QStringLiteral("S1"), QStringLiteral("张三"),
                                                QStringLiteral("a.txt"), content.size())) +
                  Wire::data(content) + Wire::json(Wire::Message::end(sha256(content))));
    QVERIFY(student.waitForBytesWritten(5000));
    QTRY_COMPARE(flushesWaiting(dir.filePath(QStringLiteral("inbox"))), 1);

    ModalAnswerer answerer;
    answerer.answer(QMessageBox::Yes);
    named<QPushButton>(window, "stopServerButton")->click();
    QVERIFY(!server->isListening());
    QCOMPARE(named<QLabel>(window, "serverStatusLabel")->text(),
             QStringLiteral("教师端正在停止：正在保存并回执1份已收齐的提交，最多10秒。"));
    QVERIFY(!named<QPushButton>(window, "startServerButton")->isEnabled());
    QVERIFY(!named<QPushButton>(window, "stopServerButton")->isEnabled());

    disk.release();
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
        QVERIFY(writeStored(inbox,
                            storedReceipt(task, student, QStringLiteral("某人"),
                                          QStringLiteral("a.txt"), "a",
                                          QStringLiteral("2026-03-01T08:00:00.000Z")),
                            "a"));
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
