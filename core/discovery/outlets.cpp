// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery/outlets.h"

#include "discovery/announcement.h"

#include <QSet>
#include <QStringList>
#include <QUdpSocket>

// Yields one Outlet per IPv4 address of each interface that is up, running and not the loopback.
// An interface with two IPv4 addresses gives two outlets that share the interface. IPv6 entries
// are skipped, and the result is empty when nothing qualifies.
QVector<Discovery::Outlet> Discovery::outlets()
{
    QVector<Outlet> found;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress address = entry.ip();
            // Also skips a loopback-range address set on an ordinary interface.
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            // `broadcast` is null for an entry that has none; sendEverywhere checks this before
            // using it.
            found.append(Outlet{interface, address, entry.broadcast(),
                                flags.testFlag(QNetworkInterface::CanMulticast)});
        }
    }
    return found;
}

QList<QHostAddress> Discovery::upAddresses()
{
    QList<QHostAddress> addresses;
    // Each call lists the interfaces anew, and the order follows `outlets()`.
    for (const Outlet& outlet : outlets())
        addresses << outlet.address;
    return addresses;
}

QString Discovery::outletsText(const QVector<Outlet>& outlets)
{
    QStringList texts;
    for (const Outlet& outlet : outlets)
        texts << outlet.interface.humanReadableName() + QLatin1Char(' ') +
                     outlet.address.toString();
    return texts.join(QStringLiteral("、"));
}

void Discovery::sendEverywhere(QUdpSocket& socket, const QByteArray& datagram,
                               const QVector<Outlet>& outlets)
{
    QSet<int> grouped;
    QSet<quint32> broadcast;
    for (const Outlet& outlet : outlets) {
        // Failures are the network's (an interface going down); the next round tries again.
        if (outlet.multicast && !grouped.contains(outlet.interface.index())) {
            grouped.insert(outlet.interface.index());
            // Picks the interface the group datagram leaves through; it must be set before each
            // write to the group.
            socket.setMulticastInterface(outlet.interface);
            // The write's result is not checked, so a failure on one outlet does not stop the
            // others.
            socket.writeDatagram(datagram, Group, Port);
        }
        if (!outlet.broadcast.isNull() && !broadcast.contains(outlet.broadcast.toIPv4Address())) {
            broadcast.insert(outlet.broadcast.toIPv4Address());
            socket.writeDatagram(datagram, outlet.broadcast, Port);
        }
    }
}

void Discovery::keepLocal(QUdpSocket& socket)
{
    // A TTL of 1 means routers do not forward the socket's multicast beyond the local network.
    socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
}
