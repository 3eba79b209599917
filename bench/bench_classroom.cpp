// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// A classroom: 16 students (`marrowfield-cli put` processes) upload 16 MiB each at the same
// moment, then 16 more. Every receipt is checked; the figures are the aggregate MB/s, the
// teacher's peak resident memory and its event-loop responsiveness, the longest delay of a
// 10 ms repeating timer while the uploads run. Baseline, same files, same run: 16 loopback
// copies with nc at once.
//
// The teacher is this program started again with --teacher: a FileServer plus the timer probe,
// in a process of its own so that its memory is the server's alone. It takes "start" and
// "report" lines on standard input and answers "report" with one JSON line.
#include "benchutil.h"
#include "procutil.h"
#include "teacher/fileserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <unistd.h>

namespace {

// One wave is this many simultaneous uploads, so each wave moves 16 × 16 MiB = 268,435,456 bytes.
constexpr int Students = 16;
constexpr qint64 FileBytes = 16 << 20;
// The teacher files hand-ins under a folder of this name in the inbox, which each round deletes
// afterwards.
const QString Task = QStringLiteral("CLASS");

// Takes the first space-separated field of the line that Bench::firstLine finds for key, read as
// KiB; a missing or non-numeric field gives 0.
qint64 statusKiB(const QString& key)
{
    return Bench::firstLine(QStringLiteral("/proc/self/status"), key)
        .section(QLatin1Char(' '), 0, 0)
        .toLongLong();
}

// Converts the clock to nanoseconds, e.g. 2 s and 500,000,000 ns give 2,500,000,000; the default
// clock counts every thread of the process.
qint64 cpuNs(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec now{};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Serves the share and inbox on loopback, with port 0 so the system picks a free port, and answers
// commands on stdin until stdin reaches end of file.
int teacher(const QString& share, const QString& inbox)
{
    FileServer server;
    QString error;
    if (!server.start(share, inbox, Task, QStringLiteral("课堂"), QHostAddress::LocalHost, 0,
                      error))
        Bench::die(error);
    // The parent learns the port from this line, and the flush is needed because stdout to a pipe
    // is buffered, so the line would otherwise sit unread.
    std::printf("%s%d\n", Bench::TeacherPortLine, server.serverPort());
    std::fflush(stdout);

    // Lateness of each tick, and the CPU time its event-loop thread spent between two ticks: a late
    // tick with little CPU time spent means the process waited for a core, not for its own work.
    QTimer probe;
    // A precise timer keeps millisecond accuracy, so time past 10 ms between ticks is lateness
    // rather than the timer's own coarseness.
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer last;
    // The event loop's own thread: the disk threads' work does not hold up its ticks.
    qint64 lastCpuNs = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    qint64 maxDelayNs = 0;
    qint64 maxBusyNs = 0;
    qint64 startCpuNs = 0;
    qint64 ticks = 0;
    int saved = 0;
    // The connections in use, summed over the ticks of each quarter second since "start".
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVector<QPair<qint64, int>> inUse;
    QObject::connect(&server, &FileServer::submissionSaved, [&] { ++saved; });
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Lateness is the gap minus the 10 ms period, e.g. a tick 13.5 ms after the previous one
        // counts 3.5 ms; an early tick gives a negative value, which max ignores.
        maxDelayNs = std::max(maxDelayNs, last.nsecsElapsed() - 10000000);
        last.start();
        const qint64 cpu = cpuNs(CLOCK_THREAD_CPUTIME_ID);
        maxBusyNs = std::max(maxBusyNs, cpu - lastCpuNs);
        lastCpuNs = cpu;
        ++ticks;
        // Quarter index from milliseconds since "start", e.g. 1,260 ms gives quarter 5; resize
        // adds zeroed slots, so a quarter with no tick reports 0.
        const int quarter = int(sinceStart.elapsed() / 250);
        inUse.resize(std::max(inUse.size(), quarter + 1));
        // Holds the sum of peer counts and the number of ticks, so that the report can divide them
        // into an average.
        inUse[quarter].first += server.peerCount();
        ++inUse[quarter].second;
    });
    probe.start(10);
    last.start();

