// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A teacher's server seen from outside, for the tests of a full class.

#include "teacher/fileserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

// Connections that take every one of the teacher's slots and say nothing.
struct Squatters
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;

    bool fill(const FileServer& server)
    {
        for (int i = 0; i < FileServer::MaxPeers; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
            if (!sockets.back()->waitForConnected(5000))
                return false;
        }
        return QTest::qWaitFor([&server] { return server.peerCount() == FileServer::MaxPeers; },
                               5000);
    }

    void leave()
    {
        for (const auto& socket : sockets)
            socket->abort();
        sockets.clear();
    }
};
