// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "student/fileclient.h"

#include "marking/roster.h"
#include "protocol/wire.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>

#include <algorithm>

using StudentText::Failure;
using StudentText::Stage;

namespace {

// Upper bound on the entries of a catalogue's files array; validCatalog rejects a larger array as
// a whole rather than cutting it short.
constexpr int MaxCatalogFiles = 100;
// Longest entry id, counted in UTF-16 code units as QString::size counts them, that a catalogue
// may carry.
constexpr int MaxFileIdLength = 64;

const QString Busy = QStringLiteral("请等待当前任务结束，或先取消。");
const QString BadAddress = QStringLiteral("教师地址或端口无效。");
const QString ConnectingText = QStringLiteral("正在连接教师端……");
const QString Cancelled = QStringLiteral("已取消当前任务。");
const QString Unexpected = QStringLiteral("收到与当前任务状态不一致的消息。");
const QString Aborted = QStringLiteral("窗口关闭。");

const QString BadDownload = QStringLiteral("下载信息无效，请刷新列表。");
const QString BadCatalog = QStringLiteral("教师返回的文件列表无效。");
const QString CatalogDone = QStringLiteral("已取得任务和文件列表。");
const QString MetaChanged = QStringLiteral("文件信息变化，请刷新后重试。");
const QString Receiving = QStringLiteral("正在接收文件，校验通过后才替换目标文件。");
const QString Downloaded = QStringLiteral("下载已校验并保存：");

const QString BadUpload = QStringLiteral("请刷新任务并检查学号、姓名与文件名。");
// Formatted once with Wire::MaxFileNameBytes, so the message names the same limit that checkUpload
// measures.
const QString LongName =
    QStringLiteral("文件名按UTF-8编码超过%1字节，请改短后再提交。").arg(Wire::MaxFileNameBytes);
const QString Streaming = QStringLiteral("教师已准备接收，正在分块发送作业。");
const QString AwaitingReceiptText =
    QStringLiteral("正文已进入发送队列，正在等待教师校验、保存并返回回执。");
const QString ReceiptMismatch = QStringLiteral("教师回执内容不匹配。");
const QString Submitted = QStringLiteral("教师已校验并保存。提交回执：");

// Says which field of a submission is wrong and why, before anything connects.
bool checkUpload(const QString& taskId, const QString& studentId, const QString& name,
                 const QString& path, QString& error)
{
    // refuse stores the text in the caller's error and returns false, so each check below reports
    // and stops in one statement; the first failing check decides the message.
    const auto refuse = [&error](const QString& text) {
        error = text;
        return false;
    };
    // A bad task id gets only the generic BadUpload text, not a message of its own.
    if (!Wire::identifier(taskId))
        return refuse(BadUpload);
    // Emptiness is tested before Wire::identifier so that an empty student id gets its own prompt
    // instead of the format rule.
    if (studentId.isEmpty())
        return refuse(QStringLiteral("请填写学号。"));
    if (!Wire::identifier(studentId))
        return refuse(
            QStringLiteral("学号应为%1，不能含空格、汉字或其他符号。").arg(Wire::identifierRule()));
    if (name.isEmpty())
        return refuse(QStringLiteral("请填写姓名。"));
    // size counts UTF-16 code units, so characters outside the Basic Multilingual Plane use two
    // each against MaxPersonName.
    if (name.size() > Wire::MaxPersonName)
        return refuse(QStringLiteral("姓名最多%1个字符。").arg(Wire::MaxPersonName));
    // Surrounding whitespace is refused rather than trimmed, so the name sent is exactly the name
    // typed.
    if (name != name.trimmed())
        return refuse(QStringLiteral("姓名首尾不能有空白。"));
    // Control characters get their own message here, ahead of the broader Wire::personName check,
    // whose message names line breaks, direction controls and broken characters.
    if (std::any_of(name.cbegin(), name.cend(),
                    [](QChar c) { return c.category() == QChar::Other_Control; }))
        return refuse(QStringLiteral("姓名不能含控制字符。"));
    if (!Wire::personName(name))
        return refuse(QStringLiteral("姓名不能含分行符、文字方向控制字符或残缺的字符。"));

    // A path of only whitespace counts as no file chosen.
    if (path.trimmed().isEmpty())
        return refuse(QStringLiteral("请选择作业文件。"));
    const QFileInfo info(path);
    // A dangling symlink does not exist but is a link; letting it past here makes the next check
    // report it as a link instead of as missing.
    if (!info.exists() && !info.isSymLink())
        return refuse(QStringLiteral("找不到作业文件：%1").arg(path));
    // isFile follows links, so isSymLink is tested on its own to refuse a link even when it points
    // at a regular file.
    if (!info.isFile() || info.isSymLink())
        return refuse(QStringLiteral("作业必须是普通文件，不能是文件夹、链接或设备：%1").arg(path));
    // This size is the one seen now; upload and retry announce the size the sender finds when it
    // opens the file.
    if (info.size() > Wire::MaxFileSize)
        return refuse(QStringLiteral("作业文件超过%1 MiB，无法提交：%2")
                          .arg(QString::number(Wire::MaxFileSize / Wire::MiB), path));
    const QString file = info.fileName();
    // The limit is in UTF-8 bytes, as the name travels, and is checked before the general name
    // rule so an overlong name gets the message that names the limit.
    if (file.toUtf8().size() > Wire::MaxFileNameBytes)
        return refuse(LongName);
    if (!Wire::fileName(file))
        return refuse(QStringLiteral("作业文件名不可用：") + Wire::fileNameRule() +
                      QStringLiteral("。请改名后再提交。"));
    // Compared case-insensitively, so any change of letter case in Wire::ReceiptFile is refused
    // too.
    if (file.compare(Wire::ReceiptFile, Qt::CaseInsensitive) == 0)
        return refuse(
            QStringLiteral("文件名%1留作教师端的回执，请改名后再提交。").arg(Wire::ReceiptFile));
    return true;
}

// Any single bad entry rejects the whole catalogue; nothing is filtered out.
bool validCatalog(const QJsonObject& catalog)
{
    if (Wire::Message::version(catalog) != Wire::ProtocolVersion)
        return false;
    if (!Wire::identifier(catalog.value(Wire::Key::task).toString()))
        return false;
    const QJsonValue files = catalog.value(Wire::Key::files);
    // isArray is tested first because toArray of any other value is an empty array that would
    // pass.
    if (!files.isArray() || files.toArray().size() > MaxCatalogFiles)
        return false;
    // Seen ids are collected so that a repeated id anywhere in the list rejects it; ids compare
    // exactly, letter case included.
    QSet<QString> ids;
    for (const QJsonValue& element : files.toArray()) {
        if (!element.isObject())
            return false;
        const QJsonObject file = element.toObject();
        const QString id = file.value(Wire::Key::id).toString();
        // size only receives the parse done by Wire::number; the check cares that it parses, not
        // what it holds.
        qint64 size = 0;
        if (id.isEmpty() || id.size() > MaxFileIdLength || ids.contains(id) ||
            !Wire::fileName(file.value(Wire::Key::file).toString()) ||
            !Wire::number(file, Wire::Key::size, size))
            return false;
        ids.insert(id);
    }
    return true;
}

} // namespace

