// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "marking/roster.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QVector>

// One row per stored submission of the task, in the order of the listing (student in natural
// order, then time). A listing prepares the rows beside the event loop, texts and sort keys
// included, so that showing them costs the window's thread no work per row.
class SubmissionModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        StudentColumn,
        NameColumn,
        FileColumn,
        SizeColumn,
        TimeColumn,
        StateColumn,
        ColumnCount
    };
    // The row's record.
    static constexpr int RecordRole = Qt::UserRole;

    struct Row
    {
        QJsonObject record;
        QString id;
        QString student;
        QString name;
        QString file;
        QString time; // local, empty when unreadable
        qint64 size = 0;
        qint64 at = 0; // milliseconds since the epoch; unreadable times sort first
        // Places in natural order among the listing's names and file names.
        int nameRank = 0;
        int fileRank = 0;
        bool late = false;
        bool unlisted = false;
    };

    // The rows of `records`, in their order, with their 状态 worked out from the deadline and the
    // 学号 (upper case) of the students not on the roster. Pure: a listing calls it.
    static QVector<Row> rowsOf(const QVector<QJsonObject>& records, const QDateTime& deadline,
                               const QSet<QString>& unlisted);
    // The 状态 text of a row: 已交 or 迟交, and 名单外 for a student not on the roster.
    static QString stateText(bool late, bool unlisted);

    using QAbstractTableModel::QAbstractTableModel;

    // Shows `fresh` in place of the rows shown. With `whole` the table starts again; otherwise
    // rows whose record is unchanged stay (so do their selection and place on the screen), the
    // others go and the new ones come in where they belong. Returns the rows that came in.
    QVector<int> setRows(QVector<Row> fresh, bool whole);
    const QVector<Row>& rows() const { return shown; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Whether row `left` sorts before row `right` by `column`, on keys worked out in advance:
    // 学号 by the listing's order, counts and times by value, text in natural order.
    bool less(int left, int right, int column) const;

private:
    QVector<Row> shown;
};

// The per-submission table's sort, on the model's keys.
class SubmissionOrder : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
