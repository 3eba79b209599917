// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoding.h"
#include "marking/classsettings.h"
#include "marking/roster.h"
#include "marking/xlsxsheet.h"
#include "protocol/wire.h"
#include "serverutil.h"
#include "storeutil.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace {

// The command-line program under test, with its path fixed at build time; initTestCase checks that
// it is executable.
const QString program = QStringLiteral(MARROWFIELD_CLI_PATH);
const QString task = QStringLiteral("Lab-3");
const QString title = QStringLiteral("第三次实验");
// The last line serve prints when it stops with nothing in flight.
const QString stopLine = QStringLiteral("教师端已停止，未完成的传输已取消。");
// The line the teacher logs when a student confirms that a download was checked and saved; tests
// count it.
const QString confirmed = QStringLiteral("学生端已确认下载文件校验并保存。");
const QString cancelled = QStringLiteral("已取消当前任务。");
const QByteArray notes = QStringLiteral("课堂笔记：先读第三章。\n").toUtf8();
const QByteArray homework = QStringLiteral("第一题：42\n").toUtf8();

// A 200000-byte file published with notes, so serve always starts with two files.
const QByteArray data = pattern(200000);

// A line that is not a JSON object gives an empty object, so a malformed line fails the later
// comparisons rather than the parse.
QJsonObject parseObject(const QString& line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

struct Outcome
{
    // Stays -2 when the process did not finish in time; collect sets -1 for a crash or kill and
    // the exit code otherwise.
    int code = -2;
    QString out;
    QString err;
};

// A `serve` process and everything it has written to standard output so far.
struct Teacher
{
    // Empty pieces are dropped, so a trailing newline adds no blank line.
    QStringList lines() const { return QString::fromUtf8(output).split('\n', Qt::SkipEmptyParts); }
    // Takes in what arrived since, on the event loop's turns.
    QStringList read()
    {
        output += process->readAllStandardOutput();
        return lines();
    }

    // launch parents it to CliTest::processes, so cleanup kills it if a test leaves it running.
    QProcess* process = nullptr;
    // Read from serve's first output line; 0 when that line did not match.
    quint16 port = 0;
    // All standard output read so far; serve and read() append to it and never clear it.
    QByteArray output;
};

// A teacher that answers the catalogue request (unless told not to) and leaves
// every other request unanswered, so that the student's task waits until cancelled.
struct StallingTeacher
{
    bool listen()
    {
        // Every accepted socket is wrapped in a channel parented to the listener, so the channels
        // are deleted along with the listener.
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [this] {
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                // A 60 s idle limit keeps a stalled request open well past any wait in these
                // tests.
                auto* channel = new Channel(socket, 60000, &listener);
                QObject::connect(channel, &Channel::control, &listener,
                                 [this, channel](const QJsonObject& message) {
                                     const QString op = Wire::Message::op(message);
                                     // Every op is recorded in arrival order, whether it is
                                     // answered or not.
                                     requests << op;
                                     // The list request gets the catalogue and then
                                     // closeAfterWrite, so the reply is written before the
                                     // connection ends.
                                     if (op == Wire::Op::list && answersList) {
                                         channel->send(catalog);
                                         channel->closeAfterWrite();
                                     } else if (op != Wire::Op::list && !answer.isEmpty()) {
                                         channel->send(answer);
                                         channel->closeAfterWrite();
                                     }
                                 });
            }
        });
        return listener.listen(QHostAddress::LocalHost, 0);
    }

    QTcpServer listener;
    // One file, notes.txt with its real size under the id f-1; a test may replace the whole
    // catalogue before calling listen().
    QJsonObject catalog = Wire::Message::catalog(
        task, title,
        QJsonArray{Wire::Message::fileEntry(QStringLiteral("f-1"), QStringLiteral("notes.txt"),
                                            notes.size())});
    QStringList requests;
    bool answersList = true;
    QJsonObject answer; // sent to any other request when set
};

} // namespace

// Student commands run as child processes against one of three teachers: a serve child process, an
// in-process FileServer or a StallingTeacher. Every wait goes through the event loop, so the
// in-process servers keep answering.
class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void helpIsChineseOnStandardOutput_data();
    void helpIsChineseOnStandardOutput();
    void usageErrorsExitWithTwo_data();
    void usageErrorsExitWithTwo();
    void serveRefusesToStart_data();
    void serveRefusesToStart();
    void serveReportsBusyPort();
    void serveStopsOnSignal_data();
    void serveStopsOnSignal();
    void listPrintsCatalogue();
    void getSavesOnlyVerifiedFiles();
    void putPrintsReceiptThatRecordsList();
    void studentFailuresExitWithOne_data();
    void studentFailuresExitWithOne();
    void interruptCancelsStudentTask_data();
    void interruptCancelsStudentTask();
    void putWaitsWhileTeacherIsFull();
    void waitBoundEndsTheWait();
    void peerTextIsEscapedOnTerminal_data();
    void peerTextIsEscapedOnTerminal();
    void serveTeachesWindowClient();
    void rosterListsEveryStudent();
    void rosterAndCollectRefusals_data();
    void rosterAndCollectRefusals();
    void collectCopiesLatestOnce();
    void keptRosterAndDeadlineStandIn();
    void windowServerTeachesCli();
    void serveAnnouncesKeptDeadline_data();
    void serveAnnouncesKeptDeadline();

private:
    QProcess* launch(const QStringList& arguments);
    Outcome collect(QProcess* process);
    Outcome run(const QStringList& arguments) { return collect(launch(arguments)); }
    bool serve(Teacher& teacher);
    int stop(Teacher& teacher, int signal);
    QStringList expand(QStringList arguments, quint16 port) const;
    QJsonObject store(const QString& student, const QString& name, const QString& file,
                      const QByteArray& bytes);

    std::unique_ptr<ClassFolders> temp;
    // Parent of every launched process; deleting it deletes them too.
    std::unique_ptr<QObject> processes;
    QString share;
    QString inbox;
    QString work;
};

void CliTest::initTestCase()
{
    // QStandardPaths lookups in this test process resolve to test locations.
    QStandardPaths::setTestModeEnabled(true);
    // Registered so that QSignalSpy can record QProcess::finished, which carries an ExitStatus.
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
}

void CliTest::init()
{
    // Fresh share, inbox and work folders for each test, so no test sees another's submissions or
    // copies.
    temp = std::make_unique<ClassFolders>();
    processes = std::make_unique<QObject>();
    QVERIFY(temp->create());
    share = temp->share;
    inbox = temp->inbox;
    work = temp->work;
    // Two files in share match the count serve reports when it starts; homework.txt is what put
    // hands in, relative to work.
    QVERIFY(writeFile(share + "/notes.txt", notes));
    QVERIFY(writeFile(share + "/data.bin", data));
    QVERIFY(writeFile(work + "/homework.txt", homework));
}

void CliTest::cleanup()
{
    // Kills any child still running and waits up to 5 s for it, so that no process outlives the
    // folders removed below.
    for (QProcess* process : processes->findChildren<QProcess*>()) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // The processes are deleted before the folders they worked in.
    processes.reset();
    temp.reset();
}

// Runs in the student's folder, with a UTF-8 locale for the Chinese arguments.
QProcess* CliTest::launch(const QStringList& arguments)
{
    auto* process = new QProcess(processes.get());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process->setProcessEnvironment(environment);
    // Relative paths in the arguments, such as homework.txt or --to dl, resolve against work.
    process->setWorkingDirectory(work);
    process->start(program, arguments);
    return process;
}

