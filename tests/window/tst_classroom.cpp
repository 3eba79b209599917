// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindow.h"
#include "windowutil.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Returns the text after the log's last line break, which is the newest entry. An empty log gives
// an empty string.
QString lastLine(const MainWindow& window, const char* log)
{
    return named<QPlainTextEdit>(window, log)->toPlainText().split(QLatin1Char('\n')).last();
}

// A real click: a disabled or hidden button would ignore it.
void click(const MainWindow& window, const char* button)
{
    QTest::mouseClick(named<QPushButton>(window, button), Qt::LeftButton);
}

} // namespace

// One teacher window and one student window complete a submission against each other, the way a
// classroom tries the program out on one machine.
class ClassroomTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void submission();
    void deadlineReachesStudent_data();
    void deadlineReachesStudent();

private:
    // The home is entered once in initTestCase before any window exists. submission builds its
    // demo folder from TestHome::documents().
    TestHome home;
};

void ClassroomTest::initTestCase()
{
    QVERIFY(home.enter());
}

void ClassroomTest::submission()
{
    MainWindow teacher;
    teacher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&teacher));
    click(teacher, "demoButton");
    // A student window opened once the demo is set up works in the demo's folders.
    MainWindow student;
    student.show();
    // Index 1 of the role tabs is the student side.
    named<QTabWidget>(student, "roleTabs")->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(&student));

    // The student's identity and homework are the demo's only where the demo was set up.
    click(student, "demoButton");
    // Port 0 lets the system pick a free port, which is read back later from serverPort.
    named<QSpinBox>(teacher, "serverPortSpin")->setValue(0);
    click(teacher, "startServerButton");
    auto* server = named<FileServer>(teacher, "server");
    QVERIFY(server->isListening());
    const QString root = QDir(TestHome::documents()).filePath(QStringLiteral("QtMarrowfieldDemo"));

    QSpinBox* port = named<QSpinBox>(student, "clientPortSpin");
    // The port is typed rather than set, so the spin box's input handling is exercised too; its
    // value must then equal the server's port.
    port->selectAll();
    QTest::keyClicks(port, QString::number(server->serverPort()));
    QCOMPARE(port->value(), int(server->serverPort()));
    auto* client = named<FileClient>(student, "client");

    click(student, "listButton");
    // QTRY_VERIFY keeps the event loop running until the list request finishes.
    QTRY_VERIFY(!client->isActive());
    QCOMPARE(named<QLabel>(student, "taskLabel")->text(),
             QStringLiteral("当前任务：Qt文件传输综合实验（qt-lab-01）；可下载3个文件。"));

    auto* files = named<QTableView>(student, "filesTable");
    // The file is found by name, not by position, and clicked at the centre of its cell so the
    // view itself makes the selection.
    const QList<QStandardItem*> found = qobject_cast<QStandardItemModel*>(files->model())
                                            ->findItems(QStringLiteral("binary_sample.dat"));
    QCOMPARE(found.size(), 1);
    const QModelIndex cell = found.first()->index();
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(cell).center());
    QCOMPARE(files->currentIndex().row(), cell.row());
    click(student, "downloadButton");
    // isActive right after the click shows the download started, and it turns false once the
    // download ends.
    QVERIFY(client->isActive());
    QTRY_VERIFY(!client->isActive());
    const QString downloaded = root + QStringLiteral("/downloads/binary_sample.dat");
    QVERIFY(
        stamped(lastLine(student, "clientLog"), QStringLiteral("下载已校验并保存：") + downloaded));
    // The downloaded bytes must equal the demo resource exactly.
    QCOMPARE(readFile(downloaded), readFile(QStringLiteral(":/demo/binary_sample.dat")));

    const QString prefix = QStringLiteral("教师已校验并保存。提交回执：");
    QStringList ids;
    for (int round = 1; round <= 2; ++round) {
        click(student, "uploadButton");
        QVERIFY(client->isActive());
        QTRY_VERIFY(!client->isActive());
        const QString line = lastLine(student, "clientLog");
        // The receipt id is whatever follows 9 leading characters and the prefix; stamped then
        // checks the whole line with that id.
        const QString id = line.mid(9 + prefix.size());
        QVERIFY2(!id.isEmpty() && stamped(line, prefix + id), qPrintable(line));
        ids << id;

        // The teacher's table shows every submission of the task, the new one included.
        const QAbstractItemModel* submissions =
            named<QTableView>(teacher, "submissionsTable")->model();
        // Waits until the teacher's table has one row per upload so far.
        QTRY_COMPARE(submissions->rowCount(), round);
        QStringList tips;
        for (int row = 0; row < round; ++row) {
            const auto text = [&](int column, int role = Qt::DisplayRole) {
                return submissions->index(row, column).data(role).toString();
            };
            QCOMPARE(text(0), QStringLiteral("2026001"));
            QCOMPARE(text(1), QStringLiteral("张三"));
            QCOMPARE(text(2), QStringLiteral("2026001_作业.txt"));
            QCOMPARE(text(3), QStringLiteral("82"));
            QVERIFY(!text(4).isEmpty());
            tips << text(2, Qt::ToolTipRole);
        }
        // Exactly one tooltip carries the new receipt id followed by a line break, so each row
        // shows its own receipt.
        QCOMPARE(tips.filter(QStringLiteral("回执：") + id + QLatin1Char('\n')).size(), 1);
        QVERIFY(named<QPushButton>(teacher, "exportButton")->isEnabled());
        QCOMPARE(lastLine(teacher, "serverLog"),
                 QStringLiteral("已保存：2026001 张三，文件2026001_作业.txt，回执") + id);
        // The saved file sits in a folder named after the task, the student id and the receipt id,
        // and must match the student's file byte for byte.
        QCOMPARE(
            readFile(
                QStringLiteral("%1/inbox/qt-lab-01/2026001/%2/2026001_作业.txt").arg(root, id)),
            readFile(root + QStringLiteral("/student/2026001_作业.txt")));
    }
    // Two uploads of the same file get different receipt ids, each kept in its own folder.
    QVERIFY(ids.at(0) != ids.at(1));
    QCOMPARE(named<QLabel>(teacher, "submissionsLabel")->text(),
             QStringLiteral("当前任务已完成提交 2 份（最多显示5000份）；重复提交保留独立版本。"));
    QCOMPARE(named<QLabel>(student, "progressLabel")->text(), QStringLiteral("本次请求已完成。"));
    // The student window never starts its own server.
    QVERIFY(!named<FileServer>(student, "server")->isListening());
}

