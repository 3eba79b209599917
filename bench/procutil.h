// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/sha256.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

// Processes and files for the benchmarks that drive marrowfield-cli.
namespace Bench {

inline QString cli()
{
    return qEnvironmentVariable("MARROWFIELD_CLI", QStringLiteral(MARROWFIELD_CLI_PATH));
}

// Processes that must not outlive a benchmark that gives up.
inline QList<QProcess*>& running()
{
    static QList<QProcess*> processes;
    return processes;
}

[[noreturn]] inline void die(const QString& message)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    for (QProcess* process : running())
        process->kill();
    std::exit(1);
}

// A work folder of its own on the disk being measured, never in memory: in
// MARROWFIELD_BENCH_WORK, else the system's temporary folder. `name` says whose it is.
class WorkFolder : public QTemporaryDir
{
public:
    explicit WorkFolder(const QString& name)
        : QTemporaryDir(base() + QStringLiteral("/marrowfield-%1-XXXXXX").arg(name))
    {
        if (!isValid())
            die(QStringLiteral("cannot create a work folder in %1").arg(base()));
    }

private:
    static QString base()
    {
        return qEnvironmentVariable("MARROWFIELD_BENCH_WORK", QDir::tempPath());
    }
};

// A class benchmark's work folder: the teacher's share and inbox (the inbox made by the teacher),
// the students' homework, and the copies of the baselines.
struct ClassFolders : WorkFolder
{
    explicit ClassFolders(const QString& name) : WorkFolder(name)
    {
        for (const QString& dir : {share, homework, copies})
            QDir().mkpath(dir);
    }

    const QString share = filePath(QStringLiteral("share"));
    const QString inbox = filePath(QStringLiteral("inbox"));
    const QString homework = filePath(QStringLiteral("homework"));
    const QString copies = filePath(QStringLiteral("copies"));
};

// How the class benchmarks' teacher process (bench_classroom --teacher SHARE INBOX) tells its
// port: the first line it prints.
constexpr char TeacherPortLine[] = "port ";

// Starts that teacher process and returns its port.
inline QString startTeacher(QProcess& teacher, const QString& program, const QString& share,
                            const QString& inbox)
{
    running().append(&teacher);
    teacher.start(program, {QStringLiteral("--teacher"), share, inbox});
    if (!teacher.waitForReadyRead(10000))
        die(QStringLiteral("the teacher did not start"));
    const QByteArray line = teacher.readLine().trimmed();
    if (!line.startsWith(TeacherPortLine))
        die(QStringLiteral("unexpected first line from the teacher: %1")
                .arg(QString::fromUtf8(line)));
    return QString::fromLatin1(line.mid(int(sizeof TeacherPortLine) - 1));
}

// Random bytes; returns the SHA-256 in lower-case hex.
inline QString randomFile(const QString& path, qint64 bytes, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write %1").arg(path));
    QRandomGenerator generator(seed);
    Sha256 hash;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < bytes; written += block.size()) {
        block.resize(int(qMin<qint64>(block.size(), bytes - written)));
        generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        hash.addData(block);
        if (file.write(block) != block.size())
            die(QStringLiteral("cannot write %1").arg(path));
    }
    return hash.hex();
}

struct Run
{
    int exitCode = -1;
    double seconds = 0;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (at most 10 minutes) and times it.
inline Run run(const QString& program, const QStringList& arguments,
               const QString& stdinPath = QString(), const QString& stdoutPath = QString())
{
    QProcess process;
    if (!stdinPath.isEmpty())
        process.setStandardInputFile(stdinPath);
    if (!stdoutPath.isEmpty())
        process.setStandardOutputFile(stdoutPath);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000))
        die(QStringLiteral("%1 did not finish").arg(program));
    Run result;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Starts the sending end of a copy again until its listener, which may not listen yet, hears it;
// the clock runs from the start of the attempt that got through.
template <typename Start> QElapsedTimer sendWhenHeard(const Start& start)
{
    QElapsedTimer clock;
    for (int attempt = 0;; ++attempt) {
        clock.start();
        QProcess sender;
        start(sender);
        if (!sender.waitForFinished(600000))
            die(QStringLiteral("nc did not finish"));
        if (sender.exitCode() == 0)
            return clock;
        if (attempt == 50)
            die(QStringLiteral("nc could not connect"));
        QThread::msleep(20);
    }
}

