// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The announcement's format, the student's bounded list and the teacher's answer limit, without
// a socket: what travels between machines is tested in namespaces of its own (tests/netns).
#include "discovery/announcement.h"
#include "discovery/announcer.h"
#include "discovery/teacherlist.h"
#include "teacher/fileserver.h"

#include <QtTest>

// Rows of the data tables carry whole announcements.
Q_DECLARE_METATYPE(Discovery::Announcement)

namespace {

// The announcement shared by several tests: port, task, title and four-digit code.
const Discovery::Announcement Lesson{45457, QStringLiteral("lab-3"), QStringLiteral("第三课 指针"),
                                     QStringLiteral("0427")};

QByteArray hex(const char* text)
{
    // Lets the expected datagrams be written as hex digit pairs.
    return QByteArray::fromHex(text);
}

QHostAddress at(const char* address)
{
    // Builds an address from its text form, IPv4 or IPv4-mapped IPv6.
    return QHostAddress(QString::fromLatin1(address));
}

} // namespace

// Covers how an announcement is encoded and decoded, how TeacherList takes, orders, flags and
// expires teachers, and how AnswerLimit bounds replies. Every test feeds bytes and millisecond
// times in directly, without a socket.
class DiscoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void announcementBytes();
    void roundTrip_data();
    void roundTrip();
    void invalid_data();
    void invalid();
    void titleCutToTheLimit();
    void codes();
    void listNewestFirst();
    void listUpdatesAndExpires();
    void sharedCodeFlagged();
    void listBoundedUnderForgedTeachers();
    void answerLimit();
};

// The bytes another teacher program must send, spelled out once (docs/announcement.md).
void DiscoveryTest::announcementBytes()
{
    const QByteArray expected = hex("4d465441" // MFTA
                                    "01"
                                    "41"       // version 1, 'A'
                                    "b191"     // port 45457
                                    "30343237" // "0427"
                                    "05"
                                    "6c61622d33" // "lab-3"
                                    "10"
                                    "e7acace4b889e8afbe20e68c87e99288"); // "第三课 指针"
    QCOMPARE(Discovery::encode(Lesson), expected);
    // A query carries no payload; invalid_data refuses one that has a payload.
    QCOMPARE(Discovery::query(), hex("4d4654410151"));
    QVERIFY(expected.size() <= Discovery::MaxDatagram);
    // The discovery port is fixed, so a change to it fails here.
    QCOMPARE(Discovery::Port, quint16(45458));
}

void DiscoveryTest::roundTrip_data()
{
    QTest::addColumn<Discovery::Announcement>("sent");

    QTest::newRow("lesson") << Lesson;
    // The task is MaxIdentifier characters long, and the title is MaxTitle copies of one non-ASCII
    // character; even this must fit MaxDatagram.
    QTest::newRow("longest fields") << Discovery::Announcement{
        65535, QString(Wire::MaxIdentifier, QLatin1Char('z')),
        QString(FileServer::MaxTitle, QChar(0x9f8d)), QStringLiteral("9999")};
    QTest::newRow("one character, code of zeros") << Discovery::Announcement{
        1, QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("0000")};
    QTest::newRow("title with a character beyond the BMP") << Discovery::Announcement{
        80, QStringLiteral("t_1"), QStringLiteral("数学😀"), QStringLiteral("1234")};
}

void DiscoveryTest::roundTrip()
{
    QFETCH(Discovery::Announcement, sent);

    const QByteArray datagram = Discovery::encode(sent);
    QVERIFY(datagram.size() <= Discovery::MaxDatagram);
    Discovery::Announcement heard;
    // Every field must survive the round trip unchanged, and a query must decode as its own kind.
    QCOMPARE(Discovery::decode(datagram, heard), Discovery::Kind::Announcement);
    QCOMPARE(heard.port, sent.port);
    QCOMPARE(heard.task, sent.task);
    QCOMPARE(heard.title, sent.title);
    QCOMPARE(heard.code, sent.code);
    QCOMPARE(Discovery::decode(Discovery::query(), heard), Discovery::Kind::Query);
}

