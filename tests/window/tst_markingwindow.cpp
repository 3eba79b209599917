// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "classmodel.h"
#include "mainwindow.h"
#include "marking/classsettings.h"
#include "markingpanel.h"
#include "protocol/channel.h"
#include "protocol/wire.h"
#include "rosterimportdialog.h"
#include "storedrecord.h"
#include "student/fileclient.h"
#include "teacher/fileserver.h"
#include "util/background.h"
#include "windowutil.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>
#include <QThread>

namespace {

QStringList logLines(const MainWindow& window)
{
    return named<QPlainTextEdit>(window, "serverLog")->toPlainText().split('\n');
}

QString lastLine(const MainWindow& window)
{
    return logLines(window).last();
}

// The class view as shown, one "学号|姓名|状态|次数|文件" per row.
QStringList classRows(const MainWindow& window)
{
    const QAbstractItemModel* model = named<QTableView>(window, "classTable")->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (const int column :
             {ClassModel::StudentColumn, ClassModel::NameColumn, ClassModel::StateColumn,
              ClassModel::CountColumn, ClassModel::FileColumn})
            cells << model->index(row, column).data().toString();
        rows << cells.join('|');
    }
    return rows;
}

// The deadline kept with the task; invalid when none is or the file cannot be read.
QDateTime keptDeadline(const QString& inbox, const QString& task)
{
    ClassSettings::Settings settings;
    QString error;
    return ClassSettings::load(inbox, task, settings, error) == ClassSettings::Loaded::Read
               ? settings.deadline
               : QDateTime();
}

// Every save asked for so far has ended: the background pool has nothing left, and what it
// handed back to the window's thread has been taken (which may start the next save). Only a
// check that something was NOT kept needs this; what was kept is waited for.
void settle()
{
    do {
        Background::pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
    } while (Background::pool()->activeThreadCount() > 0);
}

// A submission stored as the teacher's store keeps it, received at `at`.
bool stored(const QString& inbox, const QString& student, const QString& name, const QString& id,
            const QByteArray& bytes, const QDateTime& at)
{
    QJsonObject receipt = storedReceipt("Lab-3", student, name, student + ".txt", bytes,
                                        at.toUTC().toString(Qt::ISODateWithMs));
    receipt.insert(Wire::Key::id, id);
    return writeStored(inbox, receipt, bytes);
}

void click(const MainWindow& window, const char* button)
{
    QTest::mouseClick(named<QPushButton>(window, button), Qt::LeftButton);
}

// The class view's rows whose sources conflict, one "学号|来源地址|来源冲突" each.
QStringList conflictRows(const MainWindow& window)
{
    const QAbstractItemModel* model = named<QTableView>(window, "classTable")->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString conflict = model->index(row, ClassModel::ConflictColumn).data().toString();
        if (!conflict.isEmpty())
            rows << QStringList{model->index(row, ClassModel::StudentColumn).data().toString(),
                                model->index(row, ClassModel::PeerColumn).data().toString(),
                                conflict}
                        .join('|');
    }
    return rows;
}

// A student on a machine of its own: the socket is bound to `from` before it connects to the
// teacher on 127.0.0.1, and it hands `bytes` in as "{student}.txt" over the wire as the program
// does. The receipt, or an empty object.
QJsonObject handInFrom(const QHostAddress& from, quint16 port, const QString& student,
                       const QString& name, const QByteArray& bytes)
{
    QJsonObject receipt;
    bool over = false;
    auto* socket = new QTcpSocket;
    if (!socket->bind(from)) {
        delete socket;
        return receipt;
    }
    QObject owner;
    auto* channel = new Channel(socket, 10000, &owner);
    QObject::connect(socket, &QTcpSocket::connected, &owner, [&] {
        channel->send(Wire::Message::put("Lab-3", student, name, student + ".txt", bytes.size()));
    });
    QObject::connect(channel, &Channel::control, &owner, [&](const QJsonObject& message) {
        if (Wire::Message::op(message) == Wire::Op::ready) {
            channel->sendBytes(bytes);
            channel->send(Wire::Message::end(sha256(bytes)));
            return;
        }
        if (Wire::Message::op(message) == Wire::Op::saved)
            receipt = message.value(Wire::Key::receipt).toObject();
        over = true;
    });
    QObject::connect(channel, &Channel::closed, &owner, [&] { over = true; });
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return over; }, 10000))
        return QJsonObject();
    return receipt;
}

} // namespace

// The teacher's marking row in a real window: the roster summary and the 未交 list follow saved
// submissions, the deadline marks late ones, and the latest files are collected for marking.
class MarkingWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rosterFollowsSubmissions();
    void collectFromTheWindow();
    void rosterAndDeadlineKeptWithTask();
    void statesOfAnOlderRosterWorkedOutAgain();
    void wholeLesson();
    void deadlineTyped();
    void settingsKeptNewest_data();
    void settingsKeptNewest();
    void settingsNotSaved_data();
    void settingsNotSaved();
    void lanChoiceKeptOnlyOnceServed();
    void studentSeesTheDeadline();
    void importPreview();
    void demoFillsOnlyEmptyFields();

private:
    void startTeacher(MainWindow& window);
    void upload(const MainWindow& window, const QString& student, const QString& name,
                const QByteArray& bytes);
    void handIn(const MainWindow& window, const QString& from, const QString& student,
                const QString& name, const QByteArray& bytes);
    QStringList column(const MainWindow& window, int column) const;

    TestHome home;
    std::unique_ptr<QTemporaryDir> temp;
};

void MarkingWindowTest::initTestCase()
{
    QVERIFY(home.enter());
}