namespace Catalog {

// A missing title or task shows as an empty string, and a missing or non-array files value counts
// as 0.
QString taskLine(const QJsonObject& catalog)
{
    // One pass, so that a title holding "%3" cannot take the place of the count.
    const QString line =
        QStringLiteral("当前任务：%1（%2）；可下载%3个文件。")
            .arg(catalog.value(Wire::Key::title).toString(),
                 catalog.value(Wire::Key::task).toString(),
                 QString::number(catalog.value(Wire::Key::files).toArray().size()));
    // The deadline sentence is appended only when the value parses to a valid QDateTime; otherwise
    // the line ends after the file count.
    const QDateTime announced = deadline(catalog);
    return announced.isValid()
               ? line + QStringLiteral("截止时间：%1。").arg(Roster::deadlineText(announced))
               : line;
}

QDateTime deadline(const QJsonObject& catalog)
{
    return Wire::deadlineOnWire(catalog.value(Wire::Key::deadline));
}

// Trims the folder and creates it with any parents; fails only when it is blank or cannot be made,
// leaving target untouched.
bool downloadTarget(const QString& directory, const QJsonObject& entry, QString& target,
                    QString& error)
{
    const QString folder = directory.trimmed();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        error = QStringLiteral("下载目录无法创建。");
        return false;
    }
    // The entry's file name is joined as it stands; download() checks it against Wire::fileName
    // before any request is sent.
    target = QDir(folder).filePath(entry.value(Wire::Key::file).toString());
    return true;
}

} // namespace Catalog

