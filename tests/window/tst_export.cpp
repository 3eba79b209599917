// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindow.h"
#include "marking/csvfield.h"
#include "marking/roster.h"
#include "storedrecord.h"
#include "windowutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

namespace {

// Splits the teacher's log into lines; an empty log gives an empty list rather than a list with
// one empty string.
QStringList logLines(const MainWindow& window)
{
    const QString text = named<QPlainTextEdit>(window, "serverLog")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// One 64-hex-digit SHA-256 text shared by all three records; expected fills it into every row
// through %1.
const QString sha =
    QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

// Stored submissions whose receipts carry what a spreadsheet must not take as a formula.
// The store checks the members it relies on; "name" and "receivedAt" it passes on as they are.
const QList<QPair<QJsonObject, QByteArray>> stored{
    {{{"id", "r1"},
      {"task", "qt-lab-01"},
      {"student", "2026001"},
      {"name", "=1+1"},
      {"file", "-x.txt"},
      {"size", 12},
      {"sha256", sha},
      {"receivedAt", "2026-03-01T08:30:05.123Z"},
      {"note", "not exported"}},
     "twelve bytes"},
    {{{"id", "r2"},
      {"task", "qt-lab-01"},
      {"student", "2026002"},
      {"name", "a\"b"},
      {"file", "@a.txt"},
      {"size", 0},
      {"sha256", sha}},
     ""},
    {{{"id", "r3"},
      {"task", "qt-lab-01"},
      {"student", "2026003"},
      {"name", QStringLiteral("x=1\r\n第二行")},
      {"file", "+1.txt"},
      {"size", 1},
      {"sha256", sha},
      {"receivedAt", ""}},
     "1"},
};

// The CSV text expected from the three records: UTF-8 with a byte order mark, CRLF row ends, every
// field quoted. r1's name =1+1 becomes '=1+1 and its file -x.txt becomes '-x.txt. r2's a"b doubles
// its quote, and r2 with no receivedAt and r3 with an empty one both give "". r1's note has no
// column, and r3's CRLF stays inside its quoted name.
const QByteArray expected =
    QByteArray("\xEF\xBB\xBF") +
    QStringLiteral("回执编号,任务编号,学号,姓名,文件名,字节数,SHA256,收到时间UTC\r\n"
                   "\"r1\",\"qt-lab-01\",\"2026001\",\"'=1+1\",\"'-x.txt\",\"12\",\"%1\","
                   "\"2026-03-01T08:30:05.123Z\"\r\n"
                   "\"r2\",\"qt-lab-01\",\"2026002\",\"a\"\"b\",\"'@a.txt\",\"0\",\"%1\",\"\"\r\n"
                   "\"r3\",\"qt-lab-01\",\"2026003\",\"x=1\r\n第二行\",\"'+1.txt\",\"1\",\"%1\","
                   "\"\"\r\n")
        .arg(sha)
        .toUtf8();

} // namespace

// Exports the three stored submissions through the window's button. The records reach the window
// only when the teacher starts, so init starts a fresh teacher on the same inbox before each case.
class ExportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void csv_data();
    void csv();
    void wholeFile();
    void workbook();
    void replacesEarlierFile();
    void cancelled();
    void failureKeepsEarlierFile_data();
    void failureKeepsEarlierFile();

private:
    // Exports through the dialog to path; confirm answers the dialog's overwrite question.
    void exportTo(const QString& path, bool confirm = false)
    {
        // The path is queued as the answer to the file dialog; an empty path stands for cancelling
        // that dialog.
        answerer->choose(path);
        // A Yes is queued only when the caller expects an overwrite question; cleanup requires
        // pending() to be 0, so an unused answer fails the case.
        if (confirm)
            answerer->answer(QMessageBox::Yes);
        named<QPushButton>(*window, "exportButton")->click();
    }

    TestHome home;
    // Holds share, inbox and out for the whole run; the inbox is filled once in initTestCase and
    // read by every case.
    QTemporaryDir dir;
    // Created in init and deleted in cleanup, so every case starts with its own window over the
    // same stored records.
    MainWindow* window = nullptr;
    ModalAnswerer* answerer = nullptr;
};

