// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/collector.h"
#include "marking/roster.h"
#include "protocol/wire.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <unistd.h>

#include "storeutil.h"
#include "testutil.h"

namespace {

const QString task = QStringLiteral("Lab-3");

// Every entry below root with the content of each regular file, links not followed.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    for (const QString& entry : tree(root)) {
        const QFileInfo info(QDir(root).filePath(entry));
        entries << entry + QLatin1Char(' ') +
                       (info.isSymLink() ? QStringLiteral("->") + info.symLinkTarget()
                        : info.isFile()  ? sha256(readFile(info.filePath()))
                                         : QStringLiteral("dir"));
    }
    return entries;
}

struct Run
{
    bool completed = false;
    QString summary;
    QStringList items;
};

} // namespace

class CollectorTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void targetName_data();
    void targetName();
    void collectsLatestWithSummary();
    void rerunSkipsIdentical();
    void leavesWhatIsInTheWay_data();
    void leavesWhatIsInTheWay();
    void tamperedFileNotCopied();
    void refusedTargets_data();
    void refusedTargets();
    void cancelLeavesOnlyVerifiedFiles();
    void classEndToEnd();

private:
    QJsonObject submit(const QString& student, const QString& name, const QString& file,
                       const QByteArray& bytes);
    QVector<Roster::Status> statuses(const QString& roster = QString());
    Run collect(const QVector<Roster::Status>& statuses);
    QString storedPath(const QJsonObject& record) const;

    std::unique_ptr<QTemporaryDir> temp;
    SubmissionStore store;
    QString inbox;
    QString target;
    QString outside;
};

void CollectorTest::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    inbox = temp->filePath(QStringLiteral("inbox"));
    target = temp->filePath(QStringLiteral("marking"));
    outside = temp->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(target) && QDir().mkpath(outside));
    QVERIFY(writeFile(outside + "/keep.txt", "the teacher's own file"));
    store = SubmissionStore();
    QString error;
    QVERIFY2(store.setRoot(inbox, error), qPrintable(error));
}

