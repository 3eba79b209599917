// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "commands.h"

#include "commandline.h"
#include "discovery/announcer.h"
#include "discovery/finder.h"
#include "marking/classsettings.h"
#include "marking/collector.h"
#include "marking/listedrecords.h"
#include "marking/roster.h"
#include "protocol/wire.h"
#include "signalwatcher.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Unbuffered in effect: a script or a log collector sees every line as it happens.
void write(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void out(const QString& line)
{
    write(stdout, line.toUtf8() + '\n');
}

void err(const QString& line)
{
    write(stderr, line.toUtf8() + '\n');
}

// Text that came from the other side is printed with its control characters escaped.
using Wire::printable;

QString keptDeadlineLine(const QString& task, const QDateTime& deadline)
{
    return QStringLiteral("使用任务%1保存的截止时间：%2。")
        .arg(task, Roster::deadlineText(deadline));
}

void outJson(const QJsonObject& object)
{
    write(stdout, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

QString amount(qint64 bytes)
{
    if (bytes < Wire::KiB)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < Wire::MiB)
        return QStringLiteral("%1 KiB").arg(double(bytes) / Wire::KiB, 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(double(bytes) / double(Wire::MiB), 0, 'f', 1);
}

// One redrawn line on standard error while it is a terminal; nothing at all otherwise.
class Progress
{
public:
    void show(qint64 bytes, qint64 total)
    {
        if (!terminal)
            return;
        if (bytes == 0)
            clock.start();
        if (total <= 0 || (drawn && bytes < total && shown.isValid() &&
                           shown.elapsed() < FileClient::ProgressIntervalMs))
            return;
        const qint64 elapsed = clock.isValid() ? clock.elapsed() : 0;
        const qint64 rate = elapsed > 0 ? bytes * 1000 / elapsed : 0;
        write(stderr, QStringLiteral("\r%1%  %2 / %3  %4/s\x1b[K")
                          .arg(bytes * 100 / total, 3)
                          .arg(amount(bytes), amount(total), amount(rate))
                          .toUtf8());
        drawn = true;
        shown.start();
    }

    // A status line while the task waits (for a full teacher, to start again, for a late
    // receipt): redrawn in place on a terminal; otherwise written as a line of its own when a
    // kind of wait begins and then every half minute.
    void waiting(const QString& text)
    {
        if (terminal) {
            write(stderr, (QLatin1Char('\r') + text + QStringLiteral("\x1b[K")).toUtf8());
            drawn = true;
            shown.invalidate(); // the transfer's first figures replace this line at once
        } else if (!noted.isValid() || noted.hasExpired(30000) || !text.startsWith(kind)) {
            err(text);
            noted.start();
            kind = text.left(4);
        }
    }

    void close()
    {
        if (drawn)
            write(stderr, "\n");
        drawn = false;
    }

private:
    const bool terminal = isatty(STDERR_FILENO) == 1;
    QElapsedTimer clock;
    QElapsedTimer shown;
    QElapsedTimer noted;
    QString kind;
    bool drawn = false;
};

// The student's side of one command: the client's tasks run on the event loop,
// and SIGINT or SIGTERM cancels the running one as the window's cancel button does.
class Session
{
public:
    Session()
    {
        QObject::connect(&watcher, &SignalWatcher::signalled, &client, [this] { client.cancel(); });
        QObject::connect(&client, &FileClient::progress, &client,
                         [this](qint64 bytes, qint64 total) { progress.show(bytes, total); });
        QObject::connect(&client, &FileClient::delayed, &client,
                         [this](const QString& text) { progress.waiting(text); });
        QObject::connect(&client, &FileClient::catalogReceived, &client,
                         [this](const QJsonObject& received) { catalog = received; });
        // Connected before any command's handler, so the line is closed before a result is printed.
        QObject::connect(&client, &FileClient::finished, &client, [this] { progress.close(); });
    }

    // Fetches the catalogue, which every student command needs first, and runs
    // the event loop until the command ends.
    int run(const Invocation& invocation)
    {
        FileClient::Backoff backoff;
        if (invocation.waitSeconds >= 0)
            backoff.patienceMs = invocation.waitSeconds * 1000;
        client.setBackoff(backoff);
        QString error;
        if (!watcher.start(error) || !client.fetch(invocation.host, invocation.port, error)) {
            err(error);
            return 1;
        }
        return QCoreApplication::exec();
    }

    // The program exits with `code` once the client's connections are gone: a
    // download closes gracefully, and its last message must still be written.
    void end(int code)
    {
        if (ended)
            return;
        ended = true;
        status = code;
        if (!client.hasConnections()) {
            QCoreApplication::exit(status);
            return;
        }
        QObject::connect(&client, &FileClient::connectionsClosed, &client,
                         [this] { QCoreApplication::exit(status); });
    }

    bool isEnded() const { return ended; }
    QString task() const { return catalog.value(Wire::Key::task).toString(); }

    FileClient client;
    QJsonObject catalog;

private:
    Progress progress;
    SignalWatcher watcher;
    int status = 0;
    bool ended = false;
};

int serve(const Invocation& invocation)
{
    SignalWatcher watcher;
    QString error;
    if (!watcher.start(error)) {
        err(error);
        return 1;
    }
    FileServer server;
    QObject::connect(&server, &FileServer::log, &server,
                     [](const QString& line) { out(printable(line)); });
    const QHostAddress address(invocation.lan ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost);
    if (!server.start(invocation.share, invocation.inbox, invocation.task.trimmed(),
                      invocation.title, address, invocation.port, error)) {
        err(error);
        return 1;
    }
    // The deadline the window kept with the task reaches the students with the catalogue.
    ClassSettings::Settings kept;
    const QString task = server.currentTaskId();
    if (ClassSettings::load(server.submissionStore().root, task, kept, error) ==
        ClassSettings::Loaded::Refused) {
        err(error);
    } else if (kept.deadline.isValid()) {
        server.setDeadline(kept.deadline);
        out(keptDeadlineLine(task, kept.deadline));
    }
    // Only a teacher the class can reach makes itself known to it.
    Announcer announcer;
    QObject::connect(&announcer, &Announcer::log, &announcer,
                     [](const QString& line) { out(printable(line)); });
    if (invocation.lan && invocation.announce)
        announcer.start({server.serverPort(), server.currentTaskId(),
                         server.catalog().value(Wire::Key::title).toString(),
                         Discovery::newCode()});
    // The submissions that arrived whole are stored and answered before the program ends; the
    // class stops hearing of this teacher at once.
    QObject::connect(&server, &FileServer::stopped, &server, [] { QCoreApplication::exit(0); });
    QObject::connect(&watcher, &SignalWatcher::signalled, &server, [&server, &announcer] {
        announcer.stop();
        server.stop();
    });
    return QCoreApplication::exec();
}

int discover(const Invocation& invocation)
{
    SignalWatcher watcher;
    Finder finder;
    QString error;
    if (!watcher.start(error) || !finder.start(error)) {
        err(error);
        return 1;
    }
    QObject::connect(&watcher, &SignalWatcher::signalled, &finder,
                     [] { QCoreApplication::exit(0); });
    QTimer::singleShot(invocation.seconds * 1000, &finder, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    const QVector<TeacherList::Teacher> teachers = finder.teachers();
    finder.stop();
    for (const TeacherList::Teacher& teacher : teachers) {
        const Discovery::Announcement& heard = teacher.announced;
        const QString address = teacher.address.toString();
        if (invocation.json) {
            outJson({{QStringLiteral("address"), address},
                     {QStringLiteral("port"), heard.port},
                     {QStringLiteral("code"), heard.code},
                     {Wire::Key::task, heard.task},
                     {Wire::Key::title, heard.title}});
        } else {
            out(QStringList{address, QString::number(heard.port), heard.code, heard.task,
                            printable(heard.title)}
                    .join(QLatin1Char('\t')));
        }
        if (teacher.sharedCode)
            err(QStringLiteral("%1：%2:%3（课堂码%4）")
                    .arg(Discovery::SharedCodeText, address)
                    .arg(heard.port)
                    .arg(heard.code));
    }
    if (teachers.isEmpty()) {
        err(QStringLiteral("%1秒内没有听到教师端的通告：请确认教师端已勾选“允许局域网连接”"
                           "并已启动，或直接使用教师给出的地址和端口。")
                .arg(invocation.seconds));
        return 1;
    }
    return 0;
}

int list(const Invocation& invocation)
{
    Session session;
    QObject::connect(&session.client, &FileClient::finished, &session.client,
                     [&](bool success, const QString& text) {
                         if (!success) {
                             err(printable(text));
                             session.end(1);
                             return;
                         }
                         if (invocation.json) {
                             outJson(session.catalog);
                             session.end(0);
                             return;
                         }
                         out(printable(Catalog::taskLine(session.catalog)));
                         const QJsonArray files = session.catalog.value(Wire::Key::files).toArray();
                         for (const QJsonValue& file : files) {
                             const QJsonObject entry = file.toObject();
                             out(printable(entry.value(Wire::Key::file).toString()) +
                                 QLatin1Char('\t') + QString::number(Wire::size(entry)));
                         }
                         session.end(0);
                     });
    return session.run(invocation);
}

// Chooses the catalogue entry and the target as the window's download button does.
bool download(Session& session, const Invocation& invocation, QString& error)
{
    const QJsonArray files = session.catalog.value(Wire::Key::files).toArray();
    const auto entry = std::find_if(files.begin(), files.end(), [&](const QJsonValue& file) {
        return file.toObject().value(Wire::Key::file).toString() == invocation.file;
    });
    if (entry == files.end()) {
        error = QStringLiteral("教师文件列表中没有文件“%1”。").arg(invocation.file);
        return false;
    }
    QString target;
    if (!Catalog::downloadTarget(invocation.directory, (*entry).toObject(), target, error))
        return false;
    if (QFileInfo::exists(target) && !invocation.force) {
        error =
            QStringLiteral("目标文件已存在：%1；加 --force 才会在校验通过后替换它。").arg(target);
        return false;
    }
    return session.client.download(invocation.host, invocation.port, session.task(),
                                   (*entry).toObject(), target, invocation.force, error);
}

// Fetches the catalogue, then runs a second task on it. `begin` starts that task (false with a
// message, unless the task already ended itself through `finished`); `done` reports its success.
int afterCatalog(Session& session, const Invocation& invocation,
                 const std::function<bool(QString&)>& begin,
                 const std::function<void(const QString&)>& done)
{
    bool second = false;
    QObject::connect(&session.client, &FileClient::finished, &session.client,
                     [&](bool success, const QString& text) {
                         if (!success) {
                             err(printable(text));
                             session.end(1);
                         } else if (second) {
                             done(text);
                             session.end(0);
                         } else {
                             second = true;
                             QString error;
                             if (!begin(error) && !session.isEnded()) {
                                 err(error);
                                 session.end(1);
                             }
                         }
                     });
    return session.run(invocation);
}

int get(const Invocation& invocation)
{
    Session session;
    return afterCatalog(
        session, invocation, [&](QString& error) { return download(session, invocation, error); },
        [](const QString& text) { out(printable(text)); });
}

int put(const Invocation& invocation)
{
    Session session;
    QJsonObject receipt;
    QObject::connect(&session.client, &FileClient::receiptReceived, &session.client,
                     [&](const QJsonObject& received) { receipt = received; });
    return afterCatalog(
        session, invocation,
        [&](QString& error) {
            return session.client.upload(invocation.host, invocation.port, session.task(),
                                         invocation.student.trimmed(), invocation.name.trimmed(),
                                         invocation.path, error);
        },
        [&](const QString&) { outJson(receipt); });
}

// The inbox for reading only: a missing one must not be created, which setRoot would do.
bool openInbox(const Invocation& invocation, SubmissionStore& store, QString& error)
{
    if (!QFileInfo(invocation.inbox).isDir()) {
        error = QStringLiteral("收件目录不存在。");
        return false;
    }
    return store.setRoot(invocation.inbox, error);
}

int records(const Invocation& invocation)
{
    SubmissionStore store;
    QString error;
    if (!openInbox(invocation, store, error)) {
        err(error);
        return 1;
    }
    const RecordReader::Listing listing =
        RecordReader(store.root).listing(invocation.task.trimmed());
    for (const QJsonObject& record :
         RecordReader::receipts(listing.records, RecordReader::MaxRecords))
        outJson(record);
    if (listing.records.size() > RecordReader::MaxRecords)
        err(RecordReader::cutText(listing.records.size()));
    return 0;
}

// The statuses of the task's students, with the roster and the deadline of the options or else
// those kept with the task; the lines of the roster that could not be used go to standard
// error.
bool statusesOf(const Invocation& invocation, bool needsRoster, QVector<Roster::Status>& statuses,
                bool& rostered, SubmissionStore& store, QString& error)
{
    if (!Wire::identifier(invocation.task.trimmed())) {
        error = QStringLiteral("任务编号无效：应为%1。").arg(Wire::identifierRule());
        return false;
    }
    if (!openInbox(invocation, store, error))
        return false;
    const QString task = invocation.task.trimmed();
    // What the window kept with the task stands in for an option that is not given.
    ClassSettings::Settings kept;
    QString keptError;
    const bool useKept = invocation.roster.isEmpty() || invocation.deadline.isEmpty();
    if (useKept &&
        ClassSettings::load(store.root, task, kept, keptError) == ClassSettings::Loaded::Refused)
        err(keptError);
    Roster::List roster;
    ClassSettings::Settings given;
    given.rostered = !invocation.roster.isEmpty();
    if (given.rostered && !Roster::read(invocation.roster, roster, error))
        return false;
    for (const Roster::Rejection& rejection : qAsConst(roster.rejected))
        err(Roster::rejectionText(rejection));
    given.students = roster.students;
    // Read now, refused only after what is said about the roster.
    QString deadlineError;
    const bool deadlineRead =
        invocation.deadline.isEmpty() ||
        Roster::parseDeadline(invocation.deadline, given.deadline, deadlineError);
    const ClassSettings::Settings used = ClassSettings::withKept(given, kept);
    rostered = used.rostered;
    if (rostered && !given.rostered)
        err(QStringLiteral("使用任务%1保存的名单（%2人）。").arg(task).arg(used.students.size()));
    if (needsRoster && !rostered) {
        error = QStringLiteral("任务%1没有保存的名单，请用 --roster 指定名单文件。").arg(task);
        return false;
    }
    if (!deadlineRead) {
        error = deadlineError;
        return false;
    }
    if (used.deadline.isValid() && !given.deadline.isValid())
        err(keptDeadlineLine(task, used.deadline));
    RecordReader reader(store.root);
    statuses =
        Roster::statuses(used.students, rostered, Listed::records(reader, task), used.deadline);
    return true;
}

int roster(const Invocation& invocation)
{
    SubmissionStore store;
    QVector<Roster::Status> statuses;
    bool rostered = false;
    QString error;
    if (!statusesOf(invocation, true, statuses, rostered, store, error)) {
        err(error);
        return 1;
    }
    for (const Roster::Status& status : qAsConst(statuses)) {
        const QString state = Roster::stateText(status.state);
        const QString time = Roster::localTime(status.latest);
        const QString file = status.latest.value(Wire::Key::file).toString();
        if (invocation.json) {
            outJson({{Wire::Key::student, status.student},
                     {Wire::Key::name, status.name},
                     {QStringLiteral("status"), state},
                     {QStringLiteral("count"), status.count},
                     {QStringLiteral("latest"), time},
                     {Wire::Key::file, file},
                     {Roster::PeerKey, status.peer()},
                     {QStringLiteral("conflict"), status.conflictText()}});
        } else {
            // Where it came from stands last, so that the columns before keep their places.
            out(QStringList{status.student, status.name, state, QString::number(status.count), time,
                            file, status.peer(), status.conflictText()}
                    .join(QLatin1Char('\t')));
        }
    }
    err(Roster::summaryText(Roster::tally(statuses)));
    return 0;
}

int collect(const Invocation& invocation)
{
    SubmissionStore store;
    QVector<Roster::Status> statuses;
    bool rostered = false;
    QString error;
    if (!statusesOf(invocation, false, statuses, rostered, store, error)) {
        err(error);
        return 1;
    }
    SignalWatcher watcher;
    if (!watcher.start(error)) {
        err(error);
        return 1;
    }
    QDir().mkpath(invocation.directory);
    Collector collector;
    QObject::connect(&watcher, &SignalWatcher::signalled, &collector, &Collector::cancel);
    QObject::connect(&collector, &Collector::item, &collector,
                     [](Collector::Outcome outcome, const QString& text) {
                         if (outcome == Collector::Outcome::Written ||
                             outcome == Collector::Outcome::Identical)
                             out(text);
                         else
                             err(text);
                     });
    QObject::connect(&collector, &Collector::finished, &collector,
                     [&](bool completed, const QString& summary) {
                         err(summary);
                         if (rostered)
                             err(Roster::summaryText(Roster::tally(statuses)));
                         const Collector::Counts counts = collector.counts();
                         QCoreApplication::exit(
                             completed && counts.different == 0 && counts.failed == 0 ? 0 : 1);
                     });
    if (!collector.start(store.root, invocation.task.trimmed(), statuses, invocation.directory,
                         error)) {
        err(error);
        return 1;
    }
    return QCoreApplication::exec();
}

} // namespace

int Commands::run(const Invocation& invocation)
{
    using Command = int (*)(const Invocation&);
    static const QHash<QString, Command> commands{
        {QStringLiteral("serve"), serve},   {QStringLiteral("discover"), discover},
        {QStringLiteral("list"), list},     {QStringLiteral("get"), get},
        {QStringLiteral("put"), put},       {QStringLiteral("records"), records},
        {QStringLiteral("roster"), roster}, {QStringLiteral("collect"), collect},
    };
    const Command command = commands.value(invocation.command);
    // The parser refuses unknown commands; none may run another command's work instead.
    Q_ASSERT(command);
    if (!command) {
        err(QStringLiteral("未知命令“%1”。").arg(invocation.command));
        return 2;
    }
    return command(invocation);
}
