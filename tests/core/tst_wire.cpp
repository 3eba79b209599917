// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoding.h"
#include "protocol/wire.h"
#include "testutil.h"

#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

namespace {

// Builds the five-byte frame header by hand: the length as four big-endian bytes, then the kind
// byte. The length counts the kind byte plus the payload, so a three-byte payload needs header(4,
// 'B').
QByteArray header(quint32 length, char kind)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, out.data());
    out.append(kind);
    return out;
}

using Expected = QVector<QPair<char, QByteArray>>;

// A decoder fed in the two ways bytes reach it: in the largest reads it takes, or as the channel
// reads its socket, where a data frame's header is read on its own.
struct SplitFeed
{
    Wire::Decoder decoder;
    // Every frame delivered over all pushes, kept as (kind, payload) pairs so a whole run compares
    // against an Expected list with ==.
    Expected frames;
    QString error;

    // Feeds one part in the given read mode and appends whatever it delivered. Returns false once
    // the decoder refuses the stream, with the message left in error.
    bool push(const QByteArray& part, Reads reads)
    {
        QVector<Wire::Frame> got;
        const bool ok = feedDecoder(decoder, part, got, error, reads);
        for (const Wire::Frame& frame : qAsConst(got))
            frames.append({frame.kind, frame.payload});
        return ok;
    }
};

} // namespace

Q_DECLARE_METATYPE(Expected)

class TestWire : public QObject
{
    Q_OBJECT

private slots:
    void encoders();
    void decodeFrame_data();
    void decodeFrame();
    void readLimit_data();
    void readLimit();
    void oneBytePerCall();
    void twoFramesAndAPartialThird();
    void errorIsSticky();
    void bufferStaysBelowOneFrame();
    void splitsAroundFrameBoundaries_data();
    void splitsAroundFrameBoundaries();
    void identifier_data();
    void identifier();
    void personName_data();
    void personName();
    void fileName_data();
    void fileName();
    void digest_data();
    void digest();
    void number_data();
    void number();
    void distinctMembers_data();
    void distinctMembers();
    void messages();
};

void TestWire::encoders()
{
    const QByteArray control = Wire::json(QJsonObject{{"op", "list"}, {"version", 1}});
    const QByteArray text = R"({"op":"list","version":1})";
    // The length field is the payload size plus one for the kind byte, so the 25-byte JSON text
    // gets a length of 26. The expected text also shows that control payloads are compact JSON
    // with keys in sorted order.
    QCOMPARE(control, header(quint32(text.size() + 1), 'J') + text);

    QCOMPARE(Wire::data("abc"), header(4, 'B') + "abc");
    // A full 65536-byte payload grows by the five header bytes to 65541.
    QCOMPARE(Wire::data(QByteArray(65536, 'z')).size(), 65541);
}

// A frame given as its 4-byte length field, kind and payload size, fed whole.
void TestWire::decodeFrame_data()
{
    QTest::addColumn<quint32>("length");
    QTest::addColumn<char>("kind");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<QString>("error");

    // Length 1, a kind byte with no payload, is refused from the length field alone, as are 65538
    // and any length with the top bit set. Data lengths from 2 to 65537, that is payloads of 1 to
    // 65536 bytes, pass.
    QTest::newRow("length 1") << 1u << 'B' << 0 << "帧长度无效。";
    QTest::newRow("length 2") << 2u << 'B' << 1 << "";
    QTest::newRow("length 65537") << 65537u << 'B' << 65536 << "";
    QTest::newRow("length 65538") << 65538u << 'B' << 0 << "帧长度无效。";
    QTest::newRow("top bit set") << 0x80000002u << 'B' << 0 << "帧长度无效。";
    // Control frames have a smaller cap: a 16384-byte payload passes and 16385 fails. The failure
    // gives the kind-or-control-length message, not the length one, because 16386 is still a valid
    // length for a data frame.
    QTest::newRow("control 16384") << 16385u << 'J' << 16384 << "";
    QTest::newRow("control 16385") << 16386u << 'J' << 16385 << "帧类型或控制消息长度无效。";
    // Kinds are case-sensitive: lower-case j and b are refused like any unknown kind.
    QTest::newRow("kind j") << 2u << 'j' << 1 << "帧类型或控制消息长度无效。";
    QTest::newRow("kind b") << 2u << 'b' << 1 << "帧类型或控制消息长度无效。";
}

