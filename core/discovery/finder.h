// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "discovery/teacherlist.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

// The student's ear: listens for teachers' announcements and asks for them a few times, keeping
// what it heard in a bounded list.
class Finder : public QObject
{
    Q_OBJECT

public:
    // Queries sent, one a second from the start; announcements are heard for as long as it runs.
    static constexpr int Queries = 3;
    // The list's changes are reported at most this often, however many datagrams arrive.
    static constexpr int NotifyMs = 200;

    explicit Finder(QObject* parent = nullptr);

    bool start(QString& error);
    void stop();
    bool isRunning() const { return ticker.isActive(); }
    QVector<TeacherList::Teacher> teachers() const { return list.teachers(); }

signals:
    void changed();

private:
    void read(QUdpSocket* socket);
    void tick();
    void changedNow();

    // Bound to the announcements' port, in the group on every interface that can join it.
    QUdpSocket listening;
    // Sends the queries from a port of its own, which the answers come back to.
    QUdpSocket asking;
    QTimer ticker;
    QTimer notifier;
    QElapsedTimer clock;
    TeacherList list;
    int queries = 0;
};