// Waits on the event loop, so that a teacher in this process keeps serving.
Outcome CliTest::collect(QProcess* process)
{
    Outcome outcome;
    if (process->state() != QProcess::NotRunning) {
        // QSignalSpy::wait runs the event loop for up to 30 s while it waits.
        QSignalSpy finished(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        // On timeout the outcome keeps code -2 and empty texts.
        if (!finished.wait(30000))
            return outcome;
    }
    // A crash or kill gives -1, so it never passes for a real exit code.
    outcome.code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    outcome.out = QString::fromUtf8(process->readAllStandardOutput());
    outcome.err = QString::fromUtf8(process->readAllStandardError());
    return outcome;
}

// Starts `serve` on a system-chosen port and reads the port from its first line.
bool CliTest::serve(Teacher& teacher)
{
    // Port 0 lets the system choose; the chosen port appears only in the first output line.
    teacher.process = launch({"serve", "--share", share, "--inbox", inbox, "--task", task,
                              "--title", title, "--port", "0"});
    QElapsedTimer clock;
    clock.start();
    // Reads until the first full line arrives, 10 s pass or the process exits, whichever comes
    // first.
    while (!teacher.output.contains('\n') && clock.elapsed() < 10000 &&
           teacher.process->state() != QProcess::NotRunning) {
        teacher.process->waitForReadyRead(100);
        teacher.output += teacher.process->readAllStandardOutput();
    }
    static const QRegularExpression started(
        QStringLiteral("^教师端已启动，端口(\\d+)，发布2个文件。$"));
    const QRegularExpressionMatch match = started.match(teacher.lines().value(0));
    // Without a match the capture is empty, so port becomes 0 and serve reports failure.
    teacher.port = quint16(match.captured(1).toUInt());
    return match.hasMatch() && teacher.port != 0;
}

int CliTest::stop(Teacher& teacher, int signal)
{
    ::kill(pid_t(teacher.process->processId()), signal);
    // Returns -2 if the process has not ended within 10 s, -1 for a crash, and its exit code
    // otherwise; the last output is appended before the code is read.
    if (!teacher.process->waitForFinished(10000))
        return -2;
    teacher.output += teacher.process->readAllStandardOutput();
    return teacher.process->exitStatus() == QProcess::NormalExit ? teacher.process->exitCode() : -1;
}

QStringList CliTest::expand(QStringList arguments, quint16 port) const
{
    // Binds a free port and closes it again, so {closed} names a port that was free a moment ago.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString closed = QString::number(probe.serverPort());
    probe.close();
    // {port} becomes the teacher's port, {closed} the released one and {work} the student's
    // folder; any other placeholder is left for the caller.
    for (QString& argument : arguments) {
        argument.replace(QLatin1String("{port}"), QString::number(port))
            .replace(QLatin1String("{closed}"), closed)
            .replace(QLatin1String("{work}"), work);
    }
    return arguments;
}

void CliTest::helpIsChineseOnStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QStringList>("options");
    // The defaults and limits the help states, word for word.
    QTest::addColumn<QStringList>("texts");

    // The task-id and address texts repeat across several commands' help, so they are shared here.
    const QString taskText = QStringLiteral("任务编号：1～32位英文字母、数字、下划线或短横线。");
    const QStringList addressTexts{"教师地址，默认127.0.0.1。", "教师端口，默认45457。"};
    // The overview row checks the command names; the other rows check each command's options and
    // the defaults and limits its help states.
    QTest::newRow("overview") << QStringList{"--help"} << "用法：marrowfield-cli <命令> [选项]"
                              << QStringList{"serve", "discover", "list",   "get",
                                             "put",   "records",  "roster", "collect"}
                              << QStringList();
    QTest::newRow("serve") << QStringList{"serve", "--help"} << "用法：marrowfield-cli serve "
                           << QStringList{"--share <目录>", "--inbox <目录>", "--task <编号>",
                                          "--title <标题>", "--port <端口>",  "--lan",
                                          "--no-announce",  "-h, --help"}
                           << QStringList{taskText, "任务标题：1～80字。",
                                          "监听端口，默认45457；0由系统选择。",
                                          "在本机所有IPv4地址上监听；默认只监听127.0.0.1。"};
    QTest::newRow("discover") << QStringList{"discover", "--help"}
                              << "用法：marrowfield-cli discover "
                              << QStringList{"--seconds <秒数>", "--json"}
                              << QStringList{"查找的秒数，1～60，默认3。"};
    QTest::newRow("list") << QStringList{"list", "-h"} << "用法：marrowfield-cli list "
                          << QStringList{"--host <地址>", "--port <端口>", "--wait <秒>", "--json"}
                          << addressTexts;
    QTest::newRow("get") << QStringList{"get", "--help"} << "用法：marrowfield-cli get "
                         << QStringList{"--host <地址>",   "--port <端口>", "--wait <秒>",
                                        "--file <文件名>", "--to <目录>",   "--force"}
                         << addressTexts;
    QTest::newRow("put") << QStringList{"put", "--help"} << "用法：marrowfield-cli put "
                         << QStringList{"--host <地址>",    "--port <端口>", "--wait <秒>",
                                        "--student <学号>", "--name <姓名>", "<文件>"}
                         << QStringList{"学号：1～32位英文字母、数字、下划线或短横线。",
                                        "要提交的文件：256 MiB以内的普通文件，不接受链接。"};
    QTest::newRow("records") << QStringList{"records", "--help"} << "用法：marrowfield-cli records "
                             << QStringList{"--inbox <目录>", "--task <编号>"}
                             << QStringList{taskText};
    QTest::newRow("roster") << QStringList{"roster", "--help"} << "用法：marrowfield-cli roster "
                            << QStringList{"--inbox <目录>", "--task <编号>", "--roster <文件>",
                                           "--deadline <YYYY-MM-DD HH:MM>", "--json"}
                            << QStringList{taskText};
    QTest::newRow("collect") << QStringList{"collect", "--help"} << "用法：marrowfield-cli collect "
                             << QStringList{"--inbox <目录>", "--task <编号>", "--to <目录>",
                                            "--roster <文件>", "--deadline <YYYY-MM-DD HH:MM>"}
                             << QStringList{taskText};
}

void CliTest::helpIsChineseOnStandardOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, usage);
    QFETCH(QStringList, options);
    QFETCH(QStringList, texts);

    // Help goes to standard output with exit code 0 and nothing on standard error.
    const Outcome outcome = run(arguments);
    QCOMPARE(outcome.code, 0);
    QCOMPARE(outcome.err, QString());
    QVERIFY2(outcome.out.startsWith(usage), qPrintable(outcome.out));
    for (const QString& option : options)
        QVERIFY2(outcome.out.contains("\n  " + option + " "), qPrintable(option));
    for (const QString& text : texts)
        QVERIFY2(outcome.out.contains(text), qPrintable(text));
}

