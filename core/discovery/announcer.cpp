// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery/announcer.h"

#include "discovery/outlets.h"

#include <QThread>

namespace {

// Datagrams read in one turn of the event loop; a flood then still leaves room for the rest.
constexpr int ReadsPerTurn = 256;

} // namespace

bool AnswerLimit::allow(const QHostAddress& asker)
{
    // The total is checked first because the lookup below inserts the asker; once the second's
    // budget is used up, new askers then add no entries.
    if (total >= PerSecond)
        return false;
    // Each new key is counted at once, since a fresh count of 0 is below PerAddress, so the hash
    // holds at most PerSecond entries between resets.
    int& count = answered[asker.toString()];
    if (count >= PerAddress)
        return false;
    ++count;
    ++total;
    return true;
}

void AnswerLimit::reset()
{
    answered.clear();
    total = 0;
}

Announcer::Announcer(QObject* parent) : QObject(parent)
{
    timer.setInterval(Discovery::IntervalMs);
    connect(&timer, &QTimer::timeout, this, &Announcer::announce);
    connect(&socket, &QUdpSocket::readyRead, this, &Announcer::answer);
}

void Announcer::start(const Discovery::Announcement& announcement)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Stopping first lets a second start rebind the socket and clear the answer counts.
    stop();
    current = announcement;
    datagram = Discovery::encode(announcement);
    // ShareAddress lets other sockets on the host bind the same port.
    if (!socket.bind(QHostAddress::AnyIPv4, Discovery::Port,
                     QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        emit log(QStringLiteral("UDP端口%1不可用（%2），学生的查询得不到即时回答；"
                                "教师端仍每秒通告一次。")
                     .arg(Discovery::Port)
                     .arg(socket.errorString()));
        // On port 0 announcements still go out, but queries sent to Discovery::Port no longer
        // reach this socket.
        socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    }
    Discovery::keepLocal(socket);
    const QVector<Discovery::Outlet> outlets = Discovery::outlets();
    if (outlets.isEmpty())
        emit log(QStringLiteral("没有找到可以通告教师端的网卡（已启用、非回环的IPv4网卡），"
                                "学生需要手动输入教师的地址和端口。"));
    else
        emit log(QStringLiteral("课堂码%1；正在以下网卡上通告教师端（UDP端口%2）：%3。")
                     .arg(current.code)
                     .arg(Discovery::Port)
                     .arg(Discovery::outletsText(outlets)));
    timer.start();
    // Sent at once, so students need not wait a full interval for the first announcement.
    announce();
}

void Announcer::stop()
{
    Q_ASSERT(thread() == QThread::currentThread());
    timer.stop();
    socket.close();
    limit.reset();
}

void Announcer::announce()
{
    // Resetting on each tick makes one timer interval the "second" that AnswerLimit's budgets
    // cover.
    limit.reset();
    // Looked up each time: an interface may come up or change its address during a lesson.
    Discovery::sendEverywhere(socket, datagram, Discovery::outlets());
}

void Announcer::answer()
{
    for (int read = 0; read < ReadsPerTurn && socket.hasPendingDatagrams(); ++read) {
        QHostAddress asker;
        quint16 port = 0;
        if (socket.pendingDatagramSize() > Discovery::MaxDatagram) {
            // An oversized datagram is read into no buffer, which drops it unparsed and frees the
            // queue.
            socket.readDatagram(nullptr, 0);
            continue;
        }
        char bytes[Discovery::MaxDatagram];
        const qint64 size = socket.readDatagram(bytes, sizeof bytes, &asker, &port);
        // Datagrams that arrive while not announcing are still read, so they leave the queue, but
        // they get no answer.
        if (size < 0 || !isAnnouncing())
            continue;
        Discovery::Announcement ignored;
        // Only a valid query from a nonzero port within the limit is answered, and only to the
        // asker's own address and port.
        if (Discovery::decode(QByteArray::fromRawData(bytes, int(size)), ignored) ==
                Discovery::Kind::Query &&
            port != 0 && limit.allow(asker))
            socket.writeDatagram(datagram, asker, port);
    }
}
