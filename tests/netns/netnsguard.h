// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "discovery/outlets.h"

// The programs of these tests announce and query: they run only on a network made for them,
// where every interface besides the loopback has an address from 198.18.0.0/15.
inline bool insideTestNetwork()
{
    const QPair<QHostAddress, int> benchmarking =
        QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15"));
    const QVector<Discovery::Outlet> outlets = Discovery::outlets();
    for (const Discovery::Outlet& outlet : outlets) {
        if (!outlet.address.isInSubnet(benchmarking))
            return false;
    }
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (!entry.ip().isLoopback() && !entry.ip().isInSubnet(benchmarking) &&
                !entry.ip().isLinkLocal())
                return false;
        }
    }
    return !outlets.isEmpty();
}
