/*
 * Tests the roster code: parsing a class list from raw bytes in several encodings and with several
 * separators, reading it from a file, parsing a deadline given to the minute in local time, and
 * turning a roster plus receipt records into per-student statuses, a tally text and a list of
 * missing students. The helpers in the anonymous namespace build the inputs (encoded bytes,
 * numbered rosters, receipt JSON). They also flatten results into "id|name|line" strings and
 * rejection texts, so each data row can state its expectations as plain string lists. Statuses and
 * summaries need parse and parseDeadline to succeed first, so those tests verify both before
 * calling statuses.
 */
#include "roster.h"
#include "wire.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include "testutil.h"

namespace {

// Encodes text as GB18030 with no byte-order mark, so parse has to recognise the encoding from the
// bytes alone.
QByteArray gb18030(const QString& text)
{
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}

// Builds UTF-16 bytes led by the FF FE byte-order mark, followed by the raw code units at two
// bytes per QChar. For example, three characters give 2 + 6 = 8 bytes.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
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

// Flattens each student into "id|name|line" so expectations read as strings. An empty name leaves
// the middle field empty, as in "S2||2". The first arg fills %1 and %2 and the second fills %3.
QStringList studentsOf(const Roster::List& list)
{
    QStringList texts;
    for (const Roster::Student& student : list.students)
        texts << QStringLiteral("%1|%2|%3").arg(student.student, student.name).arg(student.line);
    return texts;
}

// Renders each rejection through rejectionText, so the tests check the exact message the user
// sees, including the line number and the offending value.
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
    // The text is parsed as local time and stored as UTC with milliseconds, so a deadline set in
    // local minutes can be compared to the millisecond, for example 10:00:00.000 against
    // 10:00:00.001.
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

// Expected message whenever the bytes are not accepted as text: undecodable, cut off mid-sequence,
// or holding control characters.
const QString refusedText =
    QStringLiteral("名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。");
// Expected message whenever no line yields a valid student, including an empty file and a header
// with nothing after it.
const QString noLine = QStringLiteral("名单文件中没有有效的学生行（每行：学号，可选姓名）。");

} // namespace

// A data-driven QtTest class: each *_data slot adds named rows, and the slot with the same name
// runs once per row.
class RosterTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void readsFiles();
    void deadline_data();
    void deadline();
    void statuses_data();
    void statuses();
    void summaryAndMissing();
};

