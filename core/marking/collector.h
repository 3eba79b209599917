// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fs/atomicfile.h"
#include "marking/roster.h"
#include "transfer/sha256.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>

// Copies the latest submission of each student into a new folder of its own under the folder
// the teacher picks, for marking, with a summary table beside them (CSV and .xlsx) that lists
// exactly the files the folder holds; students not on the roster go to a subfolder. A run never
// mixes with an earlier one. Each copy is checked against the SHA-256 of its receipt before it
// gets its name, so the folder holds only complete, verified files, also after a cancel; an
// existing file is never replaced. Whatever touches the disk
// runs beside the event loop, one file at a time, and the rest in small steps on it, so that
// thousands of files or a busy disk do not freeze a window.
class Collector : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Written, Identical, Different, Failed };
    Q_ENUM(Outcome)

    struct Counts
    {
        int written = 0;
        int identical = 0;
        int different = 0;
        int failed = 0;
    };

    explicit Collector(QObject* parent = nullptr);
    ~Collector() override;

    // Checks the chosen folder (an existing, writable directory, no link, not inside the
    // inbox), makes the run's folder in it (`{task}_{yyyyMMdd-HHmm}`, with "_2"… when taken)
    // and starts copying the latest record of every status that has one, reading from the
    // inbox `root` of the store for `task`. The summary table lists every status. Later results
    // come through the signals.
    bool start(const QString& root, const QString& task, const QVector<Roster::Status>& statuses,
               const QString& target, QString& error);
    // Stops after the current step; a copy in progress is dropped, no summary is written.
    void cancel();
    bool isActive() const { return active; }
    Counts counts() const { return tally; }
    // The summary table's name in the run's folder, and the same as a workbook.
    QString summaryName() const;
    QString workbookName() const;
    // The run's own folder, once started.
    QString folder() const { return runFolder; }
    // The subfolder of the run's folder for students who are not on the roster.
    static QString unlistedFolderName();

    // `{学号}_{姓名}_{文件名}`, made a valid file name: characters a file system or a
    // file manager would misread replaced by '_', cut to the file-name limits while
    // keeping the 学号 and the extension.
    static QString targetName(const QString& student, const QString& name, const QString& file);

signals:
    void progress(int done, int total);
    // One line per collected student, and for the summary table.
    void item(Collector::Outcome outcome, const QString& text);
    // Exactly once per start: `completed` is false after a cancel.
    void finished(bool completed, const QString& summary);

private:
    // Scan, Collect and Finish wait for work beside the event loop; Summary is made in pieces.
    enum class Phase { Scan, Open, Collect, Summary, Finish, Done };

    struct Job
    {
        QString name; // in the target folder
        QString student;
        QString id;
        QString file;
        qint64 size = 0;
        QString sha256; // lower-case hex
        bool unlisted = false;
    };

    void step();
    bool runStep();
    void scan();
    void prepareJob();
    Outcome collectOne(QString& text);
    qint64 hashed(int fd, qint64 limit, AtomicFile* to = nullptr);
    bool summarizeSome();
    void writeSummary();
    void summaryWritten();
    void later(std::function<bool(QString&)> work);
    bool laterEndedNow();
    // Waits for the work handed to the pool, if any, and takes its end.
    void join();
    void report(Outcome outcome, const QString& text);
    void closeFiles();
    void end(bool completed);

    QVector<Roster::Status> statuses;
    QVector<int> jobs;                   // the statuses whose latest file is collected
    Job job;                             // the one being collected
    QHash<QString, QStringList> folders; // by 学号 in upper case
    QString summary;                     // the table's lines so far
    QVector<QVector<QVariant>> table;    // the same, for the workbook
    QHash<int, QString> placed;          // by status: the file as it lies in the run's folder
    int summarized = 0;
    QString runFolder;
    DirHandle unlistedFolder;
    QString task;
    DirHandle target;
    DirHandle taskFolder;
    AtomicFile copy;
    Sha256 hash;
    QElapsedTimer turn;
    Counts tally;
    Phase phase = Phase::Done;
    int index = 0;
    int sourceFd = -1;
    int existingFd = -1;
    bool active = false;
    bool scheduled = false;
    // The work in progress beside the event loop, and what it gave. While it runs, it alone
    // touches the job, the open files and the hash.
    QFuture<bool> waiting;
    // A piece of work was handed to the pool and its end not yet taken.
    bool held = false;
    std::atomic<bool> laterEnded{false};
    std::atomic<bool> stopping{false};
    bool laterDone = false;
    QString laterReason;
    Outcome outcome = Outcome::Failed;
};