void MarkingWindowTest::init()
{
    // Each case starts as a first start, without a remembered lesson.
    QSettings().clear();
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    QVERIFY(QDir().mkpath(temp->filePath("share")));
    QVERIFY(writeFile(temp->filePath("share/task.txt"), "exercise"));
    QVERIFY(writeFile(temp->filePath("roster.csv"),
                      QStringLiteral("学号,姓名\nS1,张三\nS2,李四\nS3\n").toUtf8()));
}

void MarkingWindowTest::cleanup()
{
    temp.reset();
}

void MarkingWindowTest::startTeacher(MainWindow& window)
{
    named<QLineEdit>(window, "shareEdit")->setText(temp->filePath("share"));
    named<QLineEdit>(window, "inboxEdit")->setText(temp->filePath("inbox"));
    named<QLineEdit>(window, "taskIdEdit")->setText("Lab-3");
    named<QLineEdit>(window, "taskTitleEdit")->setText("实验三");
    named<QSpinBox>(window, "serverPortSpin")->setValue(0);
    click(window, "startServerButton");
    QVERIFY(named<FileServer>(window, "server")->isListening());
}

// A student handing in through a client of its own; returns once the teacher has saved it and
// the window shows it.
void MarkingWindowTest::upload(const MainWindow& window, const QString& student,
                               const QString& name, const QByteArray& bytes)
{
    auto* server = named<FileServer>(window, "server");
    QSignalSpy saved(server, &FileServer::submissionSaved);
    const QAbstractItemModel* table = named<QTableView>(window, "submissionsTable")->model();
    const int rows = table->rowCount();
    const QString path = temp->filePath(student + ".txt");
    QVERIFY(writeFile(path, bytes));
    FileClient client;
    QString error;
    QVERIFY2(client.upload("127.0.0.1", server->serverPort(), "Lab-3", student, name, path, error),
             qPrintable(error));
    QVERIFY(saved.wait(10000));
    // The window lists the inbox again beside its event loop.
    QTRY_COMPARE(table->rowCount(), rows + 1);
    // Stopping with a connection still open would ask first.
    QTRY_COMPARE(server->peerCount(), 0);
    QTest::qSleep(3);
}

// As upload, from a machine of the student's own at `from`.
void MarkingWindowTest::handIn(const MainWindow& window, const QString& from,
                               const QString& student, const QString& name, const QByteArray& bytes)
{
    auto* server = named<FileServer>(window, "server");
    const QAbstractItemModel* table = named<QTableView>(window, "submissionsTable")->model();
    const int rows = table->rowCount();
    const QJsonObject receipt =
        handInFrom(QHostAddress(from), server->serverPort(), student, name, bytes);
    QCOMPARE(receipt.value("student").toString(), student);
    QCOMPARE(receipt.value("sha256").toString(), sha256(bytes));
    QTRY_COMPARE(table->rowCount(), rows + 1);
    QTRY_COMPARE(server->peerCount(), 0);
    QTest::qSleep(3);
}

QStringList MarkingWindowTest::column(const MainWindow& window, int column) const
{
    const QAbstractItemModel* model = named<QTableView>(window, "submissionsTable")->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

void MarkingWindowTest::rosterFollowsSubmissions()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startTeacher(window);
    ModalAnswerer answerer;
    auto* summary = named<QLabel>(window, "rosterLabel");
    QTRY_COMPARE(summary->text(), QStringLiteral("未导入名单。"));
    QVERIFY(!named<QPushButton>(window, "copyMissingButton")->isEnabled());

    // A picture is refused and changes nothing; the roster itself is taken.
    QVERIFY(writeFile(temp->filePath("picture.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)));
    answerer.choose(temp->filePath("picture.png"));
    click(window, "importRosterButton");
    QTRY_COMPARE(answerer.pending(), 0);
    QCOMPARE(
        lastLine(window),
        QStringLiteral("名单未导入：名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。"));
    QTRY_COMPARE(summary->text(), QStringLiteral("未导入名单。"));
    answerer.choose(temp->filePath("roster.csv"));
    answerer.press(Qt::Key_Return);
    click(window, "importRosterButton");
    QTRY_COMPARE(answerer.pending(), 0);
    QCOMPARE(lastLine(window),
             QStringLiteral(
                 "已导入名单：roster.csv，3人（UTF-8）；学号：第1列“学号”；姓名：第2列“姓名”。"));
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交0，迟交0，未交3"));

    upload(window, "S1", "张三", "one");
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交1，迟交0，未交2"));
    QCOMPARE(summary->toolTip(), QStringLiteral("未交：S2 李四、S3"));
    upload(window, "X9", "外人", "x");
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交1，迟交0，未交2；名单外1人"));
    QCOMPARE(column(window, 0), (QStringList{"S1", "X9"}));
    QCOMPARE(column(window, 5), (QStringList{"已交", "已交，名单外"}));

    click(window, "copyMissingButton");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("S2 李四\nS3"));
    QCOMPARE(lastLine(window), QStringLiteral("未交名单（2人，已复制）：S2 李四、S3"));

    // The deadline is a class setting: locked while serving, applied once set.
    auto* deadlineCheck = named<QCheckBox>(window, "deadlineCheck");
    auto* deadlineEdit = named<QDateTimeEdit>(window, "deadlineEdit");
    QVERIFY(!deadlineCheck->isEnabled());
    click(window, "stopServerButton");
    QTRY_VERIFY(deadlineCheck->isEnabled());
    QVERIFY(!deadlineEdit->isEnabled());
    deadlineEdit->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(8, 0)));
    QTest::mouseClick(deadlineCheck, Qt::LeftButton);
    QVERIFY(deadlineEdit->isEnabled());
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交0，迟交1，未交2；名单外1人"));
    QTRY_COMPARE(column(window, 5), (QStringList{"迟交", "迟交，名单外"}));
    const QAbstractItemModel* model = named<QTableView>(window, "submissionsTable")->model();
    QCOMPARE(model->index(0, 5).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QTest::mouseClick(deadlineCheck, Qt::LeftButton);
    QTRY_COMPARE(column(window, 5), (QStringList{"已交", "已交，名单外"}));
    // Restated in place: the late colour goes with the deadline.
    QVERIFY(!model->index(0, 5).data(Qt::ForegroundRole).isValid());
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交1，迟交0，未交2；名单外1人"));
    QCOMPARE(answerer.unanswered, 0);
}

void MarkingWindowTest::collectFromTheWindow()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    startTeacher(window);
    upload(window, "S1", "张三", "first");
    upload(window, "S1", "张三", "second");
    upload(window, "S2", "李四", "two");
    QTRY_COMPARE(named<QTableView>(window, "submissionsTable")->model()->rowCount(), 3);

    const QString folder = temp->filePath("marking");
    QVERIFY(QDir().mkpath(folder));
    auto* collectButton = named<QPushButton>(window, "collectButton");
    QVERIFY(collectButton->isEnabled());
    ModalAnswerer answerer;
    answerer.choose(folder);
    answerer.answer(QMessageBox::Close);
    click(window, "collectButton");
    QTRY_COMPARE(answerer.pending(), 0);
    const QStringList made = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(made.size(), 1);
    const QString run = QFileInfo(folder + "/" + made.first()).canonicalFilePath();
    const QString done =
        QStringLiteral("整理完成：写入2个，相同跳过0个，内容不同未覆盖0个，失败0个。整理目录：%1；"
                       "汇总表：提交汇总_Lab-3.csv、提交汇总_Lab-3.xlsx。")
            .arg(run);
    QTRY_COMPARE(lastLine(window), done);
    QCOMPARE(answerer.seen.last().title, QStringLiteral("整理完成"));
    QCOMPARE(answerer.seen.last().text, done);
    QCOMPARE(tree(run), (QStringList{"S1_张三_S1.txt", "S2_李四_S2.txt", "提交汇总_Lab-3.csv",
                                     "提交汇总_Lab-3.xlsx"}));
    QCOMPARE(readFile(run + "/S1_张三_S1.txt"), QByteArray("second"));
    QVERIFY(collectButton->isEnabled());
    QVERIFY(!named<QPushButton>(window, "cancelCollectButton")->isVisible());
    QCOMPARE(answerer.unanswered, 0);
}

