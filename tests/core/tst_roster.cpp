// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/classsettings.h"
#include "marking/listedrecords.h"
#include "marking/roster.h"
#include "marking/xlsxsheet.h"
#include "protocol/wire.h"
#include "teacher/recordreader.h"
#include "teacher/submissionstore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>

#include "storeutil.h"
#include "testutil.h"

namespace {

// Encodes the text the way a spreadsheet program saving in GB18030 would write it, so the parse
// rows can feed real GB18030 bytes rather than UTF-8.
QByteArray gb18030(const QString& text)
{
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}

// Builds a UTF-16 file with a little-endian byte-order mark in front, the form the "UTF-16 with
// BOM" row expects to be recognised.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    // Copies the string's UTF-16 code units as raw bytes, two per unit, so "S1" gives four bytes
    // after the two of the mark.
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes;
}

QByteArray numbered(int count)
{
    QByteArray bytes = QStringLiteral("学号,姓名\n").toUtf8();
    for (int i = 1; i <= count; ++i)
        bytes += "S" + QByteArray::number(i) + ",Student " + QByteArray::number(i) + "\n";
    return bytes;
}

// Flattens each parsed student to "学号|姓名|line" so a whole list compares in one QCOMPARE; the line
// number is the file's, counted from 1.
QStringList studentsOf(const Roster::List& list)
{
    QStringList texts;
    for (const Roster::Student& student : list.students)
        texts << QStringLiteral("%1|%2|%3").arg(student.student, student.name).arg(student.line);
    return texts;
}

// Compares rejections by the sentence a teacher would see, through Roster::rejectionText, rather
// than by their fields.
QStringList rejectedOf(const Roster::List& list)
{
    QStringList texts;
    for (const Roster::Rejection& rejection : list.rejected)
        texts << Roster::rejectionText(rejection);
    return texts;
}

// A receipt as the store writes it, received at a local time given to the millisecond.
QJsonObject record(const QString& student, const QString& name, const QString& file,
                   const QString& local, const QString& id)
{
    // The time is read as local wall-clock time to the millisecond; receivedAt stores it in UTC
    // with milliseconds, so a hand-in 1 ms after a deadline stays distinguishable from one on it.
    const QDateTime at = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return QJsonObject{{Wire::Key::id, id},
                       {Wire::Key::task, QStringLiteral("Lab-3")},
                       {Wire::Key::student, student},
                       {Wire::Key::name, name},
                       {Wire::Key::file, file},
                       {Wire::Key::size, 1},
                       {Wire::Key::sha256, QString(64, QLatin1Char('a'))},
                       {Wire::Key::receivedAt, at.toUTC().toString(Qt::ISODateWithMs)}};
}

// Shared by every row whose bytes are expected to be refused as not being text.
const QString refusedText =
    QStringLiteral("名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。");
// Shared by every row that decodes fine but yields no student at all.
const QString noLine = QStringLiteral("名单文件中没有有效的学生行（每行：学号，可选姓名）。");

QStringList studentsOf(const ClassSettings::Settings& settings)
{
    QStringList texts;
    for (const Roster::Student& student : settings.students)
        texts << student.student + QLatin1Char('|') + student.name;
    return texts;
}

// Minute precision in local time; an empty text gives an invalid QDateTime, which keptWithTask
// uses to mean "no deadline".
QDateTime localMinute(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// QtTest runs the private slots in the order declared, and each slot ending in _data supplies the
// rows for the slot of the same name without it.
class RosterTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void understood_data();
    void understood();
    void readsWorkbooks();
    void readsFiles();
    void deadline_data();
    void deadline();
    void statuses_data();
    void statuses();
    void summaryAndMissing();
    void sources();
    void deadlineOnTheWire();
    void addressesFromTheStore();
    void keptWithTask_data();
    void keptWithTask();
    void keptFileStaysOutOfSubmissions();
    void unusableKeptFileIsIgnored_data();
    void unusableKeptFileIsIgnored();
    void linksAreNeitherReadNorWrittenThrough();
};

