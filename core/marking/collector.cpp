// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/collector.h"

#include "marking/csvfield.h"
#include "marking/xlsxsheet.h"
#include "protocol/wire.h"
#include "util/background.h"
#include "util/descriptor.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One turn of the event loop does at most this much, so that the window stays responsive.
constexpr qint64 TurnBudgetMs = 5;
constexpr qint64 Chunk = Wire::MiB;
// Summary rows made in one step.
constexpr int Batch = 128;
// An extension longer than this is treated as part of the name when cutting.
constexpr int MaxKeptExtension = 16;

const QString Unwritable = QStringLiteral("整理目录不可写。");

// The summary's columns, the latest hand-in's time under the name `time`.
QStringList summaryHeader(const QString& time)
{
    return {QStringLiteral("学号"),
            QStringLiteral("姓名"),
            QStringLiteral("状态"),
            QStringLiteral("次数"),
            time,
            QStringLiteral("文件名"),
            QStringLiteral("SHA-256"),
            QStringLiteral("来源地址"),
            QStringLiteral("整理后的文件")};
}

bool unsafe(QChar ch)
{
    switch (ch.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return ch.isSurrogate() || Wire::FileNameForbidden.contains(ch);
    }
}

bool fits(const QString& name)
{
    return name.size() <= Wire::MaxFileName && name.toUtf8().size() <= Wire::MaxFileNameBytes;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Makes a folder of its own in `parent`: `name`, or `name_2`… when that is taken; the name made.
QString freshFolder(const DirHandle& parent, const QString& name, DirHandle& made)
{
    QString ignored;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString tried = attempt == 1 ? name : name + QStringLiteral("_%1").arg(attempt);
        if (::mkdirat(parent.fd(), QFile::encodeName(tried).constData(), 0755) == 0)
            return parent.openFolder(tried, false, made, ignored) ? tried : QString();
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

} // namespace

Collector::Collector(QObject* parent) : QObject(parent) {}

Collector::~Collector()
{
    stopping = true;
    join();
    closeFiles();
}

QString Collector::targetName(const QString& student, const QString& name, const QString& file)
{
    const QString prefix = student + QLatin1Char('_');
    QString rest = (name.isEmpty() ? QString() : name + QLatin1Char('_')) + file;

    QString safe;
    for (int i = 0; i < rest.size(); ++i) {
        const QChar ch = rest.at(i);
        if (ch.isHighSurrogate() && i + 1 < rest.size() && rest.at(i + 1).isLowSurrogate()) {
            safe += ch;
            safe += rest.at(++i);
        } else {
            safe += unsafe(ch) ? QLatin1Char('_') : ch;
        }
    }
    rest = safe;

    // Cut the middle, keeping the 学号 in front and the extension behind.
    const int dot = rest.lastIndexOf(QLatin1Char('.'));
    const bool keepExtension = dot > 0 && rest.size() - dot <= MaxKeptExtension;
    const QString extension = keepExtension ? rest.mid(dot) : QString();
    QString stem = keepExtension ? rest.left(dot) : rest;
    while (!stem.isEmpty() && !fits(prefix + stem + extension)) {
        stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() &&
                          stem.at(stem.size() - 2).isHighSurrogate()
                      ? 2
                      : 1);
    }
    QString result = prefix + stem + extension;
    while (!fits(result))
        result.chop(1);
    while (result.endsWith(QLatin1Char('.')) || result.endsWith(QLatin1Char(' ')))
        result[result.size() - 1] = QLatin1Char('_');
    // The 学号 and '_' in front keep the part before the first dot from ever being a
    // reserved device name.
    return result;
}

QString Collector::summaryName() const
{
    return QStringLiteral("提交汇总_%1.csv").arg(task);
}

QString Collector::workbookName() const
{
    return QStringLiteral("提交汇总_%1.xlsx").arg(task);
}

QString Collector::unlistedFolderName()
{
    return QStringLiteral("名单外");
}