    // Commands arrive as lines on stdin; when the parent closes its write channel, read returns 0
    // and the teacher quits.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        // Handles every complete line in the buffer, and a trailing partial line stays in pending
        // until its newline arrives.
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n'));
            pending.remove(0, line.size() + 1);
            if (line == "start") {
                // Resets the peak resident size (VmHWM) to the current one.
                QFile refs(QStringLiteral("/proc/self/clear_refs"));
                if (refs.open(QIODevice::WriteOnly))
                    refs.write("5");
                // Everything is reset so that the next report covers only the time since this
                // "start"; if clear_refs could not be opened, the peak can still date from before.
                maxDelayNs = 0;
                maxBusyNs = 0;
                // Uses the process clock, which counts the disk threads too, unlike the probe's
                // thread clock.
                startCpuNs = cpuNs();
                ticks = 0;
                saved = 0;
                sinceStart.start();
                inUse.clear();
            } else if (line == "report") {
                // Average connections in use per quarter, e.g. a sum of 300 over 25 ticks gives
                // 12.0.
                QJsonArray connections;
                for (const auto& quarter : qAsConst(inUse))
                    connections.append(quarter.second ? double(quarter.first) / quarter.second
                                                      : 0.0);
                const QJsonObject report{
                    {QStringLiteral("connectionsPerQuarterSecond"), connections},
                    {QStringLiteral("maxDelayMs"), maxDelayNs / 1e6},
                    {QStringLiteral("maxBusyMs"), maxBusyNs / 1e6},
                    {QStringLiteral("cpuSeconds"), (cpuNs() - startCpuNs) / 1e9},
                    {QStringLiteral("ticks"), ticks},
                    {QStringLiteral("saved"), saved},
                    {QStringLiteral("peakRssKiB"), statusKiB(QStringLiteral("VmHWM"))},
                    {QStringLiteral("rssKiB"), statusKiB(QStringLiteral("VmRSS"))}};
                // Compact JSON keeps the whole report on one line, the single line that answers
                // "report".
                std::printf("%s\n",
                            QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
                std::fflush(stdout);
            }
        }
    });
    return QCoreApplication::exec();
}

} // namespace