// Each row gives the arguments, the first error line expected, and the help command that the
// second line points to.
void CliTest::usageErrorsExitWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("help");

    const QString general = QStringLiteral("marrowfield-cli --help");
    const QString badPort = QStringLiteral("端口应为0～65535的整数。");
    QTest::newRow("no command")
        << QStringList{}
        << "请指定命令：serve、discover、list、get、put、records、roster 或 collect。" << general;
    QTest::newRow("unknown command")
        << QStringList{"fetch", "--port", "1"}
        << "未知命令“fetch”；可用命令为 serve、discover、list、get、put、records、roster、"
           "collect。"
        << general;
    // The message names the option without its dashes.
    QTest::newRow("unknown option") << QStringList{"list", "--bogus"} << "未知选项“bogus”。"
                                    << "marrowfield-cli list --help";
    // --port is the last argument, so it has no value.
    QTest::newRow("missing value")
        << QStringList{"get", "--file", "notes.txt", "--port"} << "选项“--port”缺少取值。"
        << "marrowfield-cli get --help";
    QTest::newRow("value for a switch")
        << QStringList{"get", "--file", "notes.txt", "--force=yes"} << "选项“--force”不接受取值。"
        << "marrowfield-cli get --help";
    QTest::newRow("port above range")
        << QStringList{"list", "--port", "65536"} << badPort << "marrowfield-cli list --help";
    // --wait accepts 0 to 604800 seconds; -1, 604801 and "1m" all fall outside that.
    const QString badWait = QStringLiteral("等待秒数应为0～604800的整数。");
    QTest::newRow("negative wait")
        << QStringList{"list", "--wait", "-1"} << badWait << "marrowfield-cli list --help";
    QTest::newRow("wait beyond a week") << QStringList{"get", "--file", "a", "--wait", "604801"}
                                        << badWait << "marrowfield-cli get --help";
    QTest::newRow("wait not a number")
        << QStringList{"put", "--student", "S1", "--name", "张三", "--wait", "1m", "hw.txt"}
        << badWait << "marrowfield-cli put --help";
    QTest::newRow("negative port")
        << QStringList{"put", "--student", "S1", "--name", "张三", "--port", "-1", "homework.txt"}
        << badPort << "marrowfield-cli put --help";
    QTest::newRow("port not a number")
        << QStringList{"serve", "--share", "s", "--inbox", "i",  "--task",
                       "T",     "--title", "t", "--port",  "80a"}
        << badPort << "marrowfield-cli serve --help";
    // --seconds must be 1 to 60, so 0, 61 and "2s" are refused.
    const QString badSeconds = QStringLiteral("秒数应为1～60的整数。");
    QTest::newRow("no seconds") << QStringList{"discover", "--seconds", "0"} << badSeconds
                                << "marrowfield-cli discover --help";
    QTest::newRow("too many seconds") << QStringList{"discover", "--seconds", "61"} << badSeconds
                                      << "marrowfield-cli discover --help";
    QTest::newRow("seconds not a number") << QStringList{"discover", "--seconds", "2s"}
                                          << badSeconds << "marrowfield-cli discover --help";
    QTest::newRow("missing option")
        << QStringList{"serve", "--share", "s", "--inbox", "i", "--task", "T"}
        << "缺少选项 --title。"
        << "marrowfield-cli serve --help";
    QTest::newRow("missing file") << QStringList{"put", "--student", "S1", "--name", "张三"}
                                  << "缺少要提交的文件。"
                                  << "marrowfield-cli put --help";
    QTest::newRow("extra argument")
        << QStringList{"records", "--inbox", "i", "--task", "T", "more"} << "多余的参数：more。"
        << "marrowfield-cli records --help";
    QTest::newRow("collect without a target")
        << QStringList{"collect", "--inbox", "i", "--task", "T"} << "缺少选项 --to。"
        << "marrowfield-cli collect --help";
    // A date without a time is refused, and the message shows the full format.
    QTest::newRow("deadline without a time")
        << QStringList{"roster",   "--inbox", "i",          "--task",    "T",
                       "--roster", "r",       "--deadline", "2026-12-13"}
        << "截止时间应写成“YYYY-MM-DD HH:MM”（本地时间），例如“2026-12-13 18:00”。"
        << "marrowfield-cli roster --help";
}

void CliTest::usageErrorsExitWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QString, help);

    // A usage error exits with 2, writes nothing to standard output, and puts the message and a
    // line naming the help command on standard error.
    const Outcome outcome = run(arguments);
    QCOMPARE(outcome.code, 2);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err, message + "\n请运行 " + help + " 查看用法。\n");
    // Nothing ran: no inbox was made.
    QCOMPARE(tree(work), QStringList{"homework.txt"});
}

// The rows hold placeholders, which the test fills in because the folders exist only after init().
void CliTest::serveRefusesToStart_data()
{
    QTest::addColumn<QString>("shareDir");
    QTest::addColumn<QString>("inboxDir");
    QTest::addColumn<QString>("taskId");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing share") << "{work}/absent"
                                   << "{inbox}" << task << "发布目录不存在或是链接。";
    // An inbox inside share is refused, so serve never publishes its own inbox.
    QTest::newRow("inbox inside share")
        << "{share}"
        << "{share}/inbox" << task << "发布目录与收件目录不能相同或互相包含。";
    // One refusal message covers both the task id and the title.
    QTest::newRow("task with a blank")
        << "{share}"
        << "{inbox}"
        << "Lab 3"
        << "任务编号应为1～32位英文字母、数字、下划线或短横线；任务标题为1～80字。";
}

void CliTest::serveRefusesToStart()
{
    QFETCH(QString, shareDir);
    QFETCH(QString, inboxDir);
    QFETCH(QString, taskId);
    QFETCH(QString, message);

    // Fills {work}, {share} and {inbox}; expand() cannot do this, since it does not know share or
    // inbox.
    const auto place = [this](QString path) {
        return path.replace("{work}", work).replace("{share}", share).replace("{inbox}", inbox);
    };
    const Outcome outcome = run({"serve", "--share", place(shareDir), "--inbox", place(inboxDir),
                                 "--task", taskId, "--title", title, "--port", "0"});
    // A refused start exits with 1, with only the message on standard error.
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err, message + "\n");
    // share is unchanged in every row, so the inbox inside it was never created.
    QCOMPARE(tree(share), (QStringList{"data.bin", "notes.txt"}));
}

void CliTest::serveReportsBusyPort()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    QTcpServer probe;
    // Confirms that the port cannot be bound again on this system before serve is asked to use it.
    QVERIFY(!probe.listen(QHostAddress::LocalHost, holder.serverPort()));

    const Outcome outcome = run({"serve", "--share", share, "--inbox", inbox, "--task", task,
                                 "--title", title, "--port", QString::number(holder.serverPort())});
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err,
             QStringLiteral("端口已被占用：请换一个端口，或填0由系统自动选择。") + "\n");
}

void CliTest::serveStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("receiving");

    // SIGTERM and SIGINT both stop serve; the third row stops it while a transfer is in progress.
    QTest::newRow("SIGTERM, idle") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, idle") << int(SIGINT) << false;
    QTest::newRow("SIGTERM, receiving a submission") << int(SIGTERM) << true;
}

void CliTest::serveStopsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, receiving);

    Teacher teacher;
    QVERIFY(serve(teacher));
    QTcpSocket student;
    if (receiving) {
        // A raw socket plays a student who announces a 10-byte file and then sends nothing more,
        // so the transfer is still in progress when the signal comes.
        student.connectToHost(QHostAddress::LocalHost, teacher.port);
        QVERIFY(student.waitForConnected(5000));
        student.write(Wire::json(Wire::Message::put(task, "S1", "张三", "late.txt", 10)));
        Wire::Decoder decoder;
        QVector<Wire::Frame> frames;
        QString error;
        // Reads until a frame has been decoded or 5 s pass without data.
        while (frames.isEmpty() && student.waitForReadyRead(5000))
            QVERIFY(feedDecoder(decoder, student.readAll(), frames, error));
        QCOMPARE(frames.size(), 1);
        // The teacher's ready reply shows that the submission was accepted and is waiting for its
        // bytes.
        QCOMPARE(Wire::Message::op(QJsonDocument::fromJson(frames.at(0).payload).object()),
                 Wire::Op::ready);
    }

    // The signal ends serve normally, with exit code 0.
    QCOMPARE(stop(teacher, signal), 0);
    QStringList expected{teacher.lines().value(0)};
    // With a transfer in progress, serve reports the interrupted transfer and a summary of zero
    // saved and one cut off, instead of the plain stop line.
    if (receiving)
        expected << QStringLiteral("传输未完成：教师端停止服务。")
                 << QStringLiteral(
                        "教师端已停止：0份已收齐的提交已保存并回执，1个未完成的传输已中断。");
    else
        expected << stopLine;
    QCOMPARE(teacher.lines(), expected);
    // Nothing may go to standard error on a signal stop.
    QCOMPARE(QString::fromUtf8(teacher.process->readAllStandardError()), QString());
    // The unfinished submission left nothing behind.
    QCOMPARE(tree(inbox), receiving ? QStringList{".incoming"} : QStringList{});
}