void DiscoveryTest::invalid_data()
{
    QTest::addColumn<QByteArray>("datagram");

    const QByteArray good = Discovery::encode(Lesson);
    // Offsets: magic 0-3, version 4, kind 5, port 6-7, code 8-11, task length 12, task 13-17,
    // title length 18, title 19-.
    const auto with = [&good](int at, const QByteArray& bytes) {
        QByteArray changed = good;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("magic only") << QByteArray("MFTA");
    QTest::newRow("wrong magic") << with(0, "MFTB");
    QTest::newRow("version 0") << with(4, QByteArray(1, '\0'));
    QTest::newRow("version 2") << with(4, QByteArray(1, '\2'));
    QTest::newRow("unknown kind") << with(5, "B");
    QTest::newRow("query with a payload") << Discovery::query() + 'x';
    QTest::newRow("port 0") << with(6, QByteArray(2, '\0'));
    QTest::newRow("code with a letter") << with(8, "04a7");
    QTest::newRow("code with a space") << with(8, " 427");
    QTest::newRow("empty task") << Discovery::encode(
        {1, QString(), QStringLiteral("t"), QStringLiteral("1234")});
    QTest::newRow("task with a slash") << with(13, "lab/3");
    // A NUL byte in the middle of the task.
    QTest::newRow("task with a NUL byte") << with(14, QByteArray("\0\1", 2));
    QTest::newRow("code with a NUL byte") << with(9, QByteArray(1, '\0'));
    QTest::newRow("task too long")
        << Discovery::encode({1, QString(Wire::MaxIdentifier + 1, QLatin1Char('a')),
                              QStringLiteral("t"), QStringLiteral("1234")});
    // A task length that reaches beyond the end of the datagram.
    QTest::newRow("task length past the end") << with(12, QByteArray(1, char(200)));
    QTest::newRow("blank title") << Discovery::encode(
        {1, QStringLiteral("a"), QStringLiteral("  "), QStringLiteral("1234")});
    QTest::newRow("title one byte short") << good.left(good.size() - 1);
    QTest::newRow("a byte after the title") << good + 'x';
    QTest::newRow("title not UTF-8") << with(19, "\xff");
    // The title length is set to 2 and the datagram is cut to 21 bytes. The title's first
    // character takes three UTF-8 bytes, so those two bytes end inside it.
    QTest::newRow("title cut inside a character") << with(18, QByteArray(1, char(2))).left(21);
    // One byte past MaxDatagram or more, even though the announcement in front of the padding is
    // well formed.
    QTest::newRow("oversized") << good + QByteArray(Discovery::MaxDatagram, 'x');
}

void DiscoveryTest::invalid()
{
    QFETCH(QByteArray, datagram);

    // Filled in beforehand to show that decode leaves the target untouched when it refuses.
    Discovery::Announcement heard{7, QStringLiteral("kept"), QStringLiteral("kept"),
                                  QStringLiteral("7777")};
    QCOMPARE(Discovery::decode(datagram, heard), Discovery::Kind::Invalid);
    // Nothing of a refused datagram is taken.
    QCOMPARE(heard.task, QStringLiteral("kept"));
    TeacherList list;
    // The list refuses the same datagram, reports no change and stays empty.
    QVERIFY(!list.take(datagram, at("198.18.0.1"), 0));
    QCOMPARE(list.size(), 0);
}

void DiscoveryTest::titleCutToTheLimit()
{
    // 79 ideographs and a character beyond the BMP at the limit: the pair is not split.
    const QString title = QString(FileServer::MaxTitle - 1, QChar(0x4e2d)) + QStringLiteral("😀") +
                          QStringLiteral("尾");
    Discovery::Announcement heard;
    QCOMPARE(Discovery::decode(
                 Discovery::encode({1, QStringLiteral("a"), title, QStringLiteral("1234")}), heard),
             Discovery::Kind::Announcement);
    // Taking MaxTitle UTF-16 units would end on the pair's first half, so the whole pair is
    // dropped along with what follows.
    QCOMPARE(heard.title, title.left(FileServer::MaxTitle - 1));
}

void DiscoveryTest::codes()
{
    QSet<QString> seen;
    // Fifty draws must each be four digits, and at least two must differ, so a constant code
    // fails.
    for (int i = 0; i < 50; ++i) {
        const QString code = Discovery::newCode();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(code).hasMatch(),
                 qPrintable(code));
        seen.insert(code);
    }
    QVERIFY(seen.size() > 1);
}

void DiscoveryTest::listNewestFirst()
{
    TeacherList list;
    // The last argument is the time in milliseconds; take returns true only when the list changes.
    QVERIFY(list.take(Discovery::encode(Lesson), at("198.18.0.1"), 100));
    Discovery::Announcement other = Lesson;
    other.code = QStringLiteral("1111");
    QVERIFY(list.take(Discovery::encode(other), at("198.18.0.2"), 200));
    // The same teacher again changes nothing, not even its place.
    QVERIFY(!list.take(Discovery::encode(Lesson), at("198.18.0.1"), 300));
    // A second teacher on the same machine is a teacher of its own.
    other.port = 50000;
    QVERIFY(list.take(Discovery::encode(other), at("198.18.0.2"), 400));
    // An IPv4 address reported as IPv6 is the same teacher.
    QVERIFY(!list.take(Discovery::encode(Lesson), at("::ffff:198.18.0.1"), 500));

    // Newest first: the port-50000 teacher heard at 400, then the one at .2 heard at 200. Last
    // comes .1 from 100, which the repeats at 300 and 500 did not move.
    const QVector<TeacherList::Teacher> teachers = list.teachers();
    QCOMPARE(teachers.size(), 3);
    QCOMPARE(teachers.at(0).address, at("198.18.0.2"));
    QCOMPARE(teachers.at(0).announced.port, quint16(50000));
    QCOMPARE(teachers.at(1).announced.port, quint16(45457));
    QCOMPARE(teachers.at(2).address, at("198.18.0.1"));
    QCOMPARE(teachers.at(2).announced.title, Lesson.title);
    for (const TeacherList::Teacher& teacher : teachers)
        QVERIFY(!teacher.sharedCode);
}