// A plain loopback copy with netcat-openbsd: the listener writes to `target`; timed from the
// sender's start to the end of both.
inline double netcatCopy(const QString& source, const QString& target)
{
    const quint16 port = freePort();
    QProcess listener;
    listener.setStandardOutputFile(target);
    listener.start(QStringLiteral("nc"),
                   {QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QString::number(port)});
    if (!listener.waitForStarted(10000))
        die(QStringLiteral("nc did not start; install netcat-openbsd"));
    const QElapsedTimer clock = sendWhenHeard([&](QProcess& sender) {
        sender.setStandardInputFile(source);
        sender.start(QStringLiteral("nc"),
                     {QStringLiteral("-N"), QStringLiteral("127.0.0.1"), QString::number(port)});
    });
    if (!listener.waitForFinished(600000))
        die(QStringLiteral("nc did not finish"));
    return double(clock.nsecsElapsed()) / 1e9;
}

// The durable and the verified plain copies: the same loopback copy with nc, the receiving end
// piped into `dd conv=fsync` (the file synced before the copy counts as done), and with
// `openssl dgst -sha256` hashing a `tee` of the stream on both ends as well. Timed like
// netcatCopy. `hashing` adds the two digests; they must match the source's.
inline double pipelineCopy(const QString& source, const QString& target, bool hashing,
                           const QString& digest = QString())
{
    const quint16 port = freePort();
    const QString digests = target + QStringLiteral(".sha256");
    // A pipeline's status is its last command's; `wait` for the digest would report 0 for a
    // copy that failed, so the status is kept across it.
    const QString receive =
        hashing ? QStringLiteral("nc -l 127.0.0.1 %1 | tee >(openssl dgst -sha256 -r > '%3.in') "
                                 "| dd of='%2' bs=1M conv=fsync status=none; s=$?; wait; exit $s")
                : QStringLiteral("nc -l 127.0.0.1 %1 | dd of='%2' bs=1M conv=fsync status=none");
    const auto command = [&](const QString& pattern, const QString& file) {
        return hashing ? pattern.arg(QString::number(port), file, digests)
                       : pattern.arg(QString::number(port), file);
    };
    QProcess listener;
    listener.start(QStringLiteral("bash"), {QStringLiteral("-c"), command(receive, target)});
    if (!listener.waitForStarted(10000))
        die(QStringLiteral("bash did not start"));
    const QString send = hashing
                             ? QStringLiteral("tee >(openssl dgst -sha256 -r > '%3.out') < '%2' | "
                                              "nc -N 127.0.0.1 %1; s=$?; wait; exit $s")
                             : QStringLiteral("nc -N 127.0.0.1 %1 < '%2'");
    const QElapsedTimer clock = sendWhenHeard([&](QProcess& sender) {
        sender.start(QStringLiteral("bash"), {QStringLiteral("-c"), command(send, source)});
    });
    if (!listener.waitForFinished(600000) || listener.exitCode() != 0)
        die(QStringLiteral("the receiving pipeline failed"));
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (hashing) {
        for (const QString& end : {QStringLiteral(".in"), QStringLiteral(".out")}) {
            QFile file(digests + end);
            if (!file.open(QIODevice::ReadOnly) || !file.readAll().startsWith(digest.toLatin1()))
                die(QStringLiteral("openssl's digest does not match"));
            file.remove();
        }
    }
    return seconds;
}

// Sends a line command to a teacher process that reads its standard input; for "report", the
// one line of JSON it answers.
inline QJsonObject ask(QProcess& teacher, const QByteArray& command)
{
    teacher.write(command + '\n');
    teacher.waitForBytesWritten(10000);
    if (command != "report")
        return {};
    while (!teacher.canReadLine())
        if (!teacher.waitForReadyRead(30000))
            die(QStringLiteral("the teacher did not report"));
    return QJsonDocument::fromJson(teacher.readLine()).object();
}

// Starts `marrowfield-cli serve` and returns the port it announced.
inline quint16 serve(QProcess& server, const QString& share, const QString& inbox,
                     const QString& task)
{
    running().append(&server);
    server.start(cli(), {QStringLiteral("serve"), QStringLiteral("--share"), share,
                         QStringLiteral("--inbox"), inbox, QStringLiteral("--task"), task,
                         QStringLiteral("--title"), QStringLiteral("基准测试"),
                         QStringLiteral("--port"), QStringLiteral("0")});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(10000))
        die(QStringLiteral("marrowfield-cli serve did not start: %1")
                .arg(QString::fromUtf8(server.readAllStandardError())));
    const QString line = QString::fromUtf8(server.readLine());
    const QRegularExpressionMatch port =
        QRegularExpression(QStringLiteral("端口(\\d+)")).match(line);
    if (!port.hasMatch())
        die(QStringLiteral("unexpected start line: %1").arg(line));
    return quint16(port.captured(1).toUInt());
}

inline void stop(QProcess& server)
{
    running().removeOne(&server);
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    server.waitForFinished(10000);
}

} // namespace Bench