void CliTest::listPrintsCatalogue()
{
    Teacher teacher;
    QVERIFY(serve(teacher));
    const QString port = QString::number(teacher.port);

    // --json prints the whole catalogue as one line of JSON.
    const Outcome json = run({"list", "--port", port, "--json"});
    QCOMPARE(json.code, 0);
    QCOMPARE(json.err, QString());
    QVERIFY(json.out.endsWith('\n'));
    QCOMPARE(json.out.count('\n'), 1);
    const QJsonObject catalog = parseObject(json.out);
    QCOMPARE(catalog.value("op").toString(), QStringLiteral("list"));
    // The catalogue carries version 1, the task and title given to serve, and one entry per
    // published file.
    QCOMPARE(catalog.value("version").toInt(), 1);
    QCOMPARE(catalog.value("task").toString(), task);
    QCOMPARE(catalog.value("title").toString(), title);
    const QJsonArray files = catalog.value("files").toArray();
    QCOMPARE(files.size(), 2);

    QStringList expected{QStringLiteral("当前任务：第三次实验（Lab-3）；可下载2个文件。")};
    QMap<QString, qint64> sizes;
    for (const QJsonValue& file : files) {
        const QJsonObject entry = file.toObject();
        // Each file id is 36 characters long.
        QCOMPARE(entry.value("id").toString().size(), 36);
        sizes.insert(entry.value("file").toString(), qint64(entry.value("size").toDouble()));
        // The expected plain output lists the files in the same order as the JSON, one
        // name-tab-size line each, after the task line.
        expected << entry.value("file").toString() + '\t' +
                        QString::number(qint64(entry.value("size").toDouble()));
    }
    QCOMPARE(sizes,
             (QMap<QString, qint64>{{"data.bin", data.size()}, {"notes.txt", notes.size()}}));

    const Outcome plain = run({"list", "--port", port});
    QCOMPARE(plain.code, 0);
    QCOMPARE(plain.err, QString());
    // The plain form is exactly the task line and the file lines, each ending in a newline.
    QCOMPARE(plain.out, expected.join('\n') + '\n');
}

void CliTest::getSavesOnlyVerifiedFiles()
{
    Teacher teacher;
    QVERIFY(serve(teacher));
    const QString port = QString::number(teacher.port);
    // --to is relative, so the file lands under work, and the nested folders are created on the
    // way.
    const QString target = work + "/dl/nested/data.bin";
    const QStringList get{"get", "--port", port, "--file", "data.bin", "--to", "dl/nested"};

    Outcome outcome = run(get);
    QCOMPARE(outcome.code, 0);
    // The message names the path as it was given.
    QCOMPARE(outcome.out, QStringLiteral("下载已校验并保存：dl/nested/data.bin\n"));
    QCOMPARE(outcome.err, QString());
    QCOMPARE(readFile(target), data);

    // An existing file at the target makes get refuse with 1 and leave the file untouched.
    QVERIFY(writeFile(target, "old"));
    outcome = run(get);
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err,
             QStringLiteral(
                 "目标文件已存在：dl/nested/data.bin；加 --force 才会在校验通过后替换它。\n"));
    QCOMPARE(readFile(target), QByteArray("old"));

    // --force replaces the file once the download has passed its check.
    outcome = run(get + QStringList{"--force"});
    QCOMPARE(outcome.code, 0);
    QCOMPARE(outcome.out, QStringLiteral("下载已校验并保存：dl/nested/data.bin\n"));
    QCOMPARE(readFile(target), data);

    // Without --to the file lands in the current folder.
    outcome = run({"get", "--port", port, "--file", "notes.txt"});
    QCOMPARE(outcome.code, 0);
    // Without --to, the message names the canonical absolute path of work.
    QCOMPARE(outcome.out,
             "下载已校验并保存：" + QFileInfo(work).canonicalFilePath() + "/notes.txt\n");
    QCOMPARE(readFile(work + "/notes.txt"), notes);
    // Only the downloaded files were added to work; no temporary file is left behind.
    QCOMPARE(tree(work),
             (QStringList{"dl", "dl/nested", "dl/nested/data.bin", "homework.txt", "notes.txt"}));

    // Each download was confirmed to the teacher: the student wrote "received" before exiting.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.read().count(confirmed), 3, 10000);
    QCOMPARE(stop(teacher, SIGTERM), 0);
    // No transfer ended unfinished.
    QVERIFY(!teacher.lines().join('\n').contains(QStringLiteral("传输未完成")));
}

void CliTest::putPrintsReceiptThatRecordsList()
{
    Teacher teacher;
    QVERIFY(serve(teacher));
    // The name has blanks on both sides; the receipt shows it trimmed.
    const QStringList put{"put",       "--port",      QString::number(teacher.port),
                          "--student", "S1",          "--name",
                          " 张三 ",    "homework.txt"};

    const Outcome first = run(put);
    QCOMPARE(first.code, 0);
    QCOMPARE(first.err, QString());
    // put prints the receipt as one line of JSON on standard output.
    QCOMPARE(first.out.count('\n'), 1);
    const QJsonObject receipt = parseObject(first.out);
    QCOMPARE(receipt.value("task").toString(), task);
    QCOMPARE(receipt.value("student").toString(), QStringLiteral("S1"));
    QCOMPARE(receipt.value("name").toString(), QStringLiteral("张三"));
    QCOMPARE(receipt.value("file").toString(), QStringLiteral("homework.txt"));
    QCOMPARE(qint64(receipt.value("size").toDouble()), qint64(homework.size()));
    // The receipt's sha256 is the lowercase hex digest of the submitted bytes.
    QCOMPARE(receipt.value("sha256").toString(),
             QString::fromLatin1(
                 QCryptographicHash::hash(homework, QCryptographicHash::Sha256).toHex()));
    const QString id = receipt.value("id").toString();
    QCOMPARE(id.size(), 36);
    // The file is stored under inbox, task, student and receipt id, with its own name.
    QCOMPARE(readFile(QStringLiteral("%1/%2/S1/%3/homework.txt").arg(inbox, task, id)), homework);

    const QStringList records{"records", "--inbox", inbox, "--task", task};
    Outcome listed = run(records);
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.err, QString());
    // records prints the stored receipt exactly as put printed it.
    QCOMPARE(listed.out, first.out);

    // A second submission is a second record.
    const Outcome second = run(put);
    QCOMPARE(second.code, 0);
    listed = run(records);
    QCOMPARE(listed.code, 0);
    QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    QStringList expected{first.out.trimmed(), second.out.trimmed()};
    // Both lists are sorted, so the check does not depend on the order in which records lists
    // them.
    lines.sort();
    expected.sort();
    QCOMPARE(lines, expected);

    // A task with no submissions lists nothing and still exits with 0.
    const Outcome otherTask = run({"records", "--inbox", inbox, "--task", "Lab-4"});
    QCOMPARE(otherTask.code, 0);
    QCOMPARE(otherTask.out, QString());

    QCOMPARE(stop(teacher, SIGTERM), 0);
    // serve logs each saved submission with the student, name, file and receipt id.
    QVERIFY(teacher.lines().contains("已保存：S1 张三，文件homework.txt，回执" + id));
}

void CliTest::studentFailuresExitWithOne_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Port 0 is refused before any connection is tried.
    QTest::newRow("port 0") << QStringList{"list", "--port", "0"} << "教师地址或端口无效。";
    // {closed} is the port that expand() released, so the connection is refused.
    QTest::newRow("nobody listening")
        << QStringList{"list", "--port", "{closed}"}
        << QStringLiteral(
               "教师端拒绝连接：教师端可能尚未启动，或端口与教师端显示的不一致，请核对后重试。");
    QTest::newRow("file not listed")
        << QStringList{"get", "--port", "{port}", "--file", "missing.txt"}
        << "教师文件列表中没有文件“missing.txt”。";
    // A --to made only of a blank cannot be created.
    QTest::newRow("empty download folder")
        << QStringList{"get", "--port", "{port}", "--file", "notes.txt", "--to", " "}
        << "下载目录无法创建。";
    // A student number with a blank is refused before anything is sent.
    QTest::newRow("invalid student number")
        << QStringList{"put", "--port", "{port}", "--student",
                       "S 1", "--name", "张三",   "homework.txt"}
        << QStringLiteral("学号应为1～32位英文字母、数字、下划线或短横线，不能含空格、汉字或其他符"
                          "号。");
    QTest::newRow("missing file") << QStringList{"put", "--port", "{port}", "--student",
                                                 "S1",  "--name", "张三",   "absent.txt"}
                                  << QStringLiteral("找不到作业文件：absent.txt");
    QTest::newRow("missing inbox")
        << QStringList{"records", "--inbox", "{work}/absent", "--task", task} << "收件目录不存在。";
}