// The roster and the deadline belong to the task, and the window opens the last lesson: a later
// window reads the same inbox and task at once, states included, without the teacher being
// started. A task with nothing kept starts clean; the previous roster is offered, never the
// deadline. A file that cannot be used is reported and shows nothing.
void MarkingWindowTest::rosterAndDeadlineKeptWithTask()
{
    const QDateTime deadline(QDate(2000, 1, 1), QTime(8, 0));
    const QString kept = temp->filePath("inbox/Lab-3/.class.json");
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        startTeacher(window);
        ModalAnswerer answerer;
        answerer.choose(temp->filePath("roster.csv"));
        answerer.press(Qt::Key_Return);
        click(window, "importRosterButton");
        QTRY_COMPARE(answerer.pending(), 0);
        QVERIFY(waitUntil([&] { return QFileInfo(kept).isFile(); }, 5000));
        upload(window, "S1", "张三", "one");
        click(window, "stopServerButton");
        QTRY_VERIFY(named<QCheckBox>(window, "deadlineCheck")->isEnabled());
        named<QDateTimeEdit>(window, "deadlineEdit")->setDateTime(deadline);
        QTest::mouseClick(named<QCheckBox>(window, "deadlineCheck"), Qt::LeftButton);
        QCOMPARE(answerer.unanswered, 0);
        window.close();
    }

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* summary = named<QLabel>(window, "rosterLabel");
    auto* deadlineCheck = named<QCheckBox>(window, "deadlineCheck");
    auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
    auto* adopt = named<QPushButton>(window, "adoptRosterButton");
    QCOMPARE(taskEdit->text(), QStringLiteral("Lab-3"));
    QCOMPARE(named<QLineEdit>(window, "taskTitleEdit")->text(), QStringLiteral("实验三"));
    QCOMPARE(named<QLineEdit>(window, "inboxEdit")->text(), temp->filePath("inbox"));
    QVERIFY(!named<FileServer>(window, "server")->isListening());
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交0，迟交1，未交2"));
    QVERIFY(deadlineCheck->isChecked());
    QCOMPARE(named<QDateTimeEdit>(window, "deadlineEdit")->dateTime(), deadline);
    QVERIFY(named<QPushButton>(window, "copyMissingButton")->isEnabled());
    QCOMPARE(column(window, 5), QStringList{"迟交"});
    QVERIFY(adopt->isHidden());

    // A new task: no roster, no deadline, and nothing written for it until the teacher acts.
    taskEdit->setText("Lab-4");
    emit taskEdit->editingFinished();
    QCOMPARE(lastLine(window),
             QStringLiteral("任务Lab-4没有保存的名单和截止时间，按无名单、无截止时间显示。"));
    QTRY_COMPARE(summary->text(), QStringLiteral("未导入名单。"));
    QVERIFY(!deadlineCheck->isChecked());
    QCOMPARE(column(window, 0), QStringList());
    QVERIFY(!QFileInfo::exists(temp->filePath("inbox/Lab-4/.class.json")));
    QVERIFY(!adopt->isHidden());
    QCOMPARE(adopt->text(), QStringLiteral("沿用任务Lab-3的名单（3人）(&Y)"));
    click(window, "adoptRosterButton");
    QCOMPARE(lastLine(window), QStringLiteral("已沿用任务Lab-3的名单（3人）；截止时间未沿用。"));
    QTRY_COMPARE(summary->text(), QStringLiteral("名单3人：已交0，迟交0，未交3"));
    QVERIFY(adopt->isHidden());
    QVERIFY(!deadlineCheck->isChecked());
    ClassSettings::Settings settings;
    QString error;
    QVERIFY(waitUntil(
        [&] {
            return ClassSettings::load(temp->filePath("inbox"), "Lab-4", settings, error) ==
                   ClassSettings::Loaded::Read;
        },
        5000));
    QCOMPARE(settings.students.size(), 3);
    QVERIFY(!settings.deadline.isValid());

    // Not a usable file: one sentence, and nothing of another task is shown instead.
    QVERIFY(writeFile(kept, "[]"));
    taskEdit->setText("Lab-3");
    emit taskEdit->editingFinished();
    QVERIFY(logLines(window).contains(QStringLiteral(
        "任务Lab-3保存的名单和截止时间（.class.json）不是有效的JSON对象，已忽略。")));
    QTRY_COMPARE(summary->text(), QStringLiteral("未导入名单。"));
    QVERIFY(!deadlineCheck->isChecked());
    QCOMPARE(readFile(kept), QByteArray("[]"));
    // The program itself keeps nothing of a task in the home folder.
    QCOMPARE(tree(home.dir.path()).filter(ClassSettings::FileName), QStringList());
}

