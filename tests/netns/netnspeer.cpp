// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The other machines of the discovery tests, run inside their network namespaces:
//   fake CODE PORT SECONDS   a forged teacher announcing CODE every 200 ms by broadcast
//   group SECONDS            a teacher that announces to the multicast group only
//   flood TEACHERS DATAGRAMS a burst of forged teachers mixed with malformed datagrams
//   ask COUNT SECONDS HOST   COUNT queries at once to HOST, then the answers heard for SECONDS
//   raw SECONDS              prints "<ms since the epoch>\t<sender>" for every datagram heard
//   watch SECONDS            a student's finder under load: the largest list, the growth of
//                            its resident memory and the longest stall of its event loop
#include "discovery/announcement.h"
#include "discovery/finder.h"
#include "discovery/outlets.h"
#include "netnsguard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>

namespace {

// Prints a line and flushes at once, so a process reading this program's output through a pipe
// sees each line before the program exits.
void line(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Reads the resident set size in KiB from the VmRSS row of /proc/self/status. For example, "VmRSS:
// 5120 kB" gives 5120. Returns -1 when the file cannot be opened or has no such row.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& row : status.readAll().split('\n')) {
        if (row.startsWith("VmRSS:"))
            return row.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Runs the event loop for the given number of seconds and returns its exit code, which the timer
// sets to 0.
int runFor(int seconds)
{
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    return QCoreApplication::exec();
}

// The discovery outlets with multicast switched off on each, for the modes that send by broadcast
// only.
QVector<Discovery::Outlet> broadcastOnly()
{
    QVector<Discovery::Outlet> outlets = Discovery::outlets();
    for (Discovery::Outlet& outlet : outlets)
        outlet.multicast = false;
    return outlets;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Exit code 2 means no mode was given, or a mode came with the wrong number of arguments. Code
    // 3 means this machine is outside the test network, so nothing has been sent.
    if (args.isEmpty())
        return 2;
    if (!insideTestNetwork()) {
        line(QStringLiteral("not on a test network of 198.18.0.0/15: nothing is sent"));
        return 3;
    }
    const QString mode = args.first();
    // Reads the argument at index at as an integer. A missing or non-numeric argument gives 0.
    const auto number = [&args](int at) {
        return args.value(at).toInt();
    };
    QUdpSocket socket;
    // One socket on an ephemeral port does all the sending, and in ask mode it also receives the
    // answers.
    socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    Discovery::keepLocal(socket);

    if (mode == QLatin1String("fake") && args.size() == 4) {
        // Announces the CODE argument with port PORT, repeated every 200 ms until SECONDS have
        // elapsed.
        const QByteArray datagram = Discovery::encode(
            {quint16(number(2)), QStringLiteral("copy"), QStringLiteral("抄来的课堂"), args.at(1)});
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout,
                         [&] { Discovery::sendEverywhere(socket, datagram, broadcastOnly()); });
        timer.start(200);
        return runFor(number(3));
    }
    if (mode == QLatin1String("group") && args.size() == 2) {
        const QByteArray datagram = Discovery::encode(
            {45457, QStringLiteral("group"), QStringLiteral("只发组播"), QStringLiteral("1111")});
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Outlets are read again on every tick and their broadcast addresses cleared, leaving
            // the multicast group as the only target.
            QVector<Discovery::Outlet> outlets = Discovery::outlets();
            for (Discovery::Outlet& outlet : outlets)
                outlet.broadcast = QHostAddress();
            Discovery::sendEverywhere(socket, datagram, outlets);
        });
        timer.start(200);
        return runFor(number(1));
    }
    if (mode == QLatin1String("flood") && args.size() == 3) {
        const int teachers = number(1);
        const int datagrams = number(2);
        const QVector<Discovery::Outlet> outlets = broadcastOnly();
        const QByteArray good = Discovery::encode(
            {1, QStringLiteral("t"), QStringLiteral("冒充"), QStringLiteral("0000")});
        // Eight malformed datagrams: empty; four bytes only; the first four bytes replaced; byte 4
        // set to 9; one byte extra; one byte short; one byte over the size limit; and 1400 bytes
        // of 0xff.
        const QVector<QByteArray> bad{
            QByteArray(),
            QByteArray("MFTA"),
            QByteArray("XXXX") + good.mid(4),
            good.left(4) + char(9) + good.mid(5),
            good + 'x',
            good.left(good.size() - 1),
            QByteArray(Discovery::MaxDatagram + 1, 'A'),
            QByteArray(1400, '\xff'),
        };
        // The first TEACHERS datagrams are well-formed, each with its own port counting up from
        // 1000 and a code from newCode(). The rest cycle through bad by index: with 2 teachers and
        // 10 datagrams, indexes 2 to 9 send bad[2] to bad[7], then bad[0] and bad[1].
        for (int i = 0; i < datagrams; ++i) {
            QByteArray datagram;
            if (i < teachers) {
                datagram = Discovery::encode({quint16(1000 + i), QStringLiteral("fake%1").arg(i),
                                              QStringLiteral("冒充的教师%1").arg(i),
                                              Discovery::newCode()});
            } else {
                datagram = bad.at(i % bad.size());
            }
            Discovery::sendEverywhere(socket, datagram, outlets);
        }
        line(QStringLiteral("sent %1").arg(datagrams));
        return 0;
    }
    if (mode == QLatin1String("ask") && args.size() == 4) {
        int answers = 0;
        // Only datagrams that decode as announcements are counted, and anything else heard is
        // ignored.
        QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size());
                Discovery::Announcement heard;
                if (Discovery::decode(datagram, heard) == Discovery::Kind::Announcement)
                    ++answers;
            }
        });
        // All COUNT queries go out before the loop starts, addressed to HOST on the discovery
        // port.
        for (int i = 0; i < number(1); ++i)
            socket.writeDatagram(Discovery::query(), QHostAddress(args.at(3)), Discovery::Port);
        const int code = runFor(number(2));
        line(QStringLiteral("answers %1").arg(answers));
        return code;
    }
    if (mode == QLatin1String("raw") && args.size() == 2) {
        QUdpSocket ear;
        // Sharing the address lets this listener bind the discovery port alongside other programs
        // on the same host. A failed bind exits with 1.
        if (!ear.bind(QHostAddress(QHostAddress::AnyIPv4), Discovery::Port,
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return 1;
        for (const Discovery::Outlet& outlet : Discovery::outlets())
            ear.joinMulticastGroup(Discovery::Group, outlet.interface);
        QObject::connect(&ear, &QUdpSocket::readyRead, [&ear] {
            while (ear.hasPendingDatagrams()) {
                QHostAddress from;
                // A null buffer discards the payload, keeping only the sender's address for the
                // printed line.
                ear.readDatagram(nullptr, 0, &from);
                line(QStringLiteral("%1\t%2")
                         .arg(QDateTime::currentMSecsSinceEpoch())
                         .arg(from.toString()));
            }
        });
        return runFor(number(1));
    }
    if (mode == QLatin1String("watch") && args.size() == 2) {
        Finder finder;
        QString error;
        if (!finder.start(error)) {
            line(error);
            return 1;
        }
        const qint64 before = residentKiB();
        int largest = 0;
        qint64 grown = 0;
        qint64 stall = 0;
        QElapsedTimer beat;
        beat.start();
        QTimer pulse;
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            // beat.restart() returns the milliseconds since the previous tick. With a 10 ms pulse,
            // any value well above 10 is time the event loop could not run.
            stall = qMax(stall, beat.restart());
            largest = qMax(largest, finder.teachers().size());
            // Growth is measured against the size read just after start() returned.
            grown = qMax(grown, residentKiB() - before);
        });
        pulse.start(10);
        const int code = runFor(number(1));
        // Prints three lines: the most teachers listed at once, the largest growth in KiB, and the
        // longest gap between ticks in milliseconds.
        line(QStringLiteral("largest %1\ngrown %2\nstall %3").arg(largest).arg(grown).arg(stall));
        return code;
    }
    return 2;
}
