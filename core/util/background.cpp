// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "util/background.h"

#include <QGlobalStatic>

namespace {

class Pool : public QThreadPool
{
public:
    Pool() { setMaxThreadCount(4); }
};

// Destroyed with the program's other statics, after main() returns; QThreadPool's destructor
// waits for the work still running, so that no worker outlives what it uses.
Q_GLOBAL_STATIC(Pool, threads)

} // namespace

namespace Background {

QThreadPool* pool()
{
    Q_ASSERT_X(!threads.isDestroyed(), "Background::pool", "used after the program's end");
    return threads();
}

} // namespace Background
