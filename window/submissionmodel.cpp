// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "submissionmodel.h"

#include "marking/naturalorder.h"
#include "protocol/fields.h"
#include "protocol/messages.h"
#include "tables.h"

#include <QColor>
#include <QHash>

#include <limits>

namespace {

// Gives the place of a 状态 text among all four combinations in natural order, so the State column
// sorts by text without comparing strings. The table is built on the first call only.
int stateRank(bool late, bool unlisted)
{
    // The four texts' natural order, worked out once.
    static const QVector<int> order = Tables::naturalRanks(
        {SubmissionModel::stateText(false, false), SubmissionModel::stateText(false, true),
         SubmissionModel::stateText(true, false), SubmissionModel::stateText(true, true)});
    // The index follows the list above: late counts 2 and unlisted counts 1, so a late, unlisted
    // row reads entry 3.
    return order.at((late ? 2 : 0) + (unlisted ? 1 : 0));
}

} // namespace

// Takes the on-time or late text from Roster and, for a student not on the roster, appends the
// unlisted text after a full-width comma.
QString SubmissionModel::stateText(bool late, bool unlisted)
{
    const QString text = Roster::stateText(late ? Roster::State::Late : Roster::State::OnTime);
    return unlisted ? text + QStringLiteral("，") + Roster::stateText(Roster::State::Unlisted)
                    : text;
}

QVector<SubmissionModel::Row> SubmissionModel::rowsOf(const QVector<QJsonObject>& records,
                                                      const QDateTime& deadline,
                                                      const QSet<QString>& unlisted)
{
    QVector<Row> rows(records.size());
    QVector<QString> names(records.size());
    QVector<QString> files(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject& record = records.at(i);
        Row& row = rows[i];
        row.record = record;
        row.id = record.value(Wire::Key::id).toString();
        row.student = record.value(Wire::Key::student).toString();
        row.name = record.value(Wire::Key::name).toString();
        row.file = record.value(Wire::Key::file).toString();
        row.size = Wire::size(record);
        row.time = Roster::localTime(record);
        const QDateTime at = Roster::receivedAt(record);
        // A receive time that cannot be read becomes the smallest qint64, so such rows sort before
        // every real time.
        row.at = at.isValid() ? at.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        row.late = Roster::late(record, deadline);
        // The set holds 学号 in upper case, so the student's 学号 is upper-cased before the lookup.
        row.unlisted = unlisted.contains(row.student.toUpper());
        names[i] = row.name;
        files[i] = row.file;
    }
    // Ranks are places in sorted order, and equal texts share a rank. For example, names
    // ["b","a","a"] give [2,0,0]. The ranks only mean something within this one listing.
    const QVector<int> nameRanks = Tables::naturalRanks(names);
    const QVector<int> fileRanks = Tables::naturalRanks(files);
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].nameRank = nameRanks.at(i);
        rows[i].fileRank = fileRanks.at(i);
    }
    return rows;
}