// Each row gives the raw bytes, the message expected (empty when parsing should succeed), the
// encoding the list should report, the students as "学号|姓名|line" and the rejection sentences.
void RosterTest::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QStringList>("students");
    QTest::addColumn<QStringList>("rejected");

    const QStringList two{"S1|张三|2", "S2|李四|3"};
    QTest::newRow("UTF-8, header, LF") << QStringLiteral("学号,姓名\nS1,张三\nS2,李四\n").toUtf8()
                                       << QString() << "UTF-8" << two << QStringList();
    QTest::newRow("UTF-8 with BOM, header, CRLF")
        << QByteArray("\xEF\xBB\xBF") +
               QStringLiteral("学号,姓名\r\nS1,张三\r\nS2,李四\r\n").toUtf8()
        << QString() << "UTF-8" << two << QStringList();
    QTest::newRow("GB18030 as a Chinese spreadsheet saves it")
        << gb18030(QStringLiteral("学号,姓名\r\nS1,张三\r\nS2,李四\r\n")) << QString() << "GB18030"
        << two << QStringList();
    QTest::newRow("UTF-16 with BOM")
        << utf16le(QStringLiteral("学号\t姓名\r\nS1\t张三\r\nS2\t李四\r\n")) << QString()
        << "UTF-16" << two << QStringList();
    // Without a header, numbering starts at the first student, and a last line with no line break
    // is still read.
    QTest::newRow("no header, no final line break")
        << QStringLiteral("S1,张三\nS2,李四").toUtf8() << QString() << "UTF-8"
        << QStringList{"S1|张三|1", "S2|李四|2"} << QStringList();
    // Each line is split on its own separator: the header uses semicolons, while the rows use a
    // tab, a semicolon and a comma.
    QTest::newRow("tab, semicolon and comma")
        << QStringLiteral("学号;姓名\nS1\t张三\nS2;李四\nS3,王五\n").toUtf8() << QString()
        << "UTF-8" << QStringList{"S1|张三|2", "S2|李四|3", "S3|王五|4"} << QStringList();
    // Columns past the second are ignored and an empty name cell gives an empty name, not a
    // rejection: "S2;;;" yields S2 with no name.
    QTest::newRow("trailing separators, more columns, no name")
        << QStringLiteral("S1,张三,,\nS2;;;\nS3,王五,一班,备注\n").toUtf8() << QString() << "UTF-8"
        << QStringList{"S1|张三|1", "S2||2", "S3|王五|3"} << QStringList();
    QTest::newRow("quoted cells and blank lines keep their line numbers")
        << QStringLiteral("\n\"学号\",\"姓名\"\n\n\"S1\",\"张,三\"\n , ,\n\"S2\" , \"李\"\"四\"\n")
               .toUtf8()
        << QString() << "UTF-8" << QStringList{"S1|张,三|4", "S2|李\"四|6"} << QStringList();
    QTest::newRow("duplicates, in any letter case")
        << QStringLiteral("S1,张三\ns1,张三\nS2,李四\nS1,王五\n").toUtf8() << QString() << "UTF-8"
        << QStringList{"S1|张三|1", "S2|李四|3"}
        << QStringList{"第2行：学号s1与第1行重复。", "第4行：学号S1与第1行重复。"};
    QTest::newRow("invalid 学号 and 姓名 after a header")
        << (QStringLiteral("学号,姓名\nS 1,张三\n学生2,李四\nS3,") + QString(41, QChar(0x738B)) +
            QStringLiteral("\nS4,赵六\n") + QString(33, QLatin1Char('x')) +
            QStringLiteral(",钱七\n"))
               .toUtf8()
        << QString() << "UTF-8" << QStringList{"S4|赵六|5"}
        << QStringList{
               "第2行：学号“S 1”无效：应为1～32位英文字母、数字、下划线或短横线。",
               "第3行：学号“学生2”无效：应为1～32位英文字母、数字、下划线或短横线。",
               "第4行：姓名“" + QString(20, QChar(0x738B)) +
                   "…”无效：应为1～40个字符，不含控制字符。",
               "第6行：学号“xxxxxxxxxxxxxxxxxxxx…”无效：应为1～32位英文字母、数字、下划线或短横线。"};
    QTest::newRow("title row, 序号 and 班级 as a school exports them (GB18030)")
        << gb18030(QStringLiteral(
               "2024级计科1班名单,,,\r\n序号,学号,姓名,班级\r\n1,0821001,张三,计科1班"
               "\r\n2,0821002,李四,计科1班\r\n"))
        << QString() << "GB18030" << QStringList{"0821001|张三|3", "0821002|李四|4"}
        << QStringList();
    // Columns are found by their header names, whatever their order, so the 学号 comes from the
    // third column here.
    QTest::newRow("header names in English, in another order")
        << QStringLiteral("No.,Name,Student ID\n1,Zhang San,S1\n2,Li Si,S2\n").toUtf8() << QString()
        << "UTF-8" << QStringList{"S1|Zhang San|2", "S2|Li Si|3"} << QStringList();
    QTest::newRow("考号 and 名字, no name in a row")
        << QStringLiteral("名字,考号\n张三,K1\n,K2\n").toUtf8() << QString() << "UTF-8"
        << QStringList{"K1|张三|2", "K2||3"} << QStringList();
    // The first column counts 1, 2, 3, so the test expects the second column to be taken as the 学号
    // and the third as the name.
    QTest::newRow("without a header: a running 序号 is not the 学号")
        << QStringLiteral("1,2026001,张三,一班\n2,2026002,李四,一班\n3,2026003,王五,一班\n")
               .toUtf8()
        << QString() << "UTF-8" << QStringList{"2026001|张三|1", "2026002|李四|2", "2026003|王五|3"}
        << QStringList();
    // Only the line above the students is skipped silently; the invalid "S 2" further down is
    // still reported as a rejection.
    QTest::newRow("without a header: a title line is skipped, not rejected")
        << QStringLiteral("计科1班名单\nS1,张三\nS 2,李四\n").toUtf8() << QString() << "UTF-8"
        << QStringList{"S1|张三|2"}
        << QStringList{"第3行：学号“S 2”无效：应为1～32位英文字母、数字、下划线或短横线。"};
    // A refusal here reports no encoding, since parse() returns before the encoding column is
    // checked.
    QTest::newRow("Big5 read as GB18030: private-use characters")
        << QByteArray("S1,\xAA\xA1\n")
        << QStringLiteral("名单文件按GB18030读出后含有私用区或未分配的字符，可能是Big5或"
                          "Shift-JIS等编码的文件被当作GB18030读取：请在表格程序中另存为UTF-8的"
                          "CSV后再导入。")
        << QString() << QStringList() << QStringList();
    // The students column is left empty because parse() checks only the count and the last student
    // for this tag.
    QTest::newRow("1,000 students")
        << numbered(1000) << QString() << "UTF-8" << QStringList() << QStringList();
    // One student over Roster::MaxStudents turns the whole file away rather than truncating it.
    QTest::newRow("1,001 students") << numbered(1001) << "名单超过1000人，请分班导入。" << QString()
                                    << QStringList() << QStringList();
    QTest::newRow("header only") << QStringLiteral("学号,姓名\r\n").toUtf8() << noLine << QString()
                                 << QStringList() << QStringList();
    QTest::newRow("empty file") << QByteArray() << noLine << QString() << QStringList()
                                << QStringList();
    QTest::newRow("only invalid lines") << QStringLiteral("名单\n？？\n").toUtf8() << noLine
                                        << QString() << QStringList() << QStringList();
    QTest::newRow("binary: a picture")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) << refusedText << QString()
        << QStringList() << QStringList();
    // A byte sequence valid in neither UTF-8 nor GB18030, a multibyte sequence cut off at the end
    // and a control character all give the same refusal as a binary file.
    QTest::newRow("neither UTF-8 nor GB18030") << QByteArray("S1,\xFF\xFF\n") << refusedText
                                               << QString() << QStringList() << QStringList();
    QTest::newRow("cut-off GB18030 sequence") << QByteArray("S1,\xD5\xC5\xC8") << refusedText
                                              << QString() << QStringList() << QStringList();
    QTest::newRow("control characters") << QByteArray("S1,a\x1b[2J\n") << refusedText << QString()
                                        << QStringList() << QStringList();
    // Refused on size alone; its content would otherwise be one long line of letters.
    QTest::newRow("2 MiB") << QByteArray(2 * 1024 * 1024, 'S')
                           << "名单文件超过1 MiB，不像是一份班级名单。" << QString()
                           << QStringList() << QStringList();
}

