// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "marking/roster.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// What belongs to one task rather than to the program: its class roster and its deadline,
// kept in the task's folder of the inbox so that they survive a restart. The file's name
// starts with a dot, which no 学号 (and so no student folder) can, and it is a file, which
// the records reader never lists.
namespace ClassSettings {

inline const QString FileName = QStringLiteral(".class.json");
// Room for the largest roster a teacher can import, with the longest 学号 and 姓名.
constexpr qint64 MaxBytes = 512 * 1024;

struct Settings
{
    bool rostered = false;
    QVector<Roster::Student> students;
    QDateTime deadline; // invalid: none

    bool isEmpty() const { return !rostered && !deadline.isValid(); }
};

// {"deadline": "YYYY-MM-DD HH:MM" (local), "roster": [{"student": 学号, "name": 姓名}, …]};
// either member is left out when there is none.
QByteArray toJson(const Settings& settings);
// False with a short reason when the text is not such a file.
bool fromJson(const QByteArray& bytes, Settings& settings, QString& reason);

// What is kept with a task stands in for what is not given: the kept roster when `given` has
// none, the kept deadline when it has none.
Settings withKept(const Settings& given, const Settings& kept);

enum class Loaded { None, Read, Refused };

// Reads the task's file without following a link and no more than MaxBytes of it. Refused
// comes with one sentence in `error`; `settings` is changed only when one was read.
Loaded load(const QString& inbox, const QString& task, Settings& settings, QString& error);
// Writes the task's file atomically, creating the task's folder in an existing inbox; a link
// or folder under the file's name, or a task folder that is a link, is never written through.
bool save(const QString& inbox, const QString& task, const Settings& settings, QString& error);

} // namespace ClassSettings
