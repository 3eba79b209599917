#pragma once

#include "wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QVector>

#include <cstdio>
#include <cstdlib>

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

// Runs the event loop until `done` holds; false when `timeoutMs` passed first.
template <typename Done> bool waitUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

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
    QByteArray bytes;   // payload of a data frame
    QJsonObject object; // content of a control frame
};

// The input is read line by line: a line starting with 'B' is a data frame carrying the rest
// of the line, a line "W" is a pause (used where the sending side can wait for an answer), any
// other line that parses as a JSON object is a control frame. Everything else is skipped, so
// the peers meet well-formed frames with hostile content.
inline QVector<Item> script(const uint8_t* data, size_t size)
{
    QVector<Item> items;
    const QList<QByteArray> lines =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)).split('\n');
    for (const QByteArray& line : lines) {
        if (line == "W") {
            items.append(Item{'W', {}, {}});
            continue;
        }
        if (line.startsWith('B')) {
            if (line.size() > 1 && line.size() <= Wire::MaxPayload + 1)
                items.append(Item{'B', line.mid(1), {}});
            continue;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            items.append(Item{'J', {}, document.object()});
    }
    return items;
}

inline QByteArray encode(const Item& item)
{
    switch (item.kind) {
    case 'B':
        return Wire::data(item.bytes);
    case 'J':
        return Wire::json(item.object);
    default:
        return {};
    }
}

} // namespace Fuzz