void RosterTest::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QString, encoding);
    QFETCH(QStringList, students);
    QFETCH(QStringList, rejected);

    Roster::List list;
    // A sentinel student put in before parsing, so a refused file can be shown to leave the
    // caller's list untouched.
    list.students.append({QStringLiteral("OLD"), QString(), 1});
    QString message;
    const bool ok = Roster::parse(bytes, list, message);
    // The message is empty exactly when parsing succeeds; both checks together catch a success
    // that still sets a message.
    QCOMPARE(message, error);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        // A refused file leaves what the caller had.
        QCOMPARE(studentsOf(list), QStringList{"OLD||1"});
        return;
    }
    QCOMPARE(list.encoding, encoding);
    // The 1,000-student row is checked by size and last entry instead of spelling out a thousand
    // expected strings.
    if (QByteArray(QTest::currentDataTag()) == "1,000 students") {
        QCOMPARE(list.students.size(), Roster::MaxStudents);
        QCOMPARE(studentsOf(list).constLast(), QStringLiteral("S1000|Student 1000|1001"));
    } else {
        QCOMPARE(studentsOf(list), students);
    }
    QCOMPARE(rejectedOf(list), rejected);
}

// What the import preview shows: the columns chosen and the lines skipped above the students.
void RosterTest::understood_data()
{
    // columnsText names each chosen column by its 1-based number and, when there is a header, by
    // its header text; skipped holds the numbers of the lines passed over above the students.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QVector<int>>("skipped");

    QTest::newRow("title and header")
        << QStringLiteral("2024级计科1班名单\n\n序号,学号,姓名,班级\n1,S1,张三,一班\n").toUtf8()
        << QStringLiteral("学号：第2列“学号”；姓名：第3列“姓名”") << QVector<int>{1};
    // With no name column the name part reads 无, and since the header is the first line nothing is
    // skipped.
    QTest::newRow("header without a name column")
        << QStringLiteral("学号,班级\nS1,一班\n").toUtf8()
        << QStringLiteral("学号：第1列“学号”；姓名：无") << QVector<int>();
    QTest::newRow("no header") << QStringLiteral("名单\n1,S1,张三\n2,S2,李四\n").toUtf8()
                               << QStringLiteral("学号：第2列；姓名：第3列") << QVector<int>{1};
}

void RosterTest::understood()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, columns);
    QFETCH(QVector<int>, skipped);
    Roster::List list;
    QString error;
    QVERIFY2(Roster::parse(bytes, list, error), qPrintable(error));
    QCOMPARE(Roster::columnsText(list), columns);
    QCOMPARE(list.skipped, skipped);
}

// A roster saved by a spreadsheet program: the first sheet, 学号 kept as text with its leading
// zero, a 学号 stored as a number read without a decimal part.
void RosterTest::readsWorkbooks()
{
    // The workbook is written by the project's own Xlsx::write, with a 序号 column, a 学号 as text
    // with a leading zero, a 学号 stored as a number and an invalid one.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("名单.xlsx"));
    QString error;
    QVERIFY2(Xlsx::write(path, QStringLiteral("一班"),
                         {QStringLiteral("序号"), QStringLiteral("学号"), QStringLiteral("姓名")},
                         {{1, QStringLiteral("0821001"), QStringLiteral("张三")},
                          {2, qint64(2026002), QStringLiteral("李四")},
                          {3, QStringLiteral("S 3"), QStringLiteral("王五")}},
                         error),
             qPrintable(error));
    // A successful write leaves no .part file beside the workbook.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
    Roster::List list;
    QVERIFY2(Roster::read(path, list, error), qPrintable(error));
    // A workbook reports "xlsx" in place of a text encoding.
    QCOMPARE(list.encoding, QStringLiteral("xlsx"));
    QCOMPARE(studentsOf(list), (QStringList{"0821001|张三|2", "2026002|李四|3"}));
    QCOMPARE(rejectedOf(list),
             QStringList{"第4行：学号“S 3”无效：应为1～32位英文字母、数字、下划线或短横线。"});
    QCOMPARE(Roster::columnsText(list), QStringLiteral("学号：第2列“学号”；姓名：第3列“姓名”"));

    // A zip that is no workbook, and a workbook cut short, are refused with one sentence.
    const QString broken = dir.filePath(QStringLiteral("broken.xlsx"));
    // The second input is the valid workbook cut to its first 200 bytes.
    for (const QByteArray& bytes : {QByteArray("PK\x03\x04garbage"), readFile(path).left(200)}) {
        QVERIFY(writeFile(broken, bytes));
        QVERIFY(!Roster::read(broken, list, error));
        QCOMPARE(error, QStringLiteral("名单文件不是可以读取的.xlsx工作簿：请在表格程序中另存为"
                                       ".xlsx或CSV后再导入。"));
    }
}

