// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "teacher/submissionstore.h"
#include "transfer/filetransfer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class Channel;
class QSocketNotifier;
class QTcpSocket;
class QThread;
class ServerPeer;

// One file of the current catalogue, fixed at scan time.
struct PublishedFile
{
    QString id;
    QString name;
    QString path;
    qint64 size = 0;
    QDateTime modified;
    // What the scan saw; a download sends only the very same content.
    FileIdentity identity;
};

// What one run of the server publishes; frozen while it listens.
struct Catalogue
{
    // The "list" reply.
    QJsonObject reply() const;
    // The published file with that identifier, or null.
    const PublishedFile* find(const QString& id) const;

    QString taskId;
    QString title;
    QVector<PublishedFile> files;
    // The share, opened once; every published file is opened by name inside it.
    DirHandle share;
};

// What the connections of one run read, fixed while it listens. A connection that outlives its
// run (a submission still flushed after a stop) keeps its own, so that the next start cannot
// change it under that connection's feet.
struct ServerRun
{
    Catalogue catalogue;
    SubmissionStore store;
};

// How many submissions each address began within the last minute, shared by the threads that
// serve the connections.
class HandInRate
{
public:
    // Counts one more for `address` unless it began the allowed number within the last minute.
    bool admit(const QString& address);

private:
    QMutex mutex;
    QElapsedTimer clock;
    QHash<QString, QVector<qint64>> begun; // times of the starts within the last minute, in ms
};

// What a connection is served with besides its run.
struct PeerTerms
{
    int idleTimeoutMs = 0;
    // The least a transfer under way must move in `progressMs`, and the time a request may take.
    int progressBytes = 0;
    int progressMs = 0;
    // Where the connection comes from; the teacher's own machine is held to no address rule.
    QString address;
    bool local = false;
    std::shared_ptr<HandInRate> rate;
    // Connections that a stop lets finish and that have not ended yet.
    std::shared_ptr<std::atomic_int> finishing;
};

// Accepts connections and hands on their descriptors, so that each socket is made on the thread
// that serves it.
class Listener : public QTcpServer
{
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

signals:
    void arrived(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit arrived(descriptor); }
};

// The teacher's server: publishes the top level of the share under a task,
// admits at most 16 connections and hands each to a ServerPeer. The peers run on threads of
// their own, so that a class's transfers neither hold up the thread that owns the server (the
// window's) nor wait for a single core.
class FileServer : public QObject
{
    Q_OBJECT

public:
    // Connections served at once; more are refused as they arrive.
    static constexpr int MaxPeers = 16;
    // Files in one catalogue; a larger share is refused at start.
    static constexpr int MaxPublished = 100;
    // Characters of the task's title.
    static constexpr int MaxTitle = 80;
    // Threads that serve the connections, at most.
    static constexpr int MaxThreads = 4;
    // Connections from one address at once. A student's window or script uses one at a time;
    // four leave room for the next one opening while the last one closes and for two students
    // sharing a machine, and one machine can then never hold more than a quarter of the slots.
    static constexpr int MaxPeersPerAddress = 4;
    // Submissions one address may begin within a minute, whatever the 学号: far more than a
    // student hands in, far fewer than a flood of made-up 学号 needs.
    static constexpr int MaxHandInsPerMinute = 20;
    static constexpr int RateWindowMs = 60 * 1000;
    // A transfer under way that moves less than this in ProgressWindowMs is ended, and so is a
    // connection that has not sent its whole request by then, so that nobody can hold a slot by
    // trickling a byte at a time. A 10 Mbit link shared by sixteen transfers still gives each
    // about 4.5 MiB a minute, some seventy times this, and a minute outlasts the longest silence
    // that retransmission back-off leaves on a congested link.
    static constexpr int MinProgressBytes = 64 * 1024;
    static constexpr int ProgressWindowMs = 60 * 1000;
    // How long a stop waits for the submissions that had arrived whole to be stored and answered.
    static constexpr int StopGraceMs = 10 * 1000;

    explicit FileServer(QObject* parent = nullptr);
    ~FileServer() override;

    bool start(const QString& shareDir, const QString& inboxDir, const QString& taskId,
               const QString& title, const QHostAddress& address, quint16 port, QString& error);
    // Stops accepting at once and ends the unfinished transfers; the submissions that had arrived
    // whole are stored and answered first, for at most StopGraceMs, while isStopping() holds.
    // Emits stopped() once closed, at once when nothing is being finished.
    void stop();
    bool isStopping() const { return stopping; }
    // The submissions a stop under way is finishing.
    int finishingCount() const { return int(finishingPeers.size()); }
    QJsonObject catalog() const { return run->catalogue.reply(); }

    bool isListening() const { return listener.isListening(); }
    quint16 serverPort() const { return listener.serverPort(); }
    int peerCount() const { return active; }
    QString currentTaskId() const { return run->catalogue.taskId; }
    const SubmissionStore& submissionStore() const { return run->store; }
    // The program keeps the defaults; tests shorten them.
    void setIdleTimeoutMs(int ms) { idleTimeoutMs = ms; }
    void setProgressRule(int bytes, int ms)
    {
        progressBytes = bytes;
        progressMs = ms;
    }

signals:
    // `request` is the request of the connection the line is about, with the published file's
    // name added to a download's; empty for a line about the server itself.
    void log(const QString& message, const QJsonObject& request = QJsonObject());
    void changed();
    void submissionSaved(const QJsonObject& receipt);
    // A connection was closed unheard because every slot was taken; `from` is its address.
    void turnedAway(const QHostAddress& from);
    // A stop has closed the server.
    void stopped();

private slots:
    void admit(qintptr descriptor);

private:
    // One thread's share of the connections; `home` lives on that thread and parents its peers.
    struct Lane
    {
        QThread* thread = nullptr;
        QObject* home = nullptr;
        QList<ServerPeer*> peers; // touched on the lane's thread only
    };
    void makeLanes();
    // Runs `work` on the lane's thread and waits for it.
    static void onLane(const Lane& lane, const std::function<void()>& work);

