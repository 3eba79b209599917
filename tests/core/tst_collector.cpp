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
#include <QProcess>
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

// What one collection run reported: whether finished said it completed, the finished message or
// the start error, each item text in emission order, and the folder made for it.
struct Run
{
    // Stays false both when start refuses and when finished does not come within the wait; summary
    // then holds the start error in the first case and stays empty in the second.
    bool completed = false;
    QString summary;
    QStringList items;
    QString folder; // the run's own folder
};

// "整理完成：…。整理目录：{folder}；汇总表：…" as the run ends.
QString completedText(const QString& counts, const QString& folder)
{
    // The counts are passed verbatim, so callers spell out all four counters, for example
    // "写入3个，相同跳过0个，内容不同未覆盖0个，失败0个".
    return QStringLiteral(
               "整理完成：%1。整理目录：%2；汇总表：提交汇总_Lab-3.csv、提交汇总_Lab-3.xlsx。")
        .arg(counts, folder);
}

// The last item a completed run emits, after one item per collected file.
const QString summaryWritten =
    QStringLiteral("汇总表已写入：提交汇总_Lab-3.csv、提交汇总_Lab-3.xlsx");

} // namespace

// Each test starts from init's fresh temporary tree: an inbox owned by the store, an empty marking
// target, and an outside folder holding one file that no run may touch. The helpers submit through
// the store, build roster statuses from its records and drive a Collector until its finished
// signal.
class CollectorTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void targetName_data();
    void targetName();
    void collectsLatestWithSummary();
    void rerunGetsItsOwnFolder();
    void tamperedFileNotCopied();
    void refusedTargets_data();
    void refusedTargets();
    void cancelLeavesOnlyVerifiedFiles();
    void classEndToEnd();

private:
    // Hands one upload to the store as a put request whose size is the byte count; a refused
    // submission only warns, so the test goes on with an empty receipt and fails at a later
    // comparison.
    QJsonObject submit(const QString& student, const QString& name, const QString& file,
                       const QByteArray& bytes);
    QVector<Roster::Status> statuses(const QString& roster = QString());
    Run collect(const QVector<Roster::Status>& statuses);
    QString storedPath(const QJsonObject& record) const;

    // Held by pointer so cleanup can delete the whole tree between tests and init can make a new
    // one.
    std::unique_ptr<QTemporaryDir> temp;
    // Reassigned in init so no root carries over from a previous test.
    SubmissionStore store;
    QString inbox;
    QString target;
    // Stands for the teacher's own files next to the target; each run must leave it as init wrote
    // it.
    QString outside;
};

void CollectorTest::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    inbox = temp->filePath(QStringLiteral("inbox"));
    target = temp->filePath(QStringLiteral("marking"));
    outside = temp->filePath(QStringLiteral("outside"));
    // Target and outside exist before any test runs; the inbox path is only handed to setRoot.
    QVERIFY(QDir().mkpath(target) && QDir().mkpath(outside));
    QVERIFY(writeFile(outside + "/keep.txt", "the teacher's own file"));
    store = SubmissionStore();
    QString error;
    QVERIFY2(store.setRoot(inbox, error), qPrintable(error));
}

