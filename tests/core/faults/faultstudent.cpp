// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// A student that the fault tests can kill at an exact point of a submission. It speaks the
// protocol with blocking calls, sends "put", waits for "ready", hands the first PERCENT per cent
// of the file's bytes to the kernel (with "end" after them when the point is "end"), prints
// "sent N" and then waits to be killed.
//
//   faultstudent PORT TASK FILE PERCENT|end
//
// Exit status 2: a usage or file error; 3: the teacher refused ("refused" and its message are
// printed); 4: nobody killed it within a minute.
#include "decoding.h"
#include "protocol/wire.h"
#include "transfer/sha256.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace {

bool flushAll(QTcpSocket& socket)
{
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(10000))
            return false;
    }
    return true;
}

bool sendFrame(QTcpSocket& socket, const QByteArray& frame)
{
    return socket.write(frame) == frame.size() && flushAll(socket);
}

// The first control frame from the teacher, or an empty object.
QJsonObject answer(QTcpSocket& socket)
{
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    while (frames.isEmpty()) {
        if (!socket.waitForReadyRead(10000) ||
            !feedDecoder(decoder, socket.read(Wire::MaxPayload), frames, error))
            return {};
    }
    return QJsonDocument::fromJson(frames.first().payload).object();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const quint16 port = quint16(args.at(1).toUInt());
    const QString task = args.at(2);
    QFile file(args.at(3));
    const bool withEnd = args.at(4) == QLatin1String("end");
    const int percent = withEnd ? 100 : args.at(4).toInt();
    if (!file.open(QIODevice::ReadOnly) || percent < 0 || percent > 100)
        return 2;
    const QByteArray body = file.readAll();
    const QByteArray part = body.left(int(qint64(body.size()) * percent / 100));

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return 3;
    const QJsonObject put = Wire::Message::put(task, QStringLiteral("S1"), QStringLiteral("张三"),
                                               QFileInfo(file).fileName(), body.size());
    if (!sendFrame(socket, Wire::json(put)))
        return 3;
    const QJsonObject ready = answer(socket);
    if (Wire::Message::op(ready) != Wire::Op::ready) {
        std::printf("refused %s\n", qUtf8Printable(Wire::Message::errorText(ready)));
        return 3;
    }
    for (int offset = 0; offset < part.size(); offset += Wire::MaxPayload) {
        if (!sendFrame(socket, Wire::data(part.mid(offset, Wire::MaxPayload))))
            return 3;
    }
    if (withEnd) {
        const QByteArray digest = Sha256::hash(body);
        if (!sendFrame(socket, Wire::json(Wire::Message::end(QString::fromLatin1(digest.toHex())))))
            return 3;
    }
    std::printf("sent %d\n", part.size());
    std::fflush(stdout);
    QThread::sleep(60);
    return 4;
}