void RosterTest::readsFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("名单.csv"));
    // Read by path, so the file goes through the same encoding detection as the parse rows.
    QVERIFY(writeFile(path, gb18030(QStringLiteral("S1,张三\n"))));
    Roster::List list;
    QString error;
    QVERIFY(Roster::read(path, list, error));
    QCOMPARE(studentsOf(list), QStringList{"S1|张三|1"});

    // Not a regular file, or none at all: refused before anything is read.
    for (const QString& other : {dir.path(), dir.filePath(QStringLiteral("absent.csv"))}) {
        QVERIFY(!Roster::read(other, list, error));
        QCOMPARE(error, QStringLiteral("无法读取名单文件。"));
    }
    // One byte over Roster::MaxBytes, so the size check alone refuses it.
    QVERIFY(writeFile(path, QByteArray(Roster::MaxBytes + 1, 'S')));
    QVERIFY(!Roster::read(path, list, error));
    QCOMPARE(error, QStringLiteral("名单文件超过1 MiB，不像是一份班级名单。"));

    // A link is not followed; a pipe without a writer neither blocks nor is read.
    QVERIFY(writeFile(path, "S1\n"));
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    QVERIFY(QFile::link(path, link));
    QVERIFY(!Roster::read(link, list, error));
    QCOMPARE(error, QStringLiteral("名单文件是链接，未读取：请选择文件本身。"));
    const QString pipe = dir.filePath(QStringLiteral("pipe.csv"));
    // The named pipe has no writer.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QVERIFY(!Roster::read(pipe, list, error));
    QCOMPARE(error, QStringLiteral("无法读取名单文件。"));
    // After every refused read the list still holds what the first successful read gave, so a
    // failed read changes nothing the caller holds.
    QCOMPARE(studentsOf(list), QStringList{"S1|张三|1"});
}

void RosterTest::deadline_data()
{
    // Only "YYYY-MM-DD HH:MM" is accepted, with blanks around it trimmed; seconds, a missing time,
    // hour 24, day 32 and the ISO "T" separator are all refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("minute") << "2026-12-13 18:00" << true;
    QTest::newRow("blanks around") << " 2026-12-13 18:00 " << true;
    QTest::newRow("no time") << "2026-12-13" << false;
    QTest::newRow("seconds") << "2026-12-13 18:00:00" << false;
    QTest::newRow("hour 24") << "2026-12-13 24:00" << false;
    QTest::newRow("day 32") << "2026-12-32 08:00" << false;
    QTest::newRow("ISO T") << "2026-12-13T18:00" << false;
}

void RosterTest::deadline()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QDateTime deadline;
    QString error;
    QCOMPARE(Roster::parseDeadline(text, deadline, error), valid);
    if (valid) {
        // The round trip must give back the trimmed text, so deadlineText writes the same minute
        // form that parseDeadline reads.
        QCOMPARE(Roster::deadlineText(deadline), text.trimmed());
        QCOMPARE(deadline.timeSpec(), Qt::LocalTime);
    } else {
        // A refused text must also leave the deadline invalid, so the caller never receives half a
        // result.
        QVERIFY(!deadline.isValid());
        QCOMPARE(error, QStringLiteral("截止时间应写成“YYYY-MM-DD HH:MM”（本地时间），例如“2026-"
                                       "12-13 18:00”。"));
    }
}

// Each expected line is "学号|name|state|count|latest file"; 已交, 迟交, 未交 and 名单外 are the state words
// compared.
void RosterTest::statuses_data()
{
    QTest::addColumn<QString>("roster");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no roster, no deadline")
        << QString() << QString()
        << QStringList{"S1|张三|已交|1|exact.txt", "S2|李四|已交|1|after.txt",
                       "S3|王五|已交|2|second.txt", "S4|赵六|已交|1|before.txt"};
    // With a 10:00 deadline, S1 at exactly 10:00:00.000 is on time and S2 at 10:00:00.001 is late;
    // S3 is late because its later hand-in decides, though the earlier was before the deadline.
    QTest::newRow("no roster, deadline: the exact instant is on time")
        << QString() << "2026-12-13 10:00"
        << QStringList{"S1|张三|已交|1|exact.txt", "S2|李四|迟交|1|after.txt",
                       "S3|王五|迟交|2|second.txt", "S4|赵六|已交|1|before.txt"};
    // Roster order is kept; "s2" matches S2's record regardless of case and keeps the roster's
    // spelling; the roster's 赵老六 wins over the record's name; S9 has nothing and S3, not on the
    // roster, comes last.
    QTest::newRow("roster: order, missing, unlisted, letter case, roster name first")
        << "S4,赵老六\ns2\nS9,孙九\nS1"
        << "2026-12-13 10:00"
        << QStringList{"S4|赵老六|已交|1|before.txt", "s2|李四|迟交|1|after.txt", "S9|孙九|未交|0|",
                       "S1|张三|已交|1|exact.txt", "S3|王五|名单外|2|second.txt"};
    // A minute later every hand-in, S3's latest at 10:00:30 included, counts as on time.
    QTest::newRow("roster, deadline a minute later")
        << "S1\nS2\nS3\nS4"
        << "2026-12-13 10:01"
        << QStringList{"S1|张三|已交|1|exact.txt", "S2|李四|已交|1|after.txt",
                       "S3|王五|已交|2|second.txt", "S4|赵六|已交|1|before.txt"};
}

void RosterTest::statuses()
{
    QFETCH(QString, roster);
    QFETCH(QString, deadline);
    QFETCH(QStringList, expected);

    // S3 hands in on time first and again after the deadline; the later one decides.
    const QVector<QJsonObject> records{
        record("S1", "张三", "exact.txt", "2026-12-13 10:00:00.000", "a1"),
        record("S2", "李四", "after.txt", "2026-12-13 10:00:00.001", "b1"),
        record("S3", "王五", "second.txt", "2026-12-13 10:00:30.000", "c1"),
        record("S3", "王五", "first.txt", "2026-12-13 09:59:59.999", "c2"),
        record("S4", "赵六", "before.txt", "2026-12-13 09:59:59.999", "d1"),
    };
    Roster::List list;
    QString error;
    // An empty roster column means no roster: the list stays empty and statuses() is told there is
    // none.
    QVERIFY(roster.isEmpty() || Roster::parse(roster.toUtf8(), list, error));
    QDateTime due;
    // Without a deadline `due` stays invalid, and the first row expects every hand-in to count as
    // 已交.
    QVERIFY(deadline.isEmpty() || Roster::parseDeadline(deadline, due, error));

    QStringList lines;
    for (const Roster::Status& status :
         Roster::statuses(list.students, !roster.isEmpty(), records, due)) {
        lines << QStringList{status.student, status.name, Roster::stateText(status.state),
                             QString::number(status.count),
                             status.latest.value(Wire::Key::file).toString()}
                     .join(QLatin1Char('|'));
    }
    QCOMPARE(lines, expected);
}

