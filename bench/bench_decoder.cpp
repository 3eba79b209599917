// Wire::Decoder::feed throughput on a stream of full data frames and on one of small control
// frames ("end", 87 bytes on the wire), fed in chunks of 64 KiB as the channel reads them,
// against memcpy of the same chunks into a buffer of the decoder's size.
#include "benchutil.h"
#include "wire.h"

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
        if (!decoder.feed(chunk, frames, error)) {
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
        QVector<QByteArray> stream;
        qint64 bytes = 0;
    };
    const QByteArray data = dataStream(megabytes << 20);
    const QByteArray control = controlStream(megabytes << 18);
    const QVector<Case> cases = {{QStringLiteral("data"), chunks(data), data.size()},
                                 {QStringLiteral("control"), chunks(control), control.size()}};

    QVector<QStringList> rows = {{QStringLiteral("stream"), QStringLiteral("MiB"),
                                  QStringLiteral("frames"), QStringLiteral("feed MB/s"),
                                  QStringLiteral("memcpy MB/s"), QStringLiteral("feed/memcpy")}};
    QJsonObject figures{{QStringLiteral("runs"), Runs}, {QStringLiteral("chunkBytes"), Chunk}};
    for (const Case& c : cases) {
        int frames = 0;
        const double feed = Bench::medianSeconds(Runs, [&] { frames = decode(c.stream); });
        volatile unsigned sink = 0;
        const double baseline = Bench::medianSeconds(Runs, [&] { sink = sink + copy(c.stream); });
        const double feedRate = Bench::mbPerSecond(c.bytes, feed);
        const double copyRate = Bench::mbPerSecond(c.bytes, baseline);
        rows.append({c.name, Bench::fixed(c.bytes / 1048576.0), QString::number(frames),
                     Bench::fixed(feedRate, 0), Bench::fixed(copyRate, 0),
                     Bench::fixed(feedRate / copyRate, 3)});
        figures.insert(c.name, QJsonObject{{QStringLiteral("streamBytes"), c.bytes},
                                           {QStringLiteral("frames"), frames},
                                           {QStringLiteral("feedSeconds"), feed},
                                           {QStringLiteral("feedMBps"), feedRate},
                                           {QStringLiteral("memcpySeconds"), baseline},
                                           {QStringLiteral("memcpyMBps"), copyRate},
                                           {QStringLiteral("ratio"), feedRate / copyRate}});
    }
    Bench::table(
        QStringLiteral("Decoder: Wire::Decoder::feed against memcpy (median of %1 runs)").arg(Runs),
        rows);
    return Bench::record(QStringLiteral("decoder"), figures) ? 0 : 1;
}