FileClient::FileClient(QObject* parent) : QObject(parent)
{
    // Single-shot, so each wait or restart arms exactly one new attempt; receiptTimer stays
    // repeating and reminds every idleTimeoutMs.
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &FileClient::retry);
    connect(&receiptTimer, &QTimer::timeout, this, &FileClient::remindReceipt);
}

FileClient::~FileClient()
{
    // Clearing active and step first makes every handler that fires during the abort below return
    // at once.
    active = false;
    step = NoTask;
    receiver.cancel();
    if (const QPointer<Channel> ending = detach())
        ending->abort(Aborted);
}

bool FileClient::fetch(const QString& host, quint16 port, QString& error)
{
    // prepare already opens the channel; connecting starts only in connectNow, after request is
    // stored, so connected() always has something to send.
    if (!prepare(List, host, port, error))
        return false;
    request = Wire::Message::list();
    connectNow();
    return true;
}

bool FileClient::download(const QString& host, quint16 port, const QString& taskId,
                          const QJsonObject& entry, const QString& target, bool replace,
                          QString& error)
{
    // The entry is checked before prepare, so a bad entry fails without touching the current task
    // or its state.
    qint64 size = 0;
    if (!Wire::identifier(taskId) || entry.value(Wire::Key::id).toString().isEmpty() ||
        !Wire::fileName(entry.value(Wire::Key::file).toString()) ||
        !Wire::number(entry, Wire::Key::size, size) || target.trimmed().isEmpty()) {
        error = BadDownload;
        return false;
    }
    if (!prepare(Download, host, port, error))
        return false;
    // prepare clears entry, target and replace, so they can be stored only after it has succeeded.
    this->entry = entry;
    this->target = target;
    this->replace = replace;
    request = Wire::Message::get(taskId, entry.value(Wire::Key::id).toString());
    connectNow();
    return true;
}

bool FileClient::upload(const QString& host, quint16 port, const QString& taskId,
                        const QString& studentId, const QString& name, const QString& path,
                        QString& error)
{
    if (!checkUpload(taskId, studentId, name, path, error))
        return false;
    const QString file = QFileInfo(path).fileName();
    if (!prepare(Upload, host, port, error))
        return false;
    source = path;
    // The task is already active here, so a failed open ends it through finish, which also emits
    // finished, and the error is returned as well.
    if (!sender->open(path, error)) {
        finish(false, error, false);
        return false;
    }
    // The announced size is the sender's total for the opened file, not the size seen in
    // checkUpload.
    request = Wire::Message::put(taskId, studentId, name, file, sender->total());
    connectNow();
    return true;
}

void FileClient::cancel()
{
    if (!active)
        return;
    // After "end" the hand-in may be stored whatever happens here.
    if (stage() == Stage::UploadAfterEnd)
        fail(Failure::Other, Cancelled);
    else
        finish(false, Cancelled, false);
}

// The only place a task becomes active: it refuses while one runs or when the address is blank or
// the port is 0, then resets every per-task field so nothing from an earlier task carries over.
bool FileClient::prepare(Mode taskMode, const QString& host, quint16 port, QString& error)
{
    if (active) {
        error = Busy;
        return false;
    }
    if (host.trimmed().isEmpty() || port == 0) {
        error = BadAddress;
        return false;
    }
    mode = taskMode;
    step = Connecting;
    active = true;
    sentDigest.clear();
    entry = QJsonObject();
    request = QJsonObject();
    target.clear();
    source.clear();
    replace = false;
    this->host = host.trimmed();
    this->port = port;
    refusals = 0;
    restarts = 0;
    // From here on channel and sender exist; upload uses sender right after prepare returns.
    openChannel();
    return true;
}

