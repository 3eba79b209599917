// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QVector>

class QUdpSocket;

namespace Discovery {

// One IPv4 address of an interface that is up and not the loopback: where datagrams of this
// feature go out, as the group's multicast and as the subnet's broadcast.
struct Outlet
{
    QNetworkInterface interface;
    QHostAddress address;
    QHostAddress broadcast;
    bool multicast = false;
};

QVector<Outlet> outlets();
// The outlets' addresses: those a student on another computer can reach this one at.
QList<QHostAddress> upAddresses();
// "eth0 192.168.1.20、wlan0 10.0.0.7", for a log line.
QString outletsText(const QVector<Outlet>& outlets);
// Sends `datagram` to the group on every interface that can multicast and to every broadcast
// address, at most once each.
void sendEverywhere(QUdpSocket& socket, const QByteArray& datagram, const QVector<Outlet>& outlets);
// A socket that has just been bound: its multicast stays on the local network.
void keepLocal(QUdpSocket& socket);

} // namespace Discovery
