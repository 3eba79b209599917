// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Folders that someone else writes in too: a script that swaps folders and files for links while
// transfers run, files rewritten or created behind the program's back, leftovers of earlier runs
// and a student who submits without end. Nothing may be written or read outside its folder.

#include "fs/fserrors.h"
#include "protocol/wire.h"
#include "storeutil.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Host = QStringLiteral("127.0.0.1");
// Each race runs this long; the swapping thread never sleeps.
constexpr int RaceMs = 3000;

// Exchanges two entries atomically, over and over in a thread of its own, as an attacker's
// script would; leaves them as they were once stopped.
class Swapper
{
public:
    Swapper(const QString& a, const QString& b)
        : first(QFile::encodeName(a)), second(QFile::encodeName(b)), thread([this] { run(); })
    {}
    ~Swapper() { stop(); }

    void stop()
    {
        if (!thread.joinable())
            return;
        running = false;
        thread.join();
        if (swaps % 2 != 0)
            renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), RENAME_EXCHANGE);
    }

private:
    void run()
    {
        while (running) {
            if (renameat2(AT_FDCWD, first.constData(), AT_FDCWD, second.constData(),
                          RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    }

    const QByteArray first;
    const QByteArray second;
    std::atomic<bool> running{true};
    long swaps = 0;
    std::thread thread;
};

// Regular files below root; folders and links are not content.
QStringList files(const QString& root)
{
    QStringList found;
    for (const QString& entry : tree(root)) {
        const QFileInfo info(QDir(root).filePath(entry));
        if (info.isFile() && !info.isSymLink())
            found << entry;
    }
    return found;
}

bool setTimes(const QString& path, const struct stat& from)
{
    const timespec times[2] = {from.st_atim, from.st_mtim};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

QJsonObject request(const QString& student = QStringLiteral("S1"))
{
    return Wire::Message::put(QStringLiteral("T1"), student, QStringLiteral("张三"),
                              QStringLiteral("作业.txt"), 5);
}

// Stores `count` submissions of `student` through the store itself, as earlier hand-ins would.
bool storeEarlier(const QString& inbox, const QString& student, int count)
{
    SubmissionStore store;
    QString error;
    bool stored = store.setRoot(inbox, error);
    for (int i = 0; stored && i < count; ++i) {
        QJsonObject receipt;
        // From the address the test's students hand in from: the limit counts per address.
        stored = storeSubmission(store, request(student), QStringLiteral("127.0.0.1"), "hello",
                                 receipt, error);
    }
    if (!stored)
        qWarning() << error;
    return stored;
}

// A teacher in this process with a share, an inbox, a download folder and a neighbour
// "outside" that nothing may ever touch.
struct Room
{
    QTemporaryDir temp;
    QString share = temp.filePath(QStringLiteral("share"));
    QString inbox = temp.filePath(QStringLiteral("inbox"));
    QString downloads = temp.filePath(QStringLiteral("downloads"));
    QString outside = temp.filePath(QStringLiteral("outside"));
    QStringList log;
    FileServer server;

    bool prepare()
    {
        QDir dir;
        return temp.isValid() && dir.mkpath(share) && dir.mkpath(downloads) && dir.mkpath(outside);
    }

    bool start()
    {
        QObject::connect(&server, &FileServer::log, &server,
                         [this](const QString& line) { log << line; });
        QString error;
        return server.start(share, inbox, QStringLiteral("T1"), QStringLiteral("作业"),
                            QHostAddress::LocalHost, 0, error);
    }

    QJsonObject entry(const QString& name) const
    {
        for (const QJsonValue& file : server.catalog().value(Wire::Key::files).toArray()) {
            if (file.toObject().value(Wire::Key::file).toString() == name)
                return file.toObject();
        }
        return QJsonObject();
    }
};

struct Result
{
    bool success = false;
    QString text;
};

// Runs one client task to its end. `during` runs once, at the first progress with bytes.
Result run(FileClient& client, const std::function<bool(QString&)>& start,
           const std::function<void()>& during = {})
{
    Result result{false, QStringLiteral("timed out")};
    bool ran = false;
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    const auto finished = QObject::connect(&client, &FileClient::finished, &client,
                                           [&](bool success, const QString& text) {
                                               result = {success, text};
                                               loop.quit();
                                           });
    const auto progress =
        QObject::connect(&client, &FileClient::progress, &client, [&](qint64 bytes, qint64 total) {
            if (during && !ran && bytes > 0 && bytes < total) {
                ran = true;
                during();
            }
        });
    QString error;
    if (!start(error))
        result = {false, error};
    else
        loop.exec();
    QObject::disconnect(finished);
    QObject::disconnect(progress);
    return result;
}

Result download(Room& room, FileClient& client, const QString& name, bool replace,
                const std::function<void()>& during = {})
{
    return run(
        client,
        [&](QString& error) {
            return client.download(Host, room.server.serverPort(), QStringLiteral("T1"),
                                   room.entry(name), QDir(room.downloads).filePath(name), replace,
                                   error);
        },
        during);
}

} // namespace

class SharedFoldersTest : public QObject
{
    Q_OBJECT

private slots:
    void publishNeverLeavesInbox();
    void sendNeverLeavesShare();
    void receiveNeverLeavesDownloads();
    void rewriteInPlaceFailsDownload_data();
    void rewriteInPlaceFailsDownload();
    void fileAppearingDuringDownload_data();
    void fileAppearingDuringDownload();
    void shareNameNotTextIsLogged();
    void leftoversRemovedAtStart();
    void studentLimitRefusesBeforeStoring();
    void studentLimitHoldsForHandInsAtOnce();
};

// The store publishes while {task}/{student} is exchanged with a link to a folder outside the
// inbox: every record it reports saved lies in the inbox, and nothing lands outside.
void SharedFoldersTest::publishNeverLeavesInbox()
{
    Room room;
    QVERIFY(room.prepare());
    const QString student = room.inbox + QStringLiteral("/T1/S1");
    QVERIFY(QDir().mkpath(student));
    const QString decoy = room.inbox + QStringLiteral("/T1/decoy");
    QVERIFY(QFile::link(room.outside, decoy));
    SubmissionStore store;
    QString error;
    QVERIFY(store.setRoot(room.inbox, error));

    QStringList saved;
    {
        Swapper swapper(student, decoy);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < RaceMs) {
            PendingSubmission pending;
            QJsonObject receipt;
            if (store.begin(request(), pending, error) && writeFile(pending.path, "hello") &&
                storeReceived(store, pending, sha256("hello"), receipt, error))
                saved << receipt.value(Wire::Key::id).toString();
            else
                store.discard(pending);
            // Old records leave room for new ones.
            if (saved.size() == SubmissionStore::MaxPerStudent - 1)
                break;
        }
    }

    QVERIFY(!saved.isEmpty());
    QCOMPARE(files(room.outside), QStringList());
    QStringList listed;
    for (const QJsonObject& record : RecordReader(store.root).records(QStringLiteral("T1")))
        listed << record.value(Wire::Key::id).toString();
    saved.sort();
    listed.sort();
    QCOMPARE(listed, saved);
    QCOMPARE(tree(room.inbox + QStringLiteral("/.incoming")), QStringList());
}

// Downloads run while the published file is exchanged with a link to an outside file of the same
// size and modification time: the teacher never sends the outside file's bytes.
void SharedFoldersTest::sendNeverLeavesShare()
{
    Room room;
    QVERIFY(room.prepare());
    const QByteArray inside = QByteArrayLiteral("published bytes\n").repeated(64);
    const QByteArray secret = QByteArrayLiteral("outside secret!\n").repeated(64);
    const QString published = room.share + QStringLiteral("/a.txt");
    const QString victim = room.outside + QStringLiteral("/victim.txt");
    QVERIFY(writeFile(published, inside));
    QVERIFY(writeFile(victim, secret));
    struct stat status = {};
    QVERIFY(stat(QFile::encodeName(published).constData(), &status) == 0);
    QVERIFY(setTimes(victim, status));
    QVERIFY(room.start());

    const QString target = room.downloads + QStringLiteral("/a.txt");
    const QString decoy = room.share + QStringLiteral("/.decoy");
    QVERIFY(QFile::link(victim, decoy));

    FileClient client;
    bool leaked = false;
    {
        Swapper swapper(published, decoy);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < RaceMs && !leaked) {
            const Result result = download(room, client, QStringLiteral("a.txt"), true);
            leaked = result.success && readFile(target) == secret;
        }
    }
    QVERIFY2(!leaked, "the outside file was sent");
    QCOMPARE(readFile(victim), secret);
}