void CollectorTest::cleanup()
{
    QFile::setPermissions(target,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    temp.reset();
}

// Through the store's own intake, as a student's upload ends.
QJsonObject CollectorTest::submit(const QString& student, const QString& name, const QString& file,
                                  const QByteArray& bytes)
{
    QString error;
    QJsonObject receipt;
    const QJsonObject request = Wire::Message::put(task, student, name, file, qint64(bytes.size()));
    if (!storeSubmission(store, request, QString(), bytes, receipt, error))
        qWarning("submission failed: %s", qPrintable(error));
    // Receipts carry milliseconds; keep two submissions of one student apart.
    QTest::qSleep(3);
    return receipt;
}

QVector<Roster::Status> CollectorTest::statuses(const QString& roster)
{
    Roster::List list;
    QString error;
    if (!roster.isEmpty() && !Roster::parse(roster.toUtf8(), list, error))
        qWarning("roster refused: %s", qPrintable(error));
    return Roster::statuses(list.students, !roster.isEmpty(),
                            RecordReader(store.root).records(task), QDateTime());
}

Run CollectorTest::collect(const QVector<Roster::Status>& statuses)
{
    Run run;
    Collector collector;
    QSignalSpy finished(&collector, &Collector::finished);
    connect(&collector, &Collector::item, this,
            [&run](Collector::Outcome, const QString& text) { run.items << text; });
    QString error;
    if (!collector.start(store.root, task, statuses, target, error)) {
        run.summary = error;
        return run;
    }
    if (!finished.wait(30000))
        return run;
    run.completed = finished.first().at(0).toBool();
    run.summary = finished.first().at(1).toString();
    return run;
}

QString CollectorTest::storedPath(const QJsonObject& record) const
{
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(store.root, task, record.value(Wire::Key::student).toString(),
             record.value(Wire::Key::id).toString(), record.value(Wire::Key::file).toString());
}

void CollectorTest::targetName_data()
{
    QTest::addColumn<QString>("student");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "S1"
                           << "张三"
                           << "作业.docx"
                           << "S1_张三_作业.docx";
    QTest::newRow("no name") << "S1"
                             << ""
                             << "a.txt"
                             << "S1_a.txt";
    QTest::newRow("slashes and the other forbidden characters") << "S1"
                                                                << "a/b\\c"
                                                                << "x:y*z?.txt"
                                                                << "S1_a_b_c_x_y_z_.txt";
    QTest::newRow("quotes, pipes, angle brackets") << "S1"
                                                   << "\"王|五\""
                                                   << "<a>.txt"
                                                   << "S1__王_五___a_.txt";
    QTest::newRow("reserved device names stay behind the 学号") << "CON"
                                                                << "NUL"
                                                                << "lpt3.txt"
                                                                << "CON_NUL_lpt3.txt";
    QTest::newRow("direction and line controls")
        << "S1" << QStringLiteral("a\u202Eb") << QStringLiteral("x\u2028y.txt") << "S1_a_b_x_y.txt";
    QTest::newRow("a character outside the BMP is kept whole")
        << "S1" << QStringLiteral("𝒜") << "a.txt" << QStringLiteral("S1_𝒜_a.txt");
    QTest::newRow("101 characters: the name is cut, 学号 and extension stay")
        << "S1" << QString(40, QLatin1Char('n')) << QString(96, QLatin1Char('f')) + ".txt"
        << "S1_" + QString(40, QLatin1Char('n')) + "_" + QString(52, QLatin1Char('f')) + ".txt";
    QTest::newRow("100 Chinese characters fit 255 bytes")
        << "S1"
        << "张三" << QString(96, QChar(0x6587)) + ".txt"
        << "S1_张三_" + QString(80, QChar(0x6587)) + ".txt";
    QTest::newRow("a long extension is cut like the name")
        << "S1"
        << ""
        << "a." + QString(99, QLatin1Char('e')) << "S1_a." + QString(95, QLatin1Char('e'));
    QTest::newRow("a cut that would end in a dot")
        << "S1" << QString(40, QLatin1Char('n')) << QString(57, QLatin1Char('.')) + QString(20, 'x')
        << "S1_" + QString(40, QLatin1Char('n')) + "_" + QString(55, QLatin1Char('.')) + "_";
}

void CollectorTest::targetName()
{
    QFETCH(QString, student);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    const QString made = Collector::targetName(student, name, file);
    QCOMPARE(made, expected);
    QVERIFY(Wire::fileName(made));
    QVERIFY(made.toUtf8().size() <= 255);
}

void CollectorTest::collectsLatestWithSummary()
{
    const QJsonObject first = submit("S1", "张三", "a.txt", "first");
    const QJsonObject latest = submit("S1", "张三", "a.txt", "second, longer");
    const QJsonObject other = submit("S2", "=王/五", "c.txt", "");
    Q_UNUSED(first);
    QCOMPARE(RecordReader(store.root).records(task).size(), 3);
    const QStringList inboxBefore = snapshot(inbox);

    // A roster with one missing student; S9 handed in without being on it and is not collected.
    submit("S9", "外人", "x.txt", "x");
    const Run run = collect(statuses("学号,姓名\nS1,张三\nS2\nS3,王五\n"));
    QVERIFY(run.completed);
    QCOMPARE(run.items, (QStringList{"已写入：S1_张三_a.txt", "已写入：S2_=王_五_c.txt",
                                     "汇总表已写入：提交汇总_Lab-3.csv"}));
    QCOMPARE(run.summary,
             QStringLiteral("整理完成：写入2个，相同跳过0个，内容不同未覆盖0个，失败0个。"));
    QCOMPARE(tree(target), (QStringList{"S1_张三_a.txt", "S2_=王_五_c.txt", "提交汇总_Lab-3.csv"}));
    QCOMPARE(readFile(target + "/S1_张三_a.txt"), QByteArray("second, longer"));
    QCOMPARE(readFile(target + "/S2_=王_五_c.txt"), QByteArray());

    const QByteArray expected =
        "\xEF\xBB\xBF" +
        QStringLiteral(
            "\"学号\",\"姓名\",\"状态\",\"次数\",\"最后提交时间\",\"文件名\",\"SHA-256\"\r\n"
            "\"S1\",\"张三\",\"已交\",\"2\",\"%1\",\"a.txt\",\"%2\"\r\n"
            "\"S2\",\"'=王/五\",\"已交\",\"1\",\"%3\",\"c.txt\",\"%4\"\r\n"
            "\"S3\",\"王五\",\"未交\",\"0\",\"\",\"\",\"\"\r\n"
            "\"S9\",\"外人\",\"名单外\",\"1\",\"%5\",\"x.txt\",\"%6\"\r\n")
            .arg(Roster::localTime(latest), sha256("second, longer"), Roster::localTime(other),
                 sha256(""), Roster::localTime(RecordReader(store.root).records(task).constLast()),
                 sha256("x"))
            .toUtf8();
    QCOMPARE(readFile(target + "/提交汇总_Lab-3.csv"), expected);

    // Without a roster every student who handed in is collected; nothing outside the target
    // changed.
    QVERIFY(QFile::remove(target + "/提交汇总_Lab-3.csv"));
    const Run all = collect(statuses());
    QCOMPARE(all.items, (QStringList{"已有相同文件，跳过：S1_张三_a.txt",
                                     "已有相同文件，跳过：S2_=王_五_c.txt", "已写入：S9_外人_x.txt",
                                     "汇总表已写入：提交汇总_Lab-3.csv"}));
    QStringList inboxAfter = snapshot(inbox);
    inboxAfter.erase(std::remove_if(inboxAfter.begin(), inboxAfter.end(),
                                    [](const QString& entry) { return entry.contains("/S9"); }),
                     inboxAfter.end());
    QCOMPARE(inboxAfter, inboxBefore);
    QCOMPARE(tree(outside), QStringList{"keep.txt"});
    QCOMPARE(readFile(outside + "/keep.txt"), QByteArray("the teacher's own file"));
}

void CollectorTest::rerunSkipsIdentical()
{
    submit("S1", "张三", "a.txt", pattern(3 * 1024 * 1024 + 5, 1));
    submit("S2", "李四", "b.txt", "b");
    QVERIFY(collect(statuses()).completed);
    const QStringList before = snapshot(target);

    const Run again = collect(statuses());
    QVERIFY(again.completed);
    QCOMPARE(again.items,
             (QStringList{"已有相同文件，跳过：S1_张三_a.txt", "已有相同文件，跳过：S2_李四_b.txt",
                          "汇总表已写入：提交汇总_Lab-3.csv"}));
    QCOMPARE(again.summary,
             QStringLiteral("整理完成：写入0个，相同跳过2个，内容不同未覆盖0个，失败0个。"));
    QCOMPARE(snapshot(target), before);
}

void CollectorTest::leavesWhatIsInTheWay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("same length, other content") << "file";
    QTest::newRow("other length") << "shorter";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link to a file outside") << "link";
}