void CollectorTest::cleanup()
{
    // refusedTargets makes the target read-only. Owner rights are restored before the tree is
    // deleted, so this must come before temp.reset().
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

// An empty roster text means no roster: the list stays empty and false is passed, so statuses come
// from the records alone. A roster that fails to parse only warns, and the roster flag is still
// set.
QVector<Roster::Status> CollectorTest::statuses(const QString& roster)
{
    Roster::List list;
    QString error;
    if (!roster.isEmpty() && !Roster::parse(roster.toUtf8(), list, error))
        qWarning("roster refused: %s", qPrintable(error));
    // Records are reread from the store's root on every call, so the statuses include each
    // submission made before it. classEndToEnd passes a real deadline in place of the null time
    // here.
    return Roster::statuses(list.students, !roster.isEmpty(),
                            RecordReader(store.root).records(task), QDateTime());
}

Run CollectorTest::collect(const QVector<Roster::Status>& statuses)
{
    Run run;
    Collector collector;
    // The spy and the item connection are set up before start, so nothing emitted after the run
    // begins is missed.
    QSignalSpy finished(&collector, &Collector::finished);
    connect(&collector, &Collector::item, this,
            [&run](Collector::Outcome, const QString& text) { run.items << text; });
    QString error;
    // A refused start returns at once, with the error as the summary and no folder.
    if (!collector.start(store.root, task, statuses, target, error)) {
        run.summary = error;
        return run;
    }
    // The folder is known as soon as start succeeds, before the run finishes.
    run.folder = collector.folder();
    if (!finished.wait(30000))
        return run;
    // finished carries the completed flag as its first argument and the message as its second.
    run.completed = finished.first().at(0).toBool();
    run.summary = finished.first().at(1).toString();
    return run;
}

QString CollectorTest::storedPath(const QJsonObject& record) const
{
    // Builds root/task/student/id/file from the receipt, so a test can overwrite or delete the
    // stored copy the collector later reads.
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(store.root, task, record.value(Wire::Key::student).toString(),
             record.value(Wire::Key::id).toString(), record.value(Wire::Key::file).toString());
}

void CollectorTest::targetName_data()
{
    // Each row gives a student, a name and an original file, plus the exact name targetName must
    // build. The parts are joined by underscores, and an empty name drops its separator. Slashes,
    // backslashes, colons, asterisks, question marks, quotes, pipes, angle brackets, and direction
    // or line controls each become one underscore.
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
    // Reserved device names are left as they are, because with the 学号 in front no part stands
    // alone as a name.
    QTest::newRow("reserved device names stay behind the 学号") << "CON"
                                                                << "NUL"
                                                                << "lpt3.txt"
                                                                << "CON_NUL_lpt3.txt";
    QTest::newRow("direction and line controls")
        << "S1" << QStringLiteral("a\u202Eb") << QStringLiteral("x\u2028y.txt") << "S1_a_b_x_y.txt";
    // The character is a surrogate pair in QString and is expected whole, not replaced.
    QTest::newRow("a character outside the BMP is kept whole")
        << "S1" << QStringLiteral("𝒜") << "a.txt" << QStringLiteral("S1_𝒜_a.txt");
    // Worked length: "S1_" (3) + 40 n + "_" (1) + 52 f + ".txt" (4) = 100 characters. Of the 96 f,
    // 44 are cut, while the 学号, the name and the extension stay.
    QTest::newRow("101 characters: the name is cut, 学号 and extension stay")
        << "S1" << QString(40, QLatin1Char('n')) << QString(96, QLatin1Char('f')) + ".txt"
        << "S1_" + QString(40, QLatin1Char('n')) + "_" + QString(52, QLatin1Char('f')) + ".txt";
    // Each 文 takes three UTF-8 bytes: "S1_张三_" is 10 bytes, 80 × 3 = 240, and ".txt" adds 4,
    // making 254 bytes. One more 文 would make 257 and go past 255.
    QTest::newRow("100 Chinese characters fit 255 bytes")
        << "S1"
        << "张三" << QString(96, QChar(0x6587)) + ".txt"
        << "S1_张三_" + QString(80, QChar(0x6587)) + ".txt";
    // "S1_a." plus 95 e is 100 characters, so the 99-character extension is cut by four.
    QTest::newRow("a long extension is cut like the name")
        << "S1"
        << ""
        << "a." + QString(99, QLatin1Char('e')) << "S1_a." + QString(95, QLatin1Char('e'));
    // The kept text, 3 + 40 + 1 + 56 = 100 characters, would end in a dot. The expected name has
    // an underscore in that last place.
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
    // Every built name, whatever the row, must also pass Wire::fileName and stay within 255 UTF-8
    // bytes.
    QVERIFY(Wire::fileName(made));
    QVERIFY(made.toUtf8().size() <= 255);
}

void CollectorTest::collectsLatestWithSummary()
{
    // S1 hands in twice under one file name; only the later, longer content is expected in the
    // folder, and the CSV counts 2. S2's name starts with '=' and holds a slash, and its file is
    // empty.
    const QJsonObject first = submit("S1", "张三", "a.txt", "first");
    const QJsonObject latest = submit("S1", "张三", "a.txt", "second, longer");
    const QJsonObject other = submit("S2", "=王/五", "c.txt", "");
    Q_UNUSED(first);
    // inboxBefore is taken before S9 submits, and S9's entries are removed from the later snapshot
    // before the two are compared.
    QCOMPARE(RecordReader(store.root).records(task).size(), 3);
    const QStringList inboxBefore = snapshot(inbox);

    // A roster with one missing student; S9 handed in without being on it and is collected into
    // a folder of its own.
    submit("S9", "外人", "x.txt", "x");
    // S2's line has no name, and S3 never handed in.
    const Run run = collect(statuses("学号,姓名\nS1,张三\nS2\nS3,王五\n"));
    QVERIFY(run.completed);
    const QString name = QFileInfo(run.folder).fileName();
    // The folder name is the task, an underscore, eight digits, a hyphen and four digits.
    QVERIFY2(QRegularExpression("^Lab-3_\\d{8}-\\d{4}$").match(name).hasMatch(), qPrintable(name));
    // The folder's parent is compared with the target's canonical path.
    QCOMPARE(QFileInfo(run.folder).absolutePath(), QFileInfo(target).canonicalFilePath());
    // Items follow roster order with the off-roster file last, then the summary note. The slash in
    // S2's name became an underscore, while its leading '=' is kept.
    QCOMPARE(run.items, (QStringList{"已写入：S1_张三_a.txt", "已写入：S2_=王_五_c.txt",
                                     "已写入：S9_外人_x.txt", summaryWritten}));
    QCOMPARE(run.summary,
             completedText("写入3个，相同跳过0个，内容不同未覆盖0个，失败0个", run.folder));
    QCOMPARE(tree(target),
             (QStringList{name, name + "/S1_张三_a.txt", name + "/S2_=王_五_c.txt",
                          name + "/名单外", name + "/名单外/S9_外人_x.txt",
                          name + "/提交汇总_Lab-3.csv", name + "/提交汇总_Lab-3.xlsx"}));
    QCOMPARE(readFile(run.folder + "/S1_张三_a.txt"), QByteArray("second, longer"));
    QCOMPARE(readFile(run.folder + "/S2_=王_五_c.txt"), QByteArray());
    QCOMPARE(readFile(run.folder + "/名单外/S9_外人_x.txt"), QByteArray("x"));

    const QVector<QStringList> rows = csvRows(readFile(run.folder + "/提交汇总_Lab-3.csv"));
    // One header row, three roster students and the off-roster S9: 1 + 3 + 1 = 5.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0), (QStringList{"学号", "姓名", "状态", "次数", "最后提交时间", "文件名",
                                      "SHA-256", "来源地址", "整理后的文件"}));
    QCOMPARE(rows.at(1), (QStringList{"S1", "张三", "已交", "2", Roster::localTime(latest), "a.txt",
                                      sha256("second, longer"), "未知", "S1_张三_a.txt"}));
    // A student who never handed in fills only the first four columns.
    QCOMPARE(rows.at(3), (QStringList{"S3", "王五", "未交", "0", "", "", "", "", ""}));
    QCOMPARE(rows.at(4).value(2), QStringLiteral("名单外"));
    // The off-roster file is named relative to the run folder, inside its own subfolder.
    QCOMPARE(rows.at(4).value(8), QStringLiteral("名单外/S9_外人_x.txt"));
    QCOMPARE(collectedMismatch(run.folder, task), QString());

    // The workbook says the same, read by another program; only the time's header names the zone.
    QProcess reader;
    // The workbook is read by the external xlsx2csv program, which must be found on the path; its
    // output is parsed like the CSV.
    reader.start(QStringLiteral("xlsx2csv"), {run.folder + "/提交汇总_Lab-3.xlsx"});
    QVERIFY2(reader.waitForFinished(30000) && reader.exitCode() == 0,
             qPrintable(reader.readAllStandardError()));
    QVector<QStringList> book = csvRows(reader.readAllStandardOutput());
    QCOMPARE(book.size(), rows.size());
    QCOMPARE(book.at(0).value(4),
             QStringLiteral("最后提交时间（%1）").arg(Roster::localZoneText()));
    // After the time header and S2's name cell are patched, the workbook and the CSV must match
    // cell for cell.
    book[0][4] = rows.at(0).at(4);
    // A spreadsheet shows the name as it is; the CSV guards its leading "=" for scripts' sake.
    book[2][1] = rows.at(2).at(1);
    QCOMPARE(book, rows);

    // Nothing outside the target changed.
    QStringList inboxAfter = snapshot(inbox);
    // S9's submission came after inboxBefore, so its entries are dropped; every other inbox entry
    // must match byte for byte.
    inboxAfter.erase(std::remove_if(inboxAfter.begin(), inboxAfter.end(),
                                    [](const QString& entry) { return entry.contains("/S9"); }),
                     inboxAfter.end());
    QCOMPARE(inboxAfter, inboxBefore);
    QCOMPARE(tree(outside), QStringList{"keep.txt"});
    QCOMPARE(readFile(outside + "/keep.txt"), QByteArray("the teacher's own file"));
}