void TestWire::decodeFrame()
{
    QFETCH(quint32, length);
    QFETCH(char, kind);
    QFETCH(int, payloadSize);
    QFETCH(QString, error);

    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString message;
    // Only the length field first: a bad length is refused before any payload arrives.
    QByteArray head = header(length, kind);
    const bool lengthOk = feedDecoder(decoder, head.left(4), frames, message);
    if (error == "帧长度无效。") {
        QVERIFY(!lengthOk);
        QCOMPARE(message, error);
        // The refusal is recorded on the decoder itself, not only in the return value.
        QVERIFY(decoder.failed);
        return;
    }
    QVERIFY(lengthOk);
    const QByteArray rest = head.mid(4) + QByteArray(payloadSize, 'p');
    const bool ok = feedDecoder(decoder, rest, frames, message);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(message, error);
        // A refused frame is never delivered, even when all of its bytes are present.
        QVERIFY(frames.isEmpty());
        return;
    }
    QVERIFY(ok);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].kind, kind);
    QCOMPARE(frames[0].payload, QByteArray(payloadSize, 'p'));
    // A frame fed exactly whole leaves nothing waiting in the buffer.
    QVERIFY(decoder.pending().isEmpty());
}

// One read never takes more than a payload's worth, whatever the reader asks for, so that what
// waits of an incomplete frame and the read both fit the decoder's bounded buffer.
void TestWire::readLimit_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("given");
    // Requests up to 65536 are met in full, and anything larger, even 1 MiB, is cut to 65536.
    QTest::newRow("65535") << 65535 << 65535;
    QTest::newRow("65536") << 65536 << 65536;
    QTest::newRow("65537") << 65537 << 65536;
    QTest::newRow("1 MiB") << (1 << 20) << 65536;
}

void TestWire::readLimit()
{
    QFETCH(int, asked);
    QFETCH(int, given);
    // Data frames of 100 payload bytes repeated, read in as large pieces as the decoder takes.
    QByteArray stream;
    // The stream is built at least asked bytes long, out of 105-byte frames: five header bytes
    // plus 100 payload bytes.
    while (stream.size() < asked)
        stream += rawFrame('B', QByteArray(100, 'x'));
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    for (int offset = 0; offset < asked;) {
        // room goes in as the number of bytes still wanted. space() gives back a pointer and
        // lowers room to what the decoder will take there, and wrote() then commits that many
        // bytes.
        int room = asked - offset;
        char* at = decoder.space(room);
        QVERIFY(room > 0 && room <= given);
        // Only the first request is sure to be as large as given, since a later one asks just for
        // what remains. For example, asked 65537 gives 65536 and then 1.
        if (offset == 0)
            QCOMPARE(room, given);
        memcpy(at, stream.constData() + offset, size_t(room));
        QVERIFY2(decoder.wrote(room, frames, error), qPrintable(error));
        // After each commit at most one incomplete 105-byte frame waits, because every complete
        // frame is handed out at once.
        QVERIFY(decoder.pendingSize() < Wire::HeaderBytes + 100);
        offset += room;
    }
    // For asked 65536, 624 frames fill 65520 bytes, and the last 16 bytes, the start of frame 625,
    // stay pending.
    QCOMPARE(frames.size(), asked / 105);
    QCOMPARE(decoder.pending(), stream.mid(asked / 105 * 105, asked % 105));
}

void TestWire::oneBytePerCall()
{
    const QByteArray frame = Wire::json(QJsonObject{{"op", "ready"}});
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    // Each single byte is accepted, and the frame is delivered only on the call that brings its
    // last byte.
    for (int i = 0; i < frame.size(); ++i) {
        QVERIFY(feedDecoder(decoder, frame.mid(i, 1), frames, error));
        QCOMPARE(frames.size(), i == frame.size() - 1 ? 1 : 0);
    }
    QCOMPARE(frames[0].kind, 'J');
    QCOMPARE(frames[0].payload, QByteArray(R"({"op":"ready"})"));
}