// Where hand-ins came from: the latest one's address, 未知 for one stored without it, and the
// two kinds of 来源冲突 (a 学号 from two addresses, an address for two 学号).
void RosterTest::sources()
{
    // The address is added under Roster::PeerKey only when given, so S4's record carries no
    // address at all.
    const auto from = [](QJsonObject record, const QString& peer) {
        if (!peer.isEmpty())
            record.insert(Roster::PeerKey, peer);
        return record;
    };
    const QVector<QJsonObject> records{
        from(record("S1", "张三", "a", "2026-12-13 09:00:00.000", "r1"), "10.0.0.1"),
        from(record("s1", "张三", "a", "2026-12-13 09:05:00.000", "r2"), "10.0.0.2"),
        from(record("S2", "李四", "b", "2026-12-13 09:01:00.000", "r3"), "10.0.0.2"),
        from(record("S3", "王五", "c", "2026-12-13 09:02:00.000", "r4"), "10.0.0.3"),
        from(record("S4", "赵六", "d", "2026-12-13 09:03:00.000", "r5"), QString()),
        from(record("X9", "外人", "x", "2026-12-13 09:04:00.000", "r6"), "10.0.0.3")};
    // S5 has no name and no record, so it shows with neither an address nor a conflict.
    const QVector<Roster::Student> roster{
        {"S1", "张三", 1}, {"S2", "李四", 2}, {"S3", "王五", 3}, {"S4", "赵六", 4}, {"S5", "", 5}};
    const QVector<Roster::Status> statuses = Roster::statuses(roster, true, records, QDateTime());
    QStringList shown;
    for (const Roster::Status& status : statuses)
        shown
            << QStringLiteral("%1|%2|%3").arg(status.student, status.peer(), status.conflictText());
    QCOMPARE(shown, (QStringList{"S1|10.0.0.2|来源冲突：2个地址；同一地址还提交了S2",
                                 "S2|10.0.0.2|来源冲突：同一地址还提交了S1",
                                 "S3|10.0.0.3|来源冲突：同一地址还提交了X9", "S4|未知|", "S5||",
                                 "X9|10.0.0.3|来源冲突：同一地址还提交了S3"}));
}

// Records read with the address the store keeps beside each receipt; 未知 stays out of the
// record, and a store that keeps none gives its receipts as they are.
void RosterTest::addressesFromTheStore()
{
    QTemporaryDir dir;
    SubmissionStore store;
    QString error;
    QVERIFY2(store.setRoot(dir.path(), error), qPrintable(error));
    // The put request is written with raw keys, the way it arrives on the wire.
    const auto request = [](const QString& student) {
        return QJsonObject{{"op", "put"},        {"version", 1},   {"task", "Lab-3"},
                           {"student", student}, {"name", "某人"}, {"file", "a.txt"},
                           {"size", 1}};
    };
    QJsonObject fromPeer;
    QJsonObject fromNowhere;
    // The same content is stored once with an address and once with none, so the only difference
    // between the two records is where they came from.
    QVERIFY2(storeSubmission(store, request("S1"), "198.18.0.7", "a", fromPeer, error),
             qPrintable(error));
    QVERIFY2(storeSubmission(store, request("S2"), QString(), "a", fromNowhere, error),
             qPrintable(error));

    RecordReader reader(store.root);
    QVector<QJsonObject> listed = Listed::records(reader, "Lab-3");
    QCOMPARE(listed.size(), 2);
    // Sorted by 学号 because the test does not depend on the order Listed::records gives.
    std::sort(listed.begin(), listed.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("student").toString() < b.value("student").toString();
    });
    QCOMPARE(listed.at(0).value(Roster::PeerKey).toString(), QStringLiteral("198.18.0.7"));
    QVERIFY(!listed.at(1).contains(Roster::PeerKey));
    // With a third argument of 1 the call gives a single record here.
    QCOMPARE(Listed::records(reader, "Lab-3", 1).size(), 1);
}

// The catalogue's deadline: written with the teacher's offset, read back to the same instant;
// anything else is no deadline.
void RosterTest::deadlineOnTheWire()
{
    // The deadline is built in local time, the way parseDeadline gives it.
    const QDateTime deadline(QDate(2026, 12, 13), QTime(18, 0));
    const QString wire = Wire::wireDeadline(deadline);
    // The wire form keeps the local wall-clock time, adds seconds and ends in the teacher's UTC
    // offset or Z.
    QVERIFY2(
        QRegularExpression("^2026-12-13T18:00:00([+-]\\d{2}:\\d{2}|Z)$").match(wire).hasMatch(),
        qPrintable(wire));
    // QDateTime equality compares instants, so this checks that reading the wire form gives the
    // same moment back.
    QCOMPARE(Wire::deadlineOnWire(wire), deadline);
    QCOMPARE(Wire::deadlineOnWire("2026-12-13T10:00:00Z"),
             QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC));
    // Refused: no offset, the space form, month 13, a number, a null value and a trailing blank;
    // each must give an invalid QDateTime.
    for (const QJsonValue& other :
         {QJsonValue("2026-12-13T18:00:00"), QJsonValue("2026-12-13 18:00"),
          QJsonValue("2026-13-13T18:00:00Z"), QJsonValue(1765620000), QJsonValue(),
          QJsonValue("2026-12-13T18:00:00+08:00 ")})
        QVERIFY2(!Wire::deadlineOnWire(other).isValid(), qPrintable(other.toString()));
    // No deadline is written as an empty string.
    QCOMPARE(Wire::wireDeadline(QDateTime()), QString());
}