// A listing works the states out beside the event loop, on the roster and deadline of its start;
// when they changed meanwhile, the panel works the states out again instead of showing old ones.
void MarkingWindowTest::statesOfAnOlderRosterWorkedOutAgain()
{
    const QString inbox = temp->filePath("inbox");
    QVERIFY(QDir().mkpath(inbox));
    ClassSettings::Settings kept;
    kept.rostered = true;
    kept.students = {{"S1", "张三", 2}, {"S2", "李四", 3}};
    QString error;
    QVERIFY2(ClassSettings::save(inbox, "Lab-3", kept, error), qPrintable(error));
    MarkingPanel panel;
    panel.setPlace(inbox, "Lab-3");
    auto* summary = named<QLabel>(panel, "rosterLabel");
    const QVector<QJsonObject> records{QJsonObject{{"id", "a"},
                                                   {"task", "Lab-3"},
                                                   {"student", "S1"},
                                                   {"name", "张三"},
                                                   {"file", "S1.txt"},
                                                   {"size", 3},
                                                   {"sha256", QString(64, '0')},
                                                   {"receivedAt", "2026-01-01T00:00:00.000Z"}}};

    const MarkingPanel::Basis basis = panel.basis();
    panel.setRecords(records, inbox, "Lab-3", basis, MarkingPanel::statesOf(basis, records));
    QCOMPARE(summary->text(), QStringLiteral("名单2人：已交1，迟交0，未交1"));

    // States of the older basis are not shown; the panel says it is reading until the new ones.
    panel.setDeadline(QDateTime(QDate(2000, 1, 1), QTime(8, 0)));
    panel.setRecords(records, inbox, "Lab-3", basis, MarkingPanel::statesOf(basis, records));
    QCOMPARE(summary->text(), QStringLiteral("正在读取提交记录…"));
    QVERIFY(!named<QPushButton>(panel, "copyMissingButton")->isEnabled());
    QVERIFY(!named<QPushButton>(panel, "collectButton")->isEnabled());
    const MarkingPanel::Basis now = panel.basis();
    panel.setRecords(records, inbox, "Lab-3", now, MarkingPanel::statesOf(now, records));
    QCOMPARE(summary->text(), QStringLiteral("名单2人：已交0，迟交1，未交1"));
}

