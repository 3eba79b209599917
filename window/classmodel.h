// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "marking/roster.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QVector>

// One row per student of the class: everyone on the roster, then those who handed in without
// being on it, with the version that counts and where it came from.
class ClassModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        StudentColumn,
        NameColumn,
        StateColumn,
        CountColumn,
        TimeColumn,
        FileColumn,
        PeerColumn,
        ConflictColumn,
        ColumnCount
    };
    // What a column sorts by where its text would sort wrongly (counts, times).
    static constexpr int SortRole = Qt::UserRole + 1;
    // The row's Roster::State, as an int.
    static constexpr int StateRole = Qt::UserRole + 2;

    using QAbstractTableModel::QAbstractTableModel;

    void setStates(const QVector<Roster::Status>& states);
    const QVector<Roster::Status>& states() const { return rows; }
    // Works out the places of the rows in `column`'s order, then and whenever the states change,
    // so that sorting by it compares numbers.
    void sortBy(int column);
    // Whether row `left` sorts before row `right` by `column`, on the places worked out for it.
    bool less(int left, int right, int column) const;
    bool ranked(int column) const { return column == rankedColumn; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void rank();

    QVector<Roster::Status> rows;
    int rankedColumn = -1;
    QVector<qint64> places;
};

// The class view's filter (one state, or the students whose sources conflict) and its sort:
// numbers by value, text in natural order.
class ClassFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum class Show { All, Missing, Late, OnTime, Unlisted, Conflict };

    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setShow(Show show);
    Show show() const { return shown; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    Show shown = Show::All;
};
