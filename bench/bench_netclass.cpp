// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// A class on a real network's terms: the teacher and every student in a private network
// namespace of its own, all behind one bridge (a switch) in a namespace of its own, addresses
// from 198.18.0.0/15; the teacher's port is shaped with tbf in both directions, to gigabit and
// to 10 Mbit. 40 students each run `marrowfield-cli get` of the handout and then `put` of a
// hand-in of their own, all started at once; nobody retries by hand. Figures per link: students
// done, the class's time next to the link's own time for the same bytes (a plain nc copy
// through the same shaped port measured in the same run), the longest any one student took,
// how many were turned away for a while and how many started a transfer again by themselves.
//
// Needs root (ip netns, tc) and nc from netcat-openbsd; touches no interface outside the
// namespaces it makes, and removes them at the end.
#include "benchutil.h"
#include "procutil.h"

#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int Students = 40;
constexpr quint16 TeacherPort = 45457;
const QString TeacherAddress = QStringLiteral("198.18.0.1");
const QString Task = QStringLiteral("NETCLASS");

struct Link
{
    QString key;
    QString title;
    QString tbf; // the tbf parameters of the teacher's port
    qint64 handoutBytes;
    qint64 homeworkBytes;
    qint64 probeBytes; // what the nc copy carries
};

QString prefix()
{
    return QStringLiteral("mfn%1").arg(::getpid() % 100000);
}

QString space(const QString& role)
{
    return prefix() + role;
}

void shell(const QString& script)
{
    QProcess process;
    process.start(QStringLiteral("bash"), {QStringLiteral("-euc"), script});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        Bench::die(QStringLiteral("network setup failed (root, ip and tc needed): %1\n%2")
                       .arg(script.left(200), QString::fromUtf8(process.readAllStandardError())));
}

int made = -1; // student namespaces made; -1 before the network is made and after it is gone

// Also run at exit when the benchmark gives up, so it uses nothing that static destruction
// may have ended.
void removeNamespaces()
{
    if (made < 0)
        return;
    const std::string name = "mfn" + std::to_string(::getpid() % 100000);
    std::string script = "ip netns del " + name + "sw; ip netns del " + name + "t";
    for (int i = 0; i < made; ++i)
        script += "; ip netns del " + name + "s" + std::to_string(i);
    made = -1;
    if (std::system((script + " 2>/dev/null").c_str()) != 0)
        std::fprintf(stderr, "some network namespaces of %s could not be removed\n", name.c_str());
}

// The switch, the teacher's port and one port per student.
void buildNetwork(int students)
{
    std::atexit(removeNamespaces);
    const QString sw = space(QStringLiteral("sw"));
    const QString t = space(QStringLiteral("t"));
    QString script = QStringLiteral("ip netns add %1\n"
                                    "ip -n %1 link set lo up\n"
                                    "ip -n %1 link add br0 type bridge\n"
                                    "ip -n %1 link set br0 up\n"
                                    "ip netns add %2\n"
                                    "ip -n %2 link set lo up\n"
                                    "ip -n %1 link add tp type veth peer name t0 netns %2\n"
                                    "ip -n %1 link set tp master br0 up\n"
                                    "ip -n %2 addr add %3/15 dev t0\n"
                                    "ip -n %2 link set t0 up\n")
                         .arg(sw, t, TeacherAddress);
    made = students;
    for (int i = 0; i < students; ++i) {
        const QString s = space(QStringLiteral("s%1").arg(i));
        script += QStringLiteral("ip netns add %1\n"
                                 "ip -n %1 link set lo up\n"
                                 "ip -n %2 link add p%3 type veth peer name s0 netns %1\n"
                                 "ip -n %2 link set p%3 master br0 up\n"
                                 "ip -n %1 addr add 198.18.1.%4/15 dev s0\n"
                                 "ip -n %1 link set s0 up\n")
                      .arg(s, sw)
                      .arg(i)
                      .arg(i + 1);
    }
    shell(script);
}

// Both directions of the teacher's port: toward the students (downloads) in the teacher's
// namespace, toward the teacher (hand-ins) on the switch's side.
void shape(const Link& link)
{
    shell(QStringLiteral("ip netns exec %1 tc qdisc replace dev t0 root tbf %3\n"
                         "ip netns exec %2 tc qdisc replace dev tp root tbf %3\n")
              .arg(space(QStringLiteral("t")), space(QStringLiteral("sw")), link.tbf));
}