// A whole lesson: a roster as a school exports it (a title row, 序号), a deadline typed and kept
// once and announced to the students, hand-ins before and after it (one student twice, one not on
// the roster, one from two machines), a hand-in with untouched identity refused, two collects with
// a changed hand-in between, a restart that shows the same class, and a next task that starts
// clean.
void MarkingWindowTest::wholeLesson()
{
    const QString inbox = temp->filePath("inbox");
    const QString kept = inbox + "/Lab-3/.class.json";
    // On the minute, two minutes ago: what is handed in from now on is late.
    QDateTime deadline = QDateTime::currentDateTime().addSecs(-120);
    deadline.setTime(QTime(deadline.time().hour(), deadline.time().minute()));
    QVERIFY(stored(inbox, "S1", "张三", "early1", "one", deadline.addSecs(-3600)));
    QVERIFY(stored(inbox, "S2", "李四", "early2", "two, first", deadline.addSecs(-1800)));
    QVERIFY(writeFile(temp->filePath("名单.csv"),
                      QTextCodec::codecForName("GB18030")->fromUnicode(QStringLiteral(
                          "2024级计科1班名单,,,\r\n序号,学号,姓名,班级\r\n1,S1,张三,一班\r\n"
                          "2,S2,李四,一班\r\n3,S3,王五,一班\r\n4,S4,赵六,一班\r\n"))));

    QStringList before;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ModalAnswerer answerer;
        named<QLineEdit>(window, "inboxEdit")->setText(inbox);
        auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
        taskEdit->setText("Lab-3");
        emit taskEdit->editingFinished();
        // Read at once, without the teacher being started.
        QTRY_COMPARE(classRows(window),
                     (QStringList{"S1|张三|已交|1|S1.txt", "S2|李四|已交|1|S2.txt"}));

        // The deadline: stepping through values keeps nothing; finishing the edit keeps it once.
        auto* deadlineEdit = named<QDateTimeEdit>(window, "deadlineEdit");
        QTest::mouseClick(named<QCheckBox>(window, "deadlineCheck"), Qt::LeftButton);
        deadlineEdit->setFocus();
        // Three steps within the hour, up or down: a minute section does not carry into the hour.
        const bool up = deadline.time().minute() >= 3;
        deadlineEdit->setDateTime(deadline.addSecs(up ? -3 * 60 : 3 * 60));
        deadlineEdit->setCurrentSection(QDateTimeEdit::MinuteSection);
        QVERIFY(waitUntil([&] { return QFileInfo(kept).isFile(); }, 5000));
        const QByteArray first = readFile(kept);
        for (int step = 0; step < 3; ++step)
            QTest::keyClick(deadlineEdit, up ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(deadlineEdit->dateTime(), deadline);
        settle();
        QCOMPARE(readFile(kept), first);
        QTest::keyClick(deadlineEdit, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return keptDeadline(inbox, "Lab-3") == deadline; }, 5000));

        startTeacher(window);
        answerer.choose(temp->filePath("名单.csv"));
        answerer.press(Qt::Key_Return);
        click(window, "importRosterButton");
        QTRY_COMPARE(answerer.pending(), 0);
        QCOMPARE(lastLine(window),
                 QStringLiteral("已导入名单：名单.csv，4人（GB18030）；学号：第2列“学号”；"
                                "姓名：第3列“姓名”。"));
        QCOMPARE(answerer.seen.last().title, QStringLiteral("确认导入名单"));
        QTRY_COMPARE(classRows(window),
                     (QStringList{"S1|张三|已交|1|S1.txt", "S2|李四|已交|1|S2.txt",
                                  "S3|王五|未交|0|", "S4|赵六|未交|0|"}));

        // Each scripted student from a machine of its own.
        handIn(window, "127.0.0.12", "S2", "李四", "two, second");
        handIn(window, "127.0.0.19", "X9", "外人", "x");
        QTRY_COMPARE(
            classRows(window),
            (QStringList{"S1|张三|已交|1|S1.txt", "S2|李四|迟交|2|S2.txt", "S3|王五|未交|0|",
                         "S4|赵六|未交|0|", "X9|外人|名单外|1|X9.txt"}));

        // The same window's student lists the task with its deadline; with the identity fields
        // as they start, nothing is sent.
        auto* client = named<FileClient>(window, "client");
        click(window, "listButton");
        QTRY_VERIFY(!client->isActive());
        QCOMPARE(named<QLabel>(window, "taskLabel")->text(),
                 QStringLiteral("当前任务：实验三（Lab-3）；可下载1个文件。截止时间：%1。")
                     .arg(deadline.toString("yyyy-MM-dd HH:mm")));
        QCOMPARE(named<QLineEdit>(window, "studentIdEdit")->text(), QString());
        QCOMPARE(named<QLineEdit>(window, "studentNameEdit")->text(), QString());
        QVERIFY(writeFile(temp->filePath("homework.txt"), "mine"));
        named<QLineEdit>(window, "uploadEdit")->setText(temp->filePath("homework.txt"));
        click(window, "uploadButton");
        QCOMPARE(named<QLabel>(window, "clientStatusLabel")->text(),
                 QStringLiteral("请填写学号。"));
        QVERIFY(!client->isActive());
        QCOMPARE(QDir(inbox + "/Lab-3").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{"S1", "S2", "X9"}));

        // Filled in, it goes through after the deadline, and the student hears that it is late.
        named<QLineEdit>(window, "studentIdEdit")->setText("S3");
        named<QLineEdit>(window, "studentNameEdit")->setText("王五");
        click(window, "uploadButton");
        QVERIFY(client->isActive());
        QTRY_VERIFY(!client->isActive());
        const QStringList ids =
            QDir(inbox + "/Lab-3/S3").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(ids.size(), 1);
        const QString said =
            named<QPlainTextEdit>(window, "clientLog")->toPlainText().split('\n').last();
        QVERIFY2(stamped(said, QStringLiteral("教师已校验并保存。提交回执：%1"
                                              "（已过截止时间，教师端记为迟交）")
                                   .arg(ids.first())),
                 qPrintable(said));
        // The same 学号 from a second machine: one student, two addresses.
        handIn(window, "127.0.0.2", "S3", "王五", "three");
        QTRY_COMPARE(
            classRows(window),
            (QStringList{"S1|张三|已交|1|S1.txt", "S2|李四|迟交|2|S2.txt", "S3|王五|迟交|2|S3.txt",
                         "S4|赵六|未交|0|", "X9|外人|名单外|1|X9.txt"}));
        QCOMPARE(named<QLabel>(window, "rosterLabel")->text(),
                 QStringLiteral("名单4人：已交1，迟交2，未交1；名单外1人"));
        QCOMPARE(conflictRows(window), QStringList{"S3|127.0.0.2|2个地址"});

        // Two collects, a changed hand-in between: each folder is what its summary says.
        const QString marking = temp->filePath("marking");
        QVERIFY(QDir().mkpath(marking));
        answerer.choose(marking);
        answerer.answer(QMessageBox::Close);
        click(window, "collectButton");
        QTRY_VERIFY(lastLine(window).startsWith("整理完成："));
        handIn(window, "127.0.0.11", "S1", "张三", "one, corrected");
        QTRY_VERIFY(classRows(window).contains("S1|张三|迟交|2|S1.txt"));
        answerer.choose(marking);
        answerer.answer(QMessageBox::Close);
        click(window, "collectButton");
        QTRY_COMPARE(logLines(window).filter("整理完成：").size(), 2);
        QTRY_COMPARE(answerer.pending(), 0);
        const QStringList runs =
            QDir(marking).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(readFile(marking + "/" + runs.at(0) + "/S1_张三_S1.txt"), QByteArray("one"));
        QCOMPARE(readFile(marking + "/" + runs.at(1) + "/S1_张三_S1.txt"),
                 QByteArray("one, corrected"));
        for (const QString& run : runs) {
            QCOMPARE(collectedMismatch(marking + "/" + run, "Lab-3"), QString());
            // The version that counts is the latest, whichever machine it came from.
            QCOMPARE(readFile(marking + "/" + run + "/S3_王五_S3.txt"), QByteArray("three"));
            QCOMPARE(readFile(marking + "/" + run + "/名单外/X9_外人_X9.txt"), QByteArray("x"));
            QVERIFY(!QFileInfo::exists(marking + "/" + run + "/S4_赵六_S4.txt"));
        }
        QCOMPARE(answerer.unanswered, 0);

        before = classRows(window);
        click(window, "stopServerButton");
        QTRY_VERIFY(!named<FileServer>(window, "server")->isListening());
        window.close();
    }

    // The next start opens the same lesson and shows the same class, read before serving.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(classRows(window), before);
    QCOMPARE(conflictRows(window), QStringList{"S3|127.0.0.2|2个地址"});
    QVERIFY(named<QCheckBox>(window, "deadlineCheck")->isChecked());
    QCOMPARE(named<QDateTimeEdit>(window, "deadlineEdit")->dateTime(), deadline);
    QCOMPARE(named<QLineEdit>(window, "studentIdEdit")->text(), QString());
    QVERIFY(!named<QCheckBox>(window, "lanCheck")->isChecked());

    // The command line reads the same inbox the same way.
    QProcess cli;
    cli.start(QStringLiteral(MARROWFIELD_CLI_PATH),
              {"roster", "--inbox", inbox, "--task", "Lab-3"});
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QStringList flagged;
    for (const QString& line : QString::fromUtf8(cli.readAllStandardOutput()).split('\n')) {
        const QStringList cells = line.split('\t');
        if (!cells.value(7).isEmpty())
            flagged << QStringList{cells.at(0), cells.at(2), cells.at(6), cells.at(7)}.join('|');
    }
    QCOMPARE(flagged, QStringList{"S3|迟交|127.0.0.2|来源冲突：2个地址"});

    // A new task: no roster, no deadline, no rows of the last one, and none announced.
    auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
    taskEdit->setText("Lab-4");
    emit taskEdit->editingFinished();
    QTRY_COMPARE(named<QLabel>(window, "rosterLabel")->text(), QStringLiteral("未导入名单。"));
    QCOMPARE(classRows(window), QStringList());
    QVERIFY(!named<QCheckBox>(window, "deadlineCheck")->isChecked());
    named<QSpinBox>(window, "serverPortSpin")->setValue(0);
    click(window, "startServerButton");
    auto* server = named<FileServer>(window, "server");
    QVERIFY(server->isListening());
    QCOMPARE(server->currentTaskId(), QStringLiteral("Lab-4"));
    QVERIFY(!server->catalog().contains("deadline"));
    click(window, "stopServerButton");
    QTRY_VERIFY(!server->isListening());
    QVERIFY(!QFileInfo::exists(inbox + "/Lab-4/.class.json"));
}

