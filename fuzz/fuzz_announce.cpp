// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The announcement parser and the student's list fed arbitrary datagrams: what the parser
// accepts has valid fields and is exactly what the encoder writes, and the list stays bounded
// whatever arrives. The input is cut at each 0x1e byte into datagrams from three senders.
#include "discovery/announcement.h"
#include "discovery/teacherlist.h"
#include "fuzzutil.h"
#include "teacher/fileserver.h"

namespace {

void checkDatagram(const QByteArray& datagram)
{
    Discovery::Announcement announced;
    const Discovery::Kind kind = Discovery::decode(datagram, announced);
    if (datagram.size() > Discovery::MaxDatagram)
        FUZZ_CHECK(kind == Discovery::Kind::Invalid);
    if (kind == Discovery::Kind::Query)
        FUZZ_CHECK(datagram == Discovery::query());
    if (kind != Discovery::Kind::Announcement)
        return;
    FUZZ_CHECK(announced.port != 0);
    FUZZ_CHECK(Wire::identifier(announced.task));
    FUZZ_CHECK(announced.code.size() == Discovery::CodeLength);
    for (const QChar c : announced.code)
        FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    FUZZ_CHECK(!announced.title.trimmed().isEmpty());
    FUZZ_CHECK(announced.title.size() <= FileServer::MaxTitle);
    FUZZ_CHECK(announced.title.isValidUtf16());
    FUZZ_CHECK(Discovery::encode(announced) == datagram);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    checkDatagram(bytes);

    TeacherList list;
    const QList<QByteArray> datagrams = bytes.split('\x1e');
    for (int i = 0; i < datagrams.size(); ++i) {
        checkDatagram(datagrams.at(i));
        const QHostAddress from(quint32(0xc6120000u + quint32(i % 3)));
        list.take(datagrams.at(i), from, i * 700);
        list.expire(i * 700);
        FUZZ_CHECK(list.size() <= TeacherList::MaxTeachers);
    }
    const QVector<TeacherList::Teacher> teachers = list.teachers();
    for (int i = 0; i < teachers.size(); ++i) {
        if (i > 0)
            FUZZ_CHECK(teachers.at(i - 1).firstHeardMs >= teachers.at(i).firstHeardMs);
        bool shared = false;
        for (const TeacherList::Teacher& other : teachers)
            shared = shared || (other.announced.code == teachers.at(i).announced.code &&
                                other.address != teachers.at(i).address);
        FUZZ_CHECK(teachers.at(i).sharedCode == shared);
    }
    return 0;
}
