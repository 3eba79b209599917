#pragma once

#include "filetransfer.h"
#include "submissionstore.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QVector>

class Channel;
class QTcpSocket;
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

// The teacher's server: publishes the top level of the share under a task,
// admits at most 16 connections and hands each to a ServerPeer.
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

    explicit FileServer(QObject* parent = nullptr);
    ~FileServer() override;

    bool start(const QString& shareDir, const QString& inboxDir, const QString& taskId,
               const QString& title, const QHostAddress& address, quint16 port, QString& error);
    void stop();
    QJsonObject catalog() const;

    bool isListening() const { return listener.isListening(); }
    quint16 serverPort() const { return listener.serverPort(); }
    int peerCount() const { return peers.size(); }
    QString currentTaskId() const { return taskId; }
    const SubmissionStore& submissionStore() const { return store; }
    // The program keeps the default; tests shorten it.
    void setIdleTimeoutMs(int ms) { idleTimeoutMs = ms; }

signals:
    void log(const QString& message);
    void changed();
    void submissionSaved(const QJsonObject& receipt);

private slots:
    void admit();

private:
    friend class ServerPeer;

    QTcpServer listener;
    SubmissionStore store;
    QVector<PublishedFile> files;
    QList<ServerPeer*> peers;
    QString shareRoot;
    DirHandle shareFolder;
    QString taskId;
    QString title;
    int idleTimeoutMs = 20000;
};

// Answers the one request of one accepted connection: a catalogue, a download
// or a submission. Removes and deletes itself when its connection ends.
class ServerPeer : public QObject
{
    Q_OBJECT

public:
    enum State { Idle, Sending, Sent, Receiving, Done };

    ServerPeer(FileServer* server, QTcpSocket* socket);

    void control(const QJsonObject& message);
    void block(const QByteArray& bytes);
    void fail(const QString& message);
    void shutdown();

private slots:
    void downloadQueued(const QString& sha256);
    void channelClosed(const QString& reason);

private:
    void request(const QJsonObject& message, const QString& op);
    void startDownload(const QJsonObject& message);
    void startSubmission(const QJsonObject& message);
    void saveSubmission(const QJsonObject& message);
    void release();

    FileServer* server = nullptr;
    Channel* channel = nullptr;
    FileSender* sender = nullptr;
    FileReceiver receiver;
    PendingSubmission submission;
    int state = Idle;
};
