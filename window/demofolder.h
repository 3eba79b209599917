// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <initializer_list>
#include <utility>

class QLineEdit;

// The demo's folder in the user's documents: a share with the sample files, an inbox, a
// downloads folder and a student's file to hand in.
namespace DemoFolder {

QString root();
// One of the demo's folders, or the student's sample to hand in, below root().
QString share();
QString inbox();
QString downloads();
QString handIn();

// Makes the folders and writes the samples that are missing; whatever is there already, file or
// folder, is the user's and stays. False with one sentence in `error` when that fails.
bool create(QString& error);

// The demo's own task and identity, filled in only by the demo button.
extern const QString Task;
extern const QString Title;
extern const QString Student;
extern const QString Name;
// Said on the student tab only once the demo is set up: in a lesson each student has a window.
extern const QString Hint;

// Gives each field the demo's value where it is empty: what the user typed stays.
void fillEmpty(std::initializer_list<std::pair<QLineEdit*, QString>> fields);

} // namespace DemoFolder
