// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Collect for marking: a Collector copying the latest submission of 5,000 students (4 KiB each)
// out of an inbox built directly on disk in the store's layout, while a 10 ms repeating timer in
// the same event loop measures how long the loop was kept from it (the window must never
// freeze: the longest delay should stay at or below 50 ms). Also a second run into the same
// folder, where every file is already there and is hashed instead of copied, and the time from
// cancel() to `finished` in the middle of a run. Three rounds; times are medians, delays the
// worst seen.
// Baselines from the same run: `cp -r` of the task folder, a loop that copies the same files with
// read/write and an fsync per file, as the collector makes every copy durable, and the probe in an
// idle event loop for as long as a collect took (the delay the machine's load causes by itself).
#include "benchutil.h"
#include "marking/collector.h"
#include "marking/roster.h"
#include "procutil.h"
#include "storedrecord.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Task = QStringLiteral("T1");
constexpr int FileBytes = 4096;

// One submission per student; returns the stored files' paths.
QStringList build(const QString& root, int students)
{
    QStringList files;
    for (int i = 0; i < students; ++i) {
        QByteArray content(FileBytes, char('a' + i % 26));
        content.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        const QString student = QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
        const QJsonObject receipt = storedReceipt(Task, student, QStringLiteral("学生%1").arg(i),
                                                  QStringLiteral("作业.txt"), content,
                                                  QStringLiteral("2025-01-01T08:00:00.000Z"));
        if (!writeStored(root, receipt, content))
            Bench::die(QStringLiteral("cannot build the inbox in %1").arg(root));
        files << QStringLiteral("%1/%2/%3/%4/作业.txt")
                     .arg(root, Task, student, receipt.value(Wire::Key::id).toString());
    }
    return files;
}

// The durable baseline: each file read, written under a new name and flushed to disk.
double copyLoop(const QStringList& files, const QString& target)
{
    QDir().mkpath(target);
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer(FileBytes * 2);
    int index = 0;
    for (const QString& path : files) {
        const int from = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const QByteArray name = QFile::encodeName(target + QStringLiteral("/%1").arg(index++));
        const int to = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const ssize_t got = from < 0 ? -1 : ::read(from, buffer.data(), buffer.size());
        const bool copied = to >= 0 && got == FileBytes &&
                            ::write(to, buffer.data(), size_t(got)) == got && ::fsync(to) == 0;
        if (from >= 0)
            ::close(from);
        if (to >= 0)
            ::close(to);
        if (!copied)
            Bench::die(QStringLiteral("the copy loop failed at %1").arg(path));
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Collected
{
    double seconds = 0;
    double longestDelayMs = 0;
    double cancelMs = -1; // from cancel() to `finished`, when cancelled
    Collector::Counts counts;
    bool completed = false;
};

// The longest delay of a 10 ms repeating timer in this thread's event loop while it runs.
class Probe
{
public:
    Probe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestNs = std::max(longestNs, last.nsecsElapsed() - 10000000);
            last.start();
        });
        timer.start(10);
        last.start();
    }
    double longestMs() const { return double(std::max<qint64>(longestNs, 0)) / 1e6; }

private:
    QTimer timer;
    QElapsedTimer last;
    qint64 longestNs = 0;
};

// The probe in an event loop with nothing else to do, for as long as a collect took: what the
// machine's own load costs the loop.
double idleDelayMs(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    const Probe probe;
    loop.exec();
    return probe.longestMs();
}

