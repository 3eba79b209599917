// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// The questions and choosers both pages ask with.
namespace Dialogs {

// A question whose yes loses something (a transfer, a file): Enter and Escape both answer 否.
bool confirmed(QWidget* parent, const QString& title, const QString& text);

// Where a chooser opens for a path: the path itself, or else the nearest folder above it that
// exists (the toolkit's dialog would otherwise open in the working folder).
QString startingPoint(const QString& path);

// Lets the user choose a folder for `field`, starting where it points.
void chooseDirectory(QWidget* parent, QLineEdit* field);

} // namespace Dialogs