// A second run in the same minute, after a student handed in a changed file, gets a folder of its
// own; each folder's files are what its own summary says, the first one untouched.
void CollectorTest::rerunGetsItsOwnFolder()
{
    // S1's file is larger than 3 MiB and is unchanged between the runs; only S2 hands in again.
    submit("S1", "张三", "a.txt", pattern(3 * 1024 * 1024 + 5, 1));
    submit("S2", "李四", "b.txt", "b");
    const Run first = collect(statuses());
    QVERIFY(first.completed);
    const QStringList before = snapshot(first.folder);

    submit("S2", "李四", "b.txt", "b, corrected");
    const Run again = collect(statuses());
    QVERIFY(again.completed);
    QVERIFY(again.folder != first.folder);
    // In the same minute the second folder gets "_2" appended; if the minute has turned, it gets a
    // fresh timestamped name.
    QVERIFY2(again.folder == first.folder + "_2" ||
                 QFileInfo(again.folder).fileName().startsWith("Lab-3_"),
             qPrintable(again.folder));
    // S1 is reported as written again, not skipped, because the second run writes into a new
    // folder.
    QCOMPARE(again.items,
             (QStringList{"已写入：S1_张三_a.txt", "已写入：S2_李四_b.txt", summaryWritten}));
    QCOMPARE(snapshot(first.folder), before);
    QCOMPARE(readFile(first.folder + "/S2_李四_b.txt"), QByteArray("b"));
    QCOMPARE(readFile(again.folder + "/S2_李四_b.txt"), QByteArray("b, corrected"));
    QCOMPARE(collectedMismatch(first.folder, task), QString());
    QCOMPARE(collectedMismatch(again.folder, task), QString());
}