void CollectorTest::leavesWhatIsInTheWay()
{
    QFETCH(QString, kind);
    submit("S1", "张三", "a.txt", "from the student");
    submit("S2", "李四", "b.txt", "b");
    const QString way = target + "/S1_张三_a.txt";
    if (kind == "file")
        QVERIFY(writeFile(way, "FROM THE STUDENT"));
    else if (kind == "shorter")
        QVERIFY(writeFile(way, "marked"));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(way + "/inside"));
    else
        QVERIFY(QFile::link(outside + "/keep.txt", way));
    const QStringList before = snapshot(temp->path());

    const Run run = collect(statuses());
    QVERIFY(run.completed);
    QCOMPARE(run.items, (QStringList{"已有内容不同的同名文件，未覆盖：S1_张三_a.txt",
                                     "已写入：S2_李四_b.txt", "汇总表已写入：提交汇总_Lab-3.csv"}));
    QCOMPARE(run.summary,
             QStringLiteral("整理完成：写入1个，相同跳过0个，内容不同未覆盖1个，失败0个。"));
    QStringList after = snapshot(temp->path());
    after.removeOne("marking/S2_李四_b.txt " + sha256("b"));
    after.removeOne("marking/提交汇总_Lab-3.csv " +
                    sha256(readFile(target + "/提交汇总_Lab-3.csv")));
    QCOMPARE(after, before);
}

