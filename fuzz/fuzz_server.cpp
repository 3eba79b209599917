// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The teacher's server, each input one connection from a student that sends arbitrary control
// objects and data frames, pausing at each "W" until the teacher has answered or has handled
// everything sent without answering, then closes its sending side. Afterwards the pending area
// must be empty, every published submission listed, and nothing written outside the inbox.
//
// Input: a frame script (fuzzutil.h). Two placeholders let the fuzzer reach the deeper states:
// an "id" of "$0" or "$1" becomes the identifier of that published file, and a "sha256" of "$"
// becomes the digest of the data frames sent so far.
#include "fuzzutil.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "util/background.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

struct Setup
{
    QTemporaryDir dir{Fuzz::scratch()};
    QString share;
    QString inbox;
    FileServer server;
    QStringList ids;
    Fuzz::Receiver answers;
    // The folders are walked only after something in them changed.
    Fuzz::Changes changes;

    void warmUp();

    Setup()
    {
        FUZZ_CHECK(dir.isValid());
        share = dir.filePath(QStringLiteral("share"));
        inbox = dir.filePath(QStringLiteral("inbox"));
        FUZZ_CHECK(QDir().mkpath(share));
        const QVector<QPair<QString, QByteArray>> files = {
            {QStringLiteral("a.txt"), "hello!"}, {QStringLiteral("b.bin"), QByteArray(70000, 'b')}};
        for (const auto& entry : files) {
            QFile file(QDir(share).filePath(entry.first));
            FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(entry.second) > 0);
        }
        // FUZZ_VERBOSE=1 shows the teacher's log while a finding is replayed.
        if (qEnvironmentVariableIsSet("FUZZ_VERBOSE"))
            QObject::connect(&server, &FileServer::log, [](const QString& line) {
                std::fprintf(stderr, "log: %s\n", qUtf8Printable(line));
            });
        QString error;
        FUZZ_CHECK(server.start(share, inbox, QStringLiteral("T1"), QStringLiteral("作业"),
                                QHostAddress::LocalHost, 0, error));
        for (const QJsonValue& entry : server.catalog().value(QStringLiteral("files")).toArray())
            ids.append(entry.toObject().value(QStringLiteral("id")).toString());
        ids.sort();
        warmUp();
        for (const QString& folder : {dir.path(), share, inbox})
            changes.watch(folder);
        changes.take();
    }
};

Setup* setup = nullptr;

// One whole submission on each of the server's threads before the first input: the digest
// library's state of a thread, made on its first use and kept while the thread lives, is then
// no input's allocation.
void Setup::warmUp()
{
    for (int i = 0; i < FileServer::MaxThreads; ++i) {
        QTcpSocket student;
        student.connectToHost(QHostAddress::LocalHost, server.serverPort());
        FUZZ_CHECK(student.waitForConnected(5000));
        student.write(
            Wire::json(Wire::Message::put(QStringLiteral("T1"), QStringLiteral("W"),
                                          QStringLiteral("张三"), QStringLiteral("w.txt"), 1)) +
            Wire::data("w") +
            Wire::json(Wire::Message::end(QString::fromLatin1(
                QCryptographicHash::hash("w", QCryptographicHash::Sha256).toHex()))));
        FUZZ_CHECK(Fuzz::waitUntil(
            [&] {
                return student.state() != QAbstractSocket::ConnectedState ||
                       student.bytesAvailable() > 0;
            },
            5000));
        FUZZ_CHECK(Fuzz::waitUntil([&] { return server.peerCount() == 0; }, 5000));
    }
    QDir(QDir(inbox).filePath(QStringLiteral("T1"))).removeRecursively();
}

// Pauses with nothing sent before them and those after the fourth are ignored.
constexpr int MaxPauses = 4;

// Lets the teacher's disk work beside the event loop (a submission's flush) end and report back;
// what it reports may start more.
void finishBackground()
{
    do {
        FUZZ_CHECK(Background::pool()->waitForDone(5000));
        QCoreApplication::sendPostedEvents();
    } while (Background::pool()->activeThreadCount() > 0);
}

// The teacher's end of the student's connection, once the server has accepted it: the program's
// threads own its socket, so it is found among this process's descriptors, and only the
// kernel's queues of it are looked at. -1 while it is not accepted or once it is closed.
int teacherEnd(quint16 serverPort, quint16 studentPort)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry :
         descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const int fd = entry.toInt();
        sockaddr_storage local = {};
        sockaddr_storage peer = {};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            local.ss_family != AF_INET || peer.ss_family != AF_INET)
            continue;
        if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) == serverPort &&
            ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == studentPort)
            return fd;
    }
    return -1;
}

// Bytes the teacher's end has not yet handed to the student's: written and not yet acknowledged.
int unsent(int fd)
{
    int count = 0;
    return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &count) == 0 ? count : 0;
}

