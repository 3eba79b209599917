// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "classmodel.h"

#include "marking/naturalorder.h"
#include "protocol/wire.h"
#include "tables.h"

#include <QColor>

// Replaces all rows between beginResetModel and endResetModel, so every attached view and the
// ClassFilter drop their old indexes and rebuild from the new vector instead of pointing into rows
// that no longer exist.
void ClassModel::setStates(const QVector<Roster::Status>& states)
{
    beginResetModel();
    rows = states;
    // Before the filter sorts the new rows again.
    rank();
    endResetModel();
}

// Asking again for the column already ranked does nothing, because setStates reranks that column
// whenever the rows change and so places already fit them.
void ClassModel::sortBy(int column)
{
    if (column == rankedColumn)
        return;
    // Any value is stored, including -1 for no sort; rank() then builds nothing for a column
    // outside 0..ColumnCount-1, and ranked() still matches only that same value.
    rankedColumn = column;
    rank();
}

// Rebuilds places with one entry per source row, in row order, so each comparison during a sort
// reads two numbers instead of working out two texts or two dates again.
void ClassModel::rank()
{
    places.clear();
    if (rankedColumn < 0 || rankedColumn >= ColumnCount)
        return;
    places.reserve(rows.size());
    // Counts and times already have numbers in SortRole; for example counts 3, 0 and 1 give places
    // 3, 0 and 1, and a row without a valid time gets 0 and so sorts first in ascending order.
    if (rankedColumn == CountColumn || rankedColumn == TimeColumn) {
        for (int row = 0; row < rows.size(); ++row)
            places.append(data(index(row, rankedColumn), SortRole).toLongLong());
        return;
    }
    // Every other column is ranked on its display text; the loop then appends naturalRanks's
    // result in its own order, so place i belongs to row i.
    QVector<QString> texts;
    texts.reserve(rows.size());
    for (int row = 0; row < rows.size(); ++row)
        texts.append(data(index(row, rankedColumn)).toString());
    for (const int place : Tables::naturalRanks(texts))
        places.append(place);
}

// `left` and `right` are source rows; they index places directly, which only holds for the column
// that rank() last ran on, as the assertion checks in debug builds.
bool ClassModel::less(int left, int right, int column) const
{
    Q_ASSERT(ranked(column));
    Q_UNUSED(column)
    return places.at(left) < places.at(right);
}

int ClassModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int ClassModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Rows past the end give an empty value, so an index that is still held by a view while the rows
// change reads nothing instead of indexing out of range.
QVariant ClassModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const Roster::Status& status = rows.at(index.row());
    // The filter reads this role from column 0; it holds for any column because it depends only on
    // the row.
    if (role == StateRole)
        return int(status.state);
    // Only the count and time columns give a number here; the empty value everywhere else sends
    // ClassFilter::lessThan on to natural text order.
    if (role == SortRole) {
        if (index.column() == CountColumn)
            return status.count;
        if (index.column() == TimeColumn) {
            const QDateTime at = status.latestAt();
            return at.isValid() ? at.toMSecsSinceEpoch() : qint64(0);
        }
        return QVariant();
    }
    // The conflict column is always coloured, but its text is empty when there is no conflict, so
    // nothing coloured shows in that case.
    if (role == Qt::ForegroundRole) {
        if (index.column() == StateColumn && status.state == Roster::State::Late)
            return QColor(Qt::red);
        if (index.column() == StateColumn && status.state == Roster::State::Missing)
            return QColor(0x9a, 0x5b, 0x00);
        if (index.column() == ConflictColumn)
            return QColor(Qt::red);
        return QVariant();
    }
    // Display and tooltip share the switch below; only the file, source and conflict columns give
    // a different tooltip.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const QString file = status.latest.value(Wire::Key::file).toString();
    switch (Column(index.column())) {
    case StudentColumn:
        return status.student;
    case NameColumn:
        return status.name;
    case StateColumn:
        return Roster::stateText(status.state);
    case CountColumn:
        return status.count;
    case TimeColumn:
        return Roster::localTime(status.latest);
    case FileColumn:
        // The receipt and digest are added only once a version has been counted; with a count of 0
        // the tooltip is just the file text.
        if (role == Qt::ToolTipRole && status.count > 0)
            return QStringLiteral("%1\n回执：%2\nSHA256：%3")
                .arg(file, status.latest.value(Wire::Key::id).toString(),
                     status.latest.value(Wire::Key::sha256).toString());
        return file;
    case PeerColumn:
        if (role == Qt::ToolTipRole && status.peers.size() > 1)
            return QStringLiteral("全部来源：") + status.peers.join(QStringLiteral("、"));
        return status.peer();
    case ConflictColumn: {
        // A cell short enough for a laptop's screen; the whole sentence, with every 学号, in the
        // tooltip.
        if (role == Qt::ToolTipRole)
            return status.conflictText();
        // For example two addresses and one other student on the same machine give "2个地址；同机另有1人";
        // with neither the cell is empty, which is exactly what the conflict filter treats as no
        // conflict.
        QStringList parts;
        if (status.peers.size() > 1)
            parts << QStringLiteral("%1个地址").arg(status.peers.size());
        if (!status.sharedWith.isEmpty())
            parts << QStringLiteral("同机另有%1人").arg(status.sharedWith.size());
        return parts.join(QStringLiteral("；"));
    }
    case ColumnCount:
        break;
    }
    return QVariant();
}

