// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// The window on a classroom network of its own, run by discovery.sh inside a namespace:
//   studentRound      查找教师, choose, refresh, download and hand in, no address typed, against
//                     the teacher named by MARROWFIELD_EXPECTED_HOST, _PORT and _CODE
//   teacherAnnounces  the teacher's window serves on the LAN, shows and announces its class
//                     code, and is silent from the moment it stops
//   teacherLocalOnly  served on this machine only, the window names the loopback, never the
//                     classroom address it has, and announces nothing
// With MARROWFIELD_SCREENSHOTS set to a folder, both leave their picture there at 1366×768.
#include "appearance.h"
#include "discovery/announcer.h"
#include "discovery/finder.h"
#include "mainwindow.h"
#include "netnsguard.h"
#include "teacherfinder.h"
#include "testutil.h"
#include "windowutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QSize Projector(1366, 768);

QString environment(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// The window with its dialog, if one is open, drawn where it would stand on the screen.
bool screenshot(MainWindow& window, QWidget* dialog, const QString& name)
{
    const QString folder = environment("MARROWFIELD_SCREENSHOTS");
    if (folder.isEmpty())
        return true;
    QApplication::processEvents();
    QPixmap picture = window.grab();
    if (dialog) {
        QPainter painter(&picture);
        const QPixmap top = dialog->grab();
        painter.drawPixmap((picture.width() - top.width()) / 2,
                           (picture.height() - top.height()) / 3, top);
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.drawRect(QRect((picture.width() - top.width()) / 2,
                               (picture.height() - top.height()) / 3, top.width() - 1,
                               top.height() - 1));
    }
    return picture.save(QDir(folder).filePath(name), "PNG");
}

// An ear on the announcements' port, as a student's computer has.
bool listenAsStudent(QUdpSocket& ear)
{
    if (!ear.bind(QHostAddress(QHostAddress::AnyIPv4), Discovery::Port,
                  QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return false;
    for (const Discovery::Outlet& outlet : Discovery::outlets())
        ear.joinMulticastGroup(Discovery::Group, outlet.interface);
    return true;
}

// The datagrams waiting at `ear` that came from `address`; the others are read and dropped.
int heardFrom(QUdpSocket& ear, const QString& address)
{
    int heard = 0;
    while (ear.hasPendingDatagrams()) {
        QHostAddress from;
        ear.readDatagram(nullptr, 0, &from);
        if (from.toString() == address)
            ++heard;
    }
    return heard;
}

// The teacher's lesson typed into a window shown at projector size, and 启动教师端 pressed.
void startTeacher(MainWindow& window, const QString& share, const QString& inbox,
                  const QString& task, bool lan)
{
    window.resize(Projector);
    window.show();
    named<QLineEdit>(window, "shareEdit")->setText(share);
    named<QLineEdit>(window, "inboxEdit")->setText(inbox);
    named<QLineEdit>(window, "taskIdEdit")->setText(task);
    named<QLineEdit>(window, "taskTitleEdit")->setText(QStringLiteral("第七课 链表"));
    named<QCheckBox>(window, "lanCheck")->setChecked(lan);
    named<QPushButton>(window, "startServerButton")->click();
}

} // namespace

class NetnsWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void studentRound();
    void teacherAnnounces();
    void teacherLocalOnly();

private:
    QTemporaryDir dir;
};

void NetnsWindowTest::initTestCase()
{
    QVERIFY2(insideTestNetwork(), "runs only inside the namespaces of discovery.sh");
    QVERIFY(dir.isValid());
}

void NetnsWindowTest::studentRound()
{
    const QString host = environment("MARROWFIELD_EXPECTED_HOST");
    const int port = environment("MARROWFIELD_EXPECTED_PORT").toInt();
    const QString code = environment("MARROWFIELD_EXPECTED_CODE");
    QVERIFY(!host.isEmpty() && port > 0 && code.size() == 4);

    MainWindow window;
    window.resize(Projector);
    window.show();
    named<QTabWidget>(window, "roleTabs")->setCurrentIndex(1);
    const QString typedBefore = named<QLineEdit>(window, "hostEdit")->text();

    named<QPushButton>(window, "findTeacherButton")->click();
    auto* finder = window.findChild<TeacherFinder*>();
    QVERIFY(finder && finder->isVisible());
    auto* table = named<QTableView>(*finder, "teachersTable");
    const QAbstractItemModel* model = table->model();
    // Heard within two seconds: the teacher, another class and a copy of the teacher's code.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 3, 2000);
    const QString forger = environment("MARROWFIELD_FORGER");
    const QString other = environment("MARROWFIELD_OTHER");
    int teacherRow = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString address = model->index(row, 2).data().toString();
        const QString warning = model->index(row, 4).data().toString();
        if (address == QStringLiteral("%1:%2").arg(host).arg(port)) {
            teacherRow = row;
            QCOMPARE(model->index(row, 3).data().toString(), code);
            QCOMPARE(warning, QStringLiteral("课堂码相同，请核对教师屏幕上的地址"));
        } else if (address.startsWith(forger + QLatin1Char(':'))) {
            QCOMPARE(model->index(row, 3).data().toString(), code);
            QCOMPARE(warning, QStringLiteral("课堂码相同，请核对教师屏幕上的地址"));
        } else {
            QVERIFY2(address.startsWith(other + QLatin1Char(':')), qPrintable(address));
            QCOMPARE(warning, QString());
        }
    }
    QVERIFY(teacherRow >= 0);
    // Where the newest teacher's code is shared, nothing is chosen in advance.
    QCOMPARE(named<QPushButton>(*finder, "chooseTeacherButton")->isEnabled(),
             model->index(0, 4).data().toString().isEmpty());
    QVERIFY(named<QLabel>(*finder, "finderStatusLabel")
                ->text()
                .startsWith(QStringLiteral("找到3位教师")));
    // Nothing is filled in before the student chooses.
    QCOMPARE(named<QLineEdit>(window, "hostEdit")->text(), typedBefore);
    QVERIFY(screenshot(window, finder, QStringLiteral("discovery-student.png")));

    // The student compares the address with the teacher's screen and takes that row.
    table->selectRow(teacherRow);
    named<QPushButton>(*finder, "chooseTeacherButton")->click();
    QVERIFY(!finder->isVisible());
    QCOMPARE(named<QLineEdit>(window, "hostEdit")->text(), host);
    QCOMPARE(named<QSpinBox>(window, "clientPortSpin")->value(), port);

    auto* client = named<FileClient>(window, "client");
    named<QPushButton>(window, "listButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!client->isActive(), 10000);
    QVERIFY2(named<QLabel>(window, "taskLabel")->text().startsWith(QStringLiteral("当前任务：")),
             qPrintable(named<QLabel>(window, "taskLabel")->text()));

    const QString downloads = dir.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(downloads));
    named<QLineEdit>(window, "downloadDirEdit")->setText(downloads);
    named<QTableView>(window, "filesTable")->selectRow(0);
    named<QPushButton>(window, "downloadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!client->isActive(), 10000);
    QCOMPARE(QDir(downloads).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});

    const QString homework = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(homework, "my answers\n"));
    named<QLineEdit>(window, "studentIdEdit")->setText(QStringLiteral("2026001"));
    named<QLineEdit>(window, "studentNameEdit")->setText(QStringLiteral("张三"));
    named<QLineEdit>(window, "uploadEdit")->setText(homework);
    QSignalSpy receipts(client, &FileClient::receiptReceived);
    named<QPushButton>(window, "uploadButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!client->isActive(), 10000);
    QCOMPARE(receipts.size(), 1);
}