void CliTest::studentFailuresExitWithOne()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);

    Teacher teacher;
    // A real serve runs, so the {port} rows reach a live teacher.
    QVERIFY(serve(teacher));
    const Outcome outcome = run(expand(arguments, teacher.port));
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err, message + "\n");
    // A failing student command leaves work as it was, and nothing is made for the task in the
    // inbox.
    QCOMPARE(tree(work), QStringList{"homework.txt"});
    QVERIFY(!QFileInfo::exists(inbox + "/" + task));
}

void CliTest::interruptCancelsStudentTask_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("signal");

    // In the list row the teacher never answers the catalogue request; in the get and put rows the
    // catalogue is answered and the second request is left hanging.
    QTest::newRow("list") << QStringList{"list", "--port", "{port}"} << QStringList{"list"}
                          << int(SIGINT);
    QTest::newRow("get") << QStringList{"get",       "--port", "{port}", "--file",
                                        "notes.txt", "--to",   "dl"}
                         << QStringList{"list", "get"} << int(SIGINT);
    const QStringList put{"put", "--port", "{port}", "--student",
                          "S1",  "--name", "张三",   "homework.txt"};
    QTest::newRow("put") << put << QStringList{"list", "put"} << int(SIGINT);
    // SIGTERM cancels a put just as SIGINT does.
    QTest::newRow("put, SIGTERM") << put << QStringList{"list", "put"} << int(SIGTERM);
}

void CliTest::interruptCancelsStudentTask()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, requests);
    QFETCH(int, signal);

    StallingTeacher teacher;
    // A single expected request means the catalogue itself must go unanswered.
    teacher.answersList = requests.size() > 1;
    QVERIFY(teacher.listen());
    QProcess* student = launch(expand(arguments, teacher.listener.serverPort()));
    // Once the teacher has seen exactly the expected requests and the student is still running,
    // the student is stuck waiting on the last of them.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.requests, requests, 10000);
    QCOMPARE(student->state(), QProcess::Running);

    ::kill(pid_t(student->processId()), signal);
    const Outcome outcome = collect(student);
    // A cancelled task exits with 1 and puts only the cancel line on standard error.
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err, cancelled + "\n");
    // A cancelled download leaves neither the file nor its temporary behind.
    const QStringList expected = arguments.contains("--to") ? QStringList{"dl", "homework.txt"}
                                                            : QStringList{"homework.txt"};
    QCOMPARE(tree(work), expected);
}

// The teacher's 16 connections are taken: the student is turned away, says once on standard
// error that it is waiting, and hands in by itself as soon as there is room.
void CliTest::putWaitsWhileTeacherIsFull()
{
    // An in-process server keeps answering while collect() runs the event loop, and its log and
    // store can be inspected directly.
    FileServer server;
    QString error;
    QVERIFY2(server.start(share, inbox, task, title, QHostAddress::LocalHost, 0, error),
             qPrintable(error));
    QSignalSpy log(&server, &FileServer::log);
    Squatters squatters;
    // The squatters hold all the server's connections, so the student is refused at first.
    QVERIFY(squatters.fill(server));

    QProcess* student = launch({"put", "--port", QString::number(server.serverPort()), "--student",
                                "S1", "--name", "张三", "homework.txt"});
    // The first log line is the refusal at 16 connections; the test waits until there are at least
    // two lines.
    QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 2, 10000);
    QCOMPARE(log.first().first().toString(), QStringLiteral("连接数已达16，拒绝新连接。"));
    QCOMPARE(student->state(), QProcess::Running);
    // Freeing the connections lets the student's next attempt through.
    squatters.leave();

    const Outcome outcome = collect(student);
    QCOMPARE(outcome.code, 0);
    const QJsonObject receipt = parseObject(outcome.out.trimmed());
    QCOMPARE(receipt.value("student").toString(), QStringLiteral("S1"));
    QCOMPARE(receipt.value("sha256").toString(), sha256(homework));
    // Standard error carries one line for the second attempt and one line when room is found, with
    // the seconds waited.
    QVERIFY2(QRegularExpression(QStringLiteral("^教师端忙，已等待0分钟，第2次尝试\n教师端有空位了，"
                                               "共等待\\d+秒。\n$"))
                 .match(outcome.err)
                 .hasMatch(),
             qPrintable(outcome.err));
    // The submission was stored exactly once.
    QCOMPARE(RecordReader(server.submissionStore().root).records(task).size(), 1);
}

// With --wait a script gets its bound: a teacher that stays full ends the command with the
// sentence that says so, and nothing was handed in.
void CliTest::waitBoundEndsTheWait()
{
    FileServer server;
    QString error;
    QVERIFY2(server.start(share, inbox, task, title, QHostAddress::LocalHost, 0, error),
             qPrintable(error));
    Squatters squatters;
    QVERIFY(squatters.fill(server));

    // --wait 1 bounds the wait to one second.
    QProcess* student = launch({"put", "--port", QString::number(server.serverPort()), "--wait",
                                "1", "--student", "S1", "--name", "张三", "homework.txt"});
    const Outcome outcome = collect(student);
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    // The time waited may read 1 or 2 seconds, depending on when the check falls.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^教师端忙，已等待0分钟，第2次尝试\n教师端一直忙，已等待[12]秒，"
                                "到了设定的等待上限。没有取到任务与文件列表，请稍后重新刷新。\n$"))
                 .match(outcome.err)
                 .hasMatch(),
             qPrintable(outcome.err));
    // Nothing was stored.
    QCOMPARE(RecordReader(server.submissionStore().root).records(task).size(), 0);
}

void CliTest::peerTextIsEscapedOnTerminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("printed");

    // The same text as raw below, in the form the terminal must show.
    const QString shown =
        QStringLiteral("\\x1b[2J\\x1b]0;x\\x07\\x0d下载已校验并保存\\u2028第二行\\u202efdp.exe");
    // list prints the title escaped in its plain output and exits with 0.
    QTest::newRow("title in the catalogue")
        << QStringList{"list", "--port", "{port}"} << 0
        << QStringLiteral("当前任务：%1（%2）；可下载1个文件。\nnotes.txt\t%3\n")
               .arg(shown, task)
               .arg(notes.size());
    // get receives the text as the error reply to its request, prints it escaped on standard error
    // and exits with 1.
    QTest::newRow("teacher's error text")
        << QStringList{"get", "--port", "{port}", "--file", "notes.txt", "--to", "dl"} << 1
        << shown + "\n";
}

// The teacher's title and error texts reach the terminal with every control character, line
// separator and direction control written as a visible escape.
void CliTest::peerTextIsEscapedOnTerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, printed);

    const QString raw =
        QStringLiteral("\x1b[2J\x1b]0;x\x07\r下载已校验并保存\u2028第二行\u202Efdp.exe");
    StallingTeacher teacher;
    // The raw text becomes the catalogue's title; the single file is still notes.txt.
    teacher.catalog = Wire::Message::catalog(
        task, raw,
        QJsonArray{Wire::Message::fileEntry(QStringLiteral("f-1"), QStringLiteral("notes.txt"),
                                            notes.size())});
    // Every request other than list gets an error reply carrying the raw text.
    teacher.answer = Wire::Message::error(raw);
    QVERIFY(teacher.listen());
    const Outcome outcome = run(expand(arguments, teacher.listener.serverPort()));
    QCOMPARE(outcome.code, code);
    QCOMPARE(code == 0 ? outcome.out : outcome.err, printed);
    // Beyond the exact match, every printed character other than newline and tab must be neither a
    // control character nor one that Wire::deceptive flags.
    for (const QChar c : outcome.out + outcome.err)
        QVERIFY2(c == '\n' || c == '\t' ||
                     (c.category() != QChar::Other_Control && !Wire::deceptive(c.unicode())),
                 qPrintable(QString::number(c.unicode(), 16)));
}