void TestWire::twoFramesAndAPartialThird()
{
    const QByteArray third = Wire::data("third");
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    // The three bytes of the third frame stop inside its four-byte length field, yet both earlier
    // frames must come out in this same call.
    QVERIFY(
        feedDecoder(decoder, Wire::data("one") + Wire::data("two") + third.left(3), frames, error));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].payload, QByteArray("one"));
    QCOMPARE(frames[1].payload, QByteArray("two"));
    // Exactly those three bytes wait. The second feed supplies the rest and completes the third
    // frame.
    QCOMPARE(decoder.pending(), third.left(3));
    QVERIFY(feedDecoder(decoder, third.mid(3), frames, error));
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames[2].payload, QByteArray("third"));
}

void TestWire::errorIsSticky()
{
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    // A good frame followed by a header of length 1 makes the call fail with the length message.
    QVERIFY(!feedDecoder(decoder, Wire::data("ok") + header(1, 'B'), frames, error));
    QCOMPARE(error, QString("帧长度无效。"));
    // Whatever the failing call delivered is dropped, so the loop sees only what later calls
    // produce.
    frames.clear();
    for (int i = 0; i < 2; ++i) {
        // Once failed, the decoder refuses even well-formed frames on every later call. It gives a
        // message different from the first error and delivers nothing.
        QVERIFY(!feedDecoder(decoder, Wire::data("fine"), frames, error));
        QCOMPARE(error, QString("连接已经出现协议错误。"));
        QVERIFY(frames.isEmpty());
    }
}

void TestWire::bufferStaysBelowOneFrame()
{
    // Full data frames cut into chunks of the largest size: after every
    // successful call at most one frame short of its last byte is left.
    QByteArray stream;
    // Six full frames of 65541 bytes each, 393246 bytes in all, each payload filled with its own
    // letter from 'a' to 'f'.
    for (int i = 0; i < 6; ++i)
        stream += Wire::data(QByteArray(65536, char('a' + i)));
    Wire::Decoder decoder;
    QVector<Wire::Frame> frames;
    QString error;
    // Each 65536-byte chunk falls five bytes short of a frame, so the cut drifts through the
    // frames. The loop's last chunk holds the remaining 30 bytes.
    for (int at = 0; at < stream.size(); at += 65536) {
        QVERIFY(feedDecoder(decoder, stream.mid(at, 65536), frames, error));
        // 65540 is one full frame less its last byte. After the first chunk 65536 bytes wait,
        // since no frame is complete yet.
        QVERIFY(decoder.pending().size() <= 65540);
    }
    QCOMPARE(frames.size(), 6);
    QCOMPARE(frames[5].payload, QByteArray(65536, 'f'));
}

// Streams cut in two at every position from a few bytes before to a few after each frame
// boundary, each part then fed in the decoder's largest chunks: the frames, and on a bad
// stream the error, are those of the stream fed whole, and between the parts exactly the bytes
// of the unfinished frame wait.
void TestWire::splitsAroundFrameBoundaries_data()
{
    QTest::addColumn<QByteArrayList>("stream");
    QTest::addColumn<QString>("error");

    const QByteArray end = Wire::json(Wire::Message::end(QString(64, QLatin1Char('a'))));
    QTest::newRow("full data frame, control, full data frame")
        << QByteArrayList{Wire::data(pattern(65536, 1)), end, Wire::data(pattern(65536, 2))}
        << QString();
    QTest::newRow("control frames only")
        << QByteArrayList{end, Wire::json(Wire::Message::ready()), end} << QString();
    QTest::newRow("data frames of 1, 2 and 3000 bytes")
        << QByteArrayList{Wire::data("x"), Wire::data("yz"), Wire::data(pattern(3000, 3)), end}
        << QString();
    QTest::newRow("data frame one byte short of full, then full")
        << QByteArrayList{Wire::data(pattern(65535, 4)), Wire::data(pattern(65536, 5))}
        << QString();
    QTest::newRow("largest control frame between data frames")
        << QByteArrayList{Wire::data(pattern(40000, 6)), rawFrame('J', QByteArray(16384, '{')),
                          Wire::data(pattern(100, 7))}
        << QString();
    QTest::newRow("data frame, then a bad length")
        << QByteArrayList{Wire::data(pattern(70, 8)), header(1, 'B')} << "帧长度无效。";
    QTest::newRow("full data frame, then a bad kind")
        << QByteArrayList{Wire::data(pattern(65536, 9)), rawFrame('b', QByteArray(10, 'x'))}
        << "帧类型或控制消息长度无效。";
}

