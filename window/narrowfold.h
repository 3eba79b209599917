// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QBoxLayout;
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