void CliTest::serveTeachesWindowClient()
{
    Teacher teacher;
    QVERIFY(serve(teacher));
    // The in-process FileClient talks to the serve child process over the same protocol as the
    // command line.
    FileClient client;
    QSignalSpy finished(&client, &FileClient::finished);
    QSignalSpy catalogs(&client, &FileClient::catalogReceived);
    QSignalSpy receipts(&client, &FileClient::receiptReceived);
    const QString host = QStringLiteral("127.0.0.1");
    QString error;

    QVERIFY2(client.fetch(host, teacher.port, error), qPrintable(error));
    QVERIFY(finished.wait(10000));
    // Each finished signal carries a success flag and a message; the three operations add one
    // entry each, which are read by index.
    QCOMPARE(finished.at(0), (QVariantList{true, QStringLiteral("已取得任务和文件列表。")}));
    QCOMPARE(catalogs.count(), 1);
    const QJsonObject catalog = catalogs.at(0).at(0).toJsonObject();
    QCOMPARE(catalog.value("task").toString(), task);
    QJsonObject entry;
    // Picks the data.bin entry from the catalogue for the download.
    for (const QJsonValue& file : catalog.value("files").toArray()) {
        if (file.toObject().value("file").toString() == QLatin1String("data.bin"))
            entry = file.toObject();
    }
    QVERIFY(!entry.isEmpty());

    const QString target = work + "/data.bin";
    QVERIFY2(client.download(host, teacher.port, task, entry, target, false, error),
             qPrintable(error));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(1), (QVariantList{true, "下载已校验并保存：" + target}));
    QCOMPARE(readFile(target), data);

    QVERIFY2(client.upload(host, teacher.port, task, "S2", "李四", work + "/homework.txt", error),
             qPrintable(error));
    QVERIFY(finished.wait(10000));
    QCOMPARE(receipts.count(), 1);
    // The receipt's id appears in the finished message and in the teacher's log.
    const QString id = receipts.at(0).at(0).toJsonObject().value("id").toString();
    QCOMPARE(finished.at(2), (QVariantList{true, "教师已校验并保存。提交回执：" + id}));

    // The download's confirmation reaches the teacher after the client's own end.
    QTRY_COMPARE_WITH_TIMEOUT(teacher.read().size(), 3, 10000);
    QCOMPARE(stop(teacher, SIGTERM), 0);
    // The teacher's log holds its start line, the download confirmation, the saved submission and
    // the stop line, in that order.
    QCOMPARE(teacher.lines(),
             (QStringList{teacher.lines().value(0), confirmed,
                          "已保存：S2 李四，文件homework.txt，回执" + id, stopLine}));
}

void CliTest::windowServerTeachesCli()
{
    // Declared first: the server logs its stop while it is destroyed.
    QStringList log;
    FileServer server;
    connect(&server, &FileServer::log, this, [&log](const QString& line) { log << line; });
    QSignalSpy saved(&server, &FileServer::submissionSaved);
    QString error;
    QVERIFY2(server.start(share, inbox, task, title, QHostAddress::LocalHost, 0, error),
             qPrintable(error));
    const QString port = QString::number(server.serverPort());

    const Outcome listed = run({"list", "--port", port, "--json"});
    QCOMPARE(listed.code, 0);
    // The CLI's JSON catalogue equals the server's own catalogue object.
    QCOMPARE(parseObject(listed.out), server.catalog());

    const Outcome fetched = run({"get", "--port", port, "--file", "data.bin", "--to", "dl"});
    QCOMPARE(fetched.code, 0);
    QCOMPARE(fetched.out, QStringLiteral("下载已校验并保存：dl/data.bin\n"));
    QCOMPARE(readFile(work + "/dl/data.bin"), data);
    // The confirmation reaches the server separately from the command's own exit, so the test
    // waits for the log line.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(confirmed), 10000);

    const Outcome submitted =
        run({"put", "--port", port, "--student", "S3", "--name", "王五", "homework.txt"});
    QCOMPARE(submitted.code, 0);
    QCOMPARE(submitted.err, QString());
    QCOMPARE(saved.count(), 1);
    // put's printed receipt equals the object carried by the server's submissionSaved signal, and
    // it is the task's only stored record.
    QCOMPARE(parseObject(submitted.out), saved.at(0).at(0).toJsonObject());
    QCOMPARE(RecordReader(server.submissionStore().root).records(task),
             QVector<QJsonObject>{saved.at(0).at(0).toJsonObject()});
    QVERIFY(!log.join('\n').contains(QStringLiteral("传输未完成")));
}

// A stored submission, as the teacher's store keeps it after an upload.
QJsonObject CliTest::store(const QString& student, const QString& name, const QString& file,
                           const QByteArray& bytes)
{
    SubmissionStore inboxStore;
    QJsonObject receipt;
    QString error;
    // A failed store only warns and returns an empty receipt, which the test's later comparisons
    // then expose.
    if (!inboxStore.setRoot(inbox, error) ||
        !storeSubmission(inboxStore, Wire::Message::put(task, student, name, file, bytes.size()),
                         QString(), bytes, receipt, error))
        qWarning("not stored: %s", qPrintable(error));
    // Keeps successive stores at least 3 ms apart, so each later submission has a later time.
    QTest::qSleep(3);
    return receipt;
}

void CliTest::rosterListsEveryStudent()
{
    // S1 hands in twice, so its latest file is b.txt; X9 is not on the roster.
    const QJsonObject first = store("S1", "张三", "a.txt", "one");
    const QJsonObject second = store("S1", "张三", "b.txt", "one again");
    const QJsonObject other = store("X9", "外人", "x.txt", "x");
    Q_UNUSED(first);
    QVERIFY(writeFile(work + "/名单.csv",
                      QTextCodec::codecForName("GB18030")->fromUnicode(QStringLiteral(
                          "学号,姓名\r\nS1,张三\r\nS2,李四\r\n坏行\r\ns1,重复\r\n"))));
    const QStringList arguments{"roster", "--inbox", inbox, "--task", task, "--roster", "名单.csv"};

    // Each output line is tab-separated: student, name, status, count, latest time, file, peer and
    // conflict.
    const Outcome plain = run(arguments);
    QCOMPARE(plain.code, 0);
    // Submissions stored without their address show 未知, and no 来源冲突 is made up.
    QCOMPARE(plain.out, QStringLiteral("S1\t张三\t已交\t2\t%1\tb.txt\t未知\t\n"
                                       "S2\t李四\t未交\t0\t\t\t\t\n"
                                       "X9\t外人\t名单外\t1\t%2\tx.txt\t未知\t\n")
                            .arg(Roster::localTime(second), Roster::localTime(other)));
    QCOMPARE(plain.err,
             QStringLiteral("第4行：学号“坏行”无效：应为1～32位英文字母、数字、下划线或短横线。\n"
                            "第5行：学号s1与第2行重复。\n"
                            "名单2人：已交1，迟交0，未交1；名单外1人\n"));

    // The deadline in 2000 falls before every submission, so S1 turns from handed in to late;
    // --json prints the same columns as one object per line.
    const Outcome json = run(arguments + QStringList{"--json", "--deadline", "2000-01-01 00:00"});
    QCOMPARE(json.code, 0);
    const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(parseObject(lines.at(0)), (QJsonObject{{"student", "S1"},
                                                    {"name", "张三"},
                                                    {"status", "迟交"},
                                                    {"count", 2},
                                                    {"latest", Roster::localTime(second)},
                                                    {"file", "b.txt"},
                                                    {"peer", "未知"},
                                                    {"conflict", ""}}));
    QCOMPARE(parseObject(lines.at(1)), (QJsonObject{{"student", "S2"},
                                                    {"name", "李四"},
                                                    {"status", "未交"},
                                                    {"count", 0},
                                                    {"latest", ""},
                                                    {"file", ""},
                                                    {"peer", ""},
                                                    {"conflict", ""}}));
    QVERIFY(json.err.endsWith("名单2人：已交0，迟交1，未交1；名单外1人\n"));

    // The same roster as a spreadsheet's workbook, with a 序号 column.
    QString error;
    // The same two students in a workbook with an extra number column give the same output, and no
    // row warnings, since every row is valid.
    QVERIFY2(Xlsx::write(work + "/名单.xlsx", "一班", {"序号", "学号", "姓名"},
                         {{1, QStringLiteral("S1"), QStringLiteral("张三")},
                          {2, QStringLiteral("S2"), QStringLiteral("李四")}},
                         error),
             qPrintable(error));
    const Outcome book = run({"roster", "--inbox", inbox, "--task", task, "--roster", "名单.xlsx"});
    QCOMPARE(book.code, 0);
    QCOMPARE(book.out, plain.out);
    QCOMPARE(book.err, QStringLiteral("名单2人：已交1，迟交0，未交1；名单外1人\n"));
}

