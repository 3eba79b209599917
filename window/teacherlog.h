// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// The teacher's log in the teacher's terms: each line about a transfer names the student (for a
// hand-in) or the file (for a download) and says what it means for the lesson; the connections
// a full server turns away, which come back by themselves, are summed up in one line every few
// seconds instead of one line each.
class TeacherLog : public QObject
{
    Q_OBJECT

public:
    // At most one line about turned-away connections in this time.
    static constexpr int SummaryIntervalMs = 5 * 1000;

    explicit TeacherLog(QObject* parent = nullptr);

    // A line the server logged about `request` (empty: about the server itself), as the teacher
    // reads it; empty for a line that is summed up instead.
    static QString worded(const QString& message, const QJsonObject& request);

    void serverLine(const QString& message, const QJsonObject& request);
    void turnedAway(const QHostAddress& from);
    // Writes the turned-away connections counted so far, if any.
    void flush();

signals:
    void line(const QString& text);

private:
    QTimer summaryTimer;
    int refusals = 0;
    QSet<QString> waiting;
};
