// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

// The deadline as a teacher's catalogue carries it, in a member that students who do not know it
// ignore: ISO 8601 to the second with the teacher's offset, "2026-12-13T18:00:00+08:00", or "Z"
// at UTC.
namespace Wire {

// The longest text of that form; a catalogue keeps room for it.
constexpr int MaxDeadlineText = 25;

// Empty for no deadline, and for a time the form cannot hold (a year beyond four digits), so
// that what is sent is always what deadlineOnWire reads.
QString wireDeadline(const QDateTime& deadline);
// The deadline a catalogue's member gives, or an invalid time for anything but that form.
QDateTime deadlineOnWire(const QJsonValue& value);

} // namespace Wire