void ExportTest::initTestCase()
{
    QVERIFY(home.enter());
    QVERIFY(dir.isValid());
    // The teacher needs a share folder to start, even an empty one.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // Each record is written into the inbox with its content; a failing write stops the whole run
    // here.
    for (const auto& submission : stored)
        QVERIFY(writeStored(dir.filePath(QStringLiteral("inbox")), submission.first,
                            submission.second));
}

void ExportTest::init()
{
    // The records come from the store when the teacher starts.
    window = new MainWindow;
    named<QLineEdit>(*window, "shareEdit")->setText(dir.filePath(QStringLiteral("share")));
    named<QLineEdit>(*window, "inboxEdit")->setText(dir.filePath(QStringLiteral("inbox")));
    named<QLineEdit>(*window, "taskIdEdit")->setText(QStringLiteral("qt-lab-01"));
    named<QLineEdit>(*window, "taskTitleEdit")->setText(QStringLiteral("Qt文件传输综合实验"));
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    named<QSpinBox>(*window, "serverPortSpin")->setValue(0);
    named<QPushButton>(*window, "startServerButton")->click();
    QVERIFY(named<FileServer>(*window, "server")->isListening());
    // QTRY waits until the button turns on, which can happen after the click returns.
    QTRY_VERIFY(named<QPushButton>(*window, "exportButton")->isEnabled());
    answerer = new ModalAnswerer;
}

void ExportTest::cleanup()
{
    // Every queued answer was used and no dialog appeared without one.
    QCOMPARE(answerer->pending(), 0);
    QCOMPARE(answerer->unanswered, 0);
    // The answerer goes before the window it answered for.
    delete answerer;
    delete window;
    // Only the out folder is emptied, so each case sees just its own exported files while the
    // inbox stays as it was.
    for (const QString& name : entries(dir.filePath(QStringLiteral("out"))))
        QFile::remove(dir.filePath(QStringLiteral("out/") + name));
}

void ExportTest::csv_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");

    // Each row gives a cell value and the quoted CSV field Csv::field must make of it.
    QTest::newRow("equals") << "=1+1"
                            << "\"'=1+1\"";
    QTest::newRow("minus") << "-x"
                           << "\"'-x\"";
    QTest::newRow("plus") << "+1"
                          << "\"'+1\"";
    QTest::newRow("at") << "@a"
                        << "\"'@a\"";
    // Only a leading sign is guarded: an equals sign later in the text leaves the field as it is.
    QTest::newRow("later equals") << "x=1"
                                  << "\"x=1\"";
    // The guard looks past leading blanks: a space, and in the next rows tabs with CRLF, a
    // zero-width space, a byte order mark with a direction mark, ideographic and no-break spaces,
    // and a format character outside the basic plane. In each case the apostrophe goes before all
    // of them, and nothing is removed.
    QTest::newRow("after a blank") << " =1"
                                   << "\"' =1\"";
    QTest::newRow("after tabs and a line break") << "\t\t\r\n-2"
                                                 << "\"'\t\t\r\n-2\"";
    QTest::newRow("after a zero-width space")
        << QStringLiteral("\u200B=1") << QStringLiteral("\"'\u200B=1\"");
    QTest::newRow("after a byte order mark and a direction mark")
        << QStringLiteral("\uFEFF\u200F@a") << QStringLiteral("\"'\uFEFF\u200F@a\"");
    QTest::newRow("after ideographic and no-break spaces")
        << QStringLiteral("\u3000\u00A0+1") << QStringLiteral("\"'\u3000\u00A0+1\"");
    QTest::newRow("after a format character beyond the basic plane")
        << QStringLiteral("\U000E0041=1") << QStringLiteral("\"'\U000E0041=1\"");
    // U+1003D is stored as the UTF-16 pair D800 DC3D. The low half ends in 0x3D, the byte of '=',
    // yet the field is not guarded, because the check reads whole code points.
    QTest::newRow("beyond the basic plane, low half like an equals sign")
        << QStringLiteral("\U0001003D") << QStringLiteral("\"\U0001003D\"");
    // Blanks with no sign after them are not guarded.
    QTest::newRow("blanks only") << "  \t"
                                 << "\"  \t\"";
    // A letter before the blank means the text does not open with a sign, so no guard.
    QTest::newRow("letter before the blank") << "x =1"
                                             << "\"x =1\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("quotation mark") << "a\"b"
                                    << "\"a\"\"b\"";
    // The guard and the quote doubling combine: =\"x\" becomes '=""x"" inside the outer quotes.
    QTest::newRow("guarded and quoted") << "=\"x\""
                                        << "\"'=\"\"x\"\"\"";
    // Numbers are quoted like any other text.
    QTest::newRow("number") << "12"
                            << "\"12\"";
    // Commas and line breaks stay inside the quotes unchanged.
    QTest::newRow("comma and line break") << "a,b\r\nc"
                                          << "\"a,b\r\nc\"";
}

