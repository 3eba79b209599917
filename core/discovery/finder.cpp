// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery/finder.h"

#include "discovery/outlets.h"

#include <QThread>

namespace {

// Datagrams read in one turn of the event loop; a flood then still leaves room for the rest.
constexpr int ReadsPerTurn = 256;

} // namespace

// Both sockets feed the same `read`. `ticker` repeats every Discovery::IntervalMs and drives
// `tick`. `notifier` is single-shot, so `changed` is emitted once, NotifyMs after the first change
// that starts it.
Finder::Finder(QObject* parent) : QObject(parent)
{
    ticker.setInterval(Discovery::IntervalMs);
    notifier.setSingleShot(true);
    notifier.setInterval(NotifyMs);
    connect(&ticker, &QTimer::timeout, this, &Finder::tick);
    connect(&notifier, &QTimer::timeout, this, &Finder::changed);
    connect(&listening, &QUdpSocket::readyRead, this, [this] { read(&listening); });
    connect(&asking, &QUdpSocket::readyRead, this, [this] { read(&asking); });
}

bool Finder::start(QString& error)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Closes any earlier sockets and empties the list, so a second `start` begins from nothing.
    stop();
    // Port 0 lets the system pick a free port; answers to the queries come back to it. If this
    // bind fails, nothing is running and the caller gets `error`.
    if (!asking.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        error = QStringLiteral("无法打开用于查找教师的UDP端口：%1").arg(asking.errorString());
        return false;
    }
    Discovery::keepLocal(asking);
    const QVector<Discovery::Outlet> outlets = Discovery::outlets();
    // Without the announcements' port (another program holds it) the answers to the queries
    // still arrive.
    if (listening.bind(QHostAddress::AnyIPv4, Discovery::Port,
                       QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        // A network that drops multicast still carries the broadcasts.
        for (const Discovery::Outlet& outlet : outlets) {
            // Only interfaces that can multicast join the group. A failed join is not checked, so
            // such an interface still gets the broadcasts.
            if (outlet.multicast)
                listening.joinMulticastGroup(Discovery::Group, outlet.interface);
        }
    }
    // Every time stored in `list` is counted from this restart; the list was just emptied, so no
    // older times mix in.
    clock.start();
    queries = 0;
    ticker.start();
    // The first query goes out at once rather than one interval later. With Queries = 3, queries
    // leave at the start and after one and after two intervals.
    tick();
    return true;
}

void Finder::stop()
{
    // Once the ticker stops, `isRunning` is false, and `teachers()` is empty after the clear.
    Q_ASSERT(thread() == QThread::currentThread());
    ticker.stop();
    notifier.stop();
    listening.close();
    asking.close();
    list.clear();
}

void Finder::tick()
{
    if (queries < Queries) {
        ++queries;
        // The outlets are listed again on each tick, so an interface that came up since `start` is
        // used too.
        Discovery::sendEverywhere(asking, Discovery::query(), Discovery::outlets());
    }
    // Teachers are also dropped after the queries stop, because the ticker keeps running.
    if (list.expire(clock.elapsed()))
        changedNow();
}

void Finder::read(QUdpSocket* socket)
{
    // Stops after ReadsPerTurn datagrams in one call.
    for (int read = 0; read < ReadsPerTurn && socket->hasPendingDatagrams(); ++read) {
        if (socket->pendingDatagramSize() > Discovery::MaxDatagram) {
            // A null buffer of size 0 discards the oversized datagram without reading its bytes.
            socket->readDatagram(nullptr, 0);
            continue;
        }
        char bytes[Discovery::MaxDatagram];
        QHostAddress from;
        // The stack buffer is MaxDatagram bytes, which the size check above guarantees is enough
        // for the whole datagram.
        const qint64 size = socket->readDatagram(bytes, sizeof bytes, &from);
        // fromRawData wraps `bytes` without copying, so the array points into this iteration's
        // buffer only.
        if (size >= 0 &&
            list.take(QByteArray::fromRawData(bytes, int(size)), from, clock.elapsed()))
            changedNow();
    }
}

void Finder::changedNow()
{
    // Merges bursts of changes. While the notifier is pending, further changes fold into it. For
    // example, 50 changes within 100 ms give one `changed`, 200 ms after the first.
    if (!notifier.isActive())
        notifier.start();
}