void TestWire::splitsAroundFrameBoundaries()
{
    QFETCH(QByteArrayList, stream);
    QFETCH(QString, error);

    const QByteArray whole = stream.join();
    Expected expected;
    // boundaries starts at 0 and gains the end offset of each frame in turn, so it ends at
    // whole.size().
    QVector<int> boundaries{0};
    // On a bad stream the last frame is the bad one.
    for (int i = 0; i < stream.size(); ++i) {
        boundaries.append(boundaries.last() + stream.at(i).size());
        // Byte 4 of an encoded frame is its kind, and the bytes from 5 on are its payload. The
        // good frames before a bad one must still come out, in order.
        if (error.isEmpty() || i + 1 < stream.size())
            expected.append({stream.at(i).at(4), stream.at(i).mid(5)});
    }

    // Both ways of reading run over every cut, so a cut that lands between a data frame's header
    // and its payload is also met the way the channel reads its socket.
    for (const Reads reads : {Reads::Chunks, Reads::AsChannel}) {
        for (const int boundary : qAsConst(boundaries)) {
            // Cuts from six bytes before to six after a boundary cover the five header bytes on
            // each side, plus one more.
            for (int at = boundary - 6; at <= boundary + 6; ++at) {
                // A cut at 0 or at the end would leave one part empty, so it is skipped.
                if (at <= 0 || at >= whole.size())
                    continue;
                const QString where =
                    QStringLiteral("%1 at %2")
                        .arg(reads == Reads::AsChannel ? QStringLiteral("read as a channel")
                                                       : QStringLiteral("read in chunks"),
                             QString::number(at));
                // A fresh decoder for each cut, so a failure at one cut cannot carry into the
                // next.
                SplitFeed split;
                const bool firstOk = split.push(whole.left(at), reads);
                if (firstOk) {
                    // upper_bound finds the first boundary past the cut, and std::prev steps back
                    // to the start of the frame the cut falls in. With boundaries {0, 105, 210}, a
                    // cut at 103 gives 0, so 103 bytes must wait; a cut at 105 gives 105, and
                    // nothing waits.
                    const int frameStart =
                        *std::prev(std::upper_bound(boundaries.cbegin(), boundaries.cend(), at));
                    QVERIFY2(split.decoder.pending() == whole.mid(frameStart, at - frameStart),
                             qPrintable(where));
                }
                // The second part is fed only if the first was accepted. A stream refused in its
                // first part still reports its message through split.error.
                const bool ok = firstOk && split.push(whole.mid(at), reads);
                QVERIFY2(ok == error.isEmpty(), qPrintable(where));
                // The message must match exactly, and on a good row it stays empty.
                QVERIFY2(split.error == error,
                         qPrintable(where + QStringLiteral(": ") + split.error));
                // A bad stream may deliver what precedes the error, never more.
                if (ok)
                    QVERIFY2(split.frames == expected, qPrintable(where));
                else
                    QVERIFY2(split.frames == expected.mid(0, split.frames.size()),
                             qPrintable(where));
                // A good stream ends on a frame boundary, so nothing may be left waiting.
                if (ok)
                    QVERIFY2(split.decoder.pending().isEmpty(), qPrintable(where));
            }
        }
    }
}

void TestWire::identifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // The rows limit identifiers to 1 to 32 characters drawn from ASCII letters, digits, '_' and
    // '-'. A trailing line feed, a dot or a non-ASCII letter makes the text invalid.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("32") << QString(32, 'a') << true;
    QTest::newRow("33") << QString(33, 'a') << false;
    QTest::newRow("all classes") << "Ab_9-z" << true;
    QTest::newRow("space") << "ab c" << false;
    QTest::newRow("line feed") << "2026001\n" << false;
    QTest::newRow("non-ascii letter") << "é1" << false;
    QTest::newRow("dot") << "a.b" << false;
}

