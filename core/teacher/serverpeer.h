// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "teacher/catalog.h"
#include "teacher/submissionstore.h"
#include "transfer/filetransfer.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>

class Channel;
class QSocketNotifier;
class QTcpSocket;

// What the connections of one run read, fixed while it listens but for the deadline its
// catalogue announces, which guards itself. A connection that outlives its run (a submission
// still flushed after a stop) keeps its own, so that the next start cannot change it under that
// connection's feet.
struct ServerRun
{
    PublishedCatalog catalog;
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

// Answers the one request of one accepted connection: a catalog, a download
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
    const PublishedCatalog& catalog;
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