// Hours and minutes are typed straight into the field after one click, and kept once the edit
// is finished, not at every key.
void MarkingWindowTest::deadlineTyped()
{
    const QString inbox = temp->filePath("inbox");
    QVERIFY(QDir().mkpath(inbox));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    named<QLineEdit>(window, "inboxEdit")->setText(inbox);
    auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
    taskEdit->setText("Lab-3");
    emit taskEdit->editingFinished();
    auto* edit = named<QDateTimeEdit>(window, "deadlineEdit");
    QTest::mouseClick(named<QCheckBox>(window, "deadlineCheck"), Qt::LeftButton);
    edit->setDateTime(QDateTime(QDate(2026, 12, 13), QTime(23, 59)));
    ClassSettings::Settings settings;
    QString error;
    QVERIFY(waitUntil(
        [&] {
            return ClassSettings::load(inbox, "Lab-3", settings, error) ==
                   ClassSettings::Loaded::Read;
        },
        5000));
    const QDateTime before = settings.deadline;

    // One click on the hour, then digits: "09", then the minute "30".
    const QString shown = edit->text();
    const int hour = shown.indexOf(' ') + 1;
    const QFontMetrics metrics(edit->font());
    QLineEdit* line = edit->findChild<QLineEdit*>();
    QVERIFY(line);
    QTest::mouseClick(line, Qt::LeftButton, {},
                      QPoint(metrics.horizontalAdvance(shown.left(hour)) + 6, line->height() / 2));
    QCOMPARE(edit->currentSection(), QDateTimeEdit::HourSection);
    QTRY_COMPARE(edit->sectionText(QDateTimeEdit::HourSection), line->selectedText());
    QTest::keyClicks(edit, "0930");
    QCOMPARE(edit->text(), QStringLiteral("2026-12-13 09:30"));
    settle();
    QCOMPARE(ClassSettings::load(inbox, "Lab-3", settings, error), ClassSettings::Loaded::Read);
    QCOMPARE(settings.deadline, before);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->time(), QTime(9, 30));
    QVERIFY(waitUntil(
        [&] {
            return keptDeadline(inbox, "Lab-3") == QDateTime(QDate(2026, 12, 13), QTime(9, 30));
        },
        5000));
}

// The deadline is kept beside the window: however fast it changes, the task keeps the newest,
// never an older one written last. Leaving the task and coming back while a save is still under
// way shows the newest, and a window closed at once has kept it.
void MarkingWindowTest::settingsKeptNewest_data()
{
    QTest::addColumn<int>("edits");
    QTest::addColumn<bool>("awayAndBack");
    QTest::addColumn<bool>("closed");
    QTest::newRow("one edit") << 1 << false << false;
    QTest::newRow("edits in a row") << 30 << false << false;
    QTest::newRow("edits, task away and back") << 30 << true << false;
    QTest::newRow("one edit, window closed at once") << 1 << false << true;
    QTest::newRow("edits, away and back, window closed at once") << 30 << true << true;
}