void TestWire::identifier()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Wire::identifier(text), valid);
}

void TestWire::personName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("chinese") << "张三" << true;
    QTest::newRow("inner space") << "Li Lei" << true;
    // Leading or trailing whitespace is refused, including no-break and ideographic spaces, while
    // a space between words is kept.
    QTest::newRow("leading space") << " 张三" << false;
    QTest::newRow("trailing nbsp") << QString("张三") + QChar(0xa0) << false;
    QTest::newRow("trailing ideographic space") << QString("张三") + QChar(0x3000) << false;
    QTest::newRow("trailing line feed") << "张三\n" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("40") << QString(40, QChar(0x5f20)) << true;
    QTest::newRow("41") << QString(41, 'a') << false;
    // Control characters are refused wherever they appear, from tab and NUL to the C1 range.
    QTest::newRow("tab inside") << "a\tb" << false;
    QTest::newRow("nul inside") << QString("a") + QChar(0) + "b" << false;
    QTest::newRow("c1 control inside") << QString("a") + QChar(0x9f) + "b" << false;
    QString astral = QString::fromUcs4(U"\U0001F600");
    // Length counts UTF-16 units with a cap of 40. Each astral character takes two units, so 20 of
    // them reach the cap exactly and 21 exceed it.
    QTest::newRow("20 astral = 40 units") << astral.repeated(20) << true;
    QTest::newRow("21 astral = 42 units") << astral.repeated(21) << false;
    // Names that would show something other than they hold.
    QTest::newRow("lone high surrogate") << QString("a") + QChar(0xd83d) + "b" << false;
    QTest::newRow("lone low surrogate at the end") << QString("ab") + QChar(0xde00) << false;
    QTest::newRow("line separator inside") << QString("张三") + QChar(0x2028) + "已保存" << false;
    QTest::newRow("paragraph separator inside") << QString("张") + QChar(0x2029) + "三" << false;
    QTest::newRow("right-to-left override") << QString("张") + QChar(0x202e) + "三" << false;
    QTest::newRow("right-to-left isolate") << QString("张") + QChar(0x2067) + "三" << false;
    QTest::newRow("left-to-right mark") << QString("张") + QChar(0x200e) + "三" << false;
    QTest::newRow("arabic letter mark") << QString("张") + QChar(0x061c) + "三" << false;
    // A zero-width joiner passes, although the bidirectional marks, overrides and isolates above
    // are refused.
    QTest::newRow("zero-width joiner stays") << QString("张") + QChar(0x200d) + "三" << true;
}

void TestWire::personName()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Wire::personName(text), valid);
}

