// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCollatorSortKey>
#include <QString>

namespace Order {

// Names as people count them: "第2章" before "第10章", digits compared as numbers.
bool naturalLess(const QString& a, const QString& b);

// A key that orders as naturalLess does. Comparing keys is far cheaper than comparing names,
// so a long list is keyed once and then sorted.
QCollatorSortKey naturalKey(const QString& text);

} // namespace Order