    bool checkConfiguration(const QString& taskId, const QString& title, QString& error) const;
    bool resolveFolders(const QString& shareDir, const QString& inboxDir, QString& sharePath,
                        QString& error);
    bool scanShare(const QString& sharePath, const QString& taskId, const QString& title,
                   QString& error);
    bool listen(const QHostAddress& address, quint16 port, QString& error);

    // Why a share entry is left out of the catalogue, as one sentence, or an empty text.
    QString unpublishable(const QString& name, FileIdentity& identity) const;
    void refuse(qintptr descriptor, const QString& line);
    void peerEnded(const void* peer, const QString& address, bool answered);
    void cutFinishing();
    void finishStop();

    Listener listener;
    std::shared_ptr<ServerRun> run = std::make_shared<ServerRun>();
    QVector<Lane*> lanes;
    int nextLane = 0;
    const int threads;
    // Connections admitted and not yet known to have ended, in all and by address (the teacher's
    // own machine left out).
    int active = 0;
    QHash<QString, int> byAddress;
    const std::shared_ptr<HandInRate> rate = std::make_shared<HandInRate>();
    // A stop under way: the connections it lets finish, how many of them were answered, and how
    // many transfers it ended.
    bool stopping = false;
    QSet<const void*> finishingPeers;
    const std::shared_ptr<std::atomic_int> finishing = std::make_shared<std::atomic_int>(0);
    int stopAnswered = 0;
    int stopCut = 0;
    QTimer stopTimer;
    QString shareRoot;
    // Share entries the last scan left out, one log line each.
    QStringList skipped;
    int idleTimeoutMs = 20000;
    int progressBytes = MinProgressBytes;
    int progressMs = ProgressWindowMs;
};

// Lines the server logs that an owner may word in its own terms.
namespace ServerLine {
// A connection turned away for want of room.
inline const QString full = QStringLiteral("连接数已达%1，拒绝新连接。").arg(FileServer::MaxPeers);
// A machine's own share of the slots is taken: its address and the share.
inline const QString machineFull = QStringLiteral("来自%1的连接已达%2个，拒绝新连接。");
inline const QString downloaded = QStringLiteral("学生端已确认下载文件校验并保存。");
// Followed by the reason.
inline const QString unfinished = QStringLiteral("传输未完成：");
// Student, name, file and receipt.
inline const QString saved = QStringLiteral("已保存：%1 %2，文件%3，回执%4");
} // namespace ServerLine

// Answers the one request of one accepted connection: a catalogue, a download
// or a submission. Reports what it logs, what it saved and its end; deletes
// itself once its connection has ended.
class ServerPeer : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Sending, Sent, Receiving, Saving, Done };

    ServerPeer(QTcpSocket* socket, std::shared_ptr<const ServerRun> run, const PeerTerms& terms,
               QObject* parent);
    ~ServerPeer() override;

    void control(const QJsonObject& message);
    void block(const QByteArray& bytes);
    void fail(const QString& message);
    // The server stops: an unfinished transfer ends at once; a submission that arrived whole is
    // stored and answered first, and then true is returned.
    bool stop();
    // The stop's wait is over: the connection ends now, answered or not.
    void cut();

signals:
    void log(const QString& message, const QJsonObject& request);
    void saved(const QJsonObject& receipt);
    // The connection is gone, and whether a submission was stored and answered on it; emitted
    // once, just before the peer schedules its deletion.
    void ended(bool answered);

private slots:
    void downloadQueued(const QString& sha256);
    void channelClosed(const QString& reason);
    void checkProgress();

private:
    void request(const QJsonObject& message, const QString& op);
    void startDownload(const QJsonObject& message);
    void startSubmission(const QJsonObject& message);
    void saveSubmission(const QJsonObject& message);
    void publishSubmission();
    void submissionSynced();
    void announceSaved();
    void answer(const QJsonObject& message);
    void writeLate();
    void closeHeld();
    void end();
    void release();

    const std::shared_ptr<const ServerRun> run;
    const Catalogue& catalogue;
    const SubmissionStore& store;
    const PeerTerms terms;
    Channel* channel = nullptr;
    FileSender* sender = nullptr;
    FileReceiver receiver;
    PendingSubmission submission;
    // What the student asked for, for the log.
    QJsonObject asked;
    // While the submission is flushed to disk: its digest, its receipt and the receipt's file.
    QString digest;
    QJsonObject receipt;
    AtomicFile receiptFile;
    QFutureWatcher<int> flushing;
    PlacedSubmission placed;
    QFutureWatcher<int> syncing;
    bool closedWhileSaving = false;
    // From the last frame of a submission on, a copy of the connection's descriptor: the
    // connection stays open for the answer even when the channel ends first (a student that
    // half-closes after "end", or no progress while a busy disk flushes), and what is still to be
    // sent on it then.
    int held = -1;
    QByteArray late;
    QSocketNotifier* lateWriter = nullptr;
    // Bytes of the transfer moved since the last look, by a timer that looks every progressMs.
    qint64 moved = 0;
    QTimer progressTimer;
    bool answered = false;
    bool endedOnce = false;
    bool finishingStop = false;
    bool wasCut = false;
    State state = State::Idle;
};