void CliTest::rosterAndCollectRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // Each row is refused with exit code 1 and changes nothing on disk apart from collect's target
    // folder.
    QTest::newRow("roster: a binary roster")
        << QStringList{"roster", "--inbox", "{inbox}", "--task", task, "--roster", "picture.png"}
        << "名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。";
    QTest::newRow("roster: no roster file")
        << QStringList{"roster", "--inbox", "{inbox}", "--task", task, "--roster", "absent.csv"}
        << "无法读取名单文件。";
    QTest::newRow("roster: no inbox")
        << QStringList{"roster", "--inbox", "{work}/absent", "--task", task, "--roster", "r.csv"}
        << "收件目录不存在。";
    // Without --roster, the roster kept with the task is used, and there is none here.
    QTest::newRow("roster: no roster given or kept")
        << QStringList{"roster", "--inbox", "{inbox}", "--task", task}
        << "任务Lab-3没有保存的名单，请用 --roster 指定名单文件。";
    QTest::newRow("roster: invalid task")
        << QStringList{"roster", "--inbox", "{inbox}", "--task", "a/b", "--roster", "r.csv"}
        << "任务编号无效：应为1～32位英文字母、数字、下划线或短横线。";
    // linked is a symbolic link to a folder outside work, which the test makes.
    QTest::newRow("collect: target is a link")
        << QStringList{"collect", "--inbox", "{inbox}", "--task", task, "--to", "linked"}
        << "整理目录不存在、不是目录，或本身是链接。";
    QTest::newRow("collect: target inside the inbox")
        << QStringList{"collect", "--inbox", "{inbox}", "--task", task, "--to", "{inbox}/out"}
        << "整理目录不能与收件目录重叠，请另选一个目录。";
    QTest::newRow("collect: a binary roster")
        << QStringList{"collect", "--inbox", "{inbox}",  "--task",     task,
                       "--to",    "out",     "--roster", "picture.png"}
        << "名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。";
}

void CliTest::rosterAndCollectRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // One stored submission, so that the inbox and the task folder exist.
    store("S1", "张三", "a.txt", "one");
    // A few bytes that are not text, named as a picture, for the binary-roster rows.
    QVERIFY(writeFile(work + "/picture.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    QVERIFY(writeFile(work + "/r.csv", "S1\n"));
    QVERIFY(QDir().mkpath(temp->filePath("elsewhere")));
    QVERIFY(QFile::link(temp->filePath("elsewhere"), work + "/linked"));
    // expand() does not know the inbox, so that placeholder is filled here.
    for (QString& argument : arguments)
        argument.replace("{inbox}", inbox);
    // The whole temporary tree is listed before the run, so any change the refusal makes shows up.
    const QStringList before = tree(temp->path());

    // No row uses {port}, so 0 is passed.
    const Outcome outcome = run(expand(arguments, 0));
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err, message + '\n');
    QStringList after = tree(temp->path());
    // collect creates its target folder before it checks it.
    after.removeOne("inbox/out");
    after.removeOne("work/out");
    QCOMPARE(after, before);
}

