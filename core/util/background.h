// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFuture>
#include <QFutureInterface>
#include <QThreadPool>

#include <utility>

// Work that waits for the disk or walks a large folder, run beside the event loop. The work gets
// copies of what it needs and hands back its result through the future.
namespace Background {

// A few threads, so that flushes of several students' files overlap on the disk.
QThreadPool* pool();

// Runs `work` on the pool; the future holds what it returned.
template <typename Result, typename Work> QFuture<Result> run(Work work)
{
    QFutureInterface<Result> promise;
    promise.reportStarted();
    QFuture<Result> future = promise.future();
    pool()->start([promise, work = std::move(work)]() mutable {
        promise.reportResult(work());
        promise.reportFinished();
    });
    return future;
}

// Runs `work` on the pool, with nobody waiting for it.
template <typename Work> void start(Work work)
{
    pool()->start(std::move(work));
}

} // namespace Background
