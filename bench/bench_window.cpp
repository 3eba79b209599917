// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The window against the command line, in the same run on the same files. First as a student: a
// MainWindow (offscreen) lists and downloads a 256 MiB file from a `marrowfield-cli serve`
// teacher, then lists and uploads it, next to `marrowfield-cli get` and `put` doing the same
// (whole processes: start-up and the catalogue included on both sides). Then as a teacher: the
// window serves a task that holds 5,000 submissions once 16 students
// (`marrowfield-cli put`) have handed in 1 MiB each at the same moment; the figures are the longest
// delay of a 10 ms repeating timer in the window's process during the wave, and how long the
// window takes to show every new submission.
#include "benchutil.h"
#include "mainwindow.h"
#include "markingpanel.h"
#include "procutil.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <QWindow>

#include <ctime>

namespace {

template <typename T> T* widget(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        Bench::die(QStringLiteral("the window has no %1").arg(QLatin1String(name)));
    return found;
}

// Runs the event loop until `done` holds, at most ten minutes.
template <typename Done> void waitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 600000)
            Bench::die(QStringLiteral("the window did not finish"));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// The student tab: lists the teacher, then starts `action` and waits for its end.
double studentTask(MainWindow& window, FileClient* client, const char* action)
{
    bool ended = false;
    bool success = false;
    const QMetaObject::Connection connection =
        QObject::connect(client, &FileClient::finished, [&](bool ok, const QString& text) {
            ended = true;
            success = ok;
            if (!ok)
                std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        });
    QElapsedTimer clock;
    clock.start();
    widget<QPushButton>(window, "listButton")->click();
    waitFor([&] { return ended; });
    if (!success)
        Bench::die(QStringLiteral("the window could not list the teacher"));
    ended = false;
    widget<QPushButton>(window, action)->click();
    waitFor([&] { return ended; });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    if (!success)
        Bench::die(QStringLiteral("the window's %1 failed").arg(QLatin1String(action)));
    return seconds;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Stored submissions of task T1, ten per student, as the store lays them out.
void buildInbox(const QString& root, int submissions)
{
    const QByteArray content(1024, 'x');
    const QString digest = QString::fromLatin1(Sha256::hash(content).toHex());
    for (int i = 0; i < submissions; ++i) {
        const QString student = QStringLiteral("S%1").arg(i / 10, 4, 10, QLatin1Char('0'));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString dir = QStringLiteral("%1/T1/%2/%3").arg(root, student, id);
        const QJsonObject receipt{
            {QStringLiteral("id"), id},
            {QStringLiteral("task"), QStringLiteral("T1")},
            {QStringLiteral("student"), student},
            {QStringLiteral("name"), QStringLiteral("学生%1").arg(i)},
            {QStringLiteral("file"), QStringLiteral("作业.txt")},
            {QStringLiteral("size"), content.size()},
            {QStringLiteral("sha256"), digest},
            {QStringLiteral("receivedAt"), QStringLiteral("2025-01-01T08:00:00.000Z")}};
        if (!QDir().mkpath(dir) || !write(dir + QStringLiteral("/作业.txt"), content) ||
            !write(dir + QStringLiteral("/receipt.json"),
                   QJsonDocument(receipt).toJson(QJsonDocument::Indented)))
            Bench::die(QStringLiteral("cannot build the inbox in %1").arg(root));
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int mebibytes = quick ? 64 : 256;
    const int runs = quick ? 1 : 3;
    const QString base = qEnvironmentVariable("MARROWFIELD_BENCH_WORK", QDir::tempPath());
    QTemporaryDir work(base + QStringLiteral("/marrowfield-window-XXXXXX"));
    if (!work.isValid())
        Bench::die(QStringLiteral("cannot create a work folder in %1").arg(base));
    // The window remembers its lesson; here in the work folder, never in the real home.
    qputenv("HOME", QFile::encodeName(work.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral(".config"))));
    const QString share = work.filePath(QStringLiteral("share"));
    const QString inbox = work.filePath(QStringLiteral("inbox"));
    const QString cliDownloads = work.filePath(QStringLiteral("cli-downloads"));
    const QString windowDownloads = work.filePath(QStringLiteral("window-downloads"));
    for (const QString& dir : {share, cliDownloads, windowDownloads})
        QDir().mkpath(dir);
    const QString name = QStringLiteral("random-%1MiB.bin").arg(mebibytes);
    const QString source = QDir(share).filePath(name);
    Bench::randomFile(source, qint64(mebibytes) << 20, 42);

    // The student side.
    QProcess server;
    const quint16 port = Bench::serve(server, share, inbox, QStringLiteral("WINDOW"));
    MainWindow window;
    window.show();
    widget<QLineEdit>(window, "hostEdit")->setText(QStringLiteral("127.0.0.1"));
    widget<QSpinBox>(window, "clientPortSpin")->setValue(port);
    widget<QLineEdit>(window, "downloadDirEdit")->setText(windowDownloads);
    widget<QLineEdit>(window, "uploadEdit")->setText(source);
    widget<QLineEdit>(window, "studentIdEdit")->setText(QStringLiteral("W1"));
    widget<QLineEdit>(window, "studentNameEdit")->setText(QStringLiteral("窗口"));
    auto* client = window.findChild<FileClient*>(QStringLiteral("client"));
    if (!client)
        Bench::die(QStringLiteral("the window has no client"));
    const QStringList at = {QStringLiteral("--port"), QString::number(port)};
    QVector<double> windowGet, windowPut, cliGet, cliPut;
    for (int i = 0; i < runs; ++i) {
        const Bench::Run download =
            Bench::run(Bench::cli(), QStringList{QStringLiteral("get")} + at +
                                         QStringList{QStringLiteral("--file"), name,
                                                     QStringLiteral("--to"), cliDownloads});
        if (download.exitCode != 0)
            Bench::die(QStringLiteral("get failed: %1").arg(QString::fromUtf8(download.err)));
        cliGet.append(download.seconds);
        QFile::remove(QDir(cliDownloads).filePath(name));

        windowGet.append(studentTask(window, client, "downloadButton"));
        if (QFileInfo(QDir(windowDownloads).filePath(name)).size() != qint64(mebibytes) << 20)
            Bench::die(QStringLiteral("the window's download is incomplete"));
        QFile::remove(QDir(windowDownloads).filePath(name));

        const Bench::Run upload =
            Bench::run(Bench::cli(),
                       QStringList{QStringLiteral("put")} + at +
                           QStringList{QStringLiteral("--student"), QStringLiteral("C1"),
                                       QStringLiteral("--name"), QStringLiteral("命令行"), source});
        if (upload.exitCode != 0)
            Bench::die(QStringLiteral("put failed: %1").arg(QString::fromUtf8(upload.err)));
        cliPut.append(upload.seconds);

        windowPut.append(studentTask(window, client, "uploadButton"));
        QDir(QDir(inbox).filePath(QStringLiteral("WINDOW"))).removeRecursively();
    }
    Bench::stop(server);

    // The teacher side: a full inbox and a wave of 16 submissions.
    constexpr int Students = 16;
    const QString homework = work.filePath(QStringLiteral("homework.bin"));
    // The students come from one shell, started now, before the inbox and the teacher's window
    // exist: a process forked from the measured one later would make it copy every page of its
    // heap it then writes to, as no classroom's teacher ever does, and forking 16 of them would
    // stall its event loop as well. The shell waits for the port on its standard input.
    QString script = QStringLiteral("read port; failed=0; pids=;");
    for (int i = 0; i < Students; ++i)
        script +=
            QStringLiteral(
                " '%1' put --port \"$port\" --student N%2 --name 学生%2 '%3' & pids=\"$pids $!\";")
                .arg(Bench::cli())
                .arg(i)
                .arg(homework);
    script += QStringLiteral(" for pid in $pids; do wait $pid || failed=1; done; exit $failed");
    QProcess students;
    students.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    if (!students.waitForStarted(10000))
        Bench::die(QStringLiteral("cannot start the students' shell"));
    const QString classInbox = work.filePath(QStringLiteral("class-inbox"));
    const QString classShare = work.filePath(QStringLiteral("class-share"));
    QDir().mkpath(classShare);
    // The task holds 5,000 submissions once the wave is in: the most a listing returns, so
    // every one of the wave still reaches the table.
    buildInbox(classInbox, (quick ? 500 : 5000) - Students);
    // An inbox in use for a while: the receipts' stamps have settled.
    QThread::sleep(3);
    Bench::randomFile(homework, 1 << 20, 7);
    MainWindow teacher;
    teacher.show();
    widget<QLineEdit>(teacher, "taskIdEdit")->setText(QStringLiteral("T1"));
    widget<QLineEdit>(teacher, "taskTitleEdit")->setText(QStringLiteral("窗口基准"));
    widget<QLineEdit>(teacher, "shareEdit")->setText(classShare);
    widget<QLineEdit>(teacher, "inboxEdit")->setText(classInbox);
    widget<QSpinBox>(teacher, "serverPortSpin")->setValue(0);
    QElapsedTimer startClock;
    startClock.start();
    widget<QPushButton>(teacher, "startServerButton")->click();
    // Started once the stored submissions are listed, which happens beside the window's loop.
    auto* panel = teacher.findChild<MarkingPanel*>(QStringLiteral("markingPanel"));
    waitFor([&] { return panel && panel->isRead(); });
    const double startSeconds = double(startClock.nsecsElapsed()) / 1e9;
    auto* teacherServer = teacher.findChild<FileServer*>(QStringLiteral("server"));
    const QAbstractItemModel* submissions =
        widget<QTableView>(teacher, "submissionsTable")->model();
    if (!teacherServer || !teacherServer->isListening() || !submissions)
        Bench::die(QStringLiteral("the window's teacher did not start"));
    const int before = submissions->rowCount();
    // A teacher's window is on the screen and painted before the class hands in.
    waitFor([&] { return teacher.windowHandle() && teacher.windowHandle()->isExposed(); });
    QCoreApplication::processEvents();

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer last;
    qint64 maxDelayNs = 0;
    // And the CPU time the window's thread spent between two ticks: a late tick with little
    // of it means the thread waited for a core, not for its own work.
    const auto threadCpuNs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    qint64 lastCpuNs = threadCpuNs();
    qint64 maxBusyNs = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        maxDelayNs = std::max(maxDelayNs, last.nsecsElapsed() - 10000000);
        const qint64 cpu = threadCpuNs();
        maxBusyNs = std::max(maxBusyNs, cpu - lastCpuNs);
        lastCpuNs = cpu;
        last.start();
    });
    int saved = 0;
    QObject::connect(teacherServer, &FileServer::submissionSaved, [&] { ++saved; });
    probe.start(10);
    last.start();
    QElapsedTimer wave;
    wave.start();
    // The shell started before the inbox was built learns the port and starts the students.
    students.write(QByteArray::number(teacherServer->serverPort()) + '\n');
    waitFor([&] {
        return submissions->rowCount() == before + Students &&
               students.state() == QProcess::NotRunning;
    });
    const double waveSeconds = double(wave.nsecsElapsed()) / 1e9;
    probe.stop();
    if (students.exitStatus() != QProcess::NormalExit || students.exitCode() != 0)
        Bench::die(QStringLiteral("a student of the wave failed: %1")
                       .arg(QString::fromUtf8(students.readAllStandardError())));

    const double wg = Bench::median(windowGet), cg = Bench::median(cliGet),
                 wp = Bench::median(windowPut), cp = Bench::median(cliPut);
    Bench::table(QStringLiteral("Window: MainWindow (offscreen) against marrowfield-cli, %1 MiB "
                                "(medians of %2 runs, list included)")
                     .arg(mebibytes)
                     .arg(runs),
                 {{QStringLiteral("task"), QStringLiteral("window s"), QStringLiteral("CLI s"),
                   QStringLiteral("window/CLI")},
                  {QStringLiteral("download"), Bench::fixed(wg, 3), Bench::fixed(cg, 3),
                   Bench::fixed(wg / cg, 2)},
                  {QStringLiteral("upload"), Bench::fixed(wp, 3), Bench::fixed(cp, 3),
                   Bench::fixed(wp / cp, 2)}});
    Bench::table(QStringLiteral("Teacher window: %1 stored submissions, then %2 students × 1 MiB "
                                "at once")
                     .arg(before)
                     .arg(Students),
                 {{QStringLiteral("start s (first listing)"), QStringLiteral("wave s"),
                   QStringLiteral("saved"), QStringLiteral("rows after"),
                   QStringLiteral("longest timer delay ms"), QStringLiteral("busiest gap ms")},
                  {Bench::fixed(startSeconds, 3), Bench::fixed(waveSeconds, 2),
                   QString::number(saved), QString::number(submissions->rowCount()),
                   Bench::fixed(maxDelayNs / 1e6), Bench::fixed(maxBusyNs / 1e6)}});
    return Bench::record(QStringLiteral("window"),
                         QJsonObject{{QStringLiteral("mebibytes"), mebibytes},
                                     {QStringLiteral("runs"), runs},
                                     {QStringLiteral("windowGetSeconds"), wg},
                                     {QStringLiteral("cliGetSeconds"), cg},
                                     {QStringLiteral("windowGetToCli"), wg / cg},
                                     {QStringLiteral("windowPutSeconds"), wp},
                                     {QStringLiteral("cliPutSeconds"), cp},
                                     {QStringLiteral("windowPutToCli"), wp / cp},
                                     {QStringLiteral("storedSubmissions"), before},
                                     {QStringLiteral("teacherStartSeconds"), startSeconds},
                                     {QStringLiteral("waveSeconds"), waveSeconds},
                                     {QStringLiteral("saved"), saved},
                                     {QStringLiteral("maxTimerDelayMs"), maxDelayNs / 1e6},
                                     {QStringLiteral("maxCpuBetweenTicksMs"), maxBusyNs / 1e6}})
               ? 0
               : 1;
}
