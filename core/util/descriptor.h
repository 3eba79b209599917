// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <cerrno>

#include <unistd.h>

// Owns a descriptor and closes it when it goes; never copied, so that it is closed once.
struct Descriptor
{
    explicit Descriptor(int fd = -1) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int fd;
};

// A system call made again for as long as a signal interrupts it.
template <typename Call> auto retried(const Call& call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Reads up to `size` bytes from `fd`; fewer means the end of the file, -1 a failure.
inline qint64 readSome(int fd, char* data, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const ssize_t got = retried([&] { return ::read(fd, data + total, size_t(size - total)); });
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return total;
}
