// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// A whole class at once: 40 students, each a `marrowfield-cli get` of a 32 MiB handout followed
// by a `marrowfield-cli put` of 1 MiB of its own, all started in the same moment against one
// teacher with its 16 connections. Nobody retries by hand: a student the teacher turns away
// waits by itself. Figures: students done, the time until the last one is done next to the
// ideal (every byte of the class over the aggregate rate of 16 parallel nc copies measured in
// the same run, and over that of 16 durable ones, synced as the class's files are), the longest one
// student took, the teacher's peak resident memory and its event-loop responsiveness (the classroom
// benchmark's teacher with its 10 ms timer probe), and how many of its 16 connections were in use
// in each quarter second.
//
// Second part: 20,000 control messages that name a member twice, each on a connection of its
// own, against the same teacher; its resident memory before and after, next to the same number
// of well-formed messages of the same size.
#include "benchutil.h"
#include "procutil.h"
#include "protocol/frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int Students = 40;
constexpr int Slots = 16;
constexpr qint64 HandoutBytes = 32 << 20;
constexpr qint64 HomeworkBytes = 1 << 20;
const QString Task = QStringLiteral("CLASS"); // the classroom benchmark's teacher serves this task

QString teacherPath()
{
    return qEnvironmentVariable("MARROWFIELD_BENCH_TEACHER", QStringLiteral(BENCH_TEACHER_PATH));
}

// CPU time of the children this process has waited for, user and system.
double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 residentKiB(qint64 pid)
{
    return Bench::firstLine(QStringLiteral("/proc/%1/status").arg(pid), QStringLiteral("VmRSS"))
        .section(QLatin1Char(' '), 0, 0)
        .toLongLong();
}

QByteArray controlFrame(const QByteArray& text)
{
    QByteArray frame(Wire::HeaderBytes, Qt::Uninitialized);
    Wire::writeHeader(frame.data(), Wire::Frame::Control, int(text.size()));
    return frame + text;
}

// A "list" whose "version" comes twice, first as an object of 300 small arrays; or, as the
// baseline, the same object under a name of its own.
QByteArray listMessage(bool repeated, int n)
{
    QByteArray value;
    for (int k = 0; k < 300; ++k)
        value += "\"k" + QByteArray::number(k) + "\":[" + QByteArray::number(n) + "],";
    value.chop(1);
    return "{\"op\":\"list\",\"" + QByteArray(repeated ? "version" : "padding") + "\":{" + value +
           "},\"version\":1}";
}

