// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "narrowfold.h"

#include <QBoxLayout>
#include <QEvent>
#include <QWidget>

NarrowFold::NarrowFold(QWidget* room, QBoxLayout* row, Needed needed)
    : QObject(room), room(room), row(row), needed(std::move(needed))
{
    room->installEventFilter(this);
}

void NarrowFold::update()
{
    const QBoxLayout::Direction direction =
        room->width() >= needed() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() != direction)
        row->setDirection(direction);
}

bool NarrowFold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == room && event->type() == QEvent::Resize)
        update();
    return QObject::eventFilter(watched, event);
}
