// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "scrollpage.h"

#include <QLayout>

int ScrollPage::heightForWidth(int width) const
{
    // Without a layout the -1 loses to the minimum hint; with one, the larger height wins.
    const int wrapped = layout() ? layout()->minimumHeightForWidth(width) : -1;
    return qMax(wrapped, minimumSizeHint().height());
}