void TestWire::fileName_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("chinese with extension") << "作业一.docx" << true;
    QTest::newRow("leading dot") << ".hidden" << true;
    QTest::newRow("inner space") << "my file.txt" << true;
    // Names made only of dots, or ending in a dot or a space, are refused, while a leading dot is
    // allowed.
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dotdot") << ".." << false;
    QTest::newRow("ends in dot") << "a." << false;
    QTest::newRow("ends in space") << "a " << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("100") << QString(100, 'a') << true;
    QTest::newRow("101") << QString(101, 'a') << false;
    // 99 ASCII units plus one two-unit surrogate pair make 101 units, over the 100-unit cap,
    // though the name is only 100 characters long.
    QTest::newRow("99 + astral = 101 units")
        << QString(99, 'a') + QString::fromUcs4(U"\U0001F600") << false;
    QTest::newRow("lone high surrogate") << QString(QChar(0xd800)) + "a.txt" << false;
    // Surrogates must pair in order, high then low. A swapped pair fails just as a lone one does.
    QTest::newRow("surrogates swapped") << QString(QChar(0xde00)) + QChar(0xd83d) + ".txt" << false;
    QTest::newRow("astral pair") << QString::fromUcs4(U"\U0001F600.txt") << true;
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "b.txt" << false;
    QTest::newRow("right-to-left override") << QString("hw") + QChar(0x202e) + "fdp.exe" << false;
    QTest::newRow("pop directional isolate") << QString("a") + QChar(0x2069) + ".txt" << false;
    QTest::newRow("right-to-left mark") << QString("a") + QChar(0x200f) + ".txt" << false;
    // Each of these characters takes three UTF-8 bytes, so 85 of them give 255 bytes and pass,
    // while 86 give 258 and fail, although both stay under 100 UTF-16 units.
    QTest::newRow("85 chinese = 255 utf-8 bytes") << QString(85, QChar(0x4f5c)) << true;
    QTest::newRow("86 chinese = 258 utf-8 bytes") << QString(86, QChar(0x4f5c)) << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("nul") << QString("a") + QChar(0) << false;
    QTest::newRow("unit separator") << QString("a") + QChar(0x1f) + "b" << false;
    QTest::newRow("del") << QString("a") + QChar(0x7f) + "b" << false;
    QTest::newRow("line feed at end") << "a.txt\n" << false;
    // Each of these eight characters inside an otherwise plain name makes it invalid.
    for (const char* c : {"<", ">", "\"", "/", "\\", "|", "?", "*"})
        QTest::newRow(qPrintable(QString("forbidden %1").arg(c)))
            << QString("a%1b").arg(c) << false;
    // Windows device names are refused in any letter case, alone or with one or more extensions,
    // as shown for con, Nul, lpt3, AUX, PRN and COM9. COM0, COM10, CONSOLE and a name that merely
    // ends in .con pass.
    QTest::newRow("con") << "con" << false;
    QTest::newRow("Nul.tar.gz") << "Nul.tar.gz" << false;
    QTest::newRow("lpt3.txt") << "lpt3.txt" << false;
    QTest::newRow("AUX") << "AUX" << false;
    QTest::newRow("PRN.x") << "PRN.x" << false;
    QTest::newRow("COM9") << "COM9" << false;
    QTest::newRow("COM0") << "COM0" << true;
    QTest::newRow("COM10") << "COM10" << true;
    QTest::newRow("CONSOLE") << "CONSOLE" << true;
    QTest::newRow("x.con") << "x.con" << true;
}

void TestWire::fileName()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Wire::fileName(text), valid);
}

void TestWire::digest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // A digest must be exactly 64 hexadecimal digits, in either letter case. 63 digits, 65 digits,
    // a non-hex letter or a trailing line feed fail.
    QTest::newRow("lower") << QString(64, 'a') << true;
    QTest::newRow("upper") << QString(64, 'F') << true;
    QTest::newRow("mixed digits") << QString("0123456789abcdefABCDEF").repeated(3).left(64) << true;
    QTest::newRow("63") << QString(63, 'a') << false;
    QTest::newRow("65") << QString(65, 'a') << false;
    QTest::newRow("non-hex") << QString(63, 'a') + "g" << false;
    QTest::newRow("line feed") << QString(64, 'a') + "\n" << false;
}

void TestWire::digest()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Wire::digest(text), valid);
}

void TestWire::number_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    // Accepted values are non-negative integers up to 268435456. A JSON number with a zero
    // fraction, such as 1024.0, counts as that integer.
    QTest::newRow("zero") << QByteArray(R"({"n":0})") << true << qint64(0);
    QTest::newRow("12") << QByteArray(R"({"n":12})") << true << qint64(12);
    QTest::newRow("1024.0") << QByteArray(R"({"n":1024.0})") << true << qint64(1024);
    QTest::newRow("upper bound") << QByteArray(R"({"n":268435456})") << true << qint64(268435456);
    // Every refused row expects -7, the value handed in, so a failing call must leave its output
    // untouched. This holds for 1e300 too, which is integral but far beyond the bound.
    QTest::newRow("above bound") << QByteArray(R"({"n":268435457})") << false << qint64(-7);
    QTest::newRow("fraction") << QByteArray(R"({"n":12.5})") << false << qint64(-7);
    QTest::newRow("negative") << QByteArray(R"({"n":-1})") << false << qint64(-7);
    QTest::newRow("string") << QByteArray(R"({"n":"12"})") << false << qint64(-7);
    QTest::newRow("true") << QByteArray(R"({"n":true})") << false << qint64(-7);
    QTest::newRow("null") << QByteArray(R"({"n":null})") << false << qint64(-7);
    QTest::newRow("array") << QByteArray(R"({"n":[1]})") << false << qint64(-7);
    QTest::newRow("object") << QByteArray(R"({"n":{}})") << false << qint64(-7);
    QTest::newRow("missing") << QByteArray(R"({"m":1})") << false << qint64(-7);
    QTest::newRow("huge") << QByteArray(R"({"n":1e300})") << false << qint64(-7);
}