QStringList inSpace(const QString& name, const QStringList& command)
{
    return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), name} + command;
}

// A plain copy of `file` from the teacher's namespace to the first student's, through the
// shaped port; returns bytes per second.
double linkRate(const QString& file, qint64 bytes)
{
    const QString listen = QStringLiteral("ip netns exec %1 nc -l 198.18.1.1 5001 > /dev/null")
                               .arg(space(QStringLiteral("s0")));
    QProcess listener;
    listener.start(QStringLiteral("bash"), {QStringLiteral("-c"), listen});
    if (!listener.waitForStarted(10000))
        Bench::die(QStringLiteral("nc did not start; install netcat-openbsd"));
    QElapsedTimer clock;
    for (int attempt = 0;; ++attempt) {
        QThread::msleep(100);
        clock.start();
        const int code = QProcess::execute(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("ip netns exec %1 nc -N 198.18.1.1 5001 < '%2'")
                                       .arg(space(QStringLiteral("t")), file)});
        if (code == 0)
            break;
        if (attempt == 50)
            Bench::die(QStringLiteral("nc could not connect across the bridge"));
    }
    if (!listener.waitForFinished(600000))
        Bench::die(QStringLiteral("nc did not finish"));
    return double(bytes) / (double(clock.nsecsElapsed()) / 1e9);
}

struct Student
{
    QProcess process;
    QString directory;
    bool handedIn = false;
    bool waited = false;
    bool restarted = false;
    double seconds = 0;
    QString errors; // everything the student wrote on standard error
    int seen = 0;   // how much of `errors` has been looked at for waits
    double waitStart = -1;
    double longestWait = 0; // the longest time one task of this student was turned away
    QString failure;
};