void CollectorTest::tamperedFileNotCopied()
{
    const QJsonObject tampered = submit("S1", "张三", "a.txt", "original answer");
    const QJsonObject gone = submit("S2", "李四", "b.txt", pattern(2 * 1024 * 1024, 2));
    // Statuses are taken before the stored files change, so the collector checks against the
    // digests in the receipts.
    const QVector<Roster::Status> list = statuses();
    // Same length, so the store still lists it; the digest tells.
    QVERIFY(writeFile(storedPath(tampered), "ORIGINAL ANSWER"));
    // S2's stored copy is removed, so its file cannot be read.
    QVERIFY(QFile::remove(storedPath(gone)));

    const Run run = collect(list);
    QVERIFY(run.completed);
    // Each damaged submission becomes a failure item, and neither file is copied.
    QCOMPARE(run.items, (QStringList{"提交文件与回执的SHA-256不符，未复制：S1_张三_a.txt",
                                     "收件目录中的提交文件无法读取或已改变，未复制：S2_李四_b.txt",
                                     summaryWritten}));
    QCOMPARE(run.summary,
             completedText("写入0个，相同跳过0个，内容不同未覆盖0个，失败2个", run.folder));
    // Only the two summary files are left in the run folder.
    QCOMPARE(tree(run.folder), (QStringList{"提交汇总_Lab-3.csv", "提交汇总_Lab-3.xlsx"}));
    // The summary names no file and no digest for what was not copied.
    QCOMPARE(collectedMismatch(run.folder, task), QString());
}