void CollectorTest::tamperedFileNotCopied()
{
    const QJsonObject tampered = submit("S1", "张三", "a.txt", "original answer");
    const QJsonObject gone = submit("S2", "李四", "b.txt", pattern(2 * 1024 * 1024, 2));
    const QVector<Roster::Status> list = statuses();
    // Same length, so the store still lists it; the digest tells.
    QVERIFY(writeFile(storedPath(tampered), "ORIGINAL ANSWER"));
    QVERIFY(QFile::remove(storedPath(gone)));

    const Run run = collect(list);
    QVERIFY(run.completed);
    QCOMPARE(run.items, (QStringList{"提交文件与回执的SHA-256不符，未复制：S1_张三_a.txt",
                                     "收件目录中的提交文件无法读取或已改变，未复制：S2_李四_b.txt",
                                     "汇总表已写入：提交汇总_Lab-3.csv"}));
    QCOMPARE(run.summary,
             QStringLiteral("整理完成：写入0个，相同跳过0个，内容不同未覆盖0个，失败2个。"));
    QCOMPARE(tree(target), QStringList{"提交汇总_Lab-3.csv"});
}

void CollectorTest::refusedTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    const QString refused = QStringLiteral("整理目录不存在、不是目录，或本身是链接。");
    QTest::newRow("a link to a folder") << "link" << refused;
    QTest::newRow("a link with a trailing slash") << "link/" << refused;
    QTest::newRow("missing") << "missing" << refused;
    QTest::newRow("a file") << "file" << refused;
    QTest::newRow("the inbox") << "inbox"
                               << "整理目录不能与收件目录重叠，请另选一个目录。";
    QTest::newRow("inside the inbox") << "inbox/Lab-3"
                                      << "整理目录不能与收件目录重叠，请另选一个目录。";
    QTest::newRow("not writable") << "readonly"
                                  << "整理目录不可写。";
}

void CollectorTest::refusedTargets()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    submit("S1", "张三", "a.txt", "a");
    QString path = temp->filePath(kind);
    if (kind.startsWith("link")) {
        QVERIFY(QFile::link(outside, temp->filePath("link")));
    } else if (kind == "file") {
        QVERIFY(writeFile(path, "x"));
    } else if (kind == "readonly") {
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        path = target;
        // Permission bits do not bind the superuser; a folder of the process table does.
        if (::geteuid() == 0)
            path = QStringLiteral("/proc/%1").arg(::getpid());
    }
    const QStringList before = snapshot(temp->path());

    Collector collector;
    QSignalSpy finished(&collector, &Collector::finished);
    QString message;
    QVERIFY(!collector.start(store.root, task, statuses(), path, message));
    QCOMPARE(message, error);
    QVERIFY(!collector.isActive());
    QTest::qWait(50);
    QVERIFY(finished.isEmpty());
    QCOMPARE(snapshot(temp->path()), before);
}

void CollectorTest::cancelLeavesOnlyVerifiedFiles()
{
    QHash<QString, QByteArray> sent;
    for (int i = 0; i < 12; ++i) {
        const QString student = QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
        const QByteArray bytes = pattern(2 * 1024 * 1024 + i, i);
        submit(student, "学生", "work.bin", bytes);
        sent.insert(student + "_学生_work.bin", bytes);
    }
    const QVector<Roster::Status> list = statuses();

    // Cancelled once the first file is in place.
    Collector collector;
    QSignalSpy finished(&collector, &Collector::finished);
    QList<int> seen;
    connect(&collector, &Collector::progress, &collector, [&](int done, int total) {
        seen << done;
        QCOMPARE(total, 12);
        collector.cancel();
    });
    QString error;
    QVERIFY(collector.start(store.root, task, list, target, error));
    QVERIFY(collector.isActive());
    QVERIFY(finished.wait(30000));
    QCOMPARE(seen, QList<int>{1});
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).toString().startsWith("整理已取消：写入1个"));
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(tree(target), QStringList{"S00_学生_work.bin"});
    QCOMPARE(readFile(target + "/S00_学生_work.bin"), sent.value("S00_学生_work.bin"));

    // Cancelled after one turn of the event loop, in the middle of a large copy: nothing of it
    // appears.
    QVERIFY(QFile::remove(target + "/S00_学生_work.bin"));
    submit("S99", "大文件", "big.bin", pattern(1024 * 1024, 9).repeated(64));
    Collector big;
    QSignalSpy bigFinished(&big, &Collector::finished);
    QStringList bigItems;
    connect(&big, &Collector::item, this,
            [&bigItems](Collector::Outcome, const QString& text) { bigItems << text; });
    QVERIFY(big.start(store.root, task, statuses("S99"), target, error));
    QTimer::singleShot(0, &big, &Collector::cancel);
    QVERIFY(bigFinished.wait(30000));
    QCOMPARE(bigFinished.first().at(0).toBool(), false);
    QCOMPARE(bigItems, QStringList());
    QCOMPARE(tree(target), QStringList());
}