void MarkingWindowTest::settingsKeptNewest()
{
    QFETCH(int, edits);
    QFETCH(bool, awayAndBack);
    QFETCH(bool, closed);
    const QString inbox = temp->filePath("inbox");
    QVERIFY(QDir().mkpath(inbox));
    const QDateTime first(QDate(2026, 12, 13), QTime(8, 0));
    const QDateTime newest = first.addSecs(60 * edits);
    {
        MainWindow window;
        named<QLineEdit>(window, "inboxEdit")->setText(inbox);
        auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
        taskEdit->setText("Lab-3");
        emit taskEdit->editingFinished();
        auto* check = named<QCheckBox>(window, "deadlineCheck");
        auto* edit = named<QDateTimeEdit>(window, "deadlineEdit");
        edit->setDateTime(first);
        check->setChecked(true);
        // No event is taken in between: the first save is still under way while the rest wait.
        for (int step = 1; step <= edits; ++step) {
            edit->setDateTime(first.addSecs(60 * step));
            emit edit->editingFinished();
        }
        if (awayAndBack) {
            taskEdit->setText("Lab-4");
            emit taskEdit->editingFinished();
            QVERIFY(!check->isChecked());
            taskEdit->setText("Lab-3");
            emit taskEdit->editingFinished();
            QCOMPARE(lastLine(window),
                     QStringLiteral("已读取任务Lab-3保存的名单和截止时间：无名单，截止时间%1。")
                         .arg(newest.toString("yyyy-MM-dd HH:mm")));
            QVERIFY(check->isChecked());
            QCOMPARE(edit->dateTime(), newest);
            QCOMPARE(named<MarkingPanel>(window, "markingPanel")->basis().deadline, newest);
        }
        if (!closed) {
            QVERIFY(waitUntil([&] { return keptDeadline(inbox, "Lab-3") == newest; }, 5000));
            settle();
        }
        QCOMPARE(logLines(window).filter("未能随任务保存"), QStringList());
    }
    QCOMPARE(keptDeadline(inbox, "Lab-3"), newest);
    // Nothing kept for the task only passed through, and no file of a save left half made.
    QCOMPARE(tree(inbox), (QStringList{"Lab-3", "Lab-3/.class.json"}));
}

// A save that cannot be made: its one sentence reaches the log, from the window's thread, and
// nothing else is lost: the deadline shown stays, what stood in the way is untouched, and the
// next edit is kept once the way is clear.
void MarkingWindowTest::settingsNotSaved_data()
{
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("a folder under the file's name")
        << "Lab-3/.class.json" << true
        << QStringLiteral("名单和截止时间未能随任务保存：保存文件失败：目标是目录。");
    QTest::newRow("a file under the task's name")
        << "Lab-3" << false
        << QStringLiteral("名单和截止时间未能随任务保存：打开子目录失败：路径不是目录。");
}

void MarkingWindowTest::settingsNotSaved()
{
    QFETCH(QString, inTheWay);
    QFETCH(bool, folder);
    QFETCH(QString, sentence);
    const QString inbox = temp->filePath("inbox");
    const QString obstacle = inbox + "/" + inTheWay;
    if (folder) {
        QVERIFY(QDir().mkpath(obstacle));
        QVERIFY(writeFile(obstacle + "/inside", "kept"));
    } else {
        QVERIFY(QDir().mkpath(inbox));
        QVERIFY(writeFile(obstacle, "kept"));
    }
    const QStringList before = tree(inbox);
    MainWindow window;
    named<QLineEdit>(window, "inboxEdit")->setText(inbox);
    auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
    taskEdit->setText("Lab-3");
    emit taskEdit->editingFinished();
    auto* panel = named<MarkingPanel>(window, "markingPanel");
    QVector<QThread*> loggedOn;
    connect(
        panel, &MarkingPanel::log, this, [&loggedOn] { loggedOn << QThread::currentThread(); },
        Qt::DirectConnection);
    auto* check = named<QCheckBox>(window, "deadlineCheck");
    auto* edit = named<QDateTimeEdit>(window, "deadlineEdit");
    const QDateTime deadline(QDate(2026, 12, 13), QTime(8, 0));
    edit->setDateTime(deadline);
    check->setChecked(true);
    QVERIFY(waitUntil([&] { return logLines(window).contains(sentence); }, 5000));
    settle();
    QCOMPARE(logLines(window).filter("未能随任务保存"), QStringList{sentence});
    QCOMPARE(loggedOn, QVector<QThread*>{QThread::currentThread()});
    QVERIFY(check->isChecked());
    QCOMPARE(edit->dateTime(), deadline);
    QCOMPARE(panel->basis().deadline, deadline);
    QCOMPARE(tree(inbox), before);
    QCOMPARE(readFile(folder ? obstacle + "/inside" : obstacle), QByteArray("kept"));

    QVERIFY(folder ? QDir(obstacle).removeRecursively() : QFile::remove(obstacle));
    edit->setDateTime(deadline.addSecs(3600));
    emit edit->editingFinished();
    QVERIFY(
        waitUntil([&] { return keptDeadline(inbox, "Lab-3") == deadline.addSecs(3600); }, 5000));
    settle();
    QCOMPARE(logLines(window).filter("未能随任务保存"), QStringList{sentence});
}

