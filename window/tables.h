// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

class QTableView;

// How the window's tables look and sort.
namespace Tables {

// Whole-row single selection, read-only, one Tab stop, columns the user can widen.
void behave(QTableView* view);
// As behave, with the model's headers and sorting by the first column.
void setup(QTableView* view, QStandardItemModel* model, const QStringList& headers);
// The number a cell sorts by (a size, a time); cells without it sort by text in natural order.
constexpr int SortKeyRole = Qt::UserRole + 1;
// One item per text, each showing its full text again as tool tip.
QList<QStandardItem*> cells(const QStringList& texts);
// A size as people read it ("50.0 MiB"); the exact count, for a tool tip, in exactSize.
QString sizeText(qint64 bytes);
QString exactSize(qint64 bytes);

} // namespace Tables