bool Collector::start(const QString& root, const QString& task,
                      const QVector<Roster::Status>& statuses, const QString& target,
                      QString& error)
{
    if (active) {
        error = QStringLiteral("正在整理，请等本次整理结束或取消。");
        return false;
    }
    // Opened without following a link, also behind trailing slashes.
    const QString refused = QStringLiteral("整理目录不存在、不是目录，或本身是链接。");
    DirHandle folder;
    QString ignored;
    if (target.trimmed().isEmpty() || !folder.open(target, ignored)) {
        error = refused;
        return false;
    }
    const QString canonical = QFileInfo(folder.path()).canonicalFilePath();
    if (!root.isEmpty() && (canonical == root || canonical.startsWith(root + QLatin1Char('/')))) {
        error = QStringLiteral("整理目录不能与收件目录重叠，请另选一个目录。");
        return false;
    }
    // Permission bits do not bind every user; only a real attempt tells. Every run writes into
    // a folder of its own, so that a second run never meets, skips or mixes with the first.
    DirHandle run;
    const QString runName =
        freshFolder(folder,
                    task + QLatin1Char('_') +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")),
                    run);
    if (runName.isEmpty()) {
        error = Unwritable;
        return false;
    }

    // Without an inbox there are no records, and a relative path must not be read instead.
    DirHandle inbox;
    DirHandle records;
    if (!root.isEmpty() && inbox.open(root, ignored))
        inbox.openFolder(task, false, records, ignored);
    QVector<int> chosen;
    bool unlisted = false;
    for (int i = 0; i < statuses.size(); ++i) {
        if (statuses.at(i).count > 0) {
            chosen.append(i);
            unlisted = unlisted || statuses.at(i).state == Roster::State::Unlisted;
        }
    }
    DirHandle others;
    if (unlisted && freshFolder(run, unlistedFolderName(), others) != unlistedFolderName()) {
        error = Unwritable;
        return false;
    }

    closeFiles();
    taskFolder = records;
    folders.clear();
    this->target = run;
    unlistedFolder = others;
    runFolder = canonical + QLatin1Char('/') + runName;
    placed.clear();
    table.clear();
    this->task = task;
    this->statuses = statuses;
    jobs = chosen;
    tally = Counts();
    index = 0;
    summary.clear();
    summarized = 0;
    stopping = false;
    phase = Phase::Scan;
    active = true;
    later([this](QString&) {
        scan();
        return true;
    });
    if (!scheduled) {
        scheduled = true;
        QTimer::singleShot(0, this, &Collector::step);
    }
    return true;
}

void Collector::cancel()
{
    if (active)
        end(false);
}

void Collector::step()
{
    scheduled = false;
    if (!active)
        return;
    turn.start();
    while (active && turn.elapsed() < TurnBudgetMs && runStep()) {
    }
    // While the disk is waited for, its end resumes the steps.
    if (active && !scheduled && !held) {
        scheduled = true;
        QTimer::singleShot(0, this, &Collector::step);
    }
}

// One small piece of work; false when the turn should end.
bool Collector::runStep()
{
    switch (phase) {
    case Phase::Scan:
        if (!laterEndedNow())
            return false;
        phase = Phase::Open;
        return true;
    case Phase::Open:
        if (index >= jobs.size()) {
            phase = Phase::Summary;
            return true;
        }
        prepareJob();
        phase = Phase::Collect;
        later([this](QString& text) {
            outcome = collectOne(text);
            return true;
        });
        return false;
    case Phase::Collect:
        if (!laterEndedNow())
            return false;
        report(outcome, laterReason);
        return true;
    case Phase::Summary:
        return summarizeSome();
    case Phase::Finish:
        if (laterEndedNow())
            summaryWritten();
        return false;
    case Phase::Done:
        return false;
    }
    return false;
}

// The task folder's student folders by 学号 in upper case: the inbox matches them without regard
// to letter case.
void Collector::scan()
{
    for (const QByteArray& raw : taskFolder.entries()) {
        const QString name = Fs::decodeName(raw);
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('.')) &&
            taskFolder.kind(name) == EntryKind::Folder)
            folders[name.toUpper()] << name;
    }
}

void Collector::prepareJob()
{
    const Roster::Status& status = statuses.at(jobs.at(index));
    const QJsonObject& record = status.latest;
    job = Job();
    job.student = record.value(Wire::Key::student).toString();
    job.id = record.value(Wire::Key::id).toString();
    job.file = record.value(Wire::Key::file).toString();
    job.sha256 = record.value(Wire::Key::sha256).toString().toLower();
    Wire::number(record, Wire::Key::size, job.size);
    job.name = targetName(status.student, record.value(Wire::Key::name).toString(), job.file);
    job.unlisted = status.state == Roster::State::Unlisted;
}