void CollectorTest::refusedTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    // A link, a link with a trailing slash, a missing path and a plain file all get this one
    // message.
    const QString refused = QStringLiteral("整理目录不存在、不是目录，或本身是链接。");
    QTest::newRow("a link to a folder") << "link" << refused;
    QTest::newRow("a link with a trailing slash") << "link/" << refused;
    QTest::newRow("missing") << "missing" << refused;
    QTest::newRow("a file") << "file" << refused;
    QTest::newRow("the inbox") << "inbox"
                               << "整理目录不能与收件目录重叠，请另选一个目录。";
    // A folder inside the inbox is refused just like the inbox itself.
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
    // Paths are relative to the temporary root: "missing" is never created, and "inbox" is the
    // store's own root.
    QString path = temp->filePath(kind);
    if (kind.startsWith("link")) {
        // Both link rows make "link" point to outside; the "link/" row then passes the path with
        // its trailing slash.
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
    // The whole temporary tree is snapshotted, so a run folder made before the refusal would show
    // up.
    const QStringList before = snapshot(temp->path());

    Collector collector;
    QSignalSpy finished(&collector, &Collector::finished);
    QString message;
    // A refused start must return false with exactly the row's message, and must leave the
    // collector inactive.
    QVERIFY(!collector.start(store.root, task, statuses(), path, message));
    QCOMPARE(message, error);
    QVERIFY(!collector.isActive());
    // After 50 ms of event loop there is still no finished signal, and nothing in the tree has
    // changed.
    QTest::qWait(50);
    QVERIFY(finished.isEmpty());
    QCOMPARE(snapshot(temp->path()), before);
}

void CollectorTest::cancelLeavesOnlyVerifiedFiles()
{
    QHash<QString, QByteArray> sent;
    // Twelve students, S00 to S11, each send 2 MiB + i bytes with their own pattern; sent maps
    // each expected target name to its bytes.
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
    // The first progress signal records done and cancels the run. seen equal to {1} shows that no
    // progress followed the cancel.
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
    // A cancelled run finishes with false, and its message reports the one file written.
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).toString().startsWith("整理已取消：写入1个"));
    // A further 50 ms wait shows that finished is emitted only once.
    QTest::qWait(50);
    QCOMPARE(finished.size(), 1);
    const QString folder = QFileInfo(collector.folder()).fileName();
    QVERIFY(finished.first().at(1).toString().endsWith("整理目录：" + collector.folder() + "。"));
    // Only S00's complete file is in the folder, and no summary files are written.
    QCOMPARE(tree(target), (QStringList{folder, folder + "/S00_学生_work.bin"}));
    QCOMPARE(readFile(collector.folder() + "/S00_学生_work.bin"), sent.value("S00_学生_work.bin"));

    // Cancelled after one turn of the event loop, in the middle of a large copy: nothing of it
    // appears.
    QVERIFY(QDir(collector.folder()).removeRecursively());
    // A single 64 MiB file, so cancelling lands in the middle of its copy.
    submit("S99", "大文件", "big.bin", pattern(1024 * 1024, 9).repeated(64));
    Collector big;
    QSignalSpy bigFinished(&big, &Collector::finished);
    QStringList bigItems;
    connect(&big, &Collector::item, this,
            [&bigItems](Collector::Outcome, const QString& text) { bigItems << text; });
    // The roster names only S99, so the twelve earlier students are off the roster.
    QVERIFY(big.start(store.root, task, statuses("S99"), target, error));
    // A zero-delay single shot queues the cancel for the first turn of the event loop after start
    // returns.
    QTimer::singleShot(0, &big, &Collector::cancel);
    QVERIFY(bigFinished.wait(30000));
    QCOMPARE(bigFinished.first().at(0).toBool(), false);
    // Not even a failure item is emitted for the interrupted copy.
    QCOMPARE(bigItems, QStringList());
    // The others handed in without being on that roster; their folder was made, nothing in it.
    const QString bigFolder = QFileInfo(big.folder()).fileName();
    QCOMPARE(tree(target), (QStringList{bigFolder, bigFolder + "/名单外"}));
}

