// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "discovery/announcement.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

// Limits what queries can make a teacher send: a few answers a second to any one address and a
// bounded number to all of them, so that a forged asker cannot turn the teacher into a flood.
class AnswerLimit
{
public:
    static constexpr int PerAddress = 3;
    static constexpr int PerSecond = 50;

    // Whether `asker` may be answered now; counts the answer when it may.
    bool allow(const QHostAddress& asker);
    // A new second begins.
    void reset();

private:
    QHash<QString, int> answered;
    int total = 0;
};

// The teacher's voice on the classroom network while it serves there: its announcement about
// once a second to the group and to the broadcast address of every interface, and to each
// student's query an answer to that student alone.
class Announcer : public QObject
{
    Q_OBJECT

public:
    explicit Announcer(QObject* parent = nullptr);

    // Logs once on which interfaces it announces, or that it found none.
    void start(const Discovery::Announcement& announcement);
    // Not one datagram more after this.
    void stop();
    bool isAnnouncing() const { return timer.isActive(); }
    const Discovery::Announcement& announcement() const { return current; }

signals:
    void log(const QString& line);

private:
    void announce();
    void answer();

    QUdpSocket socket;
    QTimer timer;
    Discovery::Announcement current;
    QByteArray datagram;
    AnswerLimit limit;
};