// Runs beside the event loop: every file operation may wait for a busy disk.
Collector::Outcome Collector::collectOne(QString& text)
{
    const QString different = QStringLiteral("已有内容不同的同名文件，未覆盖：%1").arg(job.name);
    const QString unwritable = QStringLiteral("无法在整理目录中写入：%1").arg(job.name);
    const DirHandle& target = job.unlisted ? unlistedFolder : this->target;
    QString ignored;
    // A name that appears between the look and the naming is compared with instead.
    for (int attempt = 0; attempt < 3; ++attempt) {
        closeFiles();
        FileIdentity there;
        const EntryKind kind = target.kind(job.name, &there);
        if (kind != EntryKind::Missing) {
            if (kind != EntryKind::File || there.size != job.size) {
                text = different;
                return Outcome::Different;
            }
            existingFd = target.openFile(job.name, ignored);
            if (existingFd < 0) {
                text = QStringLiteral("已有同名文件且无法读取，未覆盖：%1").arg(job.name);
                return Outcome::Different;
            }
            const qint64 read = hashed(existingFd, job.size + 1);
            const bool same = read == job.size && hash.hex() == job.sha256;
            text = same ? QStringLiteral("已有相同文件，跳过：%1").arg(job.name) : different;
            return same ? Outcome::Identical : Outcome::Different;
        }

        // Each folder on the way is opened without following a link.
        for (const QString& name : folders.value(job.student.toUpper())) {
            DirHandle student;
            DirHandle submission;
            if (taskFolder.openFolder(name, false, student, ignored) &&
                student.openFolder(job.id, false, submission, ignored)) {
                sourceFd = submission.openFile(job.file, ignored);
                break;
            }
        }
        if (sourceFd < 0 || Fs::identity(sourceFd).size != job.size) {
            text = QStringLiteral("收件目录中的提交文件无法读取或已改变，未复制：%1").arg(job.name);
            return Outcome::Failed;
        }
        if (!copy.open(target, job.name, ignored)) {
            text = unwritable;
            return Outcome::Failed;
        }
        const qint64 read = hashed(sourceFd, job.size, &copy);
        if (read == -2) {
            text = unwritable;
            return Outcome::Failed;
        }
        if (read != job.size) {
            text = QStringLiteral("收件目录中的提交文件无法读取或已改变，未复制：%1").arg(job.name);
            return Outcome::Failed;
        }
        if (hash.hex() != job.sha256) {
            text = QStringLiteral("提交文件与回执的SHA-256不符，未复制：%1").arg(job.name);
            return Outcome::Failed;
        }
        QString reason;
        if (copy.commit(false, reason) && target.sync(reason)) {
            // The copy is on disk before it has a name, and its name before it is reported.
            text = QStringLiteral("已写入：%1").arg(job.name);
            return Outcome::Written;
        }
        if (reason != Fs::NameTaken) {
            text = unwritable;
            return Outcome::Failed;
        }
    }
    text = unwritable;
    return Outcome::Failed;
}

// Hashes up to `limit` bytes of `fd` in chunks, writing them to `to` as well when given; the
// bytes read, -1 when reading failed or a cancel came, -2 when writing failed.
qint64 Collector::hashed(int fd, qint64 limit, AtomicFile* to)
{
    hash.reset();
    QByteArray buffer(int(qMin(Chunk, limit)), Qt::Uninitialized);
    qint64 total = 0;
    while (total < limit) {
        if (stopping.load(std::memory_order_relaxed))
            return -1;
        const qint64 got = readSome(fd, buffer.data(), qMin<qint64>(buffer.size(), limit - total));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        QString ignored;
        if (to && !to->write(buffer.constData(), got, ignored))
            return -2;
        hash.addData(buffer.constData(), got);
        total += got;
    }
    return total;
}

