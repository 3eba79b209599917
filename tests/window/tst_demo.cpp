// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindow.h"
#include "windowutil.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QStringList logLines(const MainWindow& window)
{
    const QString text = named<QPlainTextEdit>(window, "serverLog")->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QStringList pathFields(const MainWindow& window)
{
    QStringList texts;
    for (const char* name : {"shareEdit", "inboxEdit", "downloadDirEdit", "uploadEdit"})
        texts << named<QLineEdit>(window, name)->text();
    return texts;
}

void setPathFields(const MainWindow& window, const QString& text)
{
    for (const char* name : {"shareEdit", "inboxEdit", "downloadDirEdit", "uploadEdit"})
        named<QLineEdit>(window, name)->setText(text);
}

const QStringList shareFiles{QStringLiteral("binary_sample.dat"), QStringLiteral("empty.bin"),
                             QStringLiteral("课程说明.txt")};

} // namespace

class DemoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void freshWorkspace();
    void secondRunWritesNothing();
    void deletedFileAloneRewritten();
    void folderInPlaceOfFile();
    void failures_data();
    void failures();

private:
    QString root() const { return QDir(TestHome::documents()).filePath("QtMarrowfieldDemo"); }
    QString path(const QString& name) const { return root() + QLatin1Char('/') + name; }
    QString success() const
    {
        return QStringLiteral("演示目录已准备：") + root() + QStringLiteral("。已有文件保持原样。");
    }

    TestHome home;
};

void DemoTest::initTestCase()
{
    QVERIFY(home.enter());
}

void DemoTest::init()
{
    // Every case starts on a documents folder without the demo.
    QFile::remove(root());
    // QFile::remove runs first, so a plain file left at the root by the "root is a file" case goes
    // too. removeRecursively then clears a real folder, and it also succeeds when nothing is
    // there, so the QVERIFY holds on a clean start.
    QVERIFY(QDir(root()).removeRecursively());
}

void DemoTest::freshWorkspace()
{
    MainWindow window;
    // Every field the demo does not own gets a distinct value here, so the checks at the end can
    // tell that the demo left each one alone.
    setPathFields(window, QStringLiteral("elsewhere"));
    named<QLineEdit>(window, "taskIdEdit")->setText(QStringLiteral("lab-9"));
    named<QLineEdit>(window, "hostEdit")->setText(QStringLiteral("10.0.0.1"));
    named<QLineEdit>(window, "studentNameEdit")->setText(QStringLiteral("王五"));
    named<QSpinBox>(window, "serverPortSpin")->setValue(1234);
    named<QCheckBox>(window, "lanCheck")->setChecked(true);

    // A real mouse click on the button, not click(), so this case also covers the button being
    // reachable through the event system.
    QTest::mouseClick(named<QPushButton>(window, "demoButton"), Qt::LeftButton);

    // Exactly four folders are made under the root; entries() is compared as a sorted list of
    // names, so a stray file at the root would show.
    QCOMPARE(entries(root()), (QStringList{"downloads", "inbox", "share", "student"}));
    QCOMPARE(entries(path("share")), shareFiles);
    QCOMPARE(entries(path("inbox")), QStringList());
    QCOMPARE(entries(path("downloads")), QStringList());
    // The student folder holds only the hand-in sample, named after the demo's 学号.
    QCOMPARE(entries(path("student")), QStringList{QStringLiteral("2026001_作业.txt")});
    for (const QString& name : shareFiles)
        QCOMPARE(readFile(path("share/") + name), readFile(QStringLiteral(":/demo/") + name));
    const QByteArray homework = readFile(path(QStringLiteral("student/2026001_作业.txt")));
    QCOMPARE(homework.size(), 82);
    QCOMPARE(homework, readFile(QStringLiteral(":/demo/2026001_作业.txt")));
    const QByteArray binary = readFile(path("share/binary_sample.dat"));
    QCOMPARE(binary.size(), 65536);
    // The binary sample is filled with i % 256, so byte 300 holds 300 - 256 = 44, which is 0x2C.
    QCOMPARE(quint8(binary.at(300)), quint8(0x2C));
    QCOMPARE(QFileInfo(path("share/empty.bin")).size(), 0);

    // All four path fields are replaced by the demo's paths, even though each held "elsewhere"
    // before the click.
    QCOMPARE(pathFields(window), (QStringList{path("share"), path("inbox"), path("downloads"),
                                              path(QStringLiteral("student/2026001_作业.txt"))}));
    QCOMPARE(logLines(window), QStringList{success()});

    // Nothing else is touched, and the teacher is not started.
    QCOMPARE(named<QLineEdit>(window, "taskIdEdit")->text(), QStringLiteral("lab-9"));
    QCOMPARE(named<QLineEdit>(window, "hostEdit")->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(named<QLineEdit>(window, "studentNameEdit")->text(), QStringLiteral("王五"));
    QCOMPARE(named<QSpinBox>(window, "serverPortSpin")->value(), 1234);
    QVERIFY(named<QCheckBox>(window, "lanCheck")->isChecked());
    // The demo only prepares folders and fields; the teacher's server stays stopped.
    QVERIFY(!named<FileServer>(window, "server")->isListening());
}

void DemoTest::secondRunWritesNothing()
{
    MainWindow window;
    auto* button = named<QPushButton>(window, "demoButton");
    button->click();
    // Edits after the first run: one sample is changed and a file is added to inbox and to
    // downloads, to show that a second run keeps both.
    QVERIFY(writeFile(path(QStringLiteral("share/课程说明.txt")), "edited"));
    QVERIFY(writeFile(path("inbox/kept.txt"), "kept"));
    QVERIFY(writeFile(path("downloads/kept.txt"), "kept"));
    // The fields are pointed elsewhere again, so the second run has to set them back.
    setPathFields(window, QStringLiteral("elsewhere"));

    button->click();
    // The second run still logs the same success line, even though it writes no file.
    QCOMPARE(logLines(window), (QStringList{success(), success()}));
    QCOMPARE(readFile(path(QStringLiteral("share/课程说明.txt"))), QByteArray("edited"));
    QCOMPARE(entries(path("share")), shareFiles);
    QCOMPARE(entries(path("inbox")), QStringList{"kept.txt"});
    QCOMPARE(entries(path("downloads")), QStringList{"kept.txt"});
    // Only the first field is checked here; it is set back to the demo's share folder again.
    QCOMPARE(pathFields(window).first(), path("share"));
}

void DemoTest::deletedFileAloneRewritten()
{
    MainWindow window;
    auto* button = named<QPushButton>(window, "demoButton");
    button->click();
    QVERIFY(writeFile(path(QStringLiteral("share/课程说明.txt")), "edited"));
    QVERIFY(writeFile(path("share/binary_sample.dat"), "edited"));
    // One sample is deleted and two are edited; the next run must recreate only the missing file
    // and leave the edited ones as they are.
    QVERIFY(QFile::remove(path("share/empty.bin")));

    button->click();
    QCOMPARE(entries(path("share")), shareFiles);
    QVERIFY(QFileInfo(path("share/empty.bin")).isFile());
    // The recreated empty.bin is an empty regular file again, not merely a name.
    QCOMPARE(QFileInfo(path("share/empty.bin")).size(), 0);
    QCOMPARE(readFile(path(QStringLiteral("share/课程说明.txt"))), QByteArray("edited"));
    QCOMPARE(readFile(path("share/binary_sample.dat")), QByteArray("edited"));
}

void DemoTest::folderInPlaceOfFile()
{
    // A folder with content takes the name of a sample file; the run must neither delete it nor
    // fail because of it.
    QVERIFY(QDir().mkpath(path("share/binary_sample.dat")));
    QVERIFY(writeFile(path("share/binary_sample.dat/inside.txt"), "inside"));

    MainWindow window;
    named<QPushButton>(window, "demoButton")->click();
    // The folder and its inside.txt survive, and the other samples and the homework are still
    // written, with one success line.
    QVERIFY(QFileInfo(path("share/binary_sample.dat")).isDir());
    QCOMPARE(entries(path("share/binary_sample.dat")), QStringList{"inside.txt"});
    QCOMPARE(entries(path("share")), shareFiles);
    QCOMPARE(readFile(path(QStringLiteral("student/2026001_作业.txt"))).size(), 82);
    QCOMPARE(logLines(window), QStringList{success()});
}

void DemoTest::failures_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("share");

    // With a plain file at the root the demo cannot make its folder: it writes nothing into share
    // and logs only the creation failure.
    QTest::newRow("root is a file")
        << "file" << QStringLiteral("无法创建演示目录。") << QStringList();
    // A link into a missing folder is not "something there", yet nothing can be written at it.
    QTest::newRow("target cannot be opened")
        << "link" << QStringLiteral("无法写入演示文件。") << shareFiles;
}