// The error column is empty on success; encoding is the name parse reports; students and rejected
// hold the flattened forms from studentsOf and rejectedOf.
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
    QTest::newRow("no header, no final line break")
        << QStringLiteral("S1,张三\nS2,李四").toUtf8() << QString() << "UTF-8"
        << QStringList{"S1|张三|1", "S2|李四|2"} << QStringList();
    // The separator may change from line to line: here the header uses a semicolon while the rows
    // use a tab, a semicolon and a comma.
    QTest::newRow("tab, semicolon and comma")
        << QStringLiteral("学号;姓名\nS1\t张三\nS2;李四\nS3,王五\n").toUtf8() << QString()
        << "UTF-8" << QStringList{"S1|张三|2", "S2|李四|3", "S3|王五|4"} << QStringList();
    // Only the first two cells matter. Empty trailing cells and extra columns are dropped, and an
    // empty second cell gives an empty name rather than a rejection.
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
    // Each bad row is rejected with its own reason while S4 still parses. Over-long values are
    // shortened in the message to 20 characters plus an ellipsis, as the 41-character name and the
    // 33-character id show.
    QTest::newRow("invalid 学号 and 姓名 after a header")
        << (QStringLiteral("学号,姓名\nS 1,张三\n学生2,李四\nS3,") + QString(41, QChar(0x738B)) +
            QStringLiteral("\nS4,赵六\n") + QString(33, QLatin1Char('x')) +
            QStringLiteral(",钱七\n"))
               .toUtf8()
        << QString() << "UTF-8" << QStringList{"S4|赵六|5"}
        << QStringList{
               "第2行：学号“S 1”无效：应为1～32位字母、数字、下划线或短横线。",
               "第3行：学号“学生2”无效：应为1～32位字母、数字、下划线或短横线。",
               "第4行：姓名“" + QString(20, QChar(0x738B)) +
                   "…”无效：应为1～40个字符，不含控制字符。",
               "第6行：学号“xxxxxxxxxxxxxxxxxxxx…”无效：应为1～32位字母、数字、下划线或短横线。"};
    // Exactly 1,000 students are accepted. One more fails the whole file instead of truncating it.
    QTest::newRow("1,000 students")
        << numbered(1000) << QString() << "UTF-8" << QStringList() << QStringList();
    QTest::newRow("1,001 students") << numbered(1001) << "名单超过1000人，请分班导入。" << QString()
                                    << QStringList() << QStringList();
    QTest::newRow("header only") << QStringLiteral("学号,姓名\r\n").toUtf8() << noLine << QString()
                                 << QStringList() << QStringList();
    QTest::newRow("empty file") << QByteArray() << noLine << QString() << QStringList()
                                << QStringList();
    QTest::newRow("only invalid lines") << QStringLiteral("名单\n？？\n").toUtf8() << noLine
                                        << QString() << QStringList() << QStringList();
    // Binary and undecodable inputs are refused as a whole instead of being parsed line by line.
    QTest::newRow("binary: a picture")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) << refusedText << QString()
        << QStringList() << QStringList();
    QTest::newRow("neither UTF-8 nor GB18030") << QByteArray("S1,\xFF\xFF\n") << refusedText
                                               << QString() << QStringList() << QStringList();
    QTest::newRow("cut-off GB18030 sequence") << QByteArray("S1,\xD5\xC5\xC8") << refusedText
                                              << QString() << QStringList() << QStringList();
    // An escape character inside a single cell is enough to refuse the whole file, not just that
    // line.
    QTest::newRow("control characters") << QByteArray("S1,a\x1b[2J\n") << refusedText << QString()
                                        << QStringList() << QStringList();
    // 2 MiB of bytes is over the 1 MiB limit, which has its own message and is checked before any
    // text rules.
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
    // A placeholder student is put in first, so a failed parse can be shown to leave the caller's
    // list untouched.
    list.students.append({QStringLiteral("OLD"), QString(), 1});
    QString message;
    const bool ok = Roster::parse(bytes, list, message);
    QCOMPARE(message, error);
    // ok must be true exactly when no error is expected, so success and an empty message always
    // agree.
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        // A refused file leaves what the caller had.
        QCOMPARE(studentsOf(list), QStringList{"OLD||1"});
        return;
    }
    QCOMPARE(list.encoding, encoding);
    // The 1,000-row case is checked by count and by its last entry instead of listing every row,
    // which ties MaxStudents to 1000.
    if (QByteArray(QTest::currentDataTag()) == "1,000 students") {
        QCOMPARE(list.students.size(), Roster::MaxStudents);
        QCOMPARE(studentsOf(list).constLast(), QStringLiteral("S1000|Student 1000|1001"));
    } else {
        QCOMPARE(studentsOf(list), students);
    }
    QCOMPARE(rejectedOf(list), rejected);
}

// read decodes a GB18030 file the same way parse decodes bytes. A directory and a missing path
// both give the unreadable error, and a file over MaxBytes gets the size error from read itself.
void RosterTest::readsFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("名单.csv"));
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
    // MaxBytes + 1 bytes is the smallest file that is over the limit.
    QVERIFY(writeFile(path, QByteArray(Roster::MaxBytes + 1, 'S')));
    QVERIFY(!Roster::read(path, list, error));
    QCOMPARE(error, QStringLiteral("名单文件超过1 MiB，不像是一份班级名单。"));
}

// Only date, space, hours and minutes are accepted, after trimming. Seconds, a T separator, a
// missing time and an out-of-range hour or day all fail.
void RosterTest::deadline_data()
{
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
        // A valid deadline formats back to the trimmed input, so parseDeadline and deadlineText
        // round-trip at minute precision, and the value stays in local time.
        QCOMPARE(Roster::deadlineText(deadline), text.trimmed());
        QCOMPARE(deadline.timeSpec(), Qt::LocalTime);
    } else {
        // On failure the output is left invalid and one fixed message describes the expected form.
        QVERIFY(!deadline.isValid());
        QCOMPARE(error, QStringLiteral("截止时间应写成“YYYY-MM-DD HH:MM”（本地时间），例如“2026-"
                                       "12-13 18:00”。"));
    }
}

