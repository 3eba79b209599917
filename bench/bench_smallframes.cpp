// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// What tiny data frames cost a classmate: four connections announce a large hand-in and then
// send it as 1-byte data frames as fast as the loopback takes them, while a student hands in
// 8 MiB with `marrowfield-cli put`. Figures: the hand-in's median time alone and during the
// flood, their ratio, and how many tiny frames the teacher took per second meanwhile.
#include "benchutil.h"
#include "procutil.h"
#include "protocol/wire.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Flooders = 4;
constexpr qint64 HomeworkBytes = 8 << 20;
const QString Task = QStringLiteral("FRAMES");

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// One connection after another: a "put" of the largest file, then 1-byte frames until the
// teacher ends the connection or `stop` is set. Counts the frames sent.
void flood(quint16 port, int index, const std::atomic_bool& stop, std::atomic<qint64>& frames)
{
    // Sent a hundred frames at a time into a small send buffer, so that what is counted as sent
    // is, soon after the start, what the teacher has taken.
    constexpr int perBuffer = 100;
    QByteArray tiny;
    for (int i = 0; i < perBuffer; ++i)
        tiny += Wire::data(QByteArray(1, char(i)));
    for (int round = 0; !stop; ++round) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int sendBuffer = 8192;
        if (fd >= 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            QThread::msleep(50);
            continue;
        }
        const QByteArray put = Wire::json(Wire::Message::put(
            Task, QStringLiteral("F%1x%2").arg(index).arg(round), QStringLiteral("洪水"),
            QStringLiteral("tiny.bin"), Wire::MaxFileSize));
        char reply[256];
        if (sendAll(fd, put.constData(), size_t(put.size())) &&
            ::recv(fd, reply, sizeof reply, 0) > 0) {
            while (!stop && sendAll(fd, tiny.constData(), size_t(tiny.size())))
                frames += perBuffer;
        }
        ::close(fd);
    }
}

double handIn(quint16 port, const QString& path, int round)
{
    const Bench::Run run = Bench::run(
        Bench::cli(), {QStringLiteral("put"), QStringLiteral("--port"), QString::number(port),
                       QStringLiteral("--student"), QStringLiteral("V%1").arg(round),
                       QStringLiteral("--name"), QStringLiteral("同学"), path});
    if (run.exitCode != 0)
        Bench::die(QStringLiteral("the hand-in failed: %1").arg(QString::fromUtf8(run.err)));
    return run.seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int rounds = quick ? 2 : 5;

    const Bench::WorkFolder work(QStringLiteral("frames"));
    const QString share = work.filePath(QStringLiteral("share"));
    const QString inbox = work.filePath(QStringLiteral("inbox"));
    QDir().mkpath(share);
    Bench::randomFile(QDir(share).filePath(QStringLiteral("notes.txt")), 1024, 3);
    const QString homework = work.filePath(QStringLiteral("homework.bin"));
    Bench::randomFile(homework, HomeworkBytes, 5);

    QProcess teacher;
    const quint16 port = Bench::serve(teacher, share, inbox, Task);
    // The teacher's log is read away, so that its pipe never fills.
    QObject::connect(&teacher, &QProcess::readyReadStandardOutput, &teacher,
                     [&teacher] { teacher.readAllStandardOutput(); });

    QVector<double> alone;
    for (int i = 0; i < rounds; ++i)
        alone.append(handIn(port, homework, i));

    std::atomic_bool stop{false};
    std::atomic<qint64> frames{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < Flooders; ++i)
        flooders.emplace_back(flood, port, i, std::cref(stop), std::ref(frames));
    QThread::msleep(2000);
    const qint64 framesBefore = frames;
    QElapsedTimer clock;
    clock.start();
    QVector<double> flooded;
    for (int i = 0; i < rounds; ++i)
        flooded.append(handIn(port, homework, rounds + i));
    const double rate = double(frames - framesBefore) / (double(clock.nsecsElapsed()) / 1e9);
    stop = true;
    for (std::thread& flooder : flooders)
        flooder.join();
    Bench::stop(teacher);

    const double aloneSeconds = Bench::median(alone);
    const double floodedSeconds = Bench::median(flooded);
    Bench::table(QStringLiteral("An 8 MiB hand-in while %1 connections send 1-byte data frames")
                     .arg(Flooders),
                 {{QStringLiteral("alone s"), QStringLiteral("flooded s"), QStringLiteral("ratio"),
                   QStringLiteral("tiny frames sent/s")},
                  {Bench::fixed(aloneSeconds, 3), Bench::fixed(floodedSeconds, 3),
                   Bench::fixed(floodedSeconds / aloneSeconds, 2), Bench::fixed(rate, 0)}});
    return Bench::record(QStringLiteral("smallFrames"),
                         QJsonObject{{QStringLiteral("flooders"), Flooders},
                                     {QStringLiteral("handInBytes"), double(HomeworkBytes)},
                                     {QStringLiteral("aloneSeconds"), aloneSeconds},
                                     {QStringLiteral("floodedSeconds"), floodedSeconds},
                                     {QStringLiteral("ratio"), floodedSeconds / aloneSeconds},
                                     {QStringLiteral("tinyFramesPerSecond"), rate}})
               ? 0
               : 1;
}
