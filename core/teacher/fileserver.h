// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "teacher/serverpeer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class ServerPeer;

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
    // Files in one catalog; a larger share is refused at start.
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
    QJsonObject catalog() const { return run->catalog.reply(); }
    // The deadline the catalogue announces from the next "list" on, none when invalid; it holds
    // across starts until it is set again.
    void setDeadline(const QDateTime& deadline);

    bool isListening() const { return listener.isListening(); }
    quint16 serverPort() const { return listener.serverPort(); }
    int peerCount() const { return active; }
    QString currentTaskId() const { return run->catalog.taskId; }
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

    // Why a share entry is left out of the catalog, as one sentence, or an empty text.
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
