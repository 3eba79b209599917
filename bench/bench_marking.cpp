// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The teacher window with a lesson whose inbox holds 5,000 submissions (five each of 1,000
// students) and a roster of 1,000: every interaction that lists the inbox again or touches the
// tables, one after the other. A timer on the window's thread ticks every millisecond; the
// longest gap between two ticks is how long the window could not answer. Baselines from the same
// run: the same loop idle, and the work itself (listing the records and working out the states)
// timed on one thread, which is how long the window would stall if it did that work itself.
#include "benchutil.h"
#include "mainwindow.h"
#include "marking/classsettings.h"
#include "marking/roster.h"
#include "markingpanel.h"
#include "rosterimportdialog.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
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

// While a probe runs: forgets the gaps so far, so that only what follows counts.
std::function<void()> forgetGaps;

Probe probe(const std::function<void()>& start, const std::function<bool()>& until)
{
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    forgetGaps = [&] {
        longest = 0;
        sinceTick.restart();
    };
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
    forgetGaps = nullptr;
    return result;
}

// Answers the roster import's two dialogs as a teacher would: the file, then 导入. With
// `fromPreview` the toolkit's file dialog, which opens and closes with a stall of its own, is
// left out of the figure: only what follows the preview counts.
class Importer : public QObject
{
public:
    Importer(const QString& path, bool fromPreview) : path(path)
    {
        timer.setInterval(2);
        connect(&timer, &QTimer::timeout, this, [this, fromPreview] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                files->selectFile(this->path);
                static_cast<QDialog*>(files)->accept();
            } else if (auto* preview = qobject_cast<RosterImportDialog*>(modal)) {
                if (fromPreview && forgetGaps)
                    forgetGaps();
                preview->accept();
            }
        });
        timer.start();
    }

private:
    QString path;
    QTimer timer;
};

bool writeRoster(const QString& path)
{
    QByteArray csv("学号,姓名\n");
    for (int s = 0; s < Students; ++s)
        csv += QStringLiteral("S%1,学生%2\n").arg(s, 4, 10, QLatin1Char('0')).arg(s).toUtf8();
    return write(path, csv);
}

// The figures of one interaction over the runs.
struct Figures
{
    Figures(const QString& what, const QString& key) : what(what), key(key) {}

    QString what;
    QString key;
    QVector<double> seconds;
    QVector<double> gaps;

    void add(const Probe& probe)
    {
        seconds.append(probe.seconds);
        gaps.append(probe.longestGapMs);
    }
};

} // namespace