void ExportTest::csv()
{
    QFETCH(QString, value);
    QFETCH(QString, field);
    QCOMPARE(Csv::field(value), field);
}

// The dialog proposes an .xlsx name, yet the chosen path ends in .csv, and the file written is the
// CSV text, byte for byte.
void ExportTest::wholeFile()
{
    const QString path = dir.filePath(QStringLiteral("out/records.csv"));
    exportTo(path);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(entries(dir.filePath(QStringLiteral("out"))), QStringList{"records.csv"});
    // The last log line names the exact path written.
    QCOMPARE(logLines(*window).last(), QStringLiteral("提交记录已导出：") + path);

    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen.first().title, QStringLiteral("导出提交记录"));
    // The dialog's text is the proposed path; its file name is built from the task id.
    QCOMPARE(QFileInfo(answerer->seen.first().text).fileName(),
             QStringLiteral("提交记录_qt-lab-01.xlsx"));
}

// The workbook a spreadsheet opens: read back by another program, 学号 stored as text, the
// byte count as a number, times in local time with the zone named in the header.
void ExportTest::workbook()
{
    // A Chinese file name checks that the workbook path is not mangled on the way to the disk.
    const QString path = dir.filePath(QStringLiteral("out/提交记录.xlsx"));
    exportTo(path);
    QCOMPARE(logLines(*window).last(), QStringLiteral("提交记录已导出：") + path);
    // No .part file is left beside the finished workbook.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));

    QProcess reader;
    // An external reader checks the workbook. xlsx2csv must be installed; its standard error is
    // shown if it fails or runs past 30 seconds.
    reader.start(QStringLiteral("xlsx2csv"), {path});
    QVERIFY2(reader.waitForFinished(30000) && reader.exitCode() == 0,
             qPrintable(reader.readAllStandardError()));
    const QVector<QStringList> rows = csvRows(reader.readAllStandardOutput());
    // A header row and one row for each of the three records.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(
        rows.at(0),
        (QStringList{"回执编号", "任务编号", "学号", "姓名", "文件名", "字节数", "SHA256",
                     QStringLiteral("收到时间（%1）").arg(Roster::localZoneText()), "来源地址"}));
    // The expected time is converted through toLocalTime, so the check holds in any time zone the
    // run uses.
    const QString local = QDateTime::fromString("2026-03-01T08:30:05.123Z", Qt::ISODateWithMs)
                              .toLocalTime()
                              .toString("yyyy-MM-dd HH:mm:ss");
    // Unlike the CSV, the workbook keeps =1+1 and -x.txt unguarded. It adds a 来源地址 column, which
    // reads 未知 because the receipt has no address.
    QCOMPARE(rows.at(1), (QStringList{"r1", "qt-lab-01", "2026001", "=1+1", "-x.txt", "12", sha,
                                      local, "未知"}));
    // The carriage return is stored escaped, as the format writes one; the reader leaves it so.
    QVERIFY(rows.at(3).value(3).startsWith("x=1") && rows.at(3).value(3).endsWith("\n第二行"));

    // The cells' types, as the sheet stores them.
    QProcess unpack;
    // Python's zipfile reads the sheet's XML straight out of the package, so the cell types can be
    // checked as stored.
    unpack.start(QStringLiteral("python3"),
                 {"-c",
                  "import sys, zipfile; "
                  "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml')."
                  "decode())",
                  path});
    QVERIFY(unpack.waitForFinished(30000) && unpack.exitCode() == 0);
    const QString sheet = QString::fromUtf8(unpack.readAllStandardOutput());
    // In the sheet XML, t="s" marks a shared-string cell, so C2, r1's 学号, is stored as text.
    QVERIFY2(QRegularExpression(R"(<c r="C2"[^>]* t="s")").match(sheet).hasMatch(),
             qPrintable(sheet.left(2000)));
    // A cell with no t attribute is a number, so F2, r1's byte count, is stored numerically.
    QVERIFY(!QRegularExpression(R"(<c r="F2"[^>]* t=)").match(sheet).hasMatch());
}