QJsonObject runClass(const Link& link, int students, const QString& root)
{
    shape(link);
    const QString share = QDir(root).filePath(link.key + QStringLiteral("-share"));
    const QString inbox = QDir(root).filePath(link.key + QStringLiteral("-inbox"));
    const QString homework = QDir(root).filePath(link.key + QStringLiteral("-homework"));
    QDir().mkpath(share);
    QDir().mkpath(homework);
    const QString handout = QDir(share).filePath(QStringLiteral("handout.bin"));
    Bench::randomFile(handout, link.handoutBytes, 11);
    QStringList files;
    for (int i = 0; i < students; ++i) {
        files.append(QDir(homework).filePath(QStringLiteral("hw%1.bin").arg(i)));
        Bench::randomFile(files.last(), link.homeworkBytes, quint32(2000 + i));
    }
    const QString probe = QDir(root).filePath(QStringLiteral("probe.bin"));
    Bench::randomFile(probe, link.probeBytes, 13);
    const double rate = linkRate(probe, link.probeBytes);
    QFile::remove(probe);

    QProcess teacher;
    Bench::running().append(&teacher);
    teacher.start(
        QStringLiteral("ip"),
        inSpace(space(QStringLiteral("t")),
                {Bench::cli(), QStringLiteral("serve"), QStringLiteral("--share"), share,
                 QStringLiteral("--inbox"), inbox, QStringLiteral("--task"), Task,
                 QStringLiteral("--title"), QStringLiteral("基准测试"), QStringLiteral("--port"),
                 QString::number(TeacherPort), QStringLiteral("--lan")}));
    if (!teacher.waitForReadyRead(10000))
        Bench::die(QStringLiteral("the teacher did not start: %1")
                       .arg(QString::fromUtf8(teacher.readAllStandardError())));
    int saved = 0;
    QObject::connect(&teacher, &QProcess::readyReadStandardOutput, &teacher, [&] {
        while (teacher.canReadLine())
            saved += teacher.readLine().startsWith("已保存");
    });

    std::vector<std::unique_ptr<Student>> classroom;
    QElapsedTimer clock;
    clock.start();
    int running = 0;
    // A wait starts with the first line that says the teacher is busy and ends with the line
    // that says it has room (or with the process).
    const auto noteErrors = [&clock](Student& s) {
        s.errors += QString::fromUtf8(s.process.readAllStandardError());
        const double now = double(clock.nsecsElapsed()) / 1e9;
        for (int end = s.errors.indexOf(QLatin1Char('\n'), s.seen); end >= 0;
             end = s.errors.indexOf(QLatin1Char('\n'), s.seen)) {
            const QString line = s.errors.mid(s.seen, end - s.seen);
            s.seen = end + 1;
            if (s.waitStart < 0 && (line.contains(QStringLiteral("教师端忙")) ||
                                    line.contains(QStringLiteral("排队等待"))))
                s.waitStart = now;
            else if (s.waitStart >= 0 && line.contains(QStringLiteral("教师端有空位了"))) {
                s.longestWait = std::max(s.longestWait, now - s.waitStart);
                s.waitStart = -1;
            }
        }
        s.waited = s.errors.contains(QStringLiteral("教师端忙")) ||
                   s.errors.contains(QStringLiteral("排队等待"));
        s.restarted = s.errors.contains(QStringLiteral("从头重新开始"));
        return s.errors.trimmed().section(QLatin1Char('\n'), -1);
    };
    for (int i = 0; i < students; ++i) {
        classroom.push_back(std::make_unique<Student>());
        Student& student = *classroom.back();
        student.directory = QDir(root).filePath(link.key + QStringLiteral("-student%1").arg(i));
        const QString ns = space(QStringLiteral("s%1").arg(i));
        QObject::connect(&student.process, &QProcess::readyReadStandardError, &student.process,
                         [&, i] { noteErrors(*classroom.at(size_t(i))); });
        QObject::connect(
            &student.process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            [&, i, ns](int code, QProcess::ExitStatus status) {
                Student& s = *classroom.at(size_t(i));
                const QString last = noteErrors(s);
                if (s.waitStart >= 0)
                    s.longestWait =
                        std::max(s.longestWait, double(clock.nsecsElapsed()) / 1e9 - s.waitStart);
                s.waitStart = -1;
                if (code != 0 || status != QProcess::NormalExit) {
                    s.failure =
                        QStringLiteral("%1 after %2 s: %3")
                            .arg(s.handedIn ? QStringLiteral("put") : QStringLiteral("get"))
                            .arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 1)
                            .arg(last.isEmpty() ? QStringLiteral("exit %1").arg(code) : last);
                } else if (!s.handedIn) {
                    s.handedIn = true;
                    s.process.start(
                        QStringLiteral("ip"),
                        inSpace(ns, {Bench::cli(), QStringLiteral("put"), QStringLiteral("--host"),
                                     TeacherAddress, QStringLiteral("--port"),
                                     QString::number(TeacherPort), QStringLiteral("--student"),
                                     QStringLiteral("S%1").arg(i), QStringLiteral("--name"),
                                     QStringLiteral("学生%1").arg(i), files.at(i)}));
                    return;
                }
                s.seconds = double(clock.nsecsElapsed()) / 1e9;
                if (--running == 0)
                    QCoreApplication::quit();
            });
    }
    for (int i = 0; i < students; ++i) {
        Student& student = *classroom.at(size_t(i));
        student.process.start(
            QStringLiteral("ip"),
            inSpace(space(QStringLiteral("s%1").arg(i)),
                    {Bench::cli(), QStringLiteral("get"), QStringLiteral("--host"), TeacherAddress,
                     QStringLiteral("--port"), QString::number(TeacherPort),
                     QStringLiteral("--file"), QStringLiteral("handout.bin"),
                     QStringLiteral("--to"), student.directory}));
        ++running;
    }
    const double linkSeconds =
        double(std::max(students * link.handoutBytes, students * link.homeworkBytes)) / rate;
    // A class that has not ended long after the link's time is cut short and counted as it is.
    QTimer::singleShot(int(std::min(3 * linkSeconds + 900, 3600.0) * 1000), [&] {
        for (auto& s : classroom) {
            if (s->process.state() != QProcess::NotRunning)
                s->process.kill();
        }
    });
    QCoreApplication::exec();
    const double classSeconds = double(clock.nsecsElapsed()) / 1e9;
    teacher.readAllStandardOutput();
    teacher.terminate();
    if (!teacher.waitForFinished(20000))
        teacher.kill();
    Bench::running().removeOne(&teacher);

    int succeeded = 0, waited = 0, restarted = 0;
    double longest = 0, longestWait = 0;
    for (int i = 0; i < students; ++i) {
        Student& s = *classroom.at(size_t(i));
        longest = std::max(longest, s.seconds);
        longestWait = std::max(longestWait, s.longestWait);
        waited += s.waited;
        restarted += s.restarted;
        const QString copy = QDir(s.directory).filePath(QStringLiteral("handout.bin"));
        if (!s.failure.isEmpty())
            std::fprintf(stderr, "%s: student %d failed: %s\n", qUtf8Printable(link.key), i,
                         qUtf8Printable(s.failure));
        else if (QFileInfo(copy).size() == link.handoutBytes)
            ++succeeded;
        QDir(s.directory).removeRecursively();
    }
    QDir(inbox).removeRecursively();
    QDir(share).removeRecursively();
    QDir(homework).removeRecursively();

    Bench::table(QStringLiteral("%1: %2 students × (get %3 MiB + put %4 KiB), teacher's port "
                                "shaped with tbf %5")
                     .arg(link.title)
                     .arg(students)
                     .arg(link.handoutBytes >> 20)
                     .arg(link.homeworkBytes >> 10)
                     .arg(link.tbf),
                 {{QStringLiteral("done"), QStringLiteral("saved"), QStringLiteral("waited"),
                   QStringLiteral("restarted"), QStringLiteral("class s"), QStringLiteral("link s"),
                   QStringLiteral("class/link"), QStringLiteral("link MB/s"),
                   QStringLiteral("longest student s"), QStringLiteral("longest wait s")},
                  {QStringLiteral("%1/%2").arg(succeeded).arg(students), QString::number(saved),
                   QString::number(waited), QString::number(restarted), Bench::fixed(classSeconds),
                   Bench::fixed(linkSeconds), Bench::fixed(classSeconds / linkSeconds, 3),
                   Bench::fixed(rate / 1e6, 2), Bench::fixed(longest), Bench::fixed(longestWait)}});
    return QJsonObject{{QStringLiteral("students"), students},
                       {QStringLiteral("succeeded"), succeeded},
                       {QStringLiteral("saved"), saved},
                       {QStringLiteral("studentsThatWaited"), waited},
                       {QStringLiteral("studentsThatRestarted"), restarted},
                       {QStringLiteral("tbf"), link.tbf},
                       {QStringLiteral("handoutBytes"), double(link.handoutBytes)},
                       {QStringLiteral("homeworkBytes"), double(link.homeworkBytes)},
                       {QStringLiteral("linkMBps"), rate / 1e6},
                       {QStringLiteral("classSeconds"), classSeconds},
                       {QStringLiteral("linkSeconds"), linkSeconds},
                       {QStringLiteral("classToLink"), classSeconds / linkSeconds},
                       {QStringLiteral("longestStudentSeconds"), longest},
                       {QStringLiteral("longestWaitSeconds"), longestWait}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const int students = quick ? 10 : Students;
    QVector<Link> links{
        {QStringLiteral("gigabit"), QStringLiteral("Gigabit"),
         QStringLiteral("rate 1gbit burst 256kb latency 20ms"), (quick ? 4 : 32) << 20, 1 << 20,
         256 << 20},
        {QStringLiteral("tenMbit"), QStringLiteral("10 Mbit"),
         QStringLiteral("rate 10mbit burst 16kb latency 50ms"), (quick ? 1 : 12) << 20, 256 << 10,
         6 << 20},
    };
    // --only gigabit|tenMbit runs one of them.
    const int only = arguments.indexOf(QStringLiteral("--only"));
    if (only >= 0 && only + 1 < arguments.size()) {
        const QString key = arguments.at(only + 1);
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [&](const Link& link) { return link.key != key; }),
                    links.end());
    }

    const Bench::WorkFolder work(QStringLiteral("netclass"));
    buildNetwork(students);
    QJsonObject figures{{QStringLiteral("cli"), Bench::cli()}};
    bool complete = true;
    for (const Link& link : links) {
        const QJsonObject result = runClass(link, students, work.path());
        complete = complete && result.value(QStringLiteral("succeeded")).toInt() == students;
        figures.insert(link.key, result);
    }
    removeNamespaces();
    const bool recorded = Bench::record(QStringLiteral("netClass"), figures);
    return recorded && complete ? 0 : 1;
}
