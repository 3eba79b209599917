#pragma once

#include "sha256.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QString>

#include <memory>

class Channel;

// Streams one plain file over a channel as data frames, hashing as it reads.
// Writing is paced by the socket's backlog so a large file never floods the
// connection or starves the event loop.
class FileSender : public QObject
{
    Q_OBJECT

public:
    FileSender(Channel* channel, QObject* parent);

    bool open(const QString& path, QString& error);
    qint64 total() const { return m_total; }
    void start();
    void stop();
    void schedule();

signals:
    void progress(qint64 sent, qint64 total);
    void queued(const QString& sha256);
    void failed(const QString& error);

private:
    void post();
    void pump();
    void fail(const QString& error);

    Channel* channel = nullptr;
    QFile file;
    QByteArray block;
    Sha256 hash;
    QDateTime modified;
    qint64 m_total = 0;
    qint64 sent = 0;
    bool running = false;
    bool scheduled = false;
};

// Receives one file body into a save file beside the target; the target is
// replaced only once the announced length and digest both match.
class FileReceiver
{
public:
    bool begin(const QString& path, qint64 size, QString& error);
    bool append(const QByteArray& bytes, QString& error);
    bool commit(const QString& sha256, QString& error);
    void cancel();
    qint64 received() const { return m_received; }

private:
    std::unique_ptr<QSaveFile> file;
    Sha256 hash;
    qint64 expected = 0;
    qint64 m_received = 0;
};