// Serving on the LAN is remembered only by a server that started with it: a box checked and the
// window closed opens the next start on this machine only, and unchecking is kept at once.
void MarkingWindowTest::lanChoiceKeptOnlyOnceServed()
{
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        named<QCheckBox>(window, "lanCheck")->setChecked(true);
        window.close();
    }
    {
        MainWindow window;
        QVERIFY(!named<QCheckBox>(window, "lanCheck")->isChecked());
    }
    // As a server that served on the LAN left it; the next start shows it, and unchecking it is
    // kept when the window closes.
    QSettings().setValue("teacher/lan", true);
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(named<QCheckBox>(window, "lanCheck")->isChecked());
        QVERIFY(!named<FileServer>(window, "server")->isListening());
        named<QCheckBox>(window, "lanCheck")->setChecked(false);
        window.close();
    }
    QCOMPARE(QSettings().value("teacher/lan").toBool(), false);
}

// A teacher whose catalogue carries the deadline: the student tab shows it in local time; one
// without it shows none.
void MarkingWindowTest::studentSeesTheDeadline()
{
    const QDateTime deadline(QDate(2026, 12, 13), QTime(18, 0));
    QJsonObject catalog = Wire::Message::catalog("Lab-3", "实验三", QJsonArray());
    catalog.insert(Wire::Key::deadline, Wire::wireDeadline(deadline));
    QTcpServer teacher;
    QVERIFY(teacher.listen(QHostAddress::LocalHost, 0));
    connect(&teacher, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = teacher.nextPendingConnection())
            socket->write(Wire::json(catalog));
    });
    MainWindow window;
    named<QLineEdit>(window, "hostEdit")->setText("127.0.0.1");
    named<QSpinBox>(window, "clientPortSpin")->setValue(teacher.serverPort());
    auto* client = named<FileClient>(window, "client");
    auto* label = named<QLabel>(window, "taskLabel");
    click(window, "listButton");
    QTRY_VERIFY(!client->isActive());
    QCOMPARE(
        label->text(),
        QStringLiteral("当前任务：实验三（Lab-3）；可下载0个文件。截止时间：2026-12-13 18:00。"));

    catalog.remove(Wire::Key::deadline);
    click(window, "listButton");
    QTRY_VERIFY(!client->isActive());
    QCOMPARE(label->text(), QStringLiteral("当前任务：实验三（Lab-3）；可下载0个文件。"));
}

// What the preview shows before anything is kept: the columns taken, the title skipped, the first
// students, every rejected line and the total.
void MarkingWindowTest::importPreview()
{
    QByteArray bytes = QStringLiteral("2024级计科1班名单\n序号,学号,姓名\n1,S 1,张三\n").toUtf8();
    for (int i = 2; i <= 14; ++i)
        bytes += QStringLiteral("%1,S%1,学生%1\n").arg(i).toUtf8();
    Roster::List list;
    QString error;
    QVERIFY2(Roster::parse(bytes, list, error), qPrintable(error));
    RosterImportDialog dialog(QStringLiteral("名单.csv"), list);
    QCOMPARE(named<QLabel>(dialog, "fileLabel")->text(), QStringLiteral("名单.csv（UTF-8）"));
    QCOMPARE(named<QLabel>(dialog, "columnsLabel")->text(),
             QStringLiteral("学号：第2列“学号”；姓名：第3列“姓名”"));
    QCOMPARE(named<QLabel>(dialog, "totalLabel")->text(),
             QStringLiteral("共13人；1行未导入；跳过标题行：第1行。"));
    const auto* table = named<QTableWidget>(dialog, "studentsTable");
    QCOMPARE(table->rowCount(), RosterImportDialog::ShownStudents);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("4"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("S2"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("学生2"));
    QCOMPARE(named<QPlainTextEdit>(dialog, "rejectedText")->toPlainText(),
             QStringLiteral("第3行：学号“S 1”无效：应为1～32位英文字母、数字、下划线或短横线。"));

    // Cancelled: the roster shown stays as it was, and the cancel is logged.
    QVERIFY(writeFile(temp->filePath("one.csv"), "S1\n"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(named<MarkingPanel>(window, "markingPanel")->isRead());
    ModalAnswerer answerer;
    answerer.choose(temp->filePath("one.csv"));
    answerer.press(Qt::Key_Escape);
    click(window, "importRosterButton");
    QTRY_COMPARE(answerer.pending(), 0);
    QCOMPARE(lastLine(window), QStringLiteral("已取消导入名单：one.csv。"));
    QCOMPARE(named<QLabel>(window, "rosterLabel")->text(), QStringLiteral("未导入名单。"));
}

// The demo button fills the demo's task, title and identity only where the fields are empty.
void MarkingWindowTest::demoFillsOnlyEmptyFields()
{
    MainWindow window;
    for (const char* name :
         {"taskIdEdit", "taskTitleEdit", "studentIdEdit", "studentNameEdit", "uploadEdit"})
        QCOMPARE(named<QLineEdit>(window, name)->text(), QString());
    QCOMPARE(named<QLineEdit>(window, "studentIdEdit")->placeholderText(),
             QStringLiteral("例如 2026001"));
    named<QLineEdit>(window, "studentNameEdit")->setText("王五");
    click(window, "demoButton");
    QCOMPARE(named<QLineEdit>(window, "taskIdEdit")->text(), QStringLiteral("qt-lab-01"));
    QCOMPARE(named<QLineEdit>(window, "taskTitleEdit")->text(),
             QStringLiteral("Qt文件传输综合实验"));
    QCOMPARE(named<QLineEdit>(window, "studentIdEdit")->text(), QStringLiteral("2026001"));
    QCOMPARE(named<QLineEdit>(window, "studentNameEdit")->text(), QStringLiteral("王五"));
    // The demo lives in the test's own documents folder.
    QVERIFY(named<QLineEdit>(window, "uploadEdit")->text().startsWith(TestHome::documents()));
}

QTEST_MAIN(MarkingWindowTest)
#include "tst_markingwindow.moc"