void RosterTest::summaryAndMissing()
{
    Roster::List list;
    QString error;
    // S2 has no name, which decides how it shows in the list of the missing.
    QVERIFY(Roster::parse(QStringLiteral("S1,张三\nS2\nS3,王五\nS4,赵六\n").toUtf8(), list, error));
    QDateTime due;
    QVERIFY(Roster::parseDeadline(QStringLiteral("2026-12-13 10:00"), due, error));
    const QVector<QJsonObject> records{
        record("S1", "张三", "a.txt", "2026-12-13 09:00:00.000", "a1"),
        record("S4", "赵六", "d.txt", "2026-12-13 11:00:00.000", "d1"),
    };
    // S1 at 09:00 is on time, S4 at 11:00 is late, and S2 and S3 have nothing, giving one, one and
    // two.
    QVector<Roster::Status> statuses = Roster::statuses(list.students, true, records, due);
    QCOMPARE(Roster::summaryText(Roster::tally(statuses)),
             QStringLiteral("名单4人：已交1，迟交1，未交2"));
    // A missing student shows as the 学号 alone when the roster gives no name, otherwise as 学号, a
    // space and the name.
    QCOMPARE(Roster::missingLines(statuses), (QStringList{"S2", "S3 王五"}));

    // The unlisted X1 adds the 名单外 part to the summary, and S4, now without a record, raises 未交 to
    // 3.
    statuses = Roster::statuses(
        list.students, true,
        {records.at(0), record("X1", "外人", "x.txt", "2026-12-13 09:00:00.000", "x1")}, due);
    QCOMPARE(Roster::summaryText(Roster::tally(statuses)),
             QStringLiteral("名单4人：已交1，迟交0，未交3；名单外1人"));
}

// The roster and deadline kept in the task's folder come back as they were saved, in a later
// process as much as in this one, and a second save replaces the first without leftovers.
void RosterTest::keptWithTask_data()
{
    QTest::addColumn<QStringList>("students"); // "学号|姓名"; empty: no roster
    QTest::addColumn<QString>("deadline");     // empty: none
    QTest::addColumn<QJsonObject>("json");     // the file's text, parsed

    // The expected JSON keeps an empty name as "" and the 学号 exactly as typed, lower case and
    // hyphen included.
    QTest::newRow("roster and deadline")
        << QStringList{"S1|张三", "s-2|", "S3|Ann Lee"} << "2026-12-13 18:00"
        << QJsonObject{{"deadline", "2026-12-13 18:00"},
                       {"roster", QJsonArray{QJsonObject{{"student", "S1"}, {"name", "张三"}},
                                             QJsonObject{{"student", "s-2"}, {"name", ""}},
                                             QJsonObject{{"student", "S3"}, {"name", "Ann Lee"}}}}};
    QTest::newRow("roster only")
        << QStringList{"S1|张三"} << QString()
        << QJsonObject{{"roster", QJsonArray{QJsonObject{{"student", "S1"}, {"name", "张三"}}}}};
    // A deadline long in the past is kept like any other.
    QTest::newRow("deadline only")
        << QStringList() << "2000-01-01 00:00" << QJsonObject{{"deadline", "2000-01-01 00:00"}};
    // With neither set, the saved file is still written, and holds an empty object.
    QTest::newRow("neither") << QStringList() << QString() << QJsonObject();

    // The largest roster an import gives: 1,000 students, longest 学号 and 姓名.
    QStringList largest;
    // Each 学号 is "S" followed by MaxIdentifier - 1 zero-padded digits, so exactly MaxIdentifier
    // characters, and each name is MaxPersonName copies of one CJK character.
    for (int i = 0; i < Roster::MaxStudents; ++i)
        largest << "S" +
                       QString::number(i).rightJustified(Wire::MaxIdentifier - 1,
                                                         QLatin1Char('0')) +
                       "|" + QString(Wire::MaxPersonName, QChar(0x9F98));
    QTest::newRow("largest roster") << largest << "9999-12-31 23:59" << QJsonObject();
}

void RosterTest::keptWithTask()
{
    QFETCH(QStringList, students);
    QFETCH(QString, deadline);
    QFETCH(QJsonObject, json);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ClassSettings::Settings saved;
    // A roster counts as present only when the row lists students.
    saved.rostered = !students.isEmpty();
    for (const QString& student : students)
        saved.students.append({student.section('|', 0, 0), student.section('|', 1), 0});
    saved.deadline = localMinute(deadline);

    ClassSettings::Settings loaded;
    QString error;
    // Nothing kept yet, and no task folder is made by looking.
    QCOMPARE(ClassSettings::load(dir.path(), "Lab-3", loaded, error), ClassSettings::Loaded::None);
    // An empty tree shows that load created no task folder while finding nothing.
    QCOMPARE(tree(dir.path()), QStringList());
    QVERIFY2(ClassSettings::save(dir.path(), "Lab-3", saved, error), qPrintable(error));
    // A save creates the task folder and exactly one file in it.
    QCOMPARE(tree(dir.path()), (QStringList{"Lab-3", "Lab-3/.class.json"}));
    const QByteArray text = readFile(dir.filePath("Lab-3/.class.json"));
    // Even the largest roster must fit under ClassSettings::MaxBytes, or a later load would refuse
    // it.
    QVERIFY(text.size() <= ClassSettings::MaxBytes);
    // For "neither" this compares against an empty object, confirming that a file with no roster
    // and no deadline holds neither key.
    if (!json.isEmpty() || students.isEmpty())
        QCOMPARE(QJsonDocument::fromJson(text).object(), json);

    QCOMPARE(ClassSettings::load(dir.path(), "Lab-3", loaded, error), ClassSettings::Loaded::Read);
    QCOMPARE(loaded.rostered, saved.rostered);
    QCOMPARE(studentsOf(loaded), students);
    QCOMPARE(loaded.deadline, saved.deadline);
    // A deadline is loaded back exactly when one was saved.
    QCOMPARE(loaded.deadline.isValid(), !deadline.isEmpty());

    // Saved again with other settings: replaced, nothing left beside it.
    ClassSettings::Settings other;
    // `other` is default-constructed: no roster, no students and just this deadline.
    other.deadline = localMinute("2030-06-01 08:30");
    QVERIFY(ClassSettings::save(dir.path(), "Lab-3", other, error));
    // Still one file: the second save leaves no temporary or backup file beside it.
    QCOMPARE(tree(dir.path()), (QStringList{"Lab-3", "Lab-3/.class.json"}));
    QCOMPARE(ClassSettings::load(dir.path(), "Lab-3", loaded, error), ClassSettings::Loaded::Read);
    QVERIFY(!loaded.rostered);
    QCOMPARE(loaded.deadline, other.deadline);
}