// The student's receiver saves while its target is exchanged with a link to an outside file and
// the download folder with a link to an outside folder: it never writes through either link.
void SharedFoldersTest::receiveNeverLeavesDownloads()
{
    Room room;
    QVERIFY(room.prepare());
    const QByteArray secret = QByteArrayLiteral("outside secret!\n");
    const QByteArray body = QByteArrayLiteral("downloaded bytes");
    const QString victim = room.outside + QStringLiteral("/victim.txt");
    const QString target = room.downloads + QStringLiteral("/a.txt");
    const QString decoyFile = room.downloads + QStringLiteral("/.decoy");
    const QString decoyFolder = room.temp.filePath(QStringLiteral("decoy"));
    QVERIFY(writeFile(victim, secret));
    QVERIFY(writeFile(target, "an older copy"));
    QVERIFY(QFile::link(victim, decoyFile));
    QVERIFY(QFile::link(room.outside, decoyFolder));

    bool anySaved = false;
    {
        // Destroyed in reverse order: the folder is back in place before the file is.
        Swapper files(target, decoyFile);
        Swapper folders(room.downloads, decoyFolder);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < RaceMs && readFile(victim) == secret) {
            FileReceiver receiver;
            QString error;
            if (receiver.begin(target, body.size(), true, error) && receiver.append(body, error) &&
                receiver.commit(sha256(body), error))
                anySaved = true;
        }
    }
    QVERIFY(anySaved);
    QCOMPARE(readFile(victim), secret);
    QCOMPARE(files(room.outside), QStringList{QStringLiteral("victim.txt")});
}