// freshAt maps each id to its index in the listing. With a duplicate id, the later row's index
// replaces the earlier one.
QVector<int> SubmissionModel::setRows(QVector<Row> fresh, bool whole)
{
    QHash<QString, int> freshAt;
    freshAt.reserve(fresh.size());
    for (int i = 0; i < fresh.size(); ++i)
        freshAt.insert(fresh.at(i).id, i);
    // Rows kept are those whose record is listed unchanged (mostly the very object, which
    // compares at once), in the listing's order; anything else starts the table again.
    std::vector<bool> kept(size_t(fresh.size()), false);
    // stays marks the shown rows that survive. kept marks the same rows by their place in the
    // listing.
    std::vector<bool> stays(size_t(shown.size()), false);
    int keptCount = 0;
    int previous = -1;
    bool inOrder = true;
    for (int row = 0; row < shown.size(); ++row) {
        const auto found = freshAt.constFind(shown.at(row).id);
        if (found == freshAt.constEnd() || kept[size_t(found.value())] ||
            fresh.at(found.value()).record != shown.at(row).record)
            continue;
        // A kept row that the listing puts before an earlier kept row is a move. Remove and insert
        // steps cannot express a move, so the table resets instead.
        inOrder = inOrder && found.value() > previous;
        previous = found.value();
        kept[size_t(found.value())] = true;
        stays[size_t(row)] = true;
        ++keptCount;
    }
    // Many new rows are shown at once rather than one run at a time.
    if (whole || !inOrder || keptCount == 0 || fresh.size() - keptCount > 100) {
        // The model resets when asked to, when kept rows changed order, when nothing was kept, or
        // when more than 100 rows are new. Every row then counts as added.
        beginResetModel();
        shown.swap(fresh);
        endResetModel();
        QVector<int> all(shown.size());
        for (int i = 0; i < all.size(); ++i)
            all[i] = i;
        return all;
    }

    // Gone or changed, from the end, a run at a time.
    for (int row = shown.size() - 1; row >= 0;) {
        if (stays[size_t(row)]) {
            --row;
            continue;
        }
        // Each run of rows that do not stay widens backwards and is removed in one step. For
        // stays=[T,F,F,T], rows 1..2 go together. Working from the end keeps the earlier indices
        // valid.
        int first = row;
        while (first > 0 && !stays[size_t(first - 1)])
            --first;
        beginRemoveRows(QModelIndex(), first, row);
        shown.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // The rows kept take the listing's ranks, which order them among themselves as before and
    // among the new rows as the listing does; their 状态 follows once every row is in.
    for (Row& row : shown) {
        // After the removals, shown holds exactly the kept rows, in the listing's order. Each one
        // takes its rank from the listing.
        const Row& now = fresh.at(freshAt.value(row.id));
        row.nameRank = now.nameRank;
        row.fileRank = now.fileRank;
    }
    QVector<int> added;
    // Each run of new rows is inserted at its own index in the listing. Every earlier place is
    // already filled by kept or inserted rows, so that index is correct. For kept=[F,T,F,F], row 0
    // goes in, then rows 2..3.
    for (int at = 0; at < fresh.size();) {
        if (kept[size_t(at)]) {
            ++at;
            continue;
        }
        int last = at;
        while (last + 1 < fresh.size() && !kept[size_t(last + 1)])
            ++last;
        beginInsertRows(QModelIndex(), at, last);
        for (int i = at; i <= last; ++i) {
            shown.insert(i, fresh.at(i));
            added.append(i);
        }
        endInsertRows();
        at = last + 1;
    }
    // shown now matches the listing row for row. A kept row can still change its 状态 when the
    // deadline or the roster changes, so late and unlisted are compared. Any difference repaints
    // the whole State column.
    bool restated = false;
    for (int i = 0; i < shown.size() && !restated; ++i)
        restated =
            shown.at(i).late != fresh.at(i).late || shown.at(i).unlisted != fresh.at(i).unlisted;
    // After the swap, shown holds the listing's own rows, including their late and unlisted flags.
    shown.swap(fresh);
    if (restated)
        emit dataChanged(index(0, StateColumn), index(shown.size() - 1, StateColumn));
    return added;
}

int SubmissionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shown.size();
}

int SubmissionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SubmissionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown.size())
        return QVariant();
    const Row& row = shown.at(index.row());
    if (role == RecordRole)
        return row.record;
    if (role == Qt::ForegroundRole)
        return index.column() == StateColumn && row.late ? QVariant(QColor(Qt::red)) : QVariant();
    // Tooltips repeat the display text, except in the file column.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    switch (index.column()) {
    case StudentColumn:
        return row.student;
    case NameColumn:
        return row.name;
    case FileColumn:
        // The name first, so that a long one can be read in full.
        if (role == Qt::ToolTipRole)
            return row.file + QLatin1Char('\n') +
                   QStringLiteral("回执：%1\nSHA256：%2")
                       .arg(row.id, row.record.value(Wire::Key::sha256).toString());
        return row.file;
    case SizeColumn:
        return QString::number(row.size);
    case TimeColumn:
        return row.time;
    case StateColumn:
        return stateText(row.late, row.unlisted);
    default:
        return QVariant();
    }
}

QVariant SubmissionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case StudentColumn:
        return QStringLiteral("学号");
    case NameColumn:
        return QStringLiteral("姓名");
    case FileColumn:
        return QStringLiteral("文件名");
    case SizeColumn:
        return QStringLiteral("字节数");
    case TimeColumn:
        return QStringLiteral("收到时间（本地）");
    case StateColumn:
        return QStringLiteral("状态");
    default:
        return QVariant();
    }
}

// Both indices are source rows, so the keys are read straight from shown.
bool SubmissionModel::less(int left, int right, int column) const
{
    const Row& a = shown.at(left);
    const Row& b = shown.at(right);
    switch (column) {
    case NameColumn:
        return a.nameRank < b.nameRank;
    case FileColumn:
        return a.fileRank < b.fileRank;
    case SizeColumn:
        return a.size < b.size;
    case TimeColumn:
        return a.at < b.at;
    case StateColumn:
        return stateRank(a.late, a.unlisted) < stateRank(b.late, b.unlisted);
    default:
        // The 学号 column, and any other, keeps the listing's order by comparing row indices.
        return left < right;
    }
}

bool SubmissionOrder::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The source model must be a SubmissionModel. The sort column is taken from the left index.
    const auto* model = static_cast<const SubmissionModel*>(sourceModel());
    return model->less(left.row(), right.row(), left.column());
}