bool Collector::summarizeSome()
{
    const auto line = [this](const QStringList& fields) {
        QStringList quoted;
        for (const QString& field : fields)
            quoted << Csv::field(field);
        summary += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    // The file as it lies in the run's folder, empty where none was copied: the table describes
    // exactly what the folder holds.
    if (summary.isEmpty())
        line(summaryHeader(QStringLiteral("最后提交时间")));
    for (const int last = qMin(summarized + Batch, statuses.size()); summarized < last;
         ++summarized) {
        const Roster::Status& status = statuses.at(summarized);
        const QString copied = placed.value(summarized);
        const QString sha256 =
            copied.isEmpty() ? QString() : status.latest.value(Wire::Key::sha256).toString();
        const QVector<QVariant> row{status.student,
                                    status.name,
                                    Roster::stateText(status.state),
                                    status.count,
                                    Roster::localTime(status.latest),
                                    status.latest.value(Wire::Key::file).toString(),
                                    sha256,
                                    status.peer(),
                                    copied};
        QStringList fields;
        for (const QVariant& value : row)
            fields << value.toString();
        line(fields);
        table.append(row);
    }
    if (summarized < statuses.size())
        return true;
    writeSummary();
    return false;
}

void Collector::writeSummary()
{
    phase = Phase::Finish;
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + summary.toUtf8();
    const QStringList header =
        summaryHeader(QStringLiteral("最后提交时间（%1）").arg(Roster::localZoneText()));
    later([folder = target, name = summaryName(), book = workbookName(), bytes, header,
           rows = table](QString& reason) {
        AtomicFile file;
        if (!file.open(folder, name, reason) ||
            !file.write(bytes.constData(), bytes.size(), reason) || !file.commit(true, reason) ||
            !Xlsx::write(folder.path() + QLatin1Char('/') + book, QStringLiteral("提交汇总"),
                         header, rows, reason))
            return false;
        return folder.sync(reason);
    });
}

void Collector::summaryWritten()
{
    const QString names = QStringLiteral("%1、%2").arg(summaryName(), workbookName());
    if (laterDone) {
        emit item(Outcome::Written, QStringLiteral("汇总表已写入：%1").arg(names));
    } else {
        ++tally.failed;
        emit item(Outcome::Failed, QStringLiteral("无法写入汇总表：%1").arg(names));
    }
    if (active)
        end(true);
}

// A flush to disk can take a busy disk's time; it runs beside the event loop, and the steps go
// on once it has ended.
void Collector::later(std::function<bool(QString&)> work)
{
    laterEnded = false;
    held = true;
    waiting = Background::run<bool>([this, work = std::move(work)] {
        laterDone = work(laterReason);
        laterEnded.store(true, std::memory_order_release);
        QMetaObject::invokeMethod(this, &Collector::step, Qt::QueuedConnection);
        return laterDone;
    });
}

void Collector::join()
{
    if (!held)
        return;
    waiting.waitForFinished();
    held = false;
}

bool Collector::laterEndedNow()
{
    if (!laterEnded.load(std::memory_order_acquire))
        return false;
    join();
    return true;
}

void Collector::report(Outcome outcome, const QString& text)
{
    closeFiles();
    if (outcome == Outcome::Written || outcome == Outcome::Identical)
        placed.insert(jobs.at(index),
                      (job.unlisted ? unlistedFolderName() + QLatin1Char('/') : QString()) +
                          job.name);
    ++index;
    phase = Phase::Open;
    switch (outcome) {
    case Outcome::Written:
        ++tally.written;
        break;
    case Outcome::Identical:
        ++tally.identical;
        break;
    case Outcome::Different:
        ++tally.different;
        break;
    case Outcome::Failed:
        ++tally.failed;
        break;
    }
    emit item(outcome, text);
    if (active)
        emit progress(index, jobs.size());
}

void Collector::closeFiles()
{
    closeFd(sourceFd);
    closeFd(existingFd);
    copy.cancel();
}

void Collector::end(bool completed)
{
    active = false;
    // A copy stops at its next piece; one being named is let finish, and when it got its name
    // it is complete and verified.
    stopping = true;
    if (held) {
        join();
        if (phase == Phase::Collect && outcome == Outcome::Written) {
            ++tally.written;
            emit item(Outcome::Written, laterReason);
        }
    }
    phase = Phase::Done;
    closeFiles();
    taskFolder = DirHandle();
    target = DirHandle();
    folders.clear();
    summary.clear();
    const QString counts = QStringLiteral("写入%1个，相同跳过%2个，内容不同未覆盖%3个，失败%4个")
                               .arg(tally.written)
                               .arg(tally.identical)
                               .arg(tally.different)
                               .arg(tally.failed);
    emit finished(completed,
                  completed ? QStringLiteral("整理完成：%1。整理目录：%2；汇总表：%3、%4。")
                                  .arg(counts, runFolder, summaryName(), workbookName())
                            : QStringLiteral("整理已取消：%1；未完成的复制已丢弃。整理目录：%2。")
                                  .arg(counts, runFolder));
}