// Called with exactly "--teacher share inbox", this program runs as the teacher; with any other
// arguments it runs the benchmark.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--teacher"))
        return teacher(arguments.at(2), arguments.at(3));
    // Each round is two waves and then one nc baseline, so a full run has 6 waves and --quick has
    // 2.
    const int rounds = arguments.contains(QStringLiteral("--quick")) ? 1 : 3;

    const Bench::ClassFolders work(QStringLiteral("classroom"));
    const QString &share = work.share, &inbox = work.inbox;
    const QString &homework = work.homework, &copies = work.copies;
    QStringList files, digests;
    for (int i = 0; i < Students; ++i) {
        files.append(QDir(homework).filePath(QStringLiteral("作业%1.bin").arg(i + 1)));
        // The value randomFile returns is checked later against each receipt's sha256, and the
        // seeds 100 to 115 give each student different content.
        digests.append(Bench::randomFile(files.last(), FileBytes, quint32(100 + i)));
    }

    QProcess teacherProcess;
    // Starts this same executable, which takes the teacher branch in main.
    const QString port =
        Bench::startTeacher(teacherProcess, QCoreApplication::applicationFilePath(), share, inbox);
    // Asked before any "start", this report gives the resident memory of an idle server.
    const QJsonObject idle = Bench::ask(teacherProcess, "report");

    const qint64 waveBytes = Students * FileBytes;
    QVector<double> rates, delays, busy, peaks, cpu, netcat;
    int wave = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int half = 0; half < 2; ++half, ++wave) {
            // Resets the teacher's counters so that this wave's report covers this wave alone.
            Bench::ask(teacherProcess, "start");
            QVector<QProcess*> students;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < Students; ++i) {
                auto* student = new QProcess;
                // IDs such as W3S7 (wave 3, student 7) give every hand-in of the run an ID of its
                // own.
                student->start(Bench::cli(),
                               {QStringLiteral("put"), QStringLiteral("--port"), port,
                                QStringLiteral("--student"),
                                QStringLiteral("W%1S%2").arg(wave).arg(i), QStringLiteral("--name"),
                                QStringLiteral("学生%1").arg(i), files.at(i)});
                students.append(student);
            }
            // Waits in start order, up to ten minutes each; any failure or mismatched receipt ends
            // the whole benchmark.
            for (int i = 0; i < Students; ++i) {
                QProcess* student = students.at(i);
                if (!student->waitForFinished(600000) || student->exitCode() != 0)
                    Bench::die(QStringLiteral("student %1 of wave %2 failed: %3")
                                   .arg(i)
                                   .arg(wave)
                                   .arg(QString::fromUtf8(student->readAllStandardError())));
                const QJsonObject receipt =
                    QJsonDocument::fromJson(student->readAllStandardOutput()).object();
                // The size is compared as a double because JSON numbers are doubles.
                if (receipt.value(QStringLiteral("sha256")).toString() != digests.at(i) ||
                    receipt.value(QStringLiteral("size")).toDouble() != double(FileBytes))
                    Bench::die(QStringLiteral("student %1 of wave %2: receipt does not match")
                                   .arg(i)
                                   .arg(wave));
                delete student;
            }
            // The time runs from the first start to the last reaped process, so process start-up
            // counts against the rate.
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            const QJsonObject report = Bench::ask(teacherProcess, "report");
            if (report.value(QStringLiteral("saved")).toInt() != Students)
                Bench::die(QStringLiteral("the teacher saved %1 of %2")
                               .arg(report.value(QStringLiteral("saved")).toInt())
                               .arg(Students));
            rates.append(Bench::mbPerSecond(waveBytes, seconds));
            delays.append(report.value(QStringLiteral("maxDelayMs")).toDouble());
            busy.append(report.value(QStringLiteral("maxBusyMs")).toDouble());
            // Teacher CPU per wall second, e.g. 1.5 s in a 2 s wave gives 0.75, printed as 75 %;
            // several busy threads can push it past 1.
            cpu.append(report.value(QStringLiteral("cpuSeconds")).toDouble() / seconds);
            peaks.append(report.value(QStringLiteral("peakRssKiB")).toDouble() / 1024);
            std::printf(
                "wave %d: %.1f s, %.1f MB/s, longest timer delay %.1f ms, event loop's most CPU "
                "time between two ticks %.1f ms, teacher on a core %.0f %% of the wave, peak "
                "RSS %.1f MiB\n",
                wave + 1, seconds, rates.last(), delays.last(), busy.last(), cpu.last() * 100,
                peaks.last());
            std::fflush(stdout);
        }
        // Each round deletes the task's inbox folder, so the next round's uploads start without
        // the earlier hand-ins.
        QDir(QDir(inbox).filePath(Task)).removeRecursively();

        // Baseline: the same 16 files copied by 16 nc pairs at once.
        QVector<QProcess*> listeners, senders;
        QElapsedTimer clock;
        for (int i = 0; i < Students; ++i) {
            const quint16 ncPort = Bench::freePort();
            auto* listener = new QProcess;
            listener->setStandardOutputFile(QDir(copies).filePath(QString::number(i)));
            listener->start(
                QStringLiteral("nc"),
                {QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QString::number(ncPort)});
            listener->waitForStarted(10000);
            listeners.append(listener);
            listener->setProperty("port", ncPort);
        }
        // Gives the listeners time to bind before any sender connects; the clock starts only after
        // this pause.
        QThread::msleep(200);
        clock.start();
        for (int i = 0; i < Students; ++i) {
            auto* sender = new QProcess;
            sender->setStandardInputFile(files.at(i));
            // -N shuts down the socket after the input reaches end of file, which lets the
            // listener see the end and exit.
            sender->start(QStringLiteral("nc"),
                          {QStringLiteral("-N"), QStringLiteral("127.0.0.1"),
                           QString::number(listeners.at(i)->property("port").toInt())});
            senders.append(sender);
        }
        for (int i = 0; i < Students; ++i) {
            if (!senders.at(i)->waitForFinished(600000) || senders.at(i)->exitCode() != 0 ||
                !listeners.at(i)->waitForFinished(600000))
                Bench::die(QStringLiteral("nc copy %1 failed").arg(i));
            // A copy of the wrong size counts as a failed baseline, because the rate assumes every
            // byte arrived.
            if (QFileInfo(QDir(copies).filePath(QString::number(i))).size() != FileBytes)
                Bench::die(QStringLiteral("nc copy %1 is incomplete").arg(i));
        }
        netcat.append(Bench::mbPerSecond(waveBytes, double(clock.nsecsElapsed()) / 1e9));
        qDeleteAll(listeners);
        qDeleteAll(senders);
        // Empties the copies folder and creates it again, so the next round writes into a fresh
        // folder.
        QDir(copies).removeRecursively();
        QDir().mkpath(copies);
    }
    // Closing stdin makes the teacher's read return 0 and quit; it is killed if it has not exited
    // after 10 s.
    teacherProcess.closeWriteChannel();
    if (!teacherProcess.waitForFinished(10000))
        teacherProcess.kill();

    // Medians over all waves; max_element is safe here because every run has at least two waves.
    const double rate = Bench::median(rates), baseline = Bench::median(netcat);
    const double worstDelay = *std::max_element(delays.begin(), delays.end());
    const double worstBusy = *std::max_element(busy.begin(), busy.end());
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    const double idleRss = idle.value(QStringLiteral("rssKiB")).toDouble() / 1024;
    Bench::table(
        QStringLiteral("Classroom: %1 waves of %2 students × 16 MiB (medians over waves)")
            .arg(wave)
            .arg(Students),
        {{QStringLiteral("aggregate MB/s"), QStringLiteral("nc MB/s"), QStringLiteral("ratio"),
          QStringLiteral("timer delay ms (median / worst)"), QStringLiteral("busiest gap ms"),
          QStringLiteral("peak RSS MiB"), QStringLiteral("idle RSS MiB")},
         {Bench::fixed(rate), Bench::fixed(baseline), Bench::fixed(rate / baseline, 2),
          Bench::fixed(Bench::median(delays)) + QStringLiteral(" / ") + Bench::fixed(worstDelay),
          Bench::fixed(worstBusy), Bench::fixed(peak), Bench::fixed(idleRss)}});
    QJsonArray waves;
    for (int i = 0; i < rates.size(); ++i)
        waves.append(QJsonObject{{QStringLiteral("MBps"), rates.at(i)},
                                 {QStringLiteral("maxTimerDelayMs"), delays.at(i)},
                                 {QStringLiteral("maxCpuBetweenTicksMs"), busy.at(i)},
                                 {QStringLiteral("teacherCpuShare"), cpu.at(i)},
                                 {QStringLiteral("peakRssMiB"), peaks.at(i)}});
    return Bench::record(
               QStringLiteral("classroom"),
               QJsonObject{{QStringLiteral("students"), Students},
                           {QStringLiteral("fileBytes"), FileBytes},
                           {QStringLiteral("aggregateMBps"), rate},
                           {QStringLiteral("netcatMBps"), baseline},
                           {QStringLiteral("ratio"), rate / baseline},
                           {QStringLiteral("medianMaxTimerDelayMs"), Bench::median(delays)},
                           {QStringLiteral("worstTimerDelayMs"), worstDelay},
                           {QStringLiteral("worstCpuBetweenTicksMs"), worstBusy},
                           {QStringLiteral("peakRssMiB"), peak},
                           {QStringLiteral("idleRssMiB"), idleRss},
                           {QStringLiteral("waves"), waves}})
               ? 0
               : 1;
}