QStringList tree(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    return paths;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setup = Fuzz::start<Setup>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QVector<Fuzz::Item> items = Fuzz::script(data, size);
    QCryptographicHash body(QCryptographicHash::Sha256);
    QVector<QByteArray> segments(1);
    for (Fuzz::Item& item : items) {
        if (item.kind == 'W') {
            if (segments.size() <= MaxPauses && !segments.last().isEmpty())
                segments.append(QByteArray());
            continue;
        }
        if (item.kind == 'B') {
            body.addData(item.bytes);
        } else {
            const QJsonValue id = item.object.value(QStringLiteral("id"));
            const int index = id == QJsonValue(QStringLiteral("$0"))   ? 0
                              : id == QJsonValue(QStringLiteral("$1")) ? 1
                                                                       : -1;
            const bool digest =
                item.object.value(QStringLiteral("sha256")) == QJsonValue(QStringLiteral("$"));
            if (index >= 0)
                item.object.insert(QStringLiteral("id"), setup->ids.value(index));
            if (digest)
                item.object.insert(QStringLiteral("sha256"),
                                   QString::fromLatin1(body.result().toHex()));
            // Text without placeholders goes out as written.
            if (index >= 0 || digest)
                item.bytes = QJsonDocument(item.object).toJson(QJsonDocument::Compact);
        }
        Fuzz::encode(item, segments.last());
    }

    // The student's side, one connection per input: made and gone within it, so that an input
    // leaves the heap as it found it and libFuzzer's leak check stays rare.
    QTcpSocket student;
    student.connectToHost(QHostAddress::LocalHost, setup->server.serverPort());
    FUZZ_CHECK(student.waitForConnected(5000));
    const quint16 port = student.localPort();
    setup->answers.restart();
    int answers = 0;
    const auto connected = [&] {
        return student.state() == QAbstractSocket::ConnectedState;
    };
    const auto readAnswers = [&] {
        if (student.bytesAvailable() == 0)
            return;
        for (const Wire::Frame& frame : setup->answers.feed(student.readAll()))
            answers += frame.kind == 'J';
    };
    // The teacher owes nothing more: it has read all that was sent, all it wrote has been read,
    // and that stays so for a moment, long enough for its threads to handle what they read.
    const auto quiet = [&] {
        // A flushed submission is answered from a posted event, and so is a download's next
        // block.
        finishBackground();
        const int teacher = teacherEnd(setup->server.serverPort(), port);
        if (teacher < 0)
            return false; // not accepted yet, or ended: the student sees the close
        return Fuzz::unread(teacher) == 0 && unsent(teacher) == 0 &&
               student.bytesAvailable() == 0 && Fuzz::unread(student.socketDescriptor()) == 0;
    };
    const auto teacherIdle = [&] {
        if (!quiet())
            return false;
        QThread::msleep(1);
        QCoreApplication::processEvents();
        return quiet();
    };
    // The teacher's threads may fall idle without anything arriving here: the waits look again
    // every millisecond rather than sleep until the student's socket stirs.
    QTimer tick;
    tick.start(1);
    for (int i = 0; i < segments.size() && connected(); ++i) {
        // The i-th pause lasts until the teacher has sent i control frames in all, or has
        // nothing left to answer.
        if (i > 0)
            FUZZ_CHECK(Fuzz::waitUntil(
                [&] {
                    readAnswers();
                    return answers >= i || !connected() || teacherIdle();
                },
                5000));
        student.write(segments.at(i));
        FUZZ_CHECK(Fuzz::waitUntil(
            [&] {
                readAnswers();
                return student.bytesToWrite() == 0 || !connected();
            },
            5000));
    }
    // Half-close: the teacher reads everything that was sent, then sees the end.
    if (connected())
        ::shutdown(int(student.socketDescriptor()), SHUT_WR);
    FUZZ_CHECK(Fuzz::waitUntil(
        [&] {
            readAnswers();
            return setup->server.peerCount() == 0;
        },
        5000));
    student.abort();
    finishBackground();
    // The connection's thread deletes its objects right after it reports the end; an input whose
    // releases all happened within it spares libFuzzer a leak scan of the whole heap.
    QThread::msleep(2);
    Fuzz::settle();

    FUZZ_CHECK(setup->server.isListening());
    // Nothing changed in the folders: they still hold what the last walk accepted.
    if (!setup->changes.take())
        return 0;
    const QDir root(setup->dir.path());
    FUZZ_CHECK(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
               (QStringList{QStringLiteral("inbox"), QStringLiteral("share")}));
    FUZZ_CHECK(tree(setup->share) ==
               (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.bin")}));

    // Every submission directory holds its file, receipt and address, and is listed.
    const QStringList inbox = tree(setup->inbox);
    int published = 0;
    for (const QString& path : inbox) {
        FUZZ_CHECK(path == QLatin1String(".incoming") || path.startsWith(QLatin1String("T1")));
        if (path.count(QLatin1Char('/')) == 2) {
            ++published;
            FUZZ_CHECK(QDir(QDir(setup->inbox).filePath(path))
                           .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                      QDir::System)
                           .size() == 3);
            FUZZ_CHECK(QFile::exists(
                QDir(QDir(setup->inbox).filePath(path)).filePath(SubmissionStore::PeerFile)));
        }
    }
    FUZZ_CHECK(
        RecordReader(setup->server.submissionStore().root).records(QStringLiteral("T1")).size() ==
        published);
    QDir(QDir(setup->inbox).filePath(QStringLiteral("T1"))).removeRecursively();
    // The pending area, once made, stays between inputs.
    if (inbox.contains(QStringLiteral(".incoming")))
        setup->changes.watch(QDir(setup->inbox).filePath(QStringLiteral(".incoming")));
    setup->changes.take();
    return 0;
}
