// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tables.h"

#include "marking/naturalorder.h"
#include "protocol/wire.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableView>

#include <cmath>

namespace {

// A cell that sorts by the number stored under SortKeyRole when both cells have one (sizes, times)
// and otherwise by its text in natural order.
class Cell : public QStandardItem
{
public:
    using QStandardItem::QStandardItem;

    bool operator<(const QStandardItem& other) const override
    {
        const QVariant mine = data(Tables::SortKeyRole);
        const QVariant theirs = other.data(Tables::SortKeyRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toLongLong() < theirs.toLongLong();
        return Order::naturalLess(text(), other.text());
    }
};

} // namespace

namespace Tables {

void behave(QTableView* view)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    // One stop for Tab; the arrow keys move inside, and Tab leaves the chosen row as it is.
    view->setTabKeyNavigation(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
}

void setup(QTableView* view, QStandardItemModel* model, const QStringList& headers)
{
    model->setHorizontalHeaderLabels(headers);
    view->setModel(model);
    behave(view);
    view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    view->setSortingEnabled(true);
}

QList<QStandardItem*> cells(const QStringList& texts)
{
    QList<QStandardItem*> items;
    for (const QString& text : texts) {
        auto* item = new Cell(text);
        item->setToolTip(text);
        items.append(item);
    }
    return items;
}

QString sizeText(qint64 bytes)
{
    // Cut, not rounded, to a tenth: a transfer one byte short never reads as complete.
    const auto tenths = [bytes](qint64 unit) {
        return std::floor(double(bytes) * 10 / double(unit)) / 10;
    };
    if (bytes < Wire::KiB)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < Wire::MiB)
        return QStringLiteral("%1 KiB").arg(tenths(Wire::KiB), 0, 'f', 1);
    return QStringLiteral("%1 MiB").arg(tenths(Wire::MiB), 0, 'f', 1);
}

QString exactSize(qint64 bytes)
{
    // Grouped in thousands as a Chinese reader groups them, whatever the system's language.
    return QLocale(QLocale::Chinese, QLocale::China).toString(bytes) + QStringLiteral(" 字节");
}

} // namespace Tables
