// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "transfer/filetransfer.h"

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

// The task line: "当前任务：{title}（{task}）；可下载{n}个文件。"
QString taskLine(const QJsonObject& catalog);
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
    enum Step {
        Connecting = 0,
        Requested = 1,
        ReceivingBody = 2,
        SendingBody = 3,
        AwaitingReceipt = 4,
        NoTask = 5,
        Waiting = 6 // the teacher turned the connection away; the next attempt is timed
    };

    // How long and how often a student tries again when a full teacher closes the connection
    // before any reply. The delays double from `firstMs` up to `longestMs`, each one drawn from
    // the upper half of its value, so that a class turned away together does not come back
    // together; after `patienceMs` of waiting the task fails.
    struct Backoff
    {
        int firstMs = 250;
        int longestMs = 2000;
        int patienceMs = 5 * 60 * 1000;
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
    // Waiting for a full teacher to make room.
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
    QPointer<Channel> detach();
    void finish(bool success, QString text, bool graceful);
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
    QElapsedTimer waited; // since the first refusal of the task
    int refusals = 0;
};