void SharedFoldersTest::rewriteInPlaceFailsDownload_data()
{
    QTest::addColumn<bool>("duringDownload");
    QTest::addColumn<QString>("error");

    QTest::newRow("after the scan")
        << false
        << Wire::Refusal::fileChanged +
               QStringLiteral("下载没有完成，已有的文件未被改动，请刷新任务与文件后重新下载。");
    QTest::newRow("while it is sent") << true << QStringLiteral("发送期间源文件被修改，请重试。");
}

// A published file rewritten in place with its size and modification time restored, as
// `cp -p`, `rsync --inplace -t` or `touch -r` leave it, is not sent as verified.
void SharedFoldersTest::rewriteInPlaceFailsDownload()
{
    QFETCH(bool, duringDownload);
    QFETCH(QString, error);

    Room room;
    QVERIFY(room.prepare());
    const QString published = room.share + QStringLiteral("/big.bin");
    const QByteArray original(8 * 1024 * 1024, 'o');
    QVERIFY(writeFile(published, original));
    QVERIFY(room.start());
    struct stat status = {};
    QVERIFY(stat(QFile::encodeName(published).constData(), &status) == 0);

    const auto rewrite = [&] {
        QFile file(published);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray(1024, 'n')), qint64(1024));
        file.close();
        QVERIFY(setTimes(published, status));
    };
    if (!duringDownload)
        rewrite();
    FileClient client;
    const Result result = download(room, client, QStringLiteral("big.bin"), false,
                                   duringDownload ? std::function<void()>(rewrite) : nullptr);
    QVERIFY(!result.success);
    QCOMPARE(result.text, error);
    QCOMPARE(tree(room.downloads), QStringList());
}

