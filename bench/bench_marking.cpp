// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The teacher window opening a lesson whose inbox holds 5,000 submissions (five each of 1,000
// students) with a roster of 1,000, and working every state out again after a deadline change.
// A timer on the window's thread ticks every millisecond; the longest gap between two ticks is
// how long the window could not answer. Baselines from the same run: the same loop idle, and
// the work itself (listing the records and working out the states) timed on one thread, which is
// how long the window would stall if it did that work itself.
#include "benchutil.h"
#include "mainwindow.h"
#include "marking/classsettings.h"
#include "marking/roster.h"
#include "markingpanel.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

const QString Task = QStringLiteral("T1");
constexpr int Students = 1000;
constexpr int PerStudent = 5;
constexpr int Runs = 5;

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool build(const QString& inbox)
{
    const QByteArray content("answer");
    const QString digest = QString(64, QLatin1Char('0'));
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    ClassSettings::Settings settings;
    settings.rostered = true;
    for (int s = 0; s < Students; ++s) {
        const QString student = QStringLiteral("S%1").arg(s, 4, 10, QLatin1Char('0'));
        settings.students.append({student, QStringLiteral("学生%1").arg(s), s + 2});
        for (int k = 0; k < PerStudent; ++k) {
            const QString id = QStringLiteral("r%1-%2").arg(s).arg(k);
            const QString dir = QStringLiteral("%1/%2/%3/%4").arg(inbox, Task, student, id);
            const QJsonObject receipt{{QStringLiteral("id"), id},
                                      {QStringLiteral("task"), Task},
                                      {QStringLiteral("student"), student},
                                      {QStringLiteral("name"), QStringLiteral("学生%1").arg(s)},
                                      {QStringLiteral("file"), QStringLiteral("作业.txt")},
                                      {QStringLiteral("size"), content.size()},
                                      {QStringLiteral("sha256"), digest},
                                      {QStringLiteral("receivedAt"),
                                       start.addSecs(s * 10 + k).toString(Qt::ISODateWithMs)}};
            if (!QDir().mkpath(dir) || !write(dir + QStringLiteral("/作业.txt"), content) ||
                !write(dir + QStringLiteral("/receipt.json"), QJsonDocument(receipt).toJson()))
                return false;
        }
    }
    QString error;
    return ClassSettings::save(inbox, Task, settings, error);
}

// The longest gap between ticks of a 1 ms timer on this thread while `until` is false, and the
// time it took; `start` begins the work.
struct Probe
{
    double seconds = 0;
    double longestGapMs = 0;
};

Probe probe(const std::function<void()>& start, const std::function<bool()>& until)
{
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start();
    clock.start();
    sinceTick.start();
    start();
    while (!until())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Probe result;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.longestGapMs = double(std::max(longest, sinceTick.nsecsElapsed())) / 1e6;
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    ScratchHome home;
    if (!home.enter())
        return 1;
    QApplication app(argc, argv);
    const QString inbox = home.filePath(QStringLiteral("inbox"));
    if (!build(inbox)) {
        std::fprintf(stderr, "cannot build the inbox\n");
        return 1;
    }

    QVector<double> idleGap, openSeconds, openGap, restateSeconds, restateGap, syncList, syncStates;
    for (int run = 0; run < Runs; ++run) {
        // Idle: the window is there and nothing happens, for as long as opening takes.
        MainWindow window;
        window.show();
        auto* panel = window.findChild<MarkingPanel*>(QStringLiteral("markingPanel"));
        while (!panel->isRead())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QElapsedTimer idle;
        idle.start();
        idleGap.append(probe([] {}, [&] { return idle.elapsed() >= 300; }).longestGapMs);

        // Opening the lesson: the inbox and task are named, everything is read.
        auto* inboxEdit = window.findChild<QLineEdit*>(QStringLiteral("inboxEdit"));
        auto* taskEdit = window.findChild<QLineEdit*>(QStringLiteral("taskIdEdit"));
        const Probe open = probe(
            [&] {
                inboxEdit->setText(inbox);
                taskEdit->setText(Task);
                emit taskEdit->editingFinished();
            },
            [&] { return panel->isRead() && panel->states().size() == Students; });
        openSeconds.append(open.seconds);
        openGap.append(open.longestGapMs);

        // A deadline switched on: 1,000 students' states worked out again.
        auto* deadline = window.findChild<QCheckBox*>(QStringLiteral("deadlineCheck"));
        const Probe restate = probe([&] { deadline->click(); }, [&] { return panel->isRead(); });
        restateSeconds.append(restate.seconds);
        restateGap.append(restate.longestGapMs);

        // The same work on one thread: what the window would stall for doing it itself.
        SubmissionStore store;
        QString error;
        store.setRoot(inbox, error);
        RecordReader reader(store.root);
        QVector<QJsonObject> records;
        syncList.append(Bench::medianSeconds(1, [&] { records = reader.records(Task); }) * 1e3);
        const MarkingPanel::Basis basis = panel->basis();
        syncStates.append(Bench::medianSeconds(1, [&] { MarkingPanel::statesOf(basis, records); }) *
                          1e3);
    }

    const QVector<QStringList> rows{
        {QStringLiteral("what"), QStringLiteral("wall ms"), QStringLiteral("longest stall ms")},
        {QStringLiteral("idle window (baseline)"), QStringLiteral("300"),
         Bench::fixed(Bench::median(idleGap), 2)},
        {QStringLiteral("open lesson: 5,000 records, 1,000 students"),
         Bench::fixed(Bench::median(openSeconds) * 1e3), Bench::fixed(Bench::median(openGap), 2)},
        {QStringLiteral("deadline on: restate 1,000 students"),
         Bench::fixed(Bench::median(restateSeconds) * 1e3),
         Bench::fixed(Bench::median(restateGap), 2)},
        {QStringLiteral("same listing on one thread (first read)"),
         Bench::fixed(Bench::median(syncList)), Bench::fixed(Bench::median(syncList))},
        {QStringLiteral("same states on one thread"), Bench::fixed(Bench::median(syncStates)),
         Bench::fixed(Bench::median(syncStates))},
    };
    Bench::table(QStringLiteral("Teacher window: marking state off the window's thread (median of "
                                "%1 runs)")
                     .arg(Runs),
                 rows);
    return Bench::record(
               QStringLiteral("marking"),
               QJsonObject{{QStringLiteral("idleLongestStallMs"), Bench::median(idleGap)},
                           {QStringLiteral("openMs"), Bench::median(openSeconds) * 1e3},
                           {QStringLiteral("openLongestStallMs"), Bench::median(openGap)},
                           {QStringLiteral("restateMs"), Bench::median(restateSeconds) * 1e3},
                           {QStringLiteral("restateLongestStallMs"), Bench::median(restateGap)},
                           {QStringLiteral("syncListMs"), Bench::median(syncList)},
                           {QStringLiteral("syncStatesMs"), Bench::median(syncStates)}})
               ? 0
               : 1;
}