// One collect on this thread's event loop with the timer probe running; cancelled after
// `cancelAfter` files when that is positive.
Collected collect(const QString& root, const QVector<Roster::Status>& statuses,
                  const QString& target, int cancelAfter)
{
    QDir().mkpath(target);
    Collector collector;
    Collected result;
    QEventLoop loop;
    QElapsedTimer cancelClock;
    QObject::connect(&collector, &Collector::finished, [&](bool completed, const QString&) {
        if (cancelClock.isValid())
            result.cancelMs = double(cancelClock.nsecsElapsed()) / 1e6;
        result.completed = completed;
        loop.quit();
    });
    // Cancelled as a button would: from a later turn of the loop.
    QObject::connect(&collector, &Collector::progress, [&](int done, int) {
        if (cancelAfter > 0 && done == cancelAfter)
            QTimer::singleShot(0, &collector, [&] {
                cancelClock.start();
                collector.cancel();
            });
    });
    // Started from a turn of the loop, as a click starts it, so that the probe sees start()
    // too.
    QElapsedTimer clock;
    QTimer::singleShot(0, &collector, [&] {
        QString error;
        clock.start();
        if (!collector.start(root, Task, statuses, target, error))
            Bench::die(QStringLiteral("the collect did not start: %1").arg(error));
    });
    const Probe probe;
    loop.exec();
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.longestDelayMs = probe.longestMs();
    result.counts = collector.counts();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int students = quick ? 500 : 5000;
    // The work folder must be on the disk being measured, not in memory.
    const Bench::WorkFolder work(QStringLiteral("collect"));
    const QString inbox = work.filePath(QStringLiteral("inbox"));
    const QStringList files = build(inbox, students);
    ::sync();

    SubmissionStore store;
    QString error;
    if (!store.setRoot(inbox, error))
        Bench::die(error);
    const QVector<QJsonObject> records = RecordReader(store.root).records(Task);
    if (records.size() != students)
        Bench::die(QStringLiteral("the store lists %1 of %2").arg(records.size()).arg(students));
    const QVector<Roster::Status> statuses = Roster::statuses({}, false, records, QDateTime());

    // The disk's flush time swings with whatever else writes, so the runs alternate between the
    // collector and its baselines; times are medians, delays the worst of all runs.
    const int runs = quick ? 1 : 3;
    QVector<double> cpSeconds, loopSeconds, firstSeconds, againSeconds, cancelMs;
    double firstDelay = 0, againDelay = 0, cancelledDelay = 0, idleDelay = 0;
    for (int run = 0; run < runs; ++run) {
        const QString cpTarget = work.filePath(QStringLiteral("cp"));
        const Bench::Run cp =
            Bench::run(QStringLiteral("cp"),
                       {QStringLiteral("-r"), inbox + QLatin1Char('/') + Task, cpTarget});
        if (cp.exitCode != 0)
            Bench::die(QStringLiteral("cp failed: %1").arg(QString::fromLocal8Bit(cp.err)));
        cpSeconds.append(cp.seconds);
        loopSeconds.append(copyLoop(files, work.filePath(QStringLiteral("loop"))));

        const QString out = work.filePath(QStringLiteral("out"));
        const Collected first = collect(store.root, statuses, out, 0);
        if (!first.completed || first.counts.written != students)
            Bench::die(QStringLiteral("the collect wrote %1 of %2")
                           .arg(first.counts.written)
                           .arg(students));
        // Collected again into the same chosen folder: a folder of its own again, every file
        // copied anew, nothing of the first touched.
        const Collected again = collect(store.root, statuses, out, 0);
        if (!again.completed || again.counts.written != students)
            Bench::die(QStringLiteral("the second collect wrote %1 of %2")
                           .arg(again.counts.written)
                           .arg(students));
        const Collected cancelled =
            collect(store.root, statuses, work.filePath(QStringLiteral("cancelled")), students / 2);
        if (cancelled.completed || cancelled.cancelMs < 0)
            Bench::die(QStringLiteral("the cancel did not end the collect"));
        firstSeconds.append(first.seconds);
        againSeconds.append(again.seconds);
        cancelMs.append(cancelled.cancelMs);
        firstDelay = std::max(firstDelay, first.longestDelayMs);
        idleDelay = std::max(idleDelay, idleDelayMs(first.seconds));
        againDelay = std::max(againDelay, again.longestDelayMs);
        cancelledDelay = std::max(cancelledDelay, cancelled.longestDelayMs);
        for (const QString& folder : {cpTarget, work.filePath(QStringLiteral("loop")), out,
                                      work.filePath(QStringLiteral("cancelled"))})
            QDir(folder).removeRecursively();
        ::sync();
    }

    const auto rate = [students](double seconds) {
        return Bench::fixed(seconds > 0 ? students / seconds : 0, 0);
    };
    const double cp = Bench::median(cpSeconds), loop = Bench::median(loopSeconds),
                 first = Bench::median(firstSeconds), again = Bench::median(againSeconds),
                 cancel = Bench::median(cancelMs);
    Bench::table(
        QStringLiteral("Collect: %1 submissions of %2 bytes, one per student (%3 runs)")
            .arg(students)
            .arg(FileBytes)
            .arg(runs),
        {{QStringLiteral("run"), QStringLiteral("seconds"), QStringLiteral("files/s"),
          QStringLiteral("longest timer delay ms")},
         {QStringLiteral("Collector, empty folder"), Bench::fixed(first, 2), rate(first),
          Bench::fixed(firstDelay, 1)},
         {QStringLiteral("Collector again, into a folder of its own"), Bench::fixed(again, 2),
          rate(again), Bench::fixed(againDelay, 1)},
         {QStringLiteral("Collector, cancelled halfway"), QString(), QString(),
          Bench::fixed(cancelledDelay, 1)},
         {QStringLiteral("baseline: idle event loop, as long"), QString(), QString(),
          Bench::fixed(idleDelay, 1)},
         {QStringLiteral("baseline: copy loop with fsync"), Bench::fixed(loop, 2), rate(loop),
          QString()},
         {QStringLiteral("baseline: cp -r (no fsync)"), Bench::fixed(cp, 2), rate(cp), QString()}});
    std::printf("cancel() to finished: %.3f ms\n", cancel);
    return Bench::record(QStringLiteral("collect"),
                         QJsonObject{{QStringLiteral("submissions"), students},
                                     {QStringLiteral("fileBytes"), FileBytes},
                                     {QStringLiteral("runs"), runs},
                                     {QStringLiteral("collectSeconds"), first},
                                     {QStringLiteral("collectLongestDelayMs"), firstDelay},
                                     {QStringLiteral("againSeconds"), again},
                                     {QStringLiteral("againLongestDelayMs"), againDelay},
                                     {QStringLiteral("cancelledLongestDelayMs"), cancelledDelay},
                                     {QStringLiteral("cancelMs"), cancel},
                                     {QStringLiteral("idleLongestDelayMs"), idleDelay},
                                     {QStringLiteral("copyLoopSeconds"), loop},
                                     {QStringLiteral("cpSeconds"), cp}})
               ? 0
               : 1;
}
