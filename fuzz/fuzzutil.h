// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "decoding.h"
#include "protocol/wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A broken expectation is a finding: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition);   \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace Fuzz {

// The application object lives as long as the fuzzing process.
inline void application(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
}

// The application object, then a target's fixture, both for the whole process: the fixture is
// destroyed at exit before the application object, taking its folder with it.
template <typename Fixture> Fixture* start(int* argc, char*** argv)
{
    application(argc, argv);
    static Fixture fixture;
    return &fixture;
}

// Runs the event loop until `done` holds; false when `timeoutMs` passed first. The loop sleeps
// until something happens: the deadline is a timer of its own, not a poll.
template <typename Done> bool waitUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(timeoutMs);
    while (!done()) {
        if (late)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Bytes the kernel holds for `descriptor` that nobody has read yet.
inline int unread(qintptr descriptor)
{
    int count = 0;
    return descriptor >= 0 && ::ioctl(int(descriptor), FIONREAD, &count) == 0 ? count : 0;
}

// Tells whether anything in the watched folders was created, written, renamed or removed since
// the last look, so that the checks that walk those folders run only after a change. A watch
// covers the entries of its folder, not deeper ones: every folder that outlives an input must be
// watched, and a new folder always shows first as an entry of a watched one.
class Changes
{
public:
    Changes() : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { FUZZ_CHECK(fd >= 0); }
    ~Changes() { ::close(fd); }
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

    void watch(const QString& folder)
    {
        FUZZ_CHECK(::inotify_add_watch(fd, QFile::encodeName(folder).constData(), Mask) >= 0);
    }
    // Whether an event arrived (a lost one included), forgetting them all.
    bool take()
    {
        bool any = false;
        alignas(inotify_event) char events[4096];
        while (::read(fd, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    // Reading a published file or listing a folder is no change.
    static constexpr uint32_t Mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                     IN_MOVE_SELF;
    int fd = -1;
};

// Decodes what one peer receives, for one input at a time. The decoder, and the buffer it
// allocates once, is kept across inputs; one that stopped within a frame starts afresh.
class Receiver
{
public:
    // The frames that `bytes` completes; a stream that breaks the frame rules is a finding.
    QVector<Wire::Frame> feed(const QByteArray& bytes)
    {
        QVector<Wire::Frame> frames;
        QString error;
        FUZZ_CHECK(feedDecoder(decoder, bytes, frames, error, Reads::AsChannel));
        return frames;
    }
    void restart()
    {
        if (decoder.failed || decoder.pendingSize() > 0)
            decoder = Wire::Decoder();
    }

private:
    Wire::Decoder decoder;
};

// Files that the peers write go to memory where it can: every stored file and receipt is
// synced to disk, which would otherwise set the pace.
inline QString scratch()
{
    const QString shm = QStringLiteral("/dev/shm");
    return QFileInfo(shm).isWritable()
               ? shm + QStringLiteral("/marrowfield-fuzz-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/marrowfield-fuzz-XXXXXX");
}

inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One frame that the fuzz input asks to send.
struct Item
{
    char kind = 'J';    // 'J', 'B', or 'W': wait for the other side's next control frame
    QByteArray bytes;   // payload of a data frame, or the text of a control frame
    QJsonObject object; // the control text parsed, when it is an object with distinct names
};

// The input is read line by line: a line starting with 'B' is a data frame carrying the rest
// of the line, a line "W" is a pause (used where the sending side can wait for an answer), a
// line starting with '{' is a control frame carrying the line unchanged, whether or not it is
// valid JSON. Everything else is skipped. `take(kind, bytes, size)` gets every line that counts,
// `bytes` pointing into the input.
template <typename Take> void lines(const uint8_t* data, size_t size, Take take)
{
    const char* at = reinterpret_cast<const char*>(data);
    const char* const end = at + size;
    for (;;) {
        const auto* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        const char* const stop = newline ? newline : end;
        const auto length = stop - at;
        if (length == 1 && at[0] == 'W')
            take('W', at, 0);
        else if (length > 1 && at[0] == 'B' && length <= Wire::MaxPayload + 1)
            take('B', at + 1, int(length - 1));
        else if (length > 0 && at[0] == '{' && length <= Wire::MaxControlText)
            take('J', at, int(length));
        if (!newline)
            return;
        at = newline + 1;
    }
}

// The lines as items, control text parsed only after the same check the peers make: Qt's parser
// leaks on a repeated member name.
inline QVector<Item> script(const uint8_t* data, size_t size)
{
    QVector<Item> items;
    lines(data, size, [&items](char kind, const char* bytes, int count) {
        Item item{kind, QByteArray(bytes, count), {}}; // a deep copy
        if (kind == 'J' && Wire::distinctMembers(item.bytes))
            item.object = QJsonDocument::fromJson(item.bytes).object();
        items.append(item);
    });
    return items;
}

// Appends the frame of kind `kind` with that payload to `out`; a pause adds nothing.
inline void encode(char kind, const char* bytes, int size, QByteArray& out)
{
    if (kind == 'W')
        return;
    char header[Wire::HeaderBytes];
    Wire::writeHeader(header, kind, size);
    out.append(header, sizeof header);
    out.append(bytes, size);
}

inline void encode(const Item& item, QByteArray& out)
{
    encode(item.kind, item.bytes.constData(), item.bytes.size(), out);
}

} // namespace Fuzz
