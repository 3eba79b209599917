// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "discovery/announcement.h"

#include "teacher/fileserver.h"

#include <QRandomGenerator>
#include <QTextCodec>

namespace {

// "MFTA": Marrowfield teacher announcement.
const QByteArray Magic = QByteArrayLiteral("MFTA");
constexpr char QueryKind = 'Q';
constexpr char AnnouncementKind = 'A';
// magic, version, kind
constexpr int HeaderSize = 6;

QByteArray header(char kind)
{
    // Magic, version and kind make the 6 bytes of HeaderSize, with the version at index 4 and the
    // kind at index 5.
    return Magic + char(Discovery::Version) + kind;
}

// The title as at most the server's limit of characters, never splitting a surrogate pair.
QString cutTitle(const QString& title)
{
    if (title.size() <= FileServer::MaxTitle)
        return title;
    int length = FileServer::MaxTitle;
    // A cut that would end just after a high surrogate drops that half too, so the result can be
    // one unit shorter than the limit.
    if (title.at(length - 1).isHighSurrogate())
        --length;
    return title.left(length);
}

bool strictUtf8(const QByteArray& bytes, QString& text)
{
    // Codec 106 is UTF-8; malformed sequences raise invalidChars and a sequence cut off at the end
    // leaves remainingChars, so either one rejects the bytes.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool digits(const QString& code)
{
    if (code.size() != Discovery::CodeLength)
        return false;
    for (const QChar ch : code) {
        // Only ASCII '0' to '9' count; other Unicode digits are rejected.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

QByteArray Discovery::encode(const Announcement& announcement)
{
    const QByteArray task = announcement.task.toLatin1();
    const QByteArray title = cutTitle(announcement.title).toUtf8();
    QByteArray datagram = header(AnnouncementKind);
    // The port goes high byte first: 8080 is written as 0x1F then 0x90.
    datagram += char(announcement.port >> 8);
    datagram += char(announcement.port & 0xff);
    datagram += announcement.code.toLatin1();
    datagram += char(task.size());
    datagram += task;
    datagram += char(title.size());
    datagram += title;
    return datagram;
}

QByteArray Discovery::query()
{
    return header(QueryKind);
}

Discovery::Kind Discovery::decode(const QByteArray& datagram, Announcement& announcement)
{
    // Size, magic and version are checked before index 5 is read, so the kind byte always exists.
    if (datagram.size() < HeaderSize || datagram.size() > MaxDatagram ||
        !datagram.startsWith(Magic) || datagram.at(4) != char(Version))
        return Kind::Invalid;
    const char kind = datagram.at(5);
    if (kind == QueryKind)
        return datagram.size() == HeaderSize ? Kind::Query : Kind::Invalid;
    if (kind != AnnouncementKind)
        return Kind::Invalid;

    const auto byte = [&datagram](int at) {
        return quint8(datagram.at(at));
    };
    int at = HeaderSize;
    // port, code and the task's length
    if (datagram.size() < at + 2 + CodeLength + 1)
        return Kind::Invalid;
    const auto port = quint16(byte(at) << 8 | byte(at + 1));
    at += 2;
    // With their sizes: a NUL byte inside a field must not end it early.
    const QString code = QString::fromLatin1(datagram.constData() + at, CodeLength);
    at += CodeLength;
    const int taskSize = byte(at++);
    // The extra byte is the title's length, which is read right after the task.
    if (datagram.size() < at + taskSize + 1)
        return Kind::Invalid;
    const QString task = QString::fromLatin1(datagram.constData() + at, taskSize);
    at += taskSize;
    const int titleSize = byte(at++);
    // Equality, not at least: a byte after the title makes the whole datagram invalid.
    if (datagram.size() != at + titleSize)
        return Kind::Invalid;
    QString title;
    // The title limit is checked again after decoding, in UTF-16 units; a title of only white
    // space is rejected, as is port 0.
    if (port == 0 || !digits(code) || !Wire::identifier(task) ||
        !strictUtf8(datagram.mid(at, titleSize), title) || title.trimmed().isEmpty() ||
        title.size() > FileServer::MaxTitle)
        return Kind::Invalid;

    announcement = Announcement{port, task, title, code};
    return Kind::Announcement;
}

QString Discovery::newCode()
{
    // bounded(10000) gives 0 to 9999, padded with zeros to CodeLength digits: 42 becomes "0042".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), CodeLength, 10,
                                    QLatin1Char('0'));
}
