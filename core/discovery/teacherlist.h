// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "discovery/announcement.h"

#include <QHostAddress>
#include <QVector>

// The teachers a student has heard, bounded whatever arrives: at most MaxTeachers, each kept
// while it keeps announcing itself.
class TeacherList
{
public:
    // More teachers than a building's classrooms; past it the one heard least recently goes.
    static constexpr int MaxTeachers = 64;
    // A teacher not heard for this long has stopped or gone.
    static constexpr qint64 ExpiryMs = 5 * Discovery::IntervalMs;

    struct Teacher
    {
        QHostAddress address;
        Discovery::Announcement announced;
        qint64 firstHeardMs = 0;
        qint64 lastHeardMs = 0;
        // Another address announces the same class code: one of them may be a copy.
        bool sharedCode = false;
    };

    // Takes one datagram from `from` heard at `nowMs`; true when the list changed.
    bool take(const QByteArray& datagram, const QHostAddress& from, qint64 nowMs);
    // Drops the teachers not heard since ExpiryMs before `nowMs`; true when any went.
    bool expire(qint64 nowMs);
    // Newest first, each marked when its code is shared.
    QVector<Teacher> teachers() const;
    int size() const { return entries.size(); }
    void clear() { entries.clear(); }

private:
    QVector<Teacher> entries;
};