// Each collect writes into a folder of its own under --to, with 名单外 work in a subfolder, and
// names it; a second run never mixes with the first.
void CliTest::collectCopiesLatestOnce()
{
    // S1 stores twice, and collect copies only its latest content, "new".
    store("S1", "张三", "a.txt", "old");
    store("S1", "张三", "a.txt", "new");
    store("S2", "李四", "b.txt", "bee");
    store("S3", "王五", "c.txt", "sea");
    // The roster names S1, S2 and S4: S3 handed in from off the roster, and S4 did not hand in at
    // all.
    QVERIFY(writeFile(work + "/r.csv", "S1\nS2\nS4\n"));
    const QStringList arguments{"collect", "--inbox", inbox,      "--task", task,
                                "--to",    "批改",    "--roster", "r.csv"};
    // Lists the run folders under a --to folder, sorted by name.
    const auto folders = [this](const QString& to) {
        return QDir(work + "/" + to).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QString written =
        QStringLiteral("汇总表已写入：提交汇总_Lab-3.csv、提交汇总_Lab-3.xlsx\n");

    const Outcome first = run(arguments);
    QCOMPARE(first.code, 0);
    QCOMPARE(folders("批改").size(), 1);
    const QString one = QDir(work + "/批改/" + folders("批改").first()).canonicalPath();
    // Standard output has one written line per copied file, then the line naming the summary
    // tables.
    QCOMPARE(first.out,
             "已写入：S1_张三_a.txt\n已写入：S2_李四_b.txt\n已写入：S3_王五_c.txt\n" + written);
    QCOMPARE(
        first.err,
        QStringLiteral("整理完成：写入3个，相同跳过0个，内容不同未覆盖0个，失败0个。整理目录：%1；"
                       "汇总表：提交汇总_Lab-3.csv、提交汇总_Lab-3.xlsx。\n"
                       "名单3人：已交2，迟交0，未交1；名单外1人\n")
            .arg(one));
    QCOMPARE(tree(one),
             (QStringList{"S1_张三_a.txt", "S2_李四_b.txt", "名单外", "名单外/S3_王五_c.txt",
                          "提交汇总_Lab-3.csv", "提交汇总_Lab-3.xlsx"}));
    QCOMPARE(readFile(one + "/S1_张三_a.txt"), QByteArray("new"));
    // collectedMismatch reports nothing, so the copies match the store.
    QCOMPARE(collectedMismatch(one, task), QString());

    // Again, with one copy changed by the teacher meanwhile: it stays as it is, and the new run
    // has a folder of its own.
    QVERIFY(writeFile(one + "/S2_李四_b.txt", "bee, marked"));
    // A second run makes a second folder, and the copy the teacher changed in the first folder
    // stays as it is.
    const Outcome again = run(arguments);
    QCOMPARE(again.code, 0);
    QCOMPARE(folders("批改").size(), 2);
    QCOMPARE(readFile(one + "/S2_李四_b.txt"), QByteArray("bee, marked"));
    const QString two = QDir(work + "/批改/" + folders("批改").last()).canonicalPath();
    // The new folder holds the stored content again.
    QCOMPARE(readFile(two + "/S2_李四_b.txt"), QByteArray("bee"));
    QCOMPARE(collectedMismatch(two, task), QString());

    // Without a roster, everyone who handed in.
    const Outcome all = run({"collect", "--inbox", inbox, "--task", task, "--to", "全部"});
    QCOMPARE(all.code, 0);
    const QString every = work + "/全部/" + folders("全部").value(0);
    QCOMPARE(tree(every), (QStringList{"S1_张三_a.txt", "S2_李四_b.txt", "S3_王五_c.txt",
                                       "提交汇总_Lab-3.csv", "提交汇总_Lab-3.xlsx"}));
    QVERIFY(all.err.startsWith(
        "整理完成：写入3个，相同跳过0个，内容不同未覆盖0个，失败0个。整理目录："));
}

// Without --roster or --deadline, what the window kept with the task is used and named on
// standard error; the options still win, and a kept file that cannot be used is reported and
// left out.
void CliTest::keptRosterAndDeadlineStandIn()
{
    const QJsonObject first = store("S1", "张三", "a.txt", "one");
    const QJsonObject other = store("X9", "外人", "x.txt", "x");
    // The kept settings name S1 and S2 and a deadline in 2000, so S1's submission is late.
    ClassSettings::Settings kept;
    kept.rostered = true;
    kept.students = {{"S1", "张三", 1}, {"S2", "李四", 2}};
    kept.deadline = QDateTime(QDate(2000, 1, 1), QTime(8, 0));
    QString error;
    QVERIFY2(ClassSettings::save(inbox, task, kept, error), qPrintable(error));
    const QString used = QStringLiteral("使用任务Lab-3保存的名单（2人）。\n"
                                        "使用任务Lab-3保存的截止时间：2000-01-01 08:00。\n");

    // With neither option given, both kept values are used and announced on standard error before
    // the summary.
    const Outcome plain = run({"roster", "--inbox", inbox, "--task", task});
    QCOMPARE(plain.code, 0);
    QCOMPARE(plain.out, QStringLiteral("S1\t张三\t迟交\t1\t%1\ta.txt\t未知\t\n"
                                       "S2\t李四\t未交\t0\t\t\t\t\n"
                                       "X9\t外人\t名单外\t1\t%2\tx.txt\t未知\t\n")
                            .arg(Roster::localTime(first), Roster::localTime(other)));
    QCOMPARE(plain.err, used + "名单2人：已交0，迟交1，未交1；名单外1人\n");

    // Given options override the kept values: the roster is X9 alone and the deadline lies far
    // ahead, so X9 is on time, S1 is off the roster, and no announcement lines appear.
    QVERIFY(writeFile(work + "/r.csv", "X9\n"));
    const Outcome given = run({"roster", "--inbox", inbox, "--task", task, "--roster", "r.csv",
                               "--deadline", "2099-01-01 00:00"});
    QCOMPARE(given.code, 0);
    QCOMPARE(given.err, QStringLiteral("名单1人：已交1，迟交0，未交0；名单外1人\n"));

    // collect with no options uses the kept values too, so X9 is copied into the off-roster
    // subfolder.
    const Outcome collected = run({"collect", "--inbox", inbox, "--task", task, "--to", "批改"});
    QCOMPARE(collected.code, 0);
    const QString folder =
        QDir(work + "/批改/" +
             QDir(work + "/批改").entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0))
            .canonicalPath();
    QCOMPARE(collected.err,
             used +
                 QStringLiteral("整理完成：写入2个，相同跳过0个，内容不同未覆盖0个，失败0个。"
                                "整理目录：%1；汇总表：提交汇总_Lab-3.csv、提交汇总_Lab-3.xlsx。\n")
                     .arg(folder) +
                 "名单2人：已交0，迟交1，未交1；名单外1人\n");
    QCOMPARE(tree(folder), (QStringList{"S1_张三_a.txt", "名单外", "名单外/X9_外人_x.txt",
                                        "提交汇总_Lab-3.csv", "提交汇总_Lab-3.xlsx"}));

    // A kept file that is a link is not followed: reported, and there is no roster.
    const QString path = inbox + "/" + task + "/" + ClassSettings::FileName;
    // The kept file is moved into work and replaced by a link to it.
    QVERIFY(QFile::rename(path, work + "/kept.json"));
    QVERIFY(QFile::link(work + "/kept.json", path));
    // The link is ignored with a warning, so the task has no roster and roster exits with 1.
    const Outcome linked = run({"roster", "--inbox", inbox, "--task", task});
    QCOMPARE(linked.code, 1);
    QCOMPARE(linked.out, QString());
    QCOMPARE(linked.err,
             QStringLiteral("任务Lab-3保存的名单和截止时间（.class.json）是链接，已忽略。\n"
                            "任务Lab-3没有保存的名单，请用 --roster 指定名单文件。\n"));
}

// `serve` tells the class the deadline the window kept with the task: a student's list shows it
// in local time and its JSON carries it; without one, or with a kept file that cannot be used,
// the catalogue has none.
void CliTest::serveAnnouncesKeptDeadline_data()
{
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<QString>("served");  // the line serve adds after its first
    QTest::addColumn<QString>("refusal"); // on serve's standard error
    // The deadline the catalogue must carry, invalid when there is none.
    QTest::addColumn<QDateTime>("deadline");

    ClassSettings::Settings settings;
    settings.deadline = QDateTime(QDate(2026, 12, 13), QTime(18, 0));
    // A kept deadline is announced in serve's output after its first line.
    QTest::newRow("deadline kept")
        << ClassSettings::toJson(settings) << "使用任务Lab-3保存的截止时间：2026-12-13 18:00。"
        << "" << settings.deadline;
    settings.deadline = QDateTime();
    settings.rostered = true;
    settings.students = {{"S1", "张三", 1}};
    // A kept roster without a deadline adds nothing to the catalogue or the log.
    QTest::newRow("roster only") << ClassSettings::toJson(settings) << ""
                                 << "" << QDateTime();
    // A JSON array is not a settings file, so serve warns on standard error and carries on without
    // a deadline.
    QTest::newRow("not a settings file")
        << QByteArray("[]") << ""
        << "任务Lab-3保存的名单和截止时间（.class.json）不是有效的JSON对象，已忽略。"
        << QDateTime();
}

void CliTest::serveAnnouncesKeptDeadline()
{
    QFETCH(QByteArray, kept);
    QFETCH(QString, served);
    QFETCH(QString, refusal);
    QFETCH(QDateTime, deadline);
    // The kept file goes into the task's folder in the inbox before serve starts.
    QVERIFY(QDir().mkpath(inbox + "/" + task));
    QVERIFY(writeFile(inbox + "/" + task + "/" + ClassSettings::FileName, kept));

    Teacher teacher;
    QVERIFY(serve(teacher));
    const QString port = QString::number(teacher.port);
    const Outcome plain = run({"list", "--port", port});
    QCOMPARE(plain.code, 0);
    const QString line = QStringLiteral("当前任务：第三次实验（Lab-3）；可下载2个文件。");
    // The first line of list's plain output gains the deadline sentence only when there is a
    // deadline.
    QCOMPARE(plain.out.section('\n', 0, 0),
             deadline.isValid() ? line + QStringLiteral("截止时间：2026-12-13 18:00。") : line);
    const Outcome json = run({"list", "--port", port, "--json"});
    QCOMPARE(json.code, 0);
    const QJsonObject catalog = parseObject(json.out);
    QCOMPARE(catalog.contains("deadline"), deadline.isValid());
    // deadlineOnWire turns the catalogue's value back into the kept time; with no deadline, both
    // sides are invalid.
    QCOMPARE(Wire::deadlineOnWire(catalog.value("deadline")), deadline);

    QCOMPARE(stop(teacher, SIGTERM), 0);
    QStringList expected{teacher.lines().value(0)};
    if (!served.isEmpty())
        expected << served;
    // serve logs its start line, the announcement when there is one, and the stop line.
    QCOMPARE(teacher.lines(), expected << stopLine);
    const QString errors = QString::fromUtf8(teacher.process->readAllStandardError());
    // Standard error holds exactly the refusal, or nothing.
    QCOMPARE(errors, refusal.isEmpty() ? QString() : refusal + '\n');
}

QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
