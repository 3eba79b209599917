// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFuture>
#include <QFutureInterface>
#include <QThreadPool>

#include <utility>

// The one way to run work that waits for the disk or walks a large folder beside the event loop.
// The work gets copies of what it needs (or shared ownership of it) and hands back its result
// through the future, which its owner watches on its own thread.
namespace Background {

// A few threads, so that flushes of several students' files overlap on the disk. Made on first
// use and owned by the program: it ends after main() returns, waiting for work still running
// (a submission's flush finishes before the program does).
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
