// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/wire.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

// How a teacher that serves the classroom network makes itself known, and how a student asks
// for it: one small UDP datagram each, in the format documented in docs/announcement.md.
namespace Discovery {

// The UDP port announcements and queries go to: the one next to the teacher's default TCP port.
constexpr quint16 Port = Wire::DefaultPort + 1;
// An administratively scoped group (239.0.0.0/8), so that routers keep it inside the site.
inline const QHostAddress Group = QHostAddress(QStringLiteral("239.255.45.58"));
// A datagram larger than this is not one of ours and is dropped unread.
constexpr int MaxDatagram = 512;
constexpr int Version = 1;
// The digits of the class code shown on the teacher's screen.
constexpr int CodeLength = 4;
// A teacher announces itself this often.
constexpr int IntervalMs = 1000;

// The sentence a student sees beside teachers that announce the same class code.
inline const QString SharedCodeText = QStringLiteral("课堂码相同，请核对教师屏幕上的地址");

// What one teacher announces; nothing else travels, no file names and no student data.
struct Announcement
{
    quint16 port = 0;
    QString task;
    QString title;
    QString code;
};

enum class Kind { Invalid, Query, Announcement };

// The announcement's datagram; the title is cut to the server's limit.
QByteArray encode(const Announcement& announcement);
// A student's query: any teacher that hears it answers the asker alone.
QByteArray query();
// What a datagram is; an announcement is filled in only when every field is valid and nothing
// follows the last one.
Kind decode(const QByteArray& datagram, Announcement& announcement);

// Four random digits, drawn at each start of a teacher.
QString newCode();

} // namespace Discovery
