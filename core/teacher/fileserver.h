// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "teacher/submissionstore.h"
#include "transfer/filetransfer.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QVector>

#include <functional>
#include <memory>

class Channel;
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

    explicit FileServer(QObject* parent = nullptr);
    ~FileServer() override;

    bool start(const QString& shareDir, const QString& inboxDir, const QString& taskId,
               const QString& title, const QHostAddress& address, quint16 port, QString& error);
    void stop();
    QJsonObject catalog() const { return run->catalogue.reply(); }

    bool isListening() const { return listener.isListening(); }
    quint16 serverPort() const { return listener.serverPort(); }
    int peerCount() const { return active; }
    QString currentTaskId() const { return run->catalogue.taskId; }
    const SubmissionStore& submissionStore() const { return run->store; }
    // The program keeps the default; tests shorten it.
    void setIdleTimeoutMs(int ms) { idleTimeoutMs = ms; }
    // Threads serving the connections, set before the first start; 0 serves them on the owner's
    // thread, for a harness that looks at the teacher's sockets. By default one per core, at
    // most MaxThreads.
    void setThreads(int count) { threads = qBound(0, count, MaxThreads); }

signals:
    // `request` is the request of the connection the line is about, with the published file's
    // name added to a download's; empty for a line about the server itself.
    void log(const QString& message, const QJsonObject& request = QJsonObject());
    void changed();
    void submissionSaved(const QJsonObject& receipt);
    // A connection was closed unheard because every slot was taken; `from` is its address.
    void turnedAway(const QHostAddress& from);

private slots:
    void admit(qintptr descriptor);

private:
    // One thread's share of the connections; `home` lives on that thread and parents its peers.
    struct Lane
    {
        QThread* thread = nullptr; // null: the owner's thread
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

    Listener listener;
    std::shared_ptr<ServerRun> run = std::make_shared<ServerRun>();
    QVector<Lane*> lanes;
    int nextLane = 0;
    int threads;
    // Connections admitted and not yet known to have ended.
    int active = 0;
    QString shareRoot;
    // Share entries the last scan left out, one log line each.
    QStringList skipped;
    int idleTimeoutMs = 20000;
};

// Lines the server logs that an owner may word in its own terms.
namespace ServerLine {
// A connection turned away for want of room.
inline const QString full = QStringLiteral("连接数已达%1，拒绝新连接。").arg(FileServer::MaxPeers);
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

    ServerPeer(QTcpSocket* socket, std::shared_ptr<const ServerRun> run, int idleTimeoutMs,
               QObject* parent);

    void control(const QJsonObject& message);
    void block(const QByteArray& bytes);
    void fail(const QString& message);
    void shutdown();

signals:
    void log(const QString& message, const QJsonObject& request);
    void saved(const QJsonObject& receipt);
    // The connection is gone; emitted once, just before the peer schedules its deletion.
    void ended();

private slots:
    void downloadQueued(const QString& sha256);
    void channelClosed(const QString& reason);

private:
    void request(const QJsonObject& message, const QString& op);
    void startDownload(const QJsonObject& message);
    void startSubmission(const QJsonObject& message);
    void saveSubmission(const QJsonObject& message);
    void publishSubmission();
    void announceSaved();
    void release();

    const std::shared_ptr<const ServerRun> run;
    const Catalogue& catalogue;
    const SubmissionStore& store;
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
    bool closedWhileSaving = false;
    State state = State::Idle;
};