// Vertical headers and any role other than display are left to the base class.
QVariant ClassModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (Column(section)) {
    case StudentColumn:
        return QStringLiteral("学号");
    case NameColumn:
        return QStringLiteral("姓名");
    case StateColumn:
        return QStringLiteral("状态");
    case CountColumn:
        return QStringLiteral("次数");
    case TimeColumn:
        return QStringLiteral("计入版本时间");
    case FileColumn:
        return QStringLiteral("计入版本文件");
    case PeerColumn:
        return QStringLiteral("来源地址");
    case ConflictColumn:
        return QStringLiteral("来源冲突");
    case ColumnCount:
        break;
    }
    return QVariant();
}

void ClassFilter::setShow(Show show)
{
    // Re-filtering walks every row, so it runs only when the choice really changes.
    if (show == shown)
        return;
    shown = show;
    invalidateFilter();
}

bool ClassFilter::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    const auto state = Roster::State(index.data(ClassModel::StateRole).toInt());
    switch (shown) {
    case Show::All:
        return true;
    case Show::Missing:
        return state == Roster::State::Missing;
    case Show::Late:
        return state == Roster::State::Late;
    case Show::OnTime:
        return state == Roster::State::OnTime;
    case Show::Unlisted:
        return state == Roster::State::Unlisted;
    case Show::Conflict:
        // The conflict choice goes by whether the conflict cell's display text is empty, so it
        // follows whatever rule data() uses for that cell.
        return !sourceModel()
                    ->index(row, ClassModel::ConflictColumn, parent)
                    .data()
                    .toString()
                    .isEmpty();
    }
    return true;
}

void ClassFilter::sort(int column, Qt::SortOrder order)
{
    // Ranking comes before the base class sorts, because the base class calls lessThan, which
    // reads places; with -1 (no sort), rank() clears them.
    if (auto* model = qobject_cast<ClassModel*>(sourceModel()))
        model->sortBy(column);
    QSortFilterProxyModel::sort(column, order);
}

// Three tiers: the ranked column's places, then SortRole numbers when both cells have one, then
// natural order on display text, which is used for any column the model has not ranked.
bool ClassFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* model = qobject_cast<const ClassModel*>(sourceModel());
    if (model && model->ranked(left.column()))
        return model->less(left.row(), right.row(), left.column());
    const QVariant mine = left.data(ClassModel::SortRole);
    const QVariant theirs = right.data(ClassModel::SortRole);
    if (mine.isValid() && theirs.isValid())
        return mine.toLongLong() < theirs.toLongLong();
    return Order::naturalLess(left.data().toString(), right.data().toString());
}