void ExportTest::replacesEarlierFile()
{
    const QString path = dir.filePath(QStringLiteral("out/records.csv"));
    // A 20000-byte earlier file is longer than the export, so any leftover tail of it would show
    // in the comparison.
    QVERIFY(writeFile(path, QByteArray(20000, 'x')));
    exportTo(path, true);
    QCOMPARE(readFile(path), expected);
    // A second export over its own output must give the same bytes and leave no second file.
    exportTo(path, true);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(entries(dir.filePath(QStringLiteral("out"))), QStringList{"records.csv"});
    // Each of the two exports logs its own success line.
    QCOMPARE(logLines(*window).filter(QStringLiteral("提交记录已导出：")).size(), 2);
}

void ExportTest::cancelled()
{
    const QStringList before = logLines(*window);
    // An empty choice cancels: the dialog is shown once, and nothing is logged or written.
    exportTo(QString());
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(logLines(*window), before);
    QCOMPARE(entries(dir.filePath(QStringLiteral("out"))), QStringList());
}

void ExportTest::failureKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readOnly");

    // Taking write permission from the folder makes the export fail before it can replace the
    // file.
    QTest::newRow("unwritable folder") << "records.csv" << true;
    // The save file's temporary name, longer still, cannot exist beside it.
    QTest::newRow("no room for the temporary name") << QString(251, 'n') + ".csv" << false;
}

void ExportTest::failureKeepsEarlierFile()
{
    QFETCH(QString, name);
    QFETCH(bool, readOnly);

    const QString folder = dir.filePath(QStringLiteral("out"));
    // For the second row the name is 251 n's plus ".csv", 255 characters, which fits as a name,
    // while the longer temporary name beside it does not.
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(writeFile(path, "earlier"));
    if (readOnly) {
        // Leaves the owner only read and execute on the folder.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // Permissions do not stop some users, such as root, so the case checks first that the
        // folder really became unwritable.
        if (QFileInfo(folder).isWritable()) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            // Write permission is restored before skipping, so cleanup can still empty the folder.
            QSKIP("Folder permissions do not bind this user.");
        }
    }
    const QStringList before = logLines(*window);
    exportTo(path, true);
    // Restored right after the export and before any check, so a failing comparison cannot leave
    // the folder locked for later cases.
    if (readOnly)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);

    const QStringList after = logLines(*window);
    // A failure adds exactly one line: the failure prefix followed by a reason that is not empty.
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY2(after.last().startsWith(QStringLiteral("导出失败：")) &&
                 after.last().size() > QStringLiteral("导出失败：").size(),
             qPrintable(after.last()));
    // The earlier file keeps its bytes, and no temporary file remains beside it.
    QCOMPARE(readFile(path), QByteArray("earlier"));
    QCOMPARE(entries(folder), QStringList{name});
}

QTEST_MAIN(ExportTest)
#include "tst_export.moc"