// A connection of the task's own: socket, channel and sender, connected to the client.
void FileClient::openChannel()
{
    auto* socket = new QTcpSocket;
    channel = new Channel(socket, idleTimeoutMs, this);
    // The sender is parented to the channel and the channel to the client, so deleting a channel
    // takes its sender with it.
    sender = new FileSender(channel, channel);

    connect(channel, &Channel::control, this, &FileClient::control);
    connect(channel, &Channel::block, this, &FileClient::block);
    connect(channel, &Channel::closed, this, &FileClient::closed);
    connect(sender, &FileSender::failed, this, &FileClient::failed);
    connect(sender, &FileSender::progress, this, &FileClient::progress);
    connect(sender, &FileSender::queued, this, &FileClient::queued);
    // connected comes from the socket rather than the channel, which is why detach disconnects the
    // socket on its own.
    connect(socket, &QTcpSocket::connected, this, &FileClient::connected);
    // Counted until the object is gone, past detach(): a graceful end outlives its task.
    ++connections;
    connect(channel, &QObject::destroyed, this, [this] {
        if (--connections == 0)
            emit connectionsClosed();
    });
}

void FileClient::connectNow()
{
    reached = false;
    // When survives reports false for either signal, no connection attempt is started.
    if (!survives([this] { emit progress(0, 0); }) ||
        !survives([this] { emit status(ConnectingText); }))
        return;
    connectAgain();
}

void FileClient::connectAgain()
{
    // Set again on every attempt, so closed() can tell a connect that never succeeded from a
    // connection that dropped.
    step = Connecting;
    channel->socket()->connectToHost(host, port, QIODevice::ReadWrite,
                                     QAbstractSocket::AnyIPProtocol);
}

// A full teacher accepts the connection and closes it at once, before it has read the request:
// nothing happened on its side, so asking again is safe. The old connection is dropped, and the
// task waits in step Waiting, its progress untouched, until the timer calls `retry`.
void FileClient::waitForRoom()
{
    // The old channel is deleted later, not at once, because this runs from its own closed signal.
    if (const QPointer<Channel> old = detach())
        old->deleteLater();
    // The clock starts with the first refusal and keeps running over later ones; control() sets
    // refusals back to 0 on the next answer, so a later refusal starts a new clock.
    if (refusals++ == 0)
        waited.start();
    // A negative patienceMs waits without limit; otherwise, once the wait reaches it, the task
    // fails as TeacherFull with the whole seconds waited.
    if (backoff.patienceMs >= 0 && waited.elapsed() >= backoff.patienceMs) {
        fail(Failure::TeacherFull, QString(), int(waited.elapsed() / 1000));
        return;
    }
    step = Waiting;
    retryTimer.start(nextDelayMs());
    // refusals + 1 is the number of the attempt about to be made.
    announceDelay(StudentText::waiting(waited.elapsed(), refusals + 1));
}

// The delay shrinks as the wait grows: it starts at slowestMs (never below fastestMs) and halves
// once per halvingMs waited, down to fastestMs. With 8000, 1000 and 10000 and 25 s waited, two
// halvings give 2000.
int FileClient::nextDelayMs() const
{
    const int fastest = qMax(backoff.fastestMs, 1);
    qint64 nominal = qMax(backoff.slowestMs, fastest);
    const qint64 halvings = waited.elapsed() / qMax(backoff.halvingMs, 1);
    for (qint64 i = 0; i < halvings && nominal > fastest; ++i)
        nominal /= 2;
    nominal = qMax<qint64>(nominal, fastest);
    const int half = int(nominal / 2);
    // bounded(n) yields 0 to n-1, so adding 1 makes nominal itself reachable: nominal 2000 gives
    // half 1000 and a delay from 1000 to 2000 ms. At nominal equal to fastest the delay can drop
    // to half of fastest.
    return half + QRandomGenerator::global()->bounded(int(nominal) - half + 1);
}