// A teacher, three students handing in over the network (one twice, one after the deadline) and a
// roster of four: the statuses and the marking folder are exactly what the teacher expects.
void CollectorTest::classEndToEnd()
{
    const QString share = temp->filePath("share");
    QVERIFY(QDir().mkpath(share) && writeFile(share + "/task.txt", "exercise"));
    FileServer server;
    QString error;
    // Port 0 lets the system pick a free port, which the uploads read back through serverPort.
    QVERIFY2(server.start(share, inbox, task, "第三次实验", QHostAddress(QHostAddress::LocalHost),
                          0, error),
             qPrintable(error));
    // submissionSaved carries the receipt as a JSON object in its first argument.
    QSignalSpy saved(&server, &FileServer::submissionSaved);

    const QString work = temp->filePath("work");
    QVERIFY(QDir().mkpath(work));
    // Writes the file into work, uploads it to the server, and requires a finished signal with
    // true. The 5 ms sleep keeps receipt times apart.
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
    // Polls with the event loop until the server has saved all three uploads.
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
    // Worked example: with onTime at t and lateAt at t+10 ms, the deadline is t+5 ms. It is
    // converted to local time before the statuses use it.
    const QDateTime deadline = onTime.addMSecs(onTime.msecsTo(lateAt) / 2).toLocalTime();
    QVERIFY(onTime < deadline && deadline < lateAt);
    server.stop();

    Roster::List roster;
    QVERIFY(Roster::parse(
        QStringLiteral("学号,姓名\nS1,张三\nS2,李四\nS3,王五\nS4,赵六\n").toUtf8(), roster, error));
    // With the roster flag set and a deadline given, S3's receipt after the deadline counts as
    // late, and S4 is missing.
    const QVector<Roster::Status> list =
        Roster::statuses(roster.students, true, RecordReader(store.root).records(task), deadline);
    QStringList lines;
    // Each status is flattened to student|name|state|count|latest file for one comparison.
    for (const Roster::Status& status : list) {
        lines << QStringList{status.student, status.name, Roster::stateText(status.state),
                             QString::number(status.count),
                             status.latest.value(Wire::Key::file).toString()}
                     .join('|');
    }
    // S2 counts 2, and the latest is final.txt, the later of its two uploads.
    QCOMPARE(lines, (QStringList{"S1|张三|已交|1|answer.txt", "S2|李四|已交|2|final.txt",
                                 "S3|王五|迟交|1|late.txt", "S4|赵六|未交|0|"}));
    QCOMPARE(Roster::summaryText(Roster::tally(list)),
             QStringLiteral("名单4人：已交2，迟交1，未交1"));

    const Run run = collect(list);
    QVERIFY(run.completed);
    // Every student who handed in is on the roster, so no off-roster folder is made.
    QCOMPARE(tree(run.folder),
             (QStringList{"S1_张三_answer.txt", "S2_李四_final.txt", "S3_王五_late.txt",
                          "提交汇总_Lab-3.csv", "提交汇总_Lab-3.xlsx"}));
    QCOMPARE(readFile(run.folder + "/S1_张三_answer.txt"), QByteArray("one"));
    QCOMPARE(readFile(run.folder + "/S2_李四_final.txt"), QByteArray("two, second try"));
    QCOMPARE(readFile(run.folder + "/S3_王五_late.txt"), QByteArray("three"));
    const QVector<QStringList> rows = csvRows(readFile(run.folder + "/提交汇总_Lab-3.csv"));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(3).mid(0, 4), (QStringList{"S3", "王五", "迟交", "1"}));
    QCOMPARE(rows.at(4), (QStringList{"S4", "赵六", "未交", "0", "", "", "", "", ""}));
    QCOMPARE(collectedMismatch(run.folder, task), QString());
}

QTEST_GUILESS_MAIN(CollectorTest)
#include "tst_collector.moc"
