// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "narrowfold.h"

#include "tables.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHeaderView>
#include <QScrollArea>
#include <QStyle>
#include <QTableView>
#include <QWidget>

#include <algorithm>

// Parented to the room, so the fold is deleted along with the widget it watches.
NarrowFold::NarrowFold(QWidget* room, QBoxLayout* row, Needed needed)
    : QObject(room), room(room), row(row), needed(std::move(needed))
{
    room->installEventFilter(this);
}

void NarrowFold::update()
{
    // Side by side while the room is at least as wide as needed, else stacked: a room of 800
    // against a need of 900 stacks the items.
    const QBoxLayout::Direction direction =
        room->width() >= needed() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Set only on a change, so a resize that keeps the choice leaves the layout untouched.
    if (row->direction() != direction)
        row->setDirection(direction);
}

bool NarrowFold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == room && event->type() == QEvent::Resize)
        update();
    return QObject::eventFilter(watched, event);
}

int NarrowFold::sideBySide(const QBoxLayout* row, const std::function<int(int)>& least)
{
    const QMargins margins = row->contentsMargins();
    // Margins on both sides and one spacing between each pair of neighbours: margins 10 and 10,
    // spacing 6 and three items of least widths 100, 200 and 150 give 20 + 12 + 450 = 482.
    int width = margins.left() + margins.right() + row->spacing() * (row->count() - 1);
    for (int i = 0; i < row->count(); ++i)
        width += std::max(row->itemAt(i)->minimumSize().width(), least ? least(i) : 0);
    return width;
}

int NarrowFold::tableWidth(const QTableView* table)
{
    const QHeaderView* header = table->horizontalHeader();
    const QVector<int> rows = Tables::screenRows(table);
    // Both frame edges and the width of a vertical scroll bar are counted before the columns.
    int width = 2 * table->frameWidth() +
                table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    for (int section = 0; section < header->count(); ++section) {
        // Each column is as wide as its header hint or its widest cell among the rows
        // Tables::screenRows gives, whichever is larger.
        int column = header->sectionSizeHint(section);
        for (const int row : rows)
            column = std::max(column, Tables::cellWidth(table, row, section));
        width += column;
    }
    return width;
}

RowWrap::RowWrap(QScrollArea* area, QBoxLayout* form, QVector<Tail> tails)
    : QObject(area), area(area), viewport(area->viewport()), form(form), tails(std::move(tails))
{
    viewport->installEventFilter(this);
}

void RowWrap::update()
{
    const int room = area->viewport()->width();
    // Once wrapped, the page stays so until the room reaches the width recorded before wrapping:
    // with a need of 900, a room of 850 wraps, 880 keeps it wrapped and 900 undoes it, because the
    // wrapped page's own hint no longer says what the rows as they were need.
    if (!extra) {
        const int needed = area->widget()->minimumSizeHint().width();
        if (needed > room) {
            whole = needed;
            wrap();
        }
    } else if (room >= whole) {
        unwrap();
    }
}

bool RowWrap::eventFilter(QObject* watched, QEvent* event)
{
    // Compared, not asked: the area may be part-way through its destruction when its viewport
    // reports its last events.
    if (watched == viewport && event->type() == QEvent::Resize)
        update();
    return QObject::eventFilter(watched, event);
}

void RowWrap::wrap()
{
    extra = new QHBoxLayout;
    // The new row takes the spacing of the first tail's row.
    if (!tails.isEmpty())
        extra->setSpacing(tails.first().row->spacing());
    for (const Tail& tail : qAsConst(tails)) {
        for (QWidget* widget : tail.widgets) {
            tail.row->removeWidget(widget);
            extra->addWidget(widget);
        }
    }
    // The stretch keeps the moved widgets at the left.
    extra->addStretch(1);
    form->addLayout(extra);
}

void RowWrap::unwrap()
{
    // The tails were the rows' last items, with no stretch of their own.
    for (const Tail& tail : qAsConst(tails)) {
        for (QWidget* widget : tail.widgets) {
            extra->removeWidget(widget);
            tail.row->addWidget(widget);
        }
    }
    form->removeItem(extra);
    // Deleting the layout clears the QPointer, which update then reads as unwrapped.
    delete extra;
}