// The file lies among the student folders but is no submission: the records never list it,
// and no student — whatever 学号 or file name a request gives — can write in its place.
void RosterTest::keptFileStaysOutOfSubmissions()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SubmissionStore store;
    QString error;
    QVERIFY(store.setRoot(dir.path(), error));
    ClassSettings::Settings saved;
    saved.rostered = true;
    saved.students = {{"S1", "张三", 1}};
    // The settings file goes straight into the store's root, beside the student folders.
    QVERIFY(ClassSettings::save(store.root, "Lab-3", saved, error));
    const QByteArray kept = readFile(dir.filePath("Lab-3/.class.json"));
    // The records stay empty although a file now sits in the task folder.
    QCOMPARE(RecordReader(store.root).records("Lab-3"), QVector<QJsonObject>());

    // 学号 that would name the file, or climb to it, are refused before anything is made.
    for (const char* student : {".class.json", ".CLASS.JSON", "../.class.json", "..", "."}) {
        PendingSubmission pending;
        QVERIFY2(
            !store.begin(Wire::Message::put("Lab-3", student, "张三", "a.txt", 1), pending, error),
            qPrintable(student));
    }
    // A file of that name is stored in its own submission's folder, far below it.
    PendingSubmission pending;
    QJsonObject receipt;
    // A submitted file may itself be named .class.json; only the 学号 is barred from naming or
    // reaching the kept file.
    QVERIFY(
        store.begin(Wire::Message::put("Lab-3", "S1", "张三", ".class.json", 2), pending, error));
    // The body is written to the pending path before storeReceived checks it against the SHA-256
    // of "{}".
    QVERIFY(writeFile(pending.path, "{}"));
    QVERIFY2(storeReceived(store, pending, sha256("{}"), receipt, error), qPrintable(error));
    QCOMPARE(RecordReader(store.root).records("Lab-3"), QVector<QJsonObject>{receipt});
    const QString id = receipt.value(Wire::Key::id).toString();
    // The task folder now holds the kept file at its top and, inside S1's submission folder, the
    // uploaded file of the same name with its receipt.
    QCOMPARE(tree(dir.filePath("Lab-3")),
             (QStringList{".class.json", "S1", "S1/" + id, "S1/" + id + "/.class.json",
                          "S1/" + id + "/receipt.json"}));
    QCOMPARE(readFile(dir.filePath("Lab-3/.class.json")), kept);
    ClassSettings::Settings loaded;
    QCOMPARE(ClassSettings::load(store.root, "Lab-3", loaded, error), ClassSettings::Loaded::Read);
    QCOMPARE(studentsOf(loaded), QStringList{"S1|张三"});
    // Removing leftovers finds none and must not take the kept file for one, as the next
    // comparison shows.
    QCOMPARE(store.removeLeftovers(), 0);
    QCOMPARE(readFile(dir.filePath("Lab-3/.class.json")), kept);
}

// Whatever lies under the file's name that is not such a file is refused with one sentence and
// changes nothing; none of it blocks or is read past the limit.
void RosterTest::unusableKeptFileIsIgnored_data()
{
    QTest::addColumn<QString>("kind"); // file, link, dangling, folder, pipe
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    // A roster that would load if it were read, so the link rows show that a link is refused for
    // being a link, not for its target.
    const QByteArray valid = R"({"roster": [{"student": "S9", "name": "链接"}]})";
    QTest::newRow("link to a valid file") << "link" << valid << "是链接";
    QTest::newRow("dangling link") << "dangling" << QByteArray() << "是链接";
    QTest::newRow("folder") << "folder" << QByteArray() << "不是普通文件";
    QTest::newRow("pipe") << "pipe" << QByteArray() << "不是普通文件";
    // Padded with spaces to one byte over the limit; the text is still valid JSON, so only the
    // size can refuse it.
    QByteArray large = valid;
    large.append(QByteArray(int(ClassSettings::MaxBytes) + 1 - large.size(), ' '));
    QTest::newRow("one byte over the limit") << "file" << large << "超过512 KiB";
    // The first 20 bytes break off inside the JSON.
    QTest::newRow("cut off") << "file" << valid.left(20) << "不是有效的JSON对象";
    QTest::newRow("empty") << "file" << QByteArray() << "不是有效的JSON对象";
    QTest::newRow("binary") << "file" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)
                            << "不是有效的JSON对象";
    QTest::newRow("array") << "file" << QByteArray("[]") << "不是有效的JSON对象";
    QTest::newRow("deadline as a number")
        << "file" << QByteArray(R"({"deadline": 5})") << "中的截止时间无效";
    QTest::newRow("deadline without a time")
        << "file" << QByteArray(R"({"deadline": "2026-12-13"})") << "中的截止时间无效";
    QTest::newRow("roster as an object")
        << "file" << QByteArray(R"({"roster": {"student": "S1"}})") << "中的名单应有1～1000人";
    QTest::newRow("empty roster") << "file" << QByteArray(R"({"roster": []})")
                                  << "中的名单应有1～1000人";
    // The loop runs to MaxStudents inclusive, giving MaxStudents + 1 entries, S0 to S1000.
    QByteArray many = "{\"roster\": [";
    for (int i = 0; i <= Roster::MaxStudents; ++i)
        many += (i ? ",{\"student\":\"S" : "{\"student\":\"S") + QByteArray::number(i) + "\"}";
    QTest::newRow("1,001 students") << "file" << many + "]}"
                                    << "中的名单应有1～1000人";
    // People in the message are numbered from 1, so the bad second entry is the 第2人.
    QTest::newRow("invalid 学号") << "file"
                                  << QByteArray(
                                         R"({"roster": [{"student": "S1"}, {"student": "../x"}]})")
                                  << "中名单的第2人无效";
    // A 学号 equal to an earlier one regardless of case makes the later entry invalid, as in a
    // parsed roster.
    QTest::newRow("same 学号 in another case")
        << "file" << QByteArray(R"({"roster": [{"student": "S1"}, {"student": "s1"}]})")
        << "中名单的第2人无效";
    // The JSON escape puts a control character into the name.
    QTest::newRow("name with a control character")
        << "file" << QByteArray(R"({"roster": [{"student": "S1", "name": "张\u0007三"}]})")
        << "中名单的第1人无效";
    QTest::newRow("name not text")
        << "file" << QByteArray(R"({"roster": [{"student": "S1", "name": 7}]})")
        << "中名单的第1人无效";
    QTest::newRow("entry not an object")
        << "file" << QByteArray(R"({"roster": ["S1"]})") << "中名单的第1人无效";
}