void TestWire::number()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    // -7 can never be a valid result, so finding it after the call shows that number() wrote
    // nothing.
    qint64 result = -7;
    QCOMPARE(Wire::number(QJsonDocument::fromJson(json).object(), "n", result), valid);
    QCOMPARE(result, value);
}

namespace {
// Builds depth levels of nesting: depth - 1 objects each holding the next under "a", with the
// array [1] innermost. nested(2) is {"a":[1]}, so nested(32) reaches 32 levels when the array is
// counted.
QByteArray nested(int depth)
{
    return QByteArray("{\"a\":").repeated(depth - 1) + "[1]" + QByteArray(depth - 1, '}');
}
} // namespace

void TestWire::distinctMembers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("distinct");
    // Names must be unique within each object, whatever value comes before the repeat: an object,
    // an array or a scalar.
    QTest::newRow("request") << QByteArray(R"({"op":"list","version":1})") << true;
    QTest::newRow("object first, then repeated")
        << QByteArray(R"({"op":"list","version":{"a":[1,2]},"version":1})") << false;
    QTest::newRow("array first, then repeated")
        << QByteArray(R"({"op":"list","version":[{"a":1}],"version":1})") << false;
    QTest::newRow("repeated scalar") << QByteArray(R"({"a":1,"a":2})") << false;
    // Qt compares keys only up to a NUL: these two collide inside its parser.
    QTest::newRow("names holding NUL")
        << QByteArray("{\"s\0x\":{\"n\":[1]},\"s\0y\":{\"n\":[2]}}", 33) << false;
    // A name containing an escaped NUL is refused outright, even with no second member to collide
    // with.
    QTest::newRow("escaped NUL in a name") << QByteArray(R"({"a\u0000":1})") << false;
    QTest::newRow("repeated in a nested object")
        << QByteArray(R"({"op":"saved","receipt":{"id":"x","size":1,"id":{}}})") << false;
    QTest::newRow("repeated in an array element")
        << QByteArray(R"({"files":[{"id":"1"},{"id":"2","file":[],"id":"3"}]})") << false;
    QTest::newRow("repeated after nested values")
        << QByteArray(R"({"a":{"b":1},"c":[1,{"d":2}],"a":3})") << false;
    QTest::newRow("empty names") << QByteArray(R"({"":{"x":1},"":2})") << false;
    // The same name in different objects, whether siblings or nested, is not a repeat. Neither is
    // a value equal to a name, nor text inside a string.
    QTest::newRow("same name in sibling objects")
        << QByteArray(R"({"files":[{"id":"1"},{"id":"2"}]})") << true;
    QTest::newRow("same name at two depths") << QByteArray(R"({"id":{"id":{"id":1}}})") << true;
    QTest::newRow("value equal to a name") << QByteArray(R"({"a":"a","b":"a"})") << true;
    // The string holds escaped quotes, a backslash and bracket characters, none of which may be
    // read as structure.
    QTest::newRow("repeat inside a string")
        << QByteArray(R"({"a":"{\"a\":1,\"a\":2}","b":"\\","c":"}]"})") << true;
    // Qt decodes names before comparing them.
    QTest::newRow("escaped letter") << QByteArray(R"({"\u0061":{"q":1},"a":2})") << false;
    QTest::newRow("escaped slash") << QByteArray(R"({"\/":[1],"/":2})") << false;
    QTest::newRow("unknown escape") << QByteArray(R"({"\x":[1],"x":2})") << false;
    QTest::newRow("escaped and raw tab") << QByteArray("{\"\\t\":[1],\"\t\":2}") << false;
    // Each one-letter escape is its control character, never the letter itself.
    const QVector<QPair<char, int>> escapes{
        {'b', 0x08}, {'f', 0x0c}, {'n', 0x0a}, {'r', 0x0d}, {'t', 0x09}};
    for (const auto& escape : escapes) {
        const QByteArray letter(1, escape.first);
        const QByteArray unit =
            "\\u00" + QByteArray::number(escape.second, 16).rightJustified(2, '0');
        QTest::newRow(qPrintable("\\" + letter + " and " + unit))
            << QByteArray("{\"\\" + letter + "\":[1],\"" + unit + "\":2}") << false;
        QTest::newRow(qPrintable("\\" + letter + " and " + letter))
            << QByteArray("{\"\\" + letter + "\":[1],\"" + letter + "\":2}") << true;
    }
    // A surrogate-pair escape and the raw UTF-8 bytes of the same character decode to one name.
    // Hex digits in escapes compare the same in either letter case.
    QTest::newRow("surrogate pair and UTF-8")
        << QByteArray("{\"\\ud83d\\ude00\":[1],\"\xf0\x9f\x98\x80\":2}") << false;
    QTest::newRow("upper-case hex") << QByteArray(R"({"\u00E9":[1],"\u00e9":2})") << false;
    // Two different lone surrogates are not a repeat.
    QTest::newRow("two lone surrogates") << QByteArray(R"({"\ud800":1,"\ud801":2})") << true;
    QTest::newRow("escaped non-ASCII byte") << QByteArray("{\"\\\xc3\xa9\":1}") << false;
    QTest::newRow("short \\u") << QByteArray(R"({"\u00":1})") << false;
    // Nesting of 32 levels passes and 33 fails. Text that is not well-formed JSON (unterminated,
    // unclosed, over-closed or closed by the wrong bracket) is refused rather than judged
    // distinct.
    QTest::newRow("32 levels") << nested(32) << true;
    QTest::newRow("33 levels") << nested(33) << false;
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"x)") << false;
    QTest::newRow("unclosed object") << QByteArray(R"({"a":{"b":1})") << false;
    QTest::newRow("extra close") << QByteArray(R"({"a":1}})") << false;
    QTest::newRow("mismatched close") << QByteArray(R"({"a":[1}})") << false;
}

