// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/naturalorder.h"

#include <QCollator>

namespace Order {

namespace {

// Building a collator per comparison would cost more than the sort; one per thread, as a
// collator is not safe to share between threads (the window sorts listings beside its event
// loop). One locale everywhere: the C locale would compare code points, digits included.
const QCollator& collator()
{
    static thread_local const QCollator numeric = [] {
        QCollator made(QLocale(QLocale::Chinese, QLocale::China));
        made.setNumericMode(true);
        return made;
    }();
    return numeric;
}

} // namespace

bool naturalLess(const QString& a, const QString& b)
{
    return collator().compare(a, b) < 0;
}

QCollatorSortKey naturalKey(const QString& text)
{
    return collator().sortKey(text);
}

} // namespace Order
