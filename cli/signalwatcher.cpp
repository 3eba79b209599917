// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "signalwatcher.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The order here fixes the index into previous[], so each loop over i restores exactly the action
// it saved for that signal.
constexpr int Watched[2] = {SIGINT, SIGTERM};

// Read by the handler; set before the handlers are installed, cleared after they are removed.
volatile sig_atomic_t writeEnd = -1;

void handle(int number)
{
    // The write below may change errno, and the code the signal interrupted may be about to read
    // it, so the handler puts it back.
    const int saved = errno;
    const char byte = char(number);
    // A full pipe already holds a pending wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {}

SignalWatcher::~SignalWatcher()
{
    if (installed) {
        for (int i = 0; i < 2; ++i)
            sigaction(Watched[i], &previous[i], nullptr);
        // Cleared only after the old actions are back, so no handler can write into the pipe that
        // is closed below.
        writeEnd = -1;
    }
    // The notifier goes before the descriptors, so it never watches a closed read end.
    notifier.reset();
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool SignalWatcher::start(QString& error)
{
    const auto fail = [&error] {
        error = QStringLiteral("无法接管中断信号。");
        return false;
    };
    if (installed || fds[0] >= 0 || ::pipe(fds) != 0)
        return fail();
    for (int fd : fds) {
        // FD_CLOEXEC keeps the pipe out of child processes; O_NONBLOCK means the handler's write
        // never blocks on a full pipe and drain's loop ends when the pipe is empty instead of
        // waiting.
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
            return fail();
    }
    notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::drain);

    // Set before any handler is installed, so a signal that arrives at once already has a valid
    // descriptor.
    writeEnd = fds[1];
    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        if (sigaction(Watched[i], &action, &previous[i]) != 0) {
            // Only the signals already taken over are put back: if SIGTERM fails at i = 1, SIGINT
            // alone is restored.
            for (int j = 0; j < i; ++j)
                sigaction(Watched[j], &previous[j], nullptr);
            writeEnd = -1;
            return fail();
        }
    }
    installed = true;
    return true;
}

void SignalWatcher::drain()
{
    char bytes[16];
    ssize_t count = 0;
    // Each byte read is one signal's number; looping until read returns 0 or fails empties
    // everything pending in one activation.
    while ((count = ::read(fds[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit signalled(bytes[i]);
    }
}
