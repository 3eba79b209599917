#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A connected loopback socket pair on port 0. Both sockets are parentless;
// the caller hands them to their owners (a Channel reparents its socket).
struct SocketPair
{
    // Guarded: a channel that took a socket may already have deleted it.
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;

    bool open()
    {
        QTcpServer listener;
        if (!listener.listen(QHostAddress::LocalHost, 0))
            return false;
        client = new QTcpSocket;
        client->connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (!listener.waitForNewConnection(5000))
            return false;
        server = listener.nextPendingConnection();
        server->setParent(nullptr);
        return client->waitForConnected(5000) && server != nullptr;
    }
};