void NetnsWindowTest::teacherAnnounces()
{
    const QString share = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share));
    QVERIFY(writeFile(share + QStringLiteral("/讲义.txt"), "handout\n"));

    QUdpSocket ear;
    QVERIFY(listenAsStudent(ear));

    MainWindow window;
    startTeacher(window, share, dir.filePath(QStringLiteral("inbox")), QStringLiteral("lab-7"),
                 true);
    auto* server = named<FileServer>(window, "server");
    QVERIFY(server->isListening());

    auto* announcer = window.findChild<Announcer*>();
    QVERIFY(announcer->isAnnouncing());
    const QString code = announcer->announcement().code;
    QCOMPARE(named<QLabel>(window, "classCodeLabel")->text(), QStringLiteral("课堂码 ") + code);
    const QString address = Discovery::outlets().first().address.toString();
    QCOMPARE(named<QLabel>(window, "lanAddressLabel")->text(),
             QStringLiteral("地址 %1　端口 %2").arg(address).arg(server->serverPort()));
    QVERIFY(
        named<QLabel>(window, "serverStatusLabel")
            ->text()
            .startsWith(QStringLiteral("正在监听 %1:%2").arg(address).arg(server->serverPort())));
    const QString log = named<QPlainTextEdit>(window, "serverLog")->toPlainText();
    QVERIFY2(log.contains(
                 QStringLiteral("课堂码%1；正在以下网卡上通告教师端（UDP端口45458）：").arg(code)),
             qPrintable(log));

    // Heard as a student hears it: this very task, port and code.
    Finder finder;
    QString error;
    QVERIFY2(finder.start(error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!finder.teachers().isEmpty(), 2000);
    const TeacherList::Teacher heard = finder.teachers().first();
    QCOMPARE(heard.address.toString(), address);
    QCOMPARE(heard.announced.port, server->serverPort());
    QCOMPARE(heard.announced.task, QStringLiteral("lab-7"));
    QCOMPARE(heard.announced.title, QStringLiteral("第七课 链表"));
    QCOMPARE(heard.announced.code, code);
    finder.stop();
    QVERIFY(screenshot(window, nullptr, QStringLiteral("discovery-teacher.png")));

    named<QPushButton>(window, "stopServerButton")->click();
    QVERIFY(!server->isListening());
    QVERIFY(!announcer->isAnnouncing());
    QVERIFY(!named<QWidget>(window, "connectionBanner")->isVisible());
    // What was on its way before the stop is dropped; nothing may come after it.
    while (ear.hasPendingDatagrams())
        ear.readDatagram(nullptr, 0);
    QTest::qWait(2 * Discovery::IntervalMs + 500);
    QCOMPARE(heardFrom(ear, address), 0);
}