void TestWire::distinctMembers()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, distinct);
    QCOMPARE(Wire::distinctMembers(text), distinct);
}

void TestWire::messages()
{
    auto text = [](const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    // QJsonDocument writes keys in sorted order, which fixes the expected text. list and put carry
    // version 1, while meta carries none.
    QCOMPARE(text(Wire::Message::list()), QByteArray(R"({"op":"list","version":1})"));
    // 268435456, the largest size number() accepts, is written as an exact integer.
    QCOMPARE(text(Wire::Message::put("T1", "2026001", "张三", "a.txt", 268435456)),
             QByteArray(R"({"file":"a.txt","name":"张三","op":"put","size":268435456,)"
                        R"("student":"2026001","task":"T1","version":1})"));
    QCOMPARE(text(Wire::Message::meta("a.txt", 0)),
             QByteArray(R"({"file":"a.txt","op":"meta","size":0})"));

    // version() yields the number only when the field is numeric. A string or a missing field
    // gives 0.
    QCOMPARE(Wire::Message::version(QJsonObject{{"version", 1}}), 1);
    QCOMPARE(Wire::Message::version(QJsonObject{{"version", "1"}}), 0);
    QCOMPARE(Wire::Message::version(QJsonObject{}), 0);
    QCOMPARE(Wire::Message::errorText(Wire::Message::error("拒绝。")), QString("拒绝。"));
    // errorText() falls back to a fixed message when message is missing or is not a string.
    QCOMPARE(Wire::Message::errorText(QJsonObject{{"op", "error"}, {"message", 5}}),
             QString("教师端拒绝请求。"));
    QCOMPARE(Wire::Message::errorText(QJsonObject{{"op", "error"}}), QString("教师端拒绝请求。"));
}

QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