// Sends `count` messages, 16 connections at a time, each closed once the teacher has ended it.
void flood(quint16 port, int count, bool repeated)
{
    int sent = 0;
    int done = 0;
    QList<QTcpSocket*> open;
    while (done < count) {
        while (open.size() < Slots && sent < count) {
            auto* socket = new QTcpSocket;
            socket->connectToHost(QHostAddress::LocalHost, port);
            if (!socket->waitForConnected(10000))
                Bench::die(QStringLiteral("cannot connect to the teacher"));
            socket->write(controlFrame(listMessage(repeated, sent++)));
            socket->flush();
            open.append(socket);
        }
        QTcpSocket* socket = open.takeFirst();
        // The teacher ends a malformed message's connection, and answers a well-formed one.
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForDisconnected(30000);
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
        delete socket;
        ++done;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int students = quick ? 20 : Students;
    const int messages = quick ? 2000 : 20000;

    const Bench::ClassFolders work(QStringLiteral("class"));
    const QString &share = work.share, &inbox = work.inbox;
    const QString &homework = work.homework, &copies = work.copies;
    const QString handout = QDir(share).filePath(QStringLiteral("handout.bin"));
    const QString handoutDigest = Bench::randomFile(handout, HandoutBytes, 7);
    QStringList files;
    for (int i = 0; i < students; ++i) {
        files.append(QDir(homework).filePath(QStringLiteral("hw%1.bin").arg(i)));
        Bench::randomFile(files.last(), HomeworkBytes, quint32(1000 + i));
    }

    QProcess teacher;
    const QString port = Bench::startTeacher(teacher, teacherPath(), share, inbox);
    const QJsonObject idle = Bench::ask(teacher, "report");

    // The class.
    Bench::ask(teacher, "start");
    struct Student
    {
        QProcess process;
        QString directory;
        bool handedIn = false;
        bool waited = false;
        double seconds = 0;
        QString failure;
    };
    std::vector<std::unique_ptr<Student>> classroom;
    const double cpuBeforeClass = childrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    int running = 0;
    for (int i = 0; i < students; ++i) {
        classroom.push_back(std::make_unique<Student>());
        Student& student = *classroom.back();
        student.directory = QDir(work.path()).filePath(QStringLiteral("student%1").arg(i));
        QObject::connect(
            &student.process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            [&, i](int code, QProcess::ExitStatus status) {
                Student& s = *classroom.at(size_t(i));
                const QString err = QString::fromUtf8(s.process.readAllStandardError());
                s.waited = s.waited || err.contains(QStringLiteral("排队等待")) ||
                           err.contains(QStringLiteral("教师端忙"));
                if (code != 0 || status != QProcess::NormalExit) {
                    s.failure = err.trimmed();
                } else if (!s.handedIn) {
                    s.handedIn = true;
                    s.process.start(Bench::cli(),
                                    {QStringLiteral("put"), QStringLiteral("--port"), port,
                                     QStringLiteral("--student"), QStringLiteral("S%1").arg(i),
                                     QStringLiteral("--name"), QStringLiteral("学生%1").arg(i),
                                     files.at(i)});
                    return;
                }
                s.seconds = double(clock.nsecsElapsed()) / 1e9;
                if (--running == 0)
                    QCoreApplication::quit();
            });
    }
    for (int i = 0; i < students; ++i) {
        Student& student = *classroom.at(size_t(i));
        student.process.start(Bench::cli(),
                              {QStringLiteral("get"), QStringLiteral("--port"), port,
                               QStringLiteral("--file"), QStringLiteral("handout.bin"),
                               QStringLiteral("--to"), student.directory});
        ++running;
    }
    QCoreApplication::exec();
    const double classSeconds = double(clock.nsecsElapsed()) / 1e9;
    const QJsonObject report = Bench::ask(teacher, "report");
    // Every process of the class shares this machine's cores, so their CPU time over the cores
    // is a floor for the class's time here.
    const double studentsCpu = childrenCpuSeconds() - cpuBeforeClass;
    const double teacherCpu = report.value(QStringLiteral("cpuSeconds")).toDouble();
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);

    int succeeded = 0;
    int waited = 0;
    double longest = 0;
    for (int i = 0; i < students; ++i) {
        const Student& student = *classroom.at(size_t(i));
        longest = std::max(longest, student.seconds);
        waited += student.waited;
        if (!student.failure.isEmpty()) {
            std::fprintf(stderr, "student %d failed: %s\n", i, qUtf8Printable(student.failure));
            continue;
        }
        const QString copy = QDir(student.directory).filePath(QStringLiteral("handout.bin"));
        if (QFileInfo(copy).size() == HandoutBytes)
            ++succeeded;
        QFile::remove(copy);
    }
    if (report.value(QStringLiteral("saved")).toInt() != students)
        std::fprintf(stderr, "the teacher saved %d of %d hand-ins\n",
                     report.value(QStringLiteral("saved")).toInt(), students);
    Q_UNUSED(handoutDigest)

    // Baselines in the same run: 16 nc copies at once of a handout each, as fast as the loopback
    // and the page cache allow, and the same copies made durable (each piped into
    // `dd conv=fsync`, as every stored and downloaded file of the class is synced).
    const auto parallelCopies = [&](bool durable) {
        QVector<QProcess*> listeners, senders;
        for (int i = 0; i < Slots; ++i) {
            const quint16 ncPort = Bench::freePort();
            const QString file = QDir(copies).filePath(QString::number(i));
            auto* listener = new QProcess;
            listener->start(
                QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 durable ? QStringLiteral("nc -l 127.0.0.1 %1 | dd of='%2' bs=1M conv=fsync "
                                          "status=none")
                               .arg(QString::number(ncPort), file)
                         : QStringLiteral("nc -l 127.0.0.1 %1 > '%2'")
                               .arg(QString::number(ncPort), file)});
            listener->waitForStarted(10000);
            listener->setProperty("port", ncPort);
            listeners.append(listener);
        }
        QThread::msleep(200);
        QElapsedTimer ncClock;
        ncClock.start();
        for (int i = 0; i < Slots; ++i) {
            auto* sender = new QProcess;
            sender->setStandardInputFile(handout);
            sender->start(QStringLiteral("nc"),
                          {QStringLiteral("-N"), QStringLiteral("127.0.0.1"),
                           QString::number(listeners.at(i)->property("port").toInt())});
            senders.append(sender);
        }
        for (int i = 0; i < Slots; ++i) {
            if (!senders.at(i)->waitForFinished(600000) || senders.at(i)->exitCode() != 0 ||
                !listeners.at(i)->waitForFinished(600000) || listeners.at(i)->exitCode() != 0)
                Bench::die(QStringLiteral("nc copy %1 failed").arg(i));
        }
        const double rate = double(Slots * HandoutBytes) / (double(ncClock.nsecsElapsed()) / 1e9);
        qDeleteAll(listeners);
        qDeleteAll(senders);
        QDir(copies).removeRecursively();
        QDir().mkpath(copies);
        return rate;
    };
    const double cpuBeforeCopies = childrenCpuSeconds();
    const double ncRate = parallelCopies(false);
    const double copiesCpu = childrenCpuSeconds() - cpuBeforeCopies;
    const double durableRate = parallelCopies(true);
    const double classBytes = double(students) * double(HandoutBytes + HomeworkBytes);
    // What the plain copies' processes spent on a core, scaled to the class's bytes.
    const double copiesCpuForClass = copiesCpu * classBytes / double(Slots * HandoutBytes);
    const double ideal = classBytes / ncRate;
    const double durableIdeal = classBytes / durableRate;

    // Hostile messages against the same teacher, then well-formed ones of the same size.
    const quint16 teacherPort = quint16(port.toUInt());
    const qint64 pid = teacher.processId();
    flood(teacherPort, 200, true);
    const qint64 beforeHostile = residentKiB(pid);
    QElapsedTimer floodClock;
    floodClock.start();
    flood(teacherPort, messages, true);
    const double hostileSeconds = double(floodClock.nsecsElapsed()) / 1e9;
    const qint64 afterHostile = residentKiB(pid);
    flood(teacherPort, messages, false);
    const qint64 afterPlain = residentKiB(pid);

    teacher.closeWriteChannel();
    if (!teacher.waitForFinished(10000))
        teacher.kill();
    Bench::running().removeOne(&teacher);

    const double peak = report.value(QStringLiteral("peakRssKiB")).toDouble() / 1024;
    const double idleRss = idle.value(QStringLiteral("rssKiB")).toDouble() / 1024;
    const double delay = report.value(QStringLiteral("maxDelayMs")).toDouble();
    const double busy = report.value(QStringLiteral("maxBusyMs")).toDouble();
    Bench::table(
        QStringLiteral("Class: %1 students × (get 32 MiB + put 1 MiB), all at once, "
                       "against 16 connections")
            .arg(students),
        {{QStringLiteral("done"), QStringLiteral("waited"), QStringLiteral("class s"),
          QStringLiteral("ideal s"), QStringLiteral("class/ideal"),
          QStringLiteral("durable ideal s"), QStringLiteral("class/durable"),
          QStringLiteral("longest student s"), QStringLiteral("peak RSS MiB"),
          QStringLiteral("idle RSS MiB"), QStringLiteral("timer delay ms"),
          QStringLiteral("busiest gap ms")},
         {QStringLiteral("%1/%2").arg(succeeded).arg(students), QString::number(waited),
          Bench::fixed(classSeconds), Bench::fixed(ideal), Bench::fixed(classSeconds / ideal, 2),
          Bench::fixed(durableIdeal), Bench::fixed(classSeconds / durableIdeal, 2),
          Bench::fixed(longest), Bench::fixed(peak), Bench::fixed(idleRss), Bench::fixed(delay),
          Bench::fixed(busy)}});
    // Where the class leaves connections unused: starting, waiting students asleep, the tail.
    const QJsonArray connections =
        report.value(QStringLiteral("connectionsPerQuarterSecond")).toArray();
    QStringList inUse;
    double used = 0;
    for (const QJsonValue& quarter : connections) {
        inUse << QString::number(quarter.toDouble(), 'f', 1);
        used += quarter.toDouble();
    }
    const double occupancy = connections.isEmpty() ? 0 : used / connections.size() / Slots;
    std::printf("teacher's connections in use, each quarter second: %s (%.0f %% of %d over the "
                "class)\n",
                qPrintable(inUse.join(QLatin1Char(' '))), occupancy * 100, Slots);
    std::printf("CPU time of the class: students %.1f s, teacher %.1f s, together %.1f s on %ld "
                "cores (%.1f s of the class at the least); 16 plain nc copies spend %.1f s for as "
                "many bytes\n",
                studentsCpu, teacherCpu, studentsCpu + teacherCpu, cores,
                (studentsCpu + teacherCpu) / double(cores), copiesCpuForClass);
    Bench::table(
        QStringLiteral("Teacher's resident memory, %1 messages of %2 bytes")
            .arg(messages)
            .arg(listMessage(true, 0).size()),
        {{QStringLiteral("messages"), QStringLiteral("RSS before MiB"), QStringLiteral("after MiB"),
          QStringLiteral("growth MiB"), QStringLiteral("seconds")},
         {QStringLiteral("repeated member name"), Bench::fixed(beforeHostile / 1024.0),
          Bench::fixed(afterHostile / 1024.0),
          Bench::fixed((afterHostile - beforeHostile) / 1024.0), Bench::fixed(hostileSeconds)},
         {QStringLiteral("well-formed (baseline)"), Bench::fixed(afterHostile / 1024.0),
          Bench::fixed(afterPlain / 1024.0), Bench::fixed((afterPlain - afterHostile) / 1024.0),
          QString()}});
    const bool recorded = Bench::record(
        QStringLiteral("class"),
        QJsonObject{{QStringLiteral("students"), students},
                    {QStringLiteral("succeeded"), succeeded},
                    {QStringLiteral("studentsThatWaited"), waited},
                    {QStringLiteral("classSeconds"), classSeconds},
                    {QStringLiteral("idealSeconds"), ideal},
                    {QStringLiteral("netcatMBps"), ncRate / 1e6},
                    {QStringLiteral("classToIdeal"), classSeconds / ideal},
                    {QStringLiteral("durableIdealSeconds"), durableIdeal},
                    {QStringLiteral("durableNetcatMBps"), durableRate / 1e6},
                    {QStringLiteral("longestStudentSeconds"), longest},
                    {QStringLiteral("studentsCpuSeconds"), studentsCpu},
                    {QStringLiteral("teacherCpuSeconds"), teacherCpu},
                    {QStringLiteral("cores"), double(cores)},
                    {QStringLiteral("netcatCpuSecondsForClassBytes"), copiesCpuForClass},
                    {QStringLiteral("peakRssMiB"), peak},
                    {QStringLiteral("idleRssMiB"), idleRss},
                    {QStringLiteral("maxTimerDelayMs"), delay},
                    {QStringLiteral("maxCpuBetweenTicksMs"), busy},
                    {QStringLiteral("connectionsPerQuarterSecond"), connections},
                    {QStringLiteral("connectionOccupancy"), occupancy},
                    {QStringLiteral("hostileMessages"), messages},
                    {QStringLiteral("rssBeforeHostileKiB"), beforeHostile},
                    {QStringLiteral("rssAfterHostileKiB"), afterHostile},
                    {QStringLiteral("rssAfterWellFormedKiB"), afterPlain}});
    return recorded && succeeded == students ? 0 : 1;
}
