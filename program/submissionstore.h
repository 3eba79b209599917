#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

// One submission being received into the pending area. An empty `directory`
// means there is none; the record owns nothing on disk by itself.
struct PendingSubmission
{
    QString id;
    QString directory;
    QString path;
    QJsonObject request;
};

// The teacher's inbox: `.incoming/{id}` while a submission is received,
// `{task}/{student}/{id}` holding the file and its receipt.json once published.
// Every directory it creates, moves or reads lies inside `root` and is no link.
class SubmissionStore
{
public:
    bool setRoot(const QString& path, QString& error);
    bool inside(const QString& path) const;
    bool child(const QString& parent, const QString& name, QString& path, QString& error) const;
    bool begin(const QJsonObject& request, PendingSubmission& pending, QString& error) const;
    void discard(PendingSubmission& pending) const;
    bool publish(PendingSubmission& pending, const QString& sha256, QJsonObject& receipt,
                 QString& error) const;
    QVector<QJsonObject> records(const QString& task) const;

    // Canonical path of the inbox; empty until the first successful setRoot.
    // Read by others, written only by setRoot.
    QString root;
};