// A list and a download replace nothing before their verified end, and a hand-in whose "end"
// was not sent is discarded by the teacher: these start again from the beginning on a new
// connection, a few times. Anything else is not repeated on its own.
bool FileClient::restart(const QString& reason)
{
    // Never once "end" has gone out, and at most backoff.restarts times per task; false tells the
    // caller to fail instead.
    if (stage() == Stage::UploadAfterEnd || restarts >= backoff.restarts)
        return false;
    ++restarts;
    // Any partly received download is dropped, so the next attempt receives from the first byte.
    receiver.cancel();
    if (const QPointer<Channel> old = detach())
        old->deleteLater();
    step = Waiting;
    // A moment for a congested link to drain, more for each attempt.
    retryTimer.start(500 * restarts);
    if (survives([this] { emit progress(0, 0); }))
        announceDelay(StudentText::restarting(reason, restarts, backoff.restarts));
    return true;
}

// The connection of a task that had reached the teacher before (it waited or started again) is
// gone, or could not be made again.
void FileClient::lost(const QString& reason)
{
    // A refused connection means nothing listens at the port any more, reported as TeacherStopped;
    // any other end is TeacherGone.
    if (channel && channel->ending() == Channel::Ending::Broken &&
        channel->socket()->error() == QAbstractSocket::ConnectionRefusedError)
        fail(Failure::TeacherStopped, reason);
    else
        fail(Failure::TeacherGone, reason);
}

void FileClient::fail(Failure failure, const QString& detail, int count)
{
    // Every failure takes its wording from the current stage; count carries the seconds waited or
    // the restarts used into the text.
    finish(false, StudentText::failure(failure, stage(), detail, count), false);
}

Stage FileClient::stage() const
{
    switch (mode) {
    case List:
        return Stage::List;
    case Download:
        return Stage::Download;
    case Upload:
        break;
    }
    // For a hand-in only AwaitingReceipt counts as after "end"; queued() enters it just before
    // sending "end".
    return step == AwaitingReceipt ? Stage::UploadAfterEnd : Stage::UploadBeforeEnd;
}

bool FileClient::announceDelay(const QString& text)
{
    // delayed is not emitted when status already reports false, and the result tells callers
    // whether to go on.
    return survives([&] { emit status(text); }) && survives([&] { emit delayed(text); });
}

void FileClient::remindReceipt()
{
    // A reminder that fires after the receipt arrived or the task ended is ignored.
    if (active && step == AwaitingReceipt)
        announceDelay(StudentText::awaitingReceipt(receiptClock.elapsed()));
}

void FileClient::retry()
{
    // Ignores a timer that fires after the task ended or left Waiting.
    if (!active || step != Waiting)
        return;
    // Each attempt gets a fresh channel and sender; the old ones were detached in waitForRoom or
    // restart.
    openChannel();
    if (mode == Upload) {
        // Opened again as it is now; the request announces what will be sent.
        QString error;
        if (!sender->open(source, error)) {
            finish(false, error, false);
            return;
        }
        // The stored request's size is overwritten to match the reopened file, and checkReceipt
        // later compares the receipt against this value.
        request.insert(Wire::Key::size, double(sender->total()));
    }
    connectAgain();
}

// Cuts the task's connection and sender loose from the client; the caller ends the channel.
QPointer<Channel> FileClient::detach()
{
    // The sender is disconnected too: a block refused after its channel ended
    // still reports `failed`, which must not reach a task started meanwhile.
    if (sender) {
        // Removes every connection from the sender to this client, then halts it.
        sender->disconnect(this);
        sender->stop();
    }
    const QPointer<Channel> ending = channel;
    channel.clear();
    sender.clear();
    if (ending) {
        // Only control, block and closed are cut; the destroyed connection made in openChannel
        // stays, so connections still drops when this channel goes.
        disconnect(ending, &Channel::control, this, nullptr);
        disconnect(ending, &Channel::block, this, nullptr);
        disconnect(ending, &Channel::closed, this, nullptr);
        ending->socket()->disconnect(this);
    }
    return ending;
}

