// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "util/background.h"

namespace Background {

// Never destroyed: work still running when the program ends has nobody left to report to.
QThreadPool* pool()
{
    static QThreadPool* const threads = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return threads;
}

} // namespace Background