void SharedFoldersTest::fileAppearingDuringDownload_data()
{
    QTest::addColumn<bool>("replace");

    QTest::newRow("without replacing") << false;
    QTest::newRow("replacing asked for") << true;
}

// A file the student saves into the folder while a download runs stays, unless replacing was
// asked for (`get --force`, or the window's confirmed replacement).
void SharedFoldersTest::fileAppearingDuringDownload()
{
    QFETCH(bool, replace);

    Room room;
    QVERIFY(room.prepare());
    const QByteArray published(8 * 1024 * 1024, 'p');
    QVERIFY(writeFile(room.share + QStringLiteral("/big.bin"), published));
    QVERIFY(room.start());
    const QString target = room.downloads + QStringLiteral("/big.bin");

    FileClient client;
    const Result result = download(room, client, QStringLiteral("big.bin"), replace,
                                   [&] { QVERIFY(writeFile(target, "the student's own")); });
    QCOMPARE(result.success, replace);
    QCOMPARE(result.text, replace ? QStringLiteral("下载已校验并保存：") + target : Fs::NameTaken);
    QCOMPARE(readFile(target), replace ? published : QByteArray("the student's own"));
    QCOMPARE(tree(room.downloads), QStringList{QStringLiteral("big.bin")});
}

// A share entry whose name is not text in the system's encoding (a GBK name from a zip made on
// Windows) is not published, and the teacher's log says so.
void SharedFoldersTest::shareNameNotTextIsLogged()
{
    Room room;
    QVERIFY(room.prepare());
    // Removed by hand: the temporary folder's own clean-up cannot name it.
    struct RawFile
    {
        QByteArray path;
        ~RawFile() { ::unlink(path.constData()); }
    } gbk{QFile::encodeName(room.share) + QByteArrayLiteral("/\xd7\xf7\xd2\xb5.txt")};
    const int fd = ::open(gbk.path.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(writeFile(room.share + QStringLiteral("/ok.txt"), "ok"));
    QVERIFY(room.start());

    const QJsonArray published = room.server.catalog().value(Wire::Key::files).toArray();
    QCOMPARE(published.size(), 1);
    QCOMPARE(published.at(0).toObject().value(Wire::Key::file).toString(),
             QStringLiteral("ok.txt"));
    QVERIFY2(room.log.contains(QStringLiteral(
                 "未发布“\\xd7\\xf7\\xd2\\xb5.txt”：文件名不是系统编码下的有效文本。")),
             qPrintable(room.log.join('\n')));
}

// Pending folders of an earlier run are removed when the teacher starts, never following a link
// and never one that a running server still holds.
void SharedFoldersTest::leftoversRemovedAtStart()
{
    Room room;
    QVERIFY(room.prepare());
    const QString incoming = room.inbox + QStringLiteral("/.incoming");
    QVERIFY(QDir().mkpath(incoming + QStringLiteral("/empty")));
    QVERIFY(QDir().mkpath(incoming + QStringLiteral("/received/nested")));
    QVERIFY(writeFile(incoming + QStringLiteral("/received/作业.txt"), "half"));
    QVERIFY(writeFile(room.outside + QStringLiteral("/keep.txt"), "keep"));
    QVERIFY(QFile::link(room.outside + QStringLiteral("/keep.txt"),
                        incoming + QStringLiteral("/received/nested/link")));
    QVERIFY(QFile::link(room.outside, incoming + QStringLiteral("/linked")));
    QVERIFY(writeFile(incoming + QStringLiteral("/stray.txt"), "not a folder"));

    // Another server on the same inbox is receiving right now.
    SubmissionStore running;
    QString error;
    QVERIFY(running.setRoot(room.inbox, error));
    PendingSubmission live;
    QVERIFY(running.begin(request(), live, error));
    const QString liveName = QFileInfo(live.directory).fileName();

    QVERIFY(room.start());
    QVERIFY2(room.log.contains(QStringLiteral("已清理上次运行遗留的2个未完成提交目录。")),
             qPrintable(room.log.join('\n')));
    QCOMPARE(QDir(incoming).entryList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{liveName, QStringLiteral("linked"), QStringLiteral("stray.txt")}));
    QCOMPARE(tree(room.outside), QStringList{QStringLiteral("keep.txt")});
    QCOMPARE(readFile(room.outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    running.discard(live);
}

// One student cannot crowd the class out: the 101st submission of a student in a task is refused
// before a byte is stored, the student is told why, and the others still submit.
void SharedFoldersTest::studentLimitRefusesBeforeStoring()
{
    Room room;
    QVERIFY(room.prepare());
    QVERIFY(room.start());
    QVERIFY(storeEarlier(room.inbox, QStringLiteral("-"), SubmissionStore::MaxPerStudent));
    const QString work = room.temp.filePath(QStringLiteral("作业.txt"));
    QVERIFY(writeFile(work, "hello"));
    const auto submit = [&](FileClient& client, const QString& student) {
        return run(client, [&](QString& e) {
            return client.upload(Host, room.server.serverPort(), QStringLiteral("T1"), student,
                                 QStringLiteral("张三"), work, e);
        });
    };

    FileClient client;
    const Result refused = submit(client, QStringLiteral("-"));
    QVERIFY(!refused.success);
    QCOMPARE(refused.text,
             QStringLiteral("每位学生在同一任务中最多保存100份提交，已达上限，本次提交未保存。"));
    QCOMPARE(QDir(room.inbox + QStringLiteral("/T1/-"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                 .size(),
             SubmissionStore::MaxPerStudent);
    QCOMPARE(tree(room.inbox + QStringLiteral("/.incoming")), QStringList());

    const Result accepted = submit(client, QStringLiteral("S2"));
    QVERIFY2(accepted.success, qPrintable(accepted.text));
}

// Hand-ins of one student at the same moment, served side by side, still stop at the limit.
void SharedFoldersTest::studentLimitHoldsForHandInsAtOnce()
{
    Room room;
    QVERIFY(room.prepare());
    QVERIFY(room.start());
    QVERIFY(storeEarlier(room.inbox, QStringLiteral("S1"), SubmissionStore::MaxPerStudent - 2));
    QString error;
    const QString work = room.temp.filePath(QStringLiteral("作业.txt"));
    QVERIFY(writeFile(work, QByteArray(200000, 'h')));

    constexpr int AtOnce = 8;
    std::vector<std::unique_ptr<FileClient>> clients;
    QStringList texts;
    int succeeded = 0;
    for (int i = 0; i < AtOnce; ++i) {
        clients.push_back(std::make_unique<FileClient>());
        QObject::connect(clients.back().get(), &FileClient::finished,
                         [&](bool success, const QString& text) {
                             succeeded += success;
                             if (!success)
                                 texts << text;
                         });
        QVERIFY(clients.back()->upload(Host, room.server.serverPort(), QStringLiteral("T1"),
                                       QStringLiteral("S1"), QStringLiteral("张三"), work, error));
    }
    QTRY_COMPARE_WITH_TIMEOUT(succeeded + texts.size(), AtOnce, 20000);
    QCOMPARE(succeeded, 2);
    QCOMPARE(texts.size(), AtOnce - 2);
    // Refused once the file is in: the student's text says why and that no receipt came.
    for (const QString& text : qAsConst(texts))
        QVERIFY2(text.startsWith(QStringLiteral(
                     "每位学生在同一任务中最多保存100份提交，已达上限，本次提交未保存。")),
                 qPrintable(text));
    QCOMPARE(QDir(room.inbox + QStringLiteral("/T1/S1"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                 .size(),
             SubmissionStore::MaxPerStudent);
    QTRY_COMPARE(room.server.peerCount(), 0);
    QCOMPARE(tree(room.inbox + QStringLiteral("/.incoming")), QStringList());
}

QTEST_GUILESS_MAIN(SharedFoldersTest)
#include "tst_sharedfolders.moc"