void FileClient::finish(bool success, const QString& text, bool graceful)
{
    // The active guard makes finish run once per task; calls from handlers fired during teardown
    // return here.
    if (!active)
        return;
    active = false;
    step = NoTask;
    ++generation;
    retryTimer.stop();
    receiptTimer.stop();

    receiver.cancel();
    const QPointer<Channel> ending = detach();
    if (ending) {
        // Only commitDownload asks for a graceful end: queued writes, including "received", are
        // flushed before closing, and the channel deletes itself once closed.
        if (graceful) {
            connect(ending, &Channel::closed, ending, &QObject::deleteLater);
            ending->closeAfterWrite();
        } else {
            ending->abort(text);
            ending->deleteLater();
        }
    }
    // Emitted after all state is reset, so a slot may start the next task at once.
    emit status(text);
    emit finished(success, text);
}

// An error op is taken in any state; every other op is accepted only in its matching mode and
// step, and anything else fails the task as Unexpected.
void FileClient::control(const QJsonObject& message)
{
    if (!active)
        return;
    // The first answer after being turned away ends the wait; a later one starts afresh.
    if (refusals > 0) {
        refusals = 0;
        // If the announcement reports false, the message itself is not handled.
        if (!announceDelay(StudentText::admitted(waited.elapsed())))
            return;
    }
    const QString op = Wire::Message::op(message);
    if (op == Wire::Op::error)
        refused(Wire::Message::errorText(message));
    else if (mode == List && step == Requested && op == Wire::Op::list)
        deliverCatalog(message);
    else if (mode == Download && step == Requested && op == Wire::Op::meta)
        acceptMeta(message);
    else if (mode == Download && step == ReceivingBody && op == Wire::Op::end)
        commitDownload(message);
    else if (mode == Upload && step == Requested && op == Wire::Op::ready) {
        // The step changes before the announcement, and the body is sent only if survives holds.
        step = SendingBody;
        if (survives([this] { emit status(Streaming); }))
            sender->start();
    } else if (mode == Upload && step == AwaitingReceipt && op == Wire::Op::saved)
        checkReceipt(message);
    else
        fail(Failure::Other, Unexpected);
}

void FileClient::block(const QByteArray& bytes)
{
    if (!active)
        return;
    // Body blocks are valid only while a download is receiving; any other block ends the task.
    if (mode != Download || step != ReceivingBody) {
        fail(Failure::Other, Wire::Refusal::body);
        return;
    }
    QString error;
    if (!receiver.append(bytes, error)) {
        // LocalWrite marks a failure on this machine's disk, otherwise Other; an empty error falls
        // back to the body refusal text.
        fail(receiver.failedLocally() ? Failure::LocalWrite : Failure::Other,
             error.isEmpty() ? Wire::Refusal::body : error);
        return;
    }
    // Progress counts against the size in entry, which acceptMeta checked equal to the size the
    // teacher announced.
    emit progress(receiver.received(), Wire::size(entry));
}

void FileClient::connected()
{
    // Ignores a connected signal that arrives outside Connecting.
    if (!active || step != Connecting)
        return;
    reached = true;
    step = Requested;
    // The same stored request goes out on every connection of the task.
    channel->send(request);
}

void FileClient::closed(const QString& reason)
{
    if (!active)
        return;
    // A close before anything was heard in reply to the request is taken as a full teacher and
    // waited out.
    if (step == Requested && channel && channel->closedUnheard()) {
        waitForRoom();
        return;
    }
    if (step == Connecting) {
        // Before the teacher was ever reached the end is TeacherGone; after a wait or restart,
        // lost() can tell that it stopped.
        if (refusals > 0 || restarts > 0)
            lost(reason);
        else
            fail(Failure::TeacherGone, reason);
        return;
    }
    // Without a channel the end counts as Local; a local end, or any end after "end", fails
    // outright, and other ends try a restart, failing as Broken with the restarts used when none
    // remain.
    const Channel::Ending how = channel ? channel->ending() : Channel::Ending::Local;
    if (how == Channel::Ending::Local || stage() == Stage::UploadAfterEnd)
        fail(Failure::Other, reason);
    else if (!restart(reason))
        fail(Failure::Broken, reason, restarts);
}

void FileClient::failed(const QString& error)
{
    if (!active)
        return;
    // A block refused by a connection that is already going: its end, reported next, decides
    // whether the task starts again (the no-progress limit ends it at the latest).
    if (channel && channel->socket()->state() != QAbstractSocket::ConnectedState)
        return;
    fail(Failure::Other, error);
}