void RosterTest::unusableKeptFileIsIgnored()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inbox = dir.filePath("inbox");
    const QString path = inbox + "/Lab-3/.class.json";
    QVERIFY(QDir().mkpath(inbox + "/Lab-3"));
    // The outside file is always written, so the "link" row points at real content.
    QVERIFY(writeFile(dir.filePath("outside.json"), bytes));
    if (kind == "file")
        QVERIFY(writeFile(path, bytes));
    else if (kind == "link")
        QVERIFY(QFile::link(dir.filePath("outside.json"), path));
    else if (kind == "dangling")
        QVERIFY(QFile::link(dir.filePath("absent.json"), path));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A snapshot of the whole folder, so the test can show that a refused load creates and removes
    // nothing.
    const QStringList before = tree(dir.path());

    // What the caller holds stays as it was.
    ClassSettings::Settings settings;
    // Settings the caller already holds; a refused load must leave them all as they were.
    settings.rostered = true;
    settings.students = {{"K1", "留下", 1}};
    settings.deadline = localMinute("2026-01-01 00:00");
    QString error;
    QCOMPARE(ClassSettings::load(inbox, "Lab-3", settings, error), ClassSettings::Loaded::Refused);
    // Every refusal shares one sentence naming the task and the file, with only the reason
    // varying.
    QCOMPARE(
        error,
        QStringLiteral("任务Lab-3保存的名单和截止时间（.class.json）%1，已忽略。").arg(reason));
    QVERIFY(settings.rostered);
    QCOMPARE(studentsOf(settings), QStringList{"K1|留下"});
    QCOMPARE(settings.deadline, localMinute("2026-01-01 00:00"));
    QCOMPARE(tree(dir.path()), before);
}

// A task folder that is a link is not the task's: nothing is read from it or written into it.
// A link in the file's place is replaced by the saved file, never written through.
void RosterTest::linksAreNeitherReadNorWrittenThrough()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString inbox = dir.filePath("inbox");
    const QString outside = dir.filePath("outside");
    QVERIFY(QDir().mkpath(inbox) && QDir().mkpath(outside));
    const QByteArray planted = R"({"roster": [{"student": "S9"}]})";
    QVERIFY(writeFile(outside + "/.class.json", planted));
    // The task's folder name is a link to a folder outside the inbox that holds a valid settings
    // file.
    QVERIFY(QFile::link(outside, inbox + "/Lab-3"));

    ClassSettings::Settings settings;
    settings.rostered = true;
    settings.students = {{"S1", "张三", 1}};
    ClassSettings::Settings loaded;
    QString error;
    // A linked task folder reads as if nothing were kept, None rather than Refused, and the
    // planted roster is not loaded.
    QCOMPARE(ClassSettings::load(inbox, "Lab-3", loaded, error), ClassSettings::Loaded::None);
    QVERIFY(!loaded.rostered);
    QVERIFY(!ClassSettings::save(inbox, "Lab-3", settings, error));
    QCOMPARE(error, QStringLiteral("名单和截止时间未能随任务保存：打开子目录失败：路径不是目录。"));
    // No inbox at all: nothing is made.
    QVERIFY(!ClassSettings::save(dir.filePath("absent"), "Lab-3", settings, error));
    // A task name containing a slash is refused as an invalid task number before any folder is
    // touched.
    QVERIFY(!ClassSettings::save(inbox, "a/b", settings, error));
    QCOMPARE(error, QStringLiteral("名单和截止时间未能随任务保存：任务编号无效。"));
    QCOMPARE(tree(dir.path()),
             (QStringList{"inbox", "inbox/Lab-3", "outside", "outside/.class.json"}));
    // The file behind the link still has its planted content.
    QCOMPARE(readFile(outside + "/.class.json"), planted);

    QVERIFY(QFile::remove(inbox + "/Lab-3"));
    QVERIFY(QDir().mkpath(inbox + "/Lab-3"));
    // Now the task folder is real, but the settings file's name is a link to the outside file.
    QVERIFY(QFile::link(outside + "/.class.json", inbox + "/Lab-3/.class.json"));
    QVERIFY2(ClassSettings::save(inbox, "Lab-3", settings, error), qPrintable(error));
    // After the save a regular file stands at that name and the outside file is unchanged, so the
    // save replaced the link rather than writing through it.
    QVERIFY(!QFileInfo(inbox + "/Lab-3/.class.json").isSymLink());
    QCOMPARE(readFile(outside + "/.class.json"), planted);
    QCOMPARE(ClassSettings::load(inbox, "Lab-3", loaded, error), ClassSettings::Loaded::Read);
    QCOMPARE(studentsOf(loaded), QStringList{"S1|张三"});
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(RosterTest)
#include "tst_roster.moc"