void DemoTest::failures()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, message);
    QFETCH(QStringList, share);

    // A separate temporary folder, outside the test home, holds the missing target of the link, so
    // the check at the end can see that nothing was created there.
    QTemporaryDir elsewhere;
    if (obstacle == QLatin1String("file")) {
        QVERIFY(QDir().mkpath(TestHome::documents()));
        QVERIFY(writeFile(root(), "not a folder"));
    } else {
        QVERIFY(QDir().mkpath(path("share")));
        // QFile::link makes a symbolic link whose target folder does not exist, so the sample's
        // name is taken by a link that cannot be written through.
        QVERIFY(
            QFile::link(elsewhere.filePath("missing/sample.dat"), path("share/binary_sample.dat")));
    }

    MainWindow window;
    // The fields hold "elsewhere" before the click, so the checks below show that a failed run
    // does not replace them.
    setPathFields(window, QStringLiteral("elsewhere"));
    named<QPushButton>(window, "demoButton")->click();
    QCOMPARE(logLines(window), QStringList{message});
    const QString unchanged = QStringLiteral("elsewhere");
    QCOMPARE(pathFields(window), (QStringList{unchanged, unchanged, unchanged, unchanged}));
    if (obstacle == QLatin1String("file")) {
        QCOMPARE(readFile(root()), QByteArray("not a folder"));
    } else {
        // The files before the failing one stay; the failing one leaves nothing behind.
        QCOMPARE(entries(path("share")), share);
        // The failing name is still the link itself; the demo did not replace it with a file.
        QVERIFY(QFileInfo(path("share/binary_sample.dat")).isSymLink());
        QCOMPARE(readFile(path("share/empty.bin")), QByteArray());
        QVERIFY(QFileInfo(path(QStringLiteral("share/课程说明.txt"))).size() > 0);
        // Writing through the link did not create the missing folder at its target.
        QVERIFY(!QFileInfo::exists(elsewhere.filePath("missing")));
        // After the failure the homework sample is not written.
        QVERIFY(!QFileInfo::exists(path("student/2026001_作业.txt")));
    }
}

QTEST_MAIN(DemoTest)
#include "tst_demo.moc"
