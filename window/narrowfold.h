// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>

class QBoxLayout;
class QScrollArea;
class QTableView;
class QWidget;

// Lays the items of a row one above the other while the room is narrower than they need side
// by side, so that a narrow screen (a laptop at 1.5× scale) scrolls down, never sideways.
class NarrowFold : public QObject
{
    Q_OBJECT

public:
    // The width the row's items need side by side.
    using Needed = std::function<int()>;

    // `room` is the widget whose width is there to be had (a scroll area's viewport).
    NarrowFold(QWidget* room, QBoxLayout* row, Needed needed);

    // Chooses again; also called whenever the room is resized.
    void update();

    // The width of `row` with its items side by side, each at least its minimum and at least
    // `least(i)` when given.
    static int sideBySide(const QBoxLayout* row, const std::function<int(int)>& least = {});
    // The width a table needs to show every column whole, with room for its scroll bar.
    static int tableWidth(const QTableView* table);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* room;
    QBoxLayout* row;
    Needed needed;
};

// Moves the last widgets of a form's rows onto a row of their own below them while the page is
// wider than its scroll area shows, and back once there is room for the rows as they were.
class RowWrap : public QObject
{
    Q_OBJECT

public:
    struct Tail
    {
        QBoxLayout* row;
        QVector<QWidget*> widgets; // the row's last items, in order
    };

    // The new row goes at the end of `form`.
    RowWrap(QScrollArea* area, QBoxLayout* form, QVector<Tail> tails);

    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wrap();
    void unwrap();

    QScrollArea* area;
    QObject* viewport;
    QBoxLayout* form;
    QVector<Tail> tails;
    QPointer<QBoxLayout> extra;
    // The page's least width with the rows as they were.
    int whole = 0;
};
