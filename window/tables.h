// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonObject>
#include <QList>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QVector>

class QTableView;

// How the window's tables look and sort.
namespace Tables {

// Whole-row single selection, read-only, one Tab stop, columns the user can widen.
void behave(QTableView* view);
// As behave, with the model and sorting by the first column.
void setup(QTableView* view, QAbstractItemModel* model);
// As setup, with the model's headers.
void setup(QTableView* view, QStandardItemModel* model, const QStringList& headers);
// The rows a table shows from its top, or as many as a screen holds while it is hidden: what is
// measured to fit columns, so that a table of thousands of rows costs no more than a screenful.
QVector<int> screenRows(const QTableView* view);
// What a cell needs across, counting the grid line as the table counts it.
int cellWidth(const QTableView* view, int row, int column);
// Every column as wide as its header and the rows on the screen need, and the rows `more` (rows
// of the view); with `widenOnly` no column narrows. Laid into the view's width from then on: the
// last column reaches the view's edge, and short of room gives up what its header keeps for a
// sort arrow; what is still missing scrolls sideways.
// For a table that must show every column on a laptop's screen: short of room, its widest column
// gives way down to its header's width, the text elided in the middle (whole in its tooltip),
// before the table scrolls sideways.
void widestGivesWay(QTableView* view);
void fitColumns(QTableView* view, const QVector<int>& more = {}, bool widenOnly = false);
// After every fill: the order the header shows, and every column as wide as its content.
void fit(QTableView* view);
// The number a cell sorts by (a size, a time); cells without it sort by text in natural order.
constexpr int SortKeyRole = Qt::UserRole + 1;
// One item per text, each showing its full text again as tool tip.
QList<QStandardItem*> cells(const QStringList& texts);
// Each text's place in natural order; texts the collator cannot tell apart share it. Sorting a
// table by these places is far cheaper than comparing its texts.
QVector<int> naturalRanks(const QVector<QString>& texts);
// A catalogue entry as a table row: its name and its size, sorted by bytes.
QList<QStandardItem*> fileRow(const QJsonObject& entry);
// A size as people read it ("50.0 MiB"); the exact count, for a tool tip, in exactSize.
QString sizeText(qint64 bytes);
QString exactSize(qint64 bytes);

} // namespace Tables