void DiscoveryTest::listUpdatesAndExpires()
{
    TeacherList list;
    QVERIFY(list.take(Discovery::encode(Lesson), at("198.18.0.1"), 0));
    QVERIFY(list.take(
        Discovery::encode({1, QStringLiteral("b"), QStringLiteral("乙"), QStringLiteral("2222")}),
        at("198.18.0.2"), 0));
    // Restarted with a new task and code at the same address and port: updated in place.
    Discovery::Announcement restarted = Lesson;
    restarted.task = QStringLiteral("lab-4");
    restarted.code = QStringLiteral("9001");
    QVERIFY(list.take(Discovery::encode(restarted), at("198.18.0.1"), 3000));
    QCOMPARE(list.size(), 2);

    // The second teacher, last heard at 0, is still kept at exactly ExpiryMs and dropped at
    // ExpiryMs + 1. expire returns true only when something was removed.
    QVERIFY(!list.expire(TeacherList::ExpiryMs));
    QVERIFY(list.expire(TeacherList::ExpiryMs + 1));
    const QVector<TeacherList::Teacher> teachers = list.teachers();
    QCOMPARE(teachers.size(), 1);
    QCOMPARE(teachers.first().announced.task, QStringLiteral("lab-4"));
    QCOMPARE(teachers.first().announced.code, QStringLiteral("9001"));
}

void DiscoveryTest::sharedCodeFlagged()
{
    TeacherList list;
    Discovery::Announcement copy = Lesson;
    copy.title = QStringLiteral("抄来的");
    QVERIFY(list.take(Discovery::encode(Lesson), at("198.18.0.1"), 0));
    QVERIFY(list.take(Discovery::encode(copy), at("198.18.0.66"), 10));
    Discovery::Announcement own = Lesson;
    own.code = QStringLiteral("5555");
    QVERIFY(list.take(Discovery::encode(own), at("198.18.0.2"), 20));

    // Two addresses announcing the same code flag each other; the teacher with its own code stays
    // unflagged.
    QVector<TeacherList::Teacher> teachers = list.teachers();
    QCOMPARE(teachers.size(), 3);
    QVERIFY(!teachers.at(0).sharedCode); // 198.18.0.2
    QVERIFY(teachers.at(1).sharedCode);  // the copy
    QVERIFY(teachers.at(2).sharedCode);  // the real one
    // Once the copy is gone, so is the warning.
    list.take(Discovery::encode(Lesson), at("198.18.0.1"), 3000);
    QVERIFY(list.expire(TeacherList::ExpiryMs + 21));
    teachers = list.teachers();
    QCOMPARE(teachers.size(), 1);
    QVERIFY(!teachers.first().sharedCode);
}

void DiscoveryTest::listBoundedUnderForgedTeachers()
{
    TeacherList list;
    QVERIFY(list.take(Discovery::encode(Lesson), at("198.18.0.1"), 0));
    for (int i = 0; i < 1000; ++i) {
        const Discovery::Announcement forged{quint16(1000 + i), QStringLiteral("f%1").arg(i),
                                             QStringLiteral("假%1").arg(i), QStringLiteral("0000")};
        // Each forged announcement has a new port, so each one counts as a new teacher, all from
        // one address.
        list.take(Discovery::encode(forged), at("198.18.0.66"), 1 + i);
        // The real teacher keeps announcing and so keeps its place.
        if (i % 50 == 0)
            list.take(Discovery::encode(Lesson), at("198.18.0.1"), 1 + i);
        // The size bound holds after every single take, not only at the end.
        QVERIFY(list.size() <= TeacherList::MaxTeachers);
    }
    const QVector<TeacherList::Teacher> teachers = list.teachers();
    QCOMPARE(teachers.size(), TeacherList::MaxTeachers);
    // The real teacher was last heard at 951, and 49 forged teachers came after that. It still
    // sits last, while the newest forged one, f999, is first.
    QCOMPARE(teachers.last().address, at("198.18.0.1"));
    QCOMPARE(teachers.first().announced.task, QStringLiteral("f999"));
}

void DiscoveryTest::answerLimit()
{
    AnswerLimit limit;
    // One address gets PerAddress answers and is then refused, while another address is still
    // answered; reset clears the counts.
    for (int i = 0; i < AnswerLimit::PerAddress; ++i)
        QVERIFY(limit.allow(at("198.18.0.11")));
    QVERIFY(!limit.allow(at("198.18.0.11")));
    QVERIFY(limit.allow(at("198.18.0.12")));
    limit.reset();
    QVERIFY(limit.allow(at("198.18.0.11")));

    // Many askers together get no more than the limit for all of them.
    limit.reset();
    int answered = 0;
    for (int i = 0; i < 1000; ++i)
        answered += limit.allow(QHostAddress(quint32(0xc6120000 + i))) ? 1 : 0;
    QCOMPARE(answered, AnswerLimit::PerSecond);
}


QTEST_GUILESS_MAIN(DiscoveryTest)
#include "tst_discovery.moc"