// A teacher, three students handing in over the network (one twice, one after the deadline) and a
// roster of four: the statuses and the marking folder are exactly what the teacher expects.
void CollectorTest::classEndToEnd()
{
    const QString share = temp->filePath("share");
    QVERIFY(QDir().mkpath(share) && writeFile(share + "/task.txt", "exercise"));
    FileServer server;
    QString error;
    QVERIFY2(server.start(share, inbox, task, "第三次实验", QHostAddress(QHostAddress::LocalHost),
                          0, error),
             qPrintable(error));
    QSignalSpy saved(&server, &FileServer::submissionSaved);

    const QString work = temp->filePath("work");
    QVERIFY(QDir().mkpath(work));
    const auto upload = [&](const QString& student, const QString& name, const QString& file,
                            const QByteArray& bytes) {
        QVERIFY(writeFile(work + "/" + file, bytes));
        FileClient client;
        QSignalSpy finished(&client, &FileClient::finished);
        QString message;
        QVERIFY2(client.upload("127.0.0.1", server.serverPort(), task, student, name,
                               work + "/" + file, message),
                 qPrintable(message));
        QVERIFY(finished.wait(10000));
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
        QTest::qSleep(5);
    };
    upload("S1", "张三", "answer.txt", "one");
    upload("S2", "李四", "draft.txt", "two, first try");
    upload("S2", "李四", "final.txt", "two, second try");
    QTRY_COMPARE(saved.size(), 3);
    // Half-way between the last on-time receipt and the late one.
    const QDateTime onTime = QDateTime::fromString(
        saved.last().at(0).toJsonObject().value(Wire::Key::receivedAt).toString(),
        Qt::ISODateWithMs);
    upload("S3", "王五", "late.txt", "three");
    QTRY_COMPARE(saved.size(), 4);
    const QDateTime lateAt = QDateTime::fromString(
        saved.last().at(0).toJsonObject().value(Wire::Key::receivedAt).toString(),
        Qt::ISODateWithMs);
    const QDateTime deadline = onTime.addMSecs(onTime.msecsTo(lateAt) / 2).toLocalTime();
    QVERIFY(onTime < deadline && deadline < lateAt);
    server.stop();

    Roster::List roster;
    QVERIFY(Roster::parse(
        QStringLiteral("学号,姓名\nS1,张三\nS2,李四\nS3,王五\nS4,赵六\n").toUtf8(), roster, error));
    const QVector<Roster::Status> list =
        Roster::statuses(roster.students, true, RecordReader(store.root).records(task), deadline);
    QStringList lines;
    for (const Roster::Status& status : list) {
        lines << QStringList{status.student, status.name, Roster::stateText(status.state),
                             QString::number(status.count),
                             status.latest.value(Wire::Key::file).toString()}
                     .join('|');
    }
    QCOMPARE(lines, (QStringList{"S1|张三|已交|1|answer.txt", "S2|李四|已交|2|final.txt",
                                 "S3|王五|迟交|1|late.txt", "S4|赵六|未交|0|"}));
    QCOMPARE(Roster::summaryText(Roster::tally(list)),
             QStringLiteral("名单4人：已交2，迟交1，未交1"));

    const Run run = collect(list);
    QVERIFY(run.completed);
    QCOMPARE(tree(target), (QStringList{"S1_张三_answer.txt", "S2_李四_final.txt",
                                        "S3_王五_late.txt", "提交汇总_Lab-3.csv"}));
    QCOMPARE(readFile(target + "/S1_张三_answer.txt"), QByteArray("one"));
    QCOMPARE(readFile(target + "/S2_李四_final.txt"), QByteArray("two, second try"));
    QCOMPARE(readFile(target + "/S3_王五_late.txt"), QByteArray("three"));
    const QStringList rows = QString::fromUtf8(readFile(target + "/提交汇总_Lab-3.csv").mid(3))
                                 .split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows.at(3).startsWith("\"S3\",\"王五\",\"迟交\",\"1\","));
    QCOMPARE(rows.at(4), QStringLiteral("\"S4\",\"赵六\",\"未交\",\"0\",\"\",\"\",\"\""));
}

QTEST_GUILESS_MAIN(CollectorTest)
#include "tst_collector.moc"
