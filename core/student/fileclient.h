// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "student/studenttext.h"
#include "transfer/filetransfer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class Channel;

// How the student's side presents a catalogue and where a download from it goes; the window
// and the command line both ask here.
namespace Catalog {

// The task line: "当前任务：{title}（{task}）；可下载{n}个文件。", followed by
// "截止时间：{YYYY-MM-DD HH:MM}。" in local time when the catalogue announces a deadline.
QString taskLine(const QJsonObject& catalog);
// The deadline the catalogue announces, or an invalid time when it carries none it can read.
QDateTime deadline(const QJsonObject& catalog);
// The download target of `entry` in `directory` (trimmed), which is created when missing.
bool downloadTarget(const QString& directory, const QJsonObject& entry, QString& target,
                    QString& error);

} // namespace Catalog

// The student side: one task at a time (catalogue, download or submission),
// each on a connection of its own and each ending with exactly one `finished`.
class FileClient : public QObject
{
    Q_OBJECT

public:
    enum Mode { List = 0, Download = 1, Upload = 2 };
    // A person reads a few `progress` updates a second, no more: the least time between two
    // that are shown.
    static constexpr int ProgressIntervalMs = 200;
    enum Step {
        Connecting = 0,
        Requested = 1,
        ReceivingBody = 2,
        SendingBody = 3,
        AwaitingReceipt = 4,
        NoTask = 5,
        Waiting = 6 // turned away, or the connection broke; the next attempt is timed
    };

    // How often a student tries again when a full teacher closes the connection before any
    // reply. A task turned away for the first time tries again after about `slowestMs`; the
    // delay halves after each `halvingMs` of waiting, down to `fastestMs`, so that whoever has
    // waited longest tries most often and nobody starves behind luckier classmates. Each delay
    // is drawn from the upper half of its value, so that a class turned away together does not
    // come back together. A task waits as long as the teacher keeps answering, unless
    // `patienceMs` is zero or more: then it fails once it has waited that long.
    // `restarts`: how often a list, a download, or a hand-in whose "end" was not sent starts
    // again from the beginning after its connection broke or stalled.
    struct Backoff
    {
        int slowestMs = 2000;
        int fastestMs = 250;
        int halvingMs = 30000;
        int patienceMs = -1;
        int restarts = 3;
    };

    explicit FileClient(QObject* parent = nullptr);
    ~FileClient() override;

    bool fetch(const QString& host, quint16 port, QString& error);
    bool download(const QString& host, quint16 port, const QString& taskId,
                  const QJsonObject& entry, const QString& target, bool replace, QString& error);
    bool upload(const QString& host, quint16 port, const QString& taskId, const QString& studentId,
                const QString& name, const QString& path, QString& error);
    void cancel();

    bool isActive() const { return active; }
    // Whether a connection of this client still exists: a finished download closes its own
    // gracefully, after `finished`, and a process must not exit before that.
    bool hasConnections() const { return connections > 0; }
    // Waiting for a full teacher to make room, or to start again after a broken connection.
    bool isWaiting() const { return step == Waiting; }
    // Whether the last task's connection reached the teacher at all.
    bool reachedTeacher() const { return reached; }
    // Applies to tasks started afterwards.
    void setIdleTimeoutMs(int ms) { idleTimeoutMs = ms; }
    void setBackoff(const Backoff& backoff) { this->backoff = backoff; }

signals:
    void catalogReceived(const QJsonObject& catalog);
    void progress(qint64 bytes, qint64 total);
    void status(const QString& text);
    // A status that says the task is held up (waiting for a full teacher, about to start again,
    // waiting for a late receipt) or that a wait for a full teacher ended; `status` carries it
    // too.
    void delayed(const QString& text);
    void finished(bool success, const QString& text);
    void receiptReceived(const QJsonObject& receipt);
    // The last connection is gone (see hasConnections).
    void connectionsClosed();

private slots:
    void control(const QJsonObject& message);
    void block(const QByteArray& bytes);
    void connected();
    void closed(const QString& reason);
    void failed(const QString& error);
    void queued(const QString& sha256);
    void retry();

private:
    bool prepare(Mode taskMode, const QString& host, quint16 port, QString& error);
    void openChannel();
    void connectNow();
    void connectAgain();
    void waitForRoom();
    int nextDelayMs() const;
    bool restart(const QString& reason);
    void lost(const QString& reason);
    void refused(const QString& text);
    void fail(StudentText::Failure failure, const QString& detail, int count = 0);
    StudentText::Stage stage() const;
    void remindReceipt();
    bool announceDelay(const QString& text);
    QPointer<Channel> detach();
    void finish(bool success, const QString& text, bool graceful);
    void deliverCatalog(const QJsonObject& catalog);
    void acceptMeta(const QJsonObject& meta);
    void commitDownload(const QJsonObject& end);
    void checkReceipt(const QJsonObject& saved);

    // Runs `emitSignal` and tells whether the task that was current before is still current: a
    // slot may end the task, or end it and start another, while a signal is out.
    template <typename Emit> bool survives(Emit emitSignal)
    {
        const quint64 task = generation;
        emitSignal();
        return generation == task;
    }

    Mode mode = List;
    Step step = NoTask;
    QPointer<Channel> channel;
    QPointer<FileSender> sender;
    FileReceiver receiver;
    QJsonObject request;
    QJsonObject entry;
    QString target;
    bool replace = false;
    bool reached = false;
    QString sentDigest;
    bool active = false;
    // Counts finished tasks; see survives().
    quint64 generation = 0;
    int connections = 0;
    int idleTimeoutMs = 20000;
    QString host;
    quint16 port = 0;
    QString source; // the file an upload sends, opened again for each attempt
    Backoff backoff;
    QTimer retryTimer;
    QElapsedTimer waited; // since the first refusal of the current wait
    int refusals = 0;     // of the current wait
    int restarts = 0;
    // While a hand-in waits for its receipt past the no-progress limit.
    QTimer receiptTimer;
    QElapsedTimer receiptClock;
};