int main(int argc, char* argv[])
{
    ScratchHome home;
    if (!home.enter())
        return 1;
    QApplication app(argc, argv);
    const QString inbox = home.filePath(QStringLiteral("inbox"));
    const QString rosterPath = home.filePath(QStringLiteral("roster.csv"));
    if (!build(inbox) || !writeRoster(rosterPath)) {
        std::fprintf(stderr, "cannot build the inbox\n");
        return 1;
    }

    QVector<double> idleGap, syncList, syncStates;
    Figures open{QStringLiteral("open lesson: 5,000 records, 1,000 students"),
                 QStringLiteral("open")};
    Figures restate{QStringLiteral("deadline on: restate 1,000 students"),
                    QStringLiteral("restate")};
    Figures step{QStringLiteral("deadline edited: restate again"), QStringLiteral("deadlineEdit")};
    Figures rosterImport{QStringLiteral("roster imported (dialogs answered at once)"),
                         QStringLiteral("rosterImport")};
    Figures rosterPreviewed{QStringLiteral("roster imported, from its preview on"),
                            QStringLiteral("rosterImportFromPreview")};
    Figures away{QStringLiteral("task changed to one without records"), QStringLiteral("taskAway")};
    Figures back{QStringLiteral("task changed back: 5,000 records again"),
                 QStringLiteral("taskBack")};
    Figures saved{QStringLiteral("a saved hand-in arrives"), QStringLiteral("handIn")};
    Figures sortSubmissions{QStringLiteral("per-submission table sorted (slowest column)"),
                            QStringLiteral("sortSubmissions")};
    Figures sortClass{QStringLiteral("class view sorted (slowest column)"),
                      QStringLiteral("sortClass")};
    Figures filterClass{QStringLiteral("class view filtered (slowest choice)"),
                        QStringLiteral("filterClass")};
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

        auto* inboxEdit = window.findChild<QLineEdit*>(QStringLiteral("inboxEdit"));
        auto* taskEdit = window.findChild<QLineEdit*>(QStringLiteral("taskIdEdit"));
        auto* submissions = window.findChild<QTableView*>(QStringLiteral("submissionsTable"));
        auto* label = window.findChild<QLabel*>(QStringLiteral("submissionsLabel"));
        const auto full = [&] {
            return panel->isRead() && panel->states().size() == Students &&
                   submissions->model()->rowCount() == Students * PerStudent;
        };
        // Opening the lesson: the inbox and task are named, everything is read.
        open.add(probe(
            [&] {
                inboxEdit->setText(inbox);
                taskEdit->setText(Task);
                emit taskEdit->editingFinished();
            },
            full));

        // A deadline switched on: 1,000 students' states worked out again; then moved.
        auto* deadline = window.findChild<QCheckBox*>(QStringLiteral("deadlineCheck"));
        restate.add(probe([&] { deadline->click(); }, [&] { return panel->isRead(); }));
        auto* deadlineEdit = window.findChild<QDateTimeEdit*>(QStringLiteral("deadlineEdit"));
        step.add(probe(
            [&] {
                deadlineEdit->setDateTime(deadlineEdit->dateTime().addSecs(-3600 * 6));
                emit deadlineEdit->editingFinished();
            },
            [&] { return panel->isRead(); }));

        // The roster imported again from a file, with and without the toolkit's file dialog.
        for (Figures* figures : {&rosterImport, &rosterPreviewed}) {
            Importer importer(rosterPath, figures == &rosterPreviewed);
            auto* button = window.findChild<QPushButton*>(QStringLiteral("importRosterButton"));
            figures->add(probe([&] { button->click(); }, [&] { return panel->isRead(); }));
        }

        // A hand-in saved by the server: the inbox is listed again beside the loop.
        {
            const QString id = QStringLiteral("new-%1").arg(run);
            const QString dir = QStringLiteral("%1/%2/S0001/%3").arg(inbox, Task, id);
            const QJsonObject receipt{
                {QStringLiteral("id"), id},
                {QStringLiteral("task"), Task},
                {QStringLiteral("student"), QStringLiteral("S0001")},
                {QStringLiteral("name"), QStringLiteral("学生1")},
                {QStringLiteral("file"), QStringLiteral("作业.txt")},
                {QStringLiteral("size"), 6},
                {QStringLiteral("sha256"), QString(64, QLatin1Char('0'))},
                {QStringLiteral("receivedAt"),
                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
            if (!QDir().mkpath(dir) || !write(dir + QStringLiteral("/作业.txt"), "answer") ||
                !write(dir + QStringLiteral("/receipt.json"), QJsonDocument(receipt).toJson()))
                return 1;
            const QString before = label->text();
            auto* server = window.findChild<FileServer*>(QStringLiteral("server"));
            saved.add(probe([&] { emit server->submissionSaved(receipt); },
                            [&] { return label->text() != before; }));
            QDir(dir).removeRecursively();
        }

        // Sorting by each column, and the class view's filter, as a click does.
        window.findChild<QPushButton*>(QStringLiteral("submissionsViewButton"))->click();
        const auto sortEach = [](QTableView* view, Figures& figures) {
            Probe slowest;
            for (const Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
                for (int column = view->model()->columnCount() - 1; column >= 0; --column) {
                    bool done = false;
                    const Probe one = probe(
                        [&] {
                            view->sortByColumn(column, order);
                            done = true;
                        },
                        [&] { return done; });
                    if (one.longestGapMs > slowest.longestGapMs)
                        slowest = one;
                }
            }
            figures.add(slowest);
        };
        sortEach(submissions, sortSubmissions);
        window.findChild<QPushButton*>(QStringLiteral("classViewButton"))->click();
        sortEach(window.findChild<QTableView*>(QStringLiteral("classTable")), sortClass);
        {
            auto* filter = window.findChild<QComboBox*>(QStringLiteral("stateFilter"));
            Probe slowest;
            for (int choice = filter->count() - 1; choice >= 0; --choice) {
                bool done = false;
                const Probe one = probe(
                    [&] {
                        filter->setCurrentIndex(choice);
                        done = true;
                    },
                    [&] { return done; });
                if (one.longestGapMs > slowest.longestGapMs)
                    slowest = one;
            }
            filterClass.add(slowest);
        }

        // Another task and back.
        away.add(probe(
            [&] {
                taskEdit->setText(QStringLiteral("T2"));
                emit taskEdit->editingFinished();
            },
            [&] { return panel->isRead() && submissions->model()->rowCount() == 0; }));
        back.add(probe(
            [&] {
                taskEdit->setText(Task);
                emit taskEdit->editingFinished();
            },
            full));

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

    const QVector<Figures*> interactions{
        &open,      &restate,     &step, &rosterImport, &rosterPreviewed, &saved, &sortSubmissions,
        &sortClass, &filterClass, &away, &back};
    QVector<QStringList> rows{
        {QStringLiteral("what"), QStringLiteral("wall ms"), QStringLiteral("longest stall ms")},
        {QStringLiteral("idle window (baseline)"), QStringLiteral("300"),
         Bench::fixed(Bench::median(idleGap), 2)}};
    QJsonObject figures{{QStringLiteral("idleLongestStallMs"), Bench::median(idleGap)},
                        {QStringLiteral("syncListMs"), Bench::median(syncList)},
                        {QStringLiteral("syncStatesMs"), Bench::median(syncStates)}};
    for (const Figures* each : interactions) {
        rows.append({each->what, Bench::fixed(Bench::median(each->seconds) * 1e3),
                     Bench::fixed(Bench::median(each->gaps), 2)});
        figures.insert(each->key + QStringLiteral("Ms"), Bench::median(each->seconds) * 1e3);
        figures.insert(each->key + QStringLiteral("LongestStallMs"), Bench::median(each->gaps));
    }
    rows.append({QStringLiteral("same listing on one thread (first read)"),
                 Bench::fixed(Bench::median(syncList)), Bench::fixed(Bench::median(syncList))});
    rows.append({QStringLiteral("same states on one thread"),
                 Bench::fixed(Bench::median(syncStates)), Bench::fixed(Bench::median(syncStates))});
    Bench::table(QStringLiteral("Teacher window with a full inbox: longest stall of the window's "
                                "thread per interaction (median of %1 runs)")
                     .arg(Runs),
                 rows);
    return Bench::record(QStringLiteral("marking"), figures) ? 0 : 1;
}
