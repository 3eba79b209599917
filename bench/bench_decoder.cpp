// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Wire::Decoder throughput on a stream of full data frames and on one of small control frames
// ("end", 87 bytes on the wire): fed in chunks of 64 KiB (feed), and read in place as the
// channel reads its socket (space and wrote, the copy out of the "socket" included), against
// memcpy of the same chunks into a buffer of the decoder's size.
#include "benchutil.h"
#include "decoding.h"
#include "protocol/wire.h"

#include <QRandomGenerator>

#include <cstring>

namespace {

constexpr int Runs = 7;
constexpr int Chunk = Wire::MaxPayload;

QByteArray dataStream(qint64 payloadBytes)
{
    QByteArray block(Wire::MaxPayload, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    QByteArray stream;
    for (qint64 sent = 0; sent < payloadBytes; sent += block.size())
        stream += Wire::data(block);
    return stream;
}

QByteArray controlStream(qint64 bytes)
{
    const QByteArray frame = Wire::json(Wire::Message::end(QString(64, QLatin1Char('a'))));
    QByteArray stream;
    stream.reserve(int(bytes + frame.size()));
    while (stream.size() < bytes)
        stream += frame;
    return stream;
}

QVector<QByteArray> chunks(const QByteArray& stream)
{
    QVector<QByteArray> out;
    for (int offset = 0; offset < stream.size(); offset += Chunk)
        out.append(stream.mid(offset, Chunk));
    return out;
}

// Decodes the whole stream; the frame count keeps the work observable.
int decode(const QVector<QByteArray>& stream)
{
    Wire::Decoder decoder;
    int count = 0;
    for (const QByteArray& chunk : stream) {
        QVector<Wire::Frame> frames;
        QString error;
        if (!feedDecoder(decoder, chunk, frames, error)) {
            std::fprintf(stderr, "decoder failed: %s\n", qUtf8Printable(error));
            std::exit(1);
        }
        count += frames.size();
    }
    return count;
}

// As the channel decodes what its socket holds: read in place, a data frame's header on its
// own so that its payload lands in the array that is delivered. The "socket" is the stream
// itself, copied out as the socket's read copies it.
int decodeInPlace(const QByteArray& stream)
{
    Wire::Decoder decoder;
    int count = 0;
    for (int offset = 0; offset < stream.size();) {
        int room = Chunk;
        if (decoder.pendingSize() == 0 && stream.size() - offset >= 5 &&
            stream.at(offset + 4) == 'B')
            room = 5;
        room = std::min(room, int(stream.size()) - offset);
        char* at = decoder.space(room);
        std::memcpy(at, stream.constData() + offset, size_t(room));
        offset += room;
        QVector<Wire::Frame> frames;
        QString error;
        if (!decoder.wrote(room, frames, error)) {
            std::fprintf(stderr, "decoder failed: %s\n", qUtf8Printable(error));
            std::exit(1);
        }
        count += frames.size();
    }
    return count;
}

// The same chunks copied into a receive buffer of the decoder's size.
unsigned copy(const QVector<QByteArray>& stream)
{
    static char buffer[Wire::MaxBuffered];
    unsigned sum = 0;
    for (const QByteArray& chunk : stream) {
        std::memcpy(buffer, chunk.constData(), size_t(chunk.size()));
        asm volatile("" : : "r"(buffer) : "memory");
        sum += unsigned(buffer[chunk.size() - 1]);
    }
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = app.arguments().contains(QStringLiteral("--quick")) ? 16 : 256;

    struct Case
    {
        QString name;
        QByteArray whole;
        QVector<QByteArray> stream;
        bool inPlace = false;
    };
    const QByteArray data = dataStream(megabytes << 20);
    const QByteArray control = controlStream(megabytes << 18);
    const QVector<Case> cases = {
        {QStringLiteral("data, feed"), data, chunks(data), false},
        {QStringLiteral("data, in place"), data, chunks(data), true},
        {QStringLiteral("control, feed"), control, chunks(control), false},
        {QStringLiteral("control, in place"), control, chunks(control), true}};

    QVector<QStringList> rows = {{QStringLiteral("stream"), QStringLiteral("MiB"),
                                  QStringLiteral("frames"), QStringLiteral("decode MB/s"),
                                  QStringLiteral("memcpy MB/s"), QStringLiteral("decode/memcpy")}};
    QJsonObject figures{{QStringLiteral("runs"), Runs}, {QStringLiteral("chunkBytes"), Chunk}};
    for (const Case& c : cases) {
        int frames = 0;
        const qint64 bytes = c.whole.size();
        const double feed = Bench::medianSeconds(
            Runs, [&] { frames = c.inPlace ? decodeInPlace(c.whole) : decode(c.stream); });
        volatile unsigned sink = 0;
        const double baseline = Bench::medianSeconds(Runs, [&] { sink = sink + copy(c.stream); });
        const double feedRate = Bench::mbPerSecond(bytes, feed);
        const double copyRate = Bench::mbPerSecond(bytes, baseline);
        rows.append({c.name, Bench::fixed(bytes / 1048576.0), QString::number(frames),
                     Bench::fixed(feedRate, 0), Bench::fixed(copyRate, 0),
                     Bench::fixed(feedRate / copyRate, 3)});
        figures.insert(c.name, QJsonObject{{QStringLiteral("streamBytes"), bytes},
                                           {QStringLiteral("frames"), frames},
                                           {QStringLiteral("decodeSeconds"), feed},
                                           {QStringLiteral("decodeMBps"), feedRate},
                                           {QStringLiteral("memcpySeconds"), baseline},
                                           {QStringLiteral("memcpyMBps"), copyRate},
                                           {QStringLiteral("ratio"), feedRate / copyRate}});
    }
    Bench::table(
        QStringLiteral("Decoder: Wire::Decoder against memcpy (median of %1 runs)").arg(Runs),
        rows);
    return Bench::record(QStringLiteral("decoder"), figures) ? 0 : 1;
}