// Each expected line is id|name|state|count|file of the latest receipt.
void RosterTest::statuses_data()
{
    QTest::addColumn<QString>("roster");
    QTest::addColumn<QString>("deadline");
    QTest::addColumn<QStringList>("expected");

    // Without a roster, each student who handed in is listed once, and without a deadline every
    // receipt counts as on time.
    QTest::newRow("no roster, no deadline")
        << QString() << QString()
        << QStringList{"S1|张三|已交|1|exact.txt", "S2|李四|已交|1|after.txt",
                       "S3|王五|已交|2|second.txt", "S4|赵六|已交|1|before.txt"};
    // With a 10:00 deadline, a receipt at exactly 10:00:00.000 is on time and one a millisecond
    // later is late. S3's latest receipt, at 10:00:30, decides the state even though an earlier
    // copy was on time.
    QTest::newRow("no roster, deadline: the exact instant is on time")
        << QString() << "2026-12-13 10:00"
        << QStringList{"S1|张三|已交|1|exact.txt", "S2|李四|迟交|1|after.txt",
                       "S3|王五|迟交|2|second.txt", "S4|赵六|已交|1|before.txt"};
    // Rows follow roster order. An id matches receipts regardless of letter case but keeps the
    // roster's spelling (s2), and the roster's name wins over the submitted one (S4). A listed
    // student with no receipt is missing, with count 0 and no file, and submitters not on the
    // roster come after all roster rows.
    QTest::newRow("roster: order, missing, unlisted, letter case, roster name first")
        << "S4,赵老六\ns2\nS9,孙九\nS1"
        << "2026-12-13 10:00"
        << QStringList{"S4|赵老六|已交|1|before.txt", "s2|李四|迟交|1|after.txt", "S9|孙九|未交|0|",
                       "S1|张三|已交|1|exact.txt", "S3|王五|名单外|2|second.txt"};
    // Moving the deadline to 10:01 puts every latest receipt on time, S3's 10:00:30 included.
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
    // Empty roster text means no roster: the list stays empty and the boolean tells statuses to
    // list submitters instead.
    QVERIFY(roster.isEmpty() || Roster::parse(roster.toUtf8(), list, error));
    QDateTime due;
    // An empty deadline leaves due invalid, which statuses treats as having no deadline.
    QVERIFY(deadline.isEmpty() || Roster::parseDeadline(deadline, due, error));

    QStringList lines;
    for (const Roster::Status& status :
         Roster::statuses(list.students, !roster.isEmpty(), records, due)) {
        // latest holds the receipt JSON, so the file name is read back with the same wire key. A
        // missing student has no receipt and gives an empty file field.
        lines << QStringList{status.student, status.name, Roster::stateText(status.state),
                             QString::number(status.count),
                             status.latest.value(Wire::Key::file).toString()}
                     .join(QLatin1Char('|'));
    }
    QCOMPARE(lines, expected);
}

// tally counts statuses by state and summaryText renders the counts. missingLines gives the id and
// name of each missing student, or the id alone when the roster row has no name, as with S2.
void RosterTest::summaryAndMissing()
{
    Roster::List list;
    QString error;
    QVERIFY(Roster::parse(QStringLiteral("S1,张三\nS2\nS3,王五\nS4,赵六\n").toUtf8(), list, error));
    QDateTime due;
    QVERIFY(Roster::parseDeadline(QStringLiteral("2026-12-13 10:00"), due, error));
    const QVector<QJsonObject> records{
        record("S1", "张三", "a.txt", "2026-12-13 09:00:00.000", "a1"),
        record("S4", "赵六", "d.txt", "2026-12-13 11:00:00.000", "d1"),
    };
    QVector<Roster::Status> statuses = Roster::statuses(list.students, true, records, due);
    QCOMPARE(Roster::summaryText(Roster::tally(statuses)),
             QStringLiteral("名单4人：已交1，迟交1，未交2"));
    QCOMPARE(Roster::missingLines(statuses), (QStringList{"S2", "S3 王五"}));

    // Replacing S4's late receipt with one from an unlisted id turns S4 into a missing student. It
    // also adds a count of students outside the roster, which the summary shows only when that
    // count is non-zero.
    statuses = Roster::statuses(
        list.students, true,
        {records.at(0), record("X1", "外人", "x.txt", "2026-12-13 09:00:00.000", "x1")}, due);
    QCOMPARE(Roster::summaryText(Roster::tally(statuses)),
             QStringLiteral("名单4人：已交1，迟交0，未交3；名单外1人"));
}

// No GUI is needed, since the roster code only handles bytes, strings and JSON.
QTEST_GUILESS_MAIN(RosterTest)
#include "tst_roster.moc"