void FileClient::refused(const QString& text)
{
    // Known refusal texts map to their own failures; any other text is reported as Other with the
    // teacher's words.
    if (text == Wire::Refusal::task)
        fail(Failure::TaskChanged, text);
    else if (text == Wire::Refusal::staleId || text == Wire::Refusal::fileChanged)
        fail(Failure::FileChanged, text);
    else
        fail(Failure::Other, text);
}

void FileClient::queued(const QString& sha256)
{
    // Valid only while the body is being sent; the sender reports the digest of what it queued.
    if (!active || step != SendingBody)
        return;
    // Kept so checkReceipt can require the teacher's receipt to carry the same digest.
    sentDigest = sha256;
    step = AwaitingReceipt;
    if (!survives([this] { emit status(AwaitingReceiptText); }))
        return;
    // Saving may take the teacher longer than the no-progress limit (a slow disk, many
    // hand-ins at once): from "end" on, only a connection found gone ends the wait.
    channel->waitWhileAlive();
    receiptClock.start();
    receiptTimer.start(idleTimeoutMs);
    // "end" carrying the digest goes out only after the wait mode and the timers are set.
    channel->send(Wire::Message::end(sha256));
}

void FileClient::deliverCatalog(const QJsonObject& catalog)
{
    // An invalid catalogue ends the task without emitting catalogReceived.
    if (!validCatalog(catalog)) {
        finish(false, BadCatalog, false);
        return;
    }
    if (survives([&] { emit catalogReceived(catalog); }))
        finish(true, CatalogDone, false);
}

void FileClient::acceptMeta(const QJsonObject& meta)
{
    qint64 size = 0;
    // The teacher's meta must repeat the catalogue entry's file name and size exactly; any
    // difference means the file is not the one listed.
    if (meta.value(Wire::Key::file) != entry.value(Wire::Key::file) ||
        !Wire::number(meta, Wire::Key::size, size) ||
        meta.value(Wire::Key::size) != entry.value(Wire::Key::size)) {
        fail(Failure::FileChanged, MetaChanged);
        return;
    }
    QString error;
    if (!receiver.begin(target, size, replace, error)) {
        fail(receiver.failedLocally() ? Failure::LocalWrite : Failure::Other, error);
        return;
    }
    // Blocks are accepted only after the receiver has begun, so a failed begin leaves none taken.
    step = ReceivingBody;
    if (survives([&] { emit progress(0, size); }))
        emit status(Receiving);
}

void FileClient::commitDownload(const QJsonObject& end)
{
    QString error;
    // The receiver decides against the teacher's sha256; on failure the task ends before anything
    // is acknowledged.
    if (!receiver.commit(end.value(Wire::Key::sha256).toString(), error)) {
        fail(receiver.failedLocally() ? Failure::LocalWrite : Failure::Other, error);
        return;
    }
    // The new name is kept only once its folder is on disk too.
    if (!Fs::syncFolderOf(target, error)) {
        fail(Failure::LocalWrite, error);
        return;
    }
    // "received" is sent only after the commit and the folder sync have both succeeded.
    channel->send(Wire::Message::received());
    finish(true, Downloaded + target, true);
}

void FileClient::checkReceipt(const QJsonObject& saved)
{
    // A missing receipt object reads as empty and fails the match, as does an empty id.
    const QJsonObject receipt = saved.value(Wire::Key::receipt).toObject();
    const QString id = receipt.value(Wire::Key::id).toString();
    bool matches = receipt.value(Wire::Key::sha256).toString() == sentDigest && !id.isEmpty();
    for (const QString& key :
         {Wire::Key::task, Wire::Key::student, Wire::Key::file, Wire::Key::size})
        matches = matches && receipt.value(key) == request.value(key);
    if (!matches) {
        fail(Failure::Other, ReceiptMismatch);
        return;
    }
    // The task succeeds only after the receiptReceived slots have run and survives holds.
    if (survives([&] { emit receiptReceived(receipt); }))
        finish(true, Submitted + id, false);
}