void NetnsWindowTest::teacherLocalOnly()
{
    const QString share = dir.filePath(QStringLiteral("local-share"));
    QVERIFY(QDir().mkpath(share));
    const QString address = Discovery::outlets().first().address.toString();
    QUdpSocket ear;
    QVERIFY(listenAsStudent(ear));

    MainWindow window;
    startTeacher(window, share, dir.filePath(QStringLiteral("local-inbox")),
                 QStringLiteral("lab-8"), false);
    auto* server = named<FileServer>(window, "server");
    QVERIFY(server->isListening());
    // Ticked after the start, the box changes nothing: the line says what the server does.
    named<QCheckBox>(window, "lanCheck")->setChecked(true);
    emit server->changed();

    const QString status = named<QLabel>(window, "serverStatusLabel")->text();
    QVERIFY2(status.startsWith(QStringLiteral("正在监听 127.0.0.1:%1；").arg(server->serverPort())),
             qPrintable(status));
    QVERIFY2(!status.contains(address), qPrintable(status));
    QVERIFY(named<QLabel>(window, "connectionNoteLabel")->isVisible());
    QVERIFY(!named<QLabel>(window, "lanAddressLabel")->isVisible());
    QVERIFY(!named<QLabel>(window, "classCodeLabel")->isVisible());
    QVERIFY(!window.findChild<Announcer*>()->isAnnouncing());
    QTest::qWait(2 * Discovery::IntervalMs + 500);
    QCOMPARE(heardFrom(ear, address), 0);
    named<QPushButton>(window, "stopServerButton")->click();
    QVERIFY(!server->isListening());
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    applyAppearance(app);
    installToolkitTranslation(app);
    NetnsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "netnswindow.moc"