// The deadline the teacher sets reaches a student window with the task; a hand-in after it is
// confirmed with the note that the teacher counts it late, one before it without.
void ClassroomTest::deadlineReachesStudent_data()
{
    QTest::addColumn<int>("minutes"); // from now to the deadline
    QTest::addColumn<QString>("note");

    QTest::newRow("handed in after it") << -10 << "（已过截止时间，教师端记为迟交）";
    QTest::newRow("handed in before it") << 10 << "";
}

void ClassroomTest::deadlineReachesStudent()
{
    QFETCH(int, minutes);
    QFETCH(QString, note);
    // A temporary folder holds the shared file, the inbox and the homework, so this test does not
    // use the demo.
    QTemporaryDir temp;
    QVERIFY(QDir().mkpath(temp.filePath("share")));
    QVERIFY(writeFile(temp.filePath("share/task.txt"), "exercise"));
    QVERIFY(writeFile(temp.filePath("homework.txt"), "mine"));
    QDateTime deadline = QDateTime::currentDateTime().addSecs(minutes * 60);
    // Seconds and milliseconds are dropped because the deadline is kept to the minute. With -10
    // minutes the deadline has already passed when the upload happens.
    deadline.setTime(QTime(deadline.time().hour(), deadline.time().minute()));

    MainWindow teacher;
    named<QLineEdit>(teacher, "shareEdit")->setText(temp.filePath("share"));
    named<QLineEdit>(teacher, "inboxEdit")->setText(temp.filePath("inbox"));
    named<QLineEdit>(teacher, "taskIdEdit")->setText("Lab-3");
    // The deadline belongs to the task named, as the teacher leaves its field.
    emit named<QLineEdit>(teacher, "taskIdEdit")->editingFinished();
    named<QLineEdit>(teacher, "taskTitleEdit")->setText("实验三");
    named<QSpinBox>(teacher, "serverPortSpin")->setValue(0);
    named<QDateTimeEdit>(teacher, "deadlineEdit")->setDateTime(deadline);
    named<QCheckBox>(teacher, "deadlineCheck")->setChecked(true);
    click(teacher, "startServerButton");
    auto* server = named<FileServer>(teacher, "server");
    QVERIFY(server->isListening());

    MainWindow student;
    named<QLineEdit>(student, "hostEdit")->setText("127.0.0.1");
    // Setting the value directly is enough here, since typing the port is covered in submission.
    named<QSpinBox>(student, "clientPortSpin")->setValue(server->serverPort());
    auto* client = named<FileClient>(student, "client");
    click(student, "listButton");
    QTRY_VERIFY(!client->isActive());
    // The task label shows the deadline to the minute, exactly as the teacher set it.
    QCOMPARE(named<QLabel>(student, "taskLabel")->text(),
             QStringLiteral("当前任务：实验三（Lab-3）；可下载1个文件。截止时间：%1。")
                 .arg(deadline.toString("yyyy-MM-dd HH:mm")));

    named<QLineEdit>(student, "studentIdEdit")->setText("S1");
    named<QLineEdit>(student, "studentNameEdit")->setText("张三");
    named<QLineEdit>(student, "uploadEdit")->setText(temp.filePath("homework.txt"));
    click(student, "uploadButton");
    QVERIFY(client->isActive());
    QTRY_VERIFY(!client->isActive());
    // The receipt id is read from the inbox folder's name, since exactly one submission exists.
    const QStringList ids =
        QDir(temp.filePath("inbox/Lab-3/S1")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(ids.size(), 1);
    const QString line = lastLine(student, "clientLog");
    // The confirmation carries the late note only when the deadline had passed, and it ends right
    // after the id otherwise.
    QVERIFY2(stamped(line, QStringLiteral("教师已校验并保存。提交回执：") + ids.first() + note),
             qPrintable(line));
}

// A full QApplication is needed because both windows are real widgets driven by clicks and key
// presses.
QTEST_MAIN(ClassroomTest)
#include "tst_classroom.moc"
