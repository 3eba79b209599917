// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindow.h"

#include "connectionbanner.h"
#include "keyboard.h"
#include "marking/csvfield.h"
#include "marking/listedrecords.h"
#include "marking/naturalorder.h"
#include "marking/roster.h"
#include "marking/xlsxsheet.h"
#include "markingpanel.h"
#include "narrowfold.h"
#include "protocol/wire.h"
#include "tables.h"
#include "teacher/recordreader.h"
#include "teacherfinder.h"
#include "ui_mainwindow.h"
#include "util/background.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTextDocument>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QString demoRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("QtMarrowfieldDemo"));
}

// Said on the student tab only once the demo is set up: in a lesson each student has a window.
const QString DemoHint =
    QStringLiteral("一个窗口一次处理一个任务，可打开多个学生窗口演示并发提交。");

// The remembered lesson's keys. The student's 学号 and 姓名 are not among them: lab machines are
// shared, and a hand-in under the previous student's identity must not be one click away.
namespace Kept {
const QString Share = QStringLiteral("teacher/share");
const QString Inbox = QStringLiteral("teacher/inbox");
const QString Task = QStringLiteral("teacher/task");
const QString Title = QStringLiteral("teacher/title");
const QString Port = QStringLiteral("teacher/port");
const QString Lan = QStringLiteral("teacher/lan");
const QString Deadline = QStringLiteral("teacher/deadline");
const QString Downloads = QStringLiteral("student/downloads");
} // namespace Kept

// The demo's own task and identity, filled in only by the demo button.
const QString DemoTask = QStringLiteral("qt-lab-01");
const QString DemoTitle = QStringLiteral("Qt文件传输综合实验");
const QString DemoStudent = QStringLiteral("2026001");
const QString DemoName = QStringLiteral("张三");

// The logs keep their most recent lines.
constexpr int ServerLogLines = 500;
constexpr int ClientLogLines = 300;

// A question whose yes loses something (a transfer, a file): Enter and Escape both answer 否.
bool confirmed(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Where a chooser opens for a path: the path itself, or else the nearest folder above it that
// exists (the toolkit's dialog would otherwise open in the working folder).
QString startingPoint(const QString& path)
{
    if (path.trimmed().isEmpty() || QFileInfo::exists(path))
        return path;
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            break;
        folder = above;
    }
    return folder;
}

// A catalogue entry as a table row: its name and its size, sorted by bytes.
QList<QStandardItem*> fileRow(const QJsonObject& entry)
{
    const qint64 size = Wire::size(entry);
    const QList<QStandardItem*> row =
        Tables::cells({entry.value(Wire::Key::file).toString(), Tables::sizeText(size)});
    row.at(1)->setData(size, Tables::SortKeyRole);
    row.at(1)->setToolTip(Tables::exactSize(size));
    return row;
}

// After every fill: the order the header shows, and every column as wide as its content.
void fit(QTableView* view)
{
    QHeaderView* header = view->horizontalHeader();
    view->sortByColumn(header->sortIndicatorSection(), header->sortIndicatorOrder());
    Tables::fitColumns(view);
}

// A click into a date and time field places a cursor inside a section, where a typed digit is
// inserted and refused; selecting the clicked section lets the digits replace it.
class SectionSelector : public QObject
{
public:
    explicit SectionSelector(QDateTimeEdit* edit) : QObject(edit), edit(edit) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(
                0, edit, [field = edit] { field->setSelectedSection(field->currentSection()); });
        return false;
    }

private:
    QDateTimeEdit* edit;
};

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // The samples live in a static library; naming them here keeps them linked in.
    Q_INIT_RESOURCE(samples);

    ui->setupUi(this);
    fitToScreen();
    server.setObjectName(QStringLiteral("server"));
    client.setObjectName(QStringLiteral("client"));

    restoreLesson();
    // The class view leads; the per-submission list is the panel's second page. The tables take
    // the height the log does not need, and the submissions column the width the published
    // files do not.
    ui->submissionsColumn->removeWidget(ui->submissionsLabel);
    ui->submissionsColumn->removeWidget(ui->submissionsTable);
    ui->markingPanel->adoptSubmissions(ui->submissionsLabel);
    ui->markingPanel->adoptSubmissions(ui->submissionsTable);
    ui->submissionsColumn->setStretch(0, 1);
    ui->teacherTables->setStretch(0, 1);
    ui->teacherTables->setStretch(1, 3);
    ui->teacherPageLayout->setStretch(2, 4);
    ui->teacherPageLayout->setStretch(3, 1);
    QSizePolicy logPolicy = ui->serverLog->sizePolicy();
    logPolicy.setVerticalPolicy(QSizePolicy::Ignored);
    ui->serverLog->setSizePolicy(logPolicy);
    // At the smallest size the log keeps its newest line; the class view keeps the rest.
    ui->serverLog->setMinimumHeight(qMax(ui->serverLog->minimumSizeHint().height(),
                                         ui->serverLog->fontMetrics().lineSpacing() + 16));

    Tables::setup(ui->publishedTable, &publishedModel,
                  {QStringLiteral("文件名"), QStringLiteral("大小")});
    Tables::setup(ui->filesTable, &filesModel, {QStringLiteral("文件名"), QStringLiteral("大小")});
    submissionsOrder.setSourceModel(&submissionsModel);
    Tables::setup(ui->submissionsTable, &submissionsOrder);
    ui->deadlineEdit->setDateTime(QDateTime(QDate::currentDate(), QTime(23, 59)));
    // Headers readable before the first fill; fit() takes over from then on.
    for (QTableView* table : {ui->publishedTable, ui->filesTable, ui->submissionsTable})
        table->resizeColumnsToContents();
    // A title reads from its start; a path field keeps showing the folder's own name at its end.
    ui->taskTitleEdit->setCursorPosition(0);

    // What the class needs to connect, under the teacher's buttons; 查找教师 before the address.
    banner = new ConnectionBanner(ui->teacherPage);
    banner->setObjectName(QStringLiteral("connectionBanner"));
    ui->teacherPageLayout->insertWidget(ui->teacherPageLayout->indexOf(ui->teacherTables), banner);
    auto* findButton = new QPushButton(QStringLiteral("查找教师(&L)"), ui->studentConnectionGroup);
    findButton->setObjectName(QStringLiteral("findTeacherButton"));
    ui->clientAddressRow->insertWidget(0, findButton);
    QWidget::setTabOrder(ui->hostEdit->previousInFocusChain(), findButton);
    connect(findButton, &QPushButton::clicked, this, &MainWindow::findTeacher);
    connect(&announcer, &Announcer::log, this,
            [this](const QString& line) { ui->serverLog->appendPlainText(line); });

    ui->serverLog->document()->setMaximumBlockCount(ServerLogLines);
    ui->clientLog->document()->setMaximumBlockCount(ClientLogLines);

    // A narrow screen lays the student's two columns, and the teacher's two tables, one above
    // the other.
    new NarrowFold(ui->studentScroll->viewport(), ui->studentPageLayout,
                   [this] { return NarrowFold::sideBySide(ui->studentPageLayout); });
    auto* teacherFold = new NarrowFold(ui->teacherScroll->viewport(), ui->teacherTables, [this] {
        const QMargins page = ui->teacherPageLayout->contentsMargins();
        const QTableView* tables[] = {ui->publishedTable, ui->submissionsTable};
        return page.left() + page.right() +
               NarrowFold::sideBySide(ui->teacherTables, [&tables](int i) {
                   return NarrowFold::tableWidth(tables[i]);
               });
    });
    for (QTableView* table : {ui->publishedTable, ui->submissionsTable})
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, teacherFold,
                &NarrowFold::update);
    // The class settings' long rows give their last fields a row of their own.
    new RowWrap(ui->teacherScroll, ui->teacherSettingsLayout,
                {{ui->taskRow, {ui->lanCheck, ui->deadlineCheck, ui->deadlineEdit}},
                 {ui->folderRow, {ui->demoButton}}});

    Keyboard::enterPressesButtons(this);
    Keyboard::enterPresses(
        {ui->taskIdEdit, ui->taskTitleEdit, ui->serverPortSpin, ui->shareEdit, ui->inboxEdit},
        ui->startServerButton);
    Keyboard::enterPresses({ui->hostEdit, ui->clientPortSpin}, ui->listButton);
    Keyboard::enterPresses({ui->filesTable, ui->downloadDirEdit}, ui->downloadButton);
    Keyboard::enterPresses({ui->studentIdEdit, ui->studentNameEdit, ui->uploadEdit},
                           ui->uploadButton);

    // Every handler of the server's and the client's signals has the window as context, so the
    // destructor's disconnect reaches all of them.
    connect(ui->shareBrowseButton, &QPushButton::clicked, this,
            [this] { chooseDirectory(ui->shareEdit); });
    // The roster and the deadline kept with a task follow the inbox and the task named.
    const auto placeMarking = [this] {
        const QString inbox = ui->inboxEdit->text();
        const QString task = ui->taskIdEdit->text().trimmed();
        ui->markingPanel->setPlace(inbox, task);
        placeRecords(inbox, task);
    };
    connect(ui->inboxEdit, &QLineEdit::editingFinished, this, placeMarking);
    connect(ui->taskIdEdit, &QLineEdit::editingFinished, this, placeMarking);
    connect(ui->inboxBrowseButton, &QPushButton::clicked, this, [this, placeMarking] {
        chooseDirectory(ui->inboxEdit);
        placeMarking();
    });
    connect(ui->downloadBrowseButton, &QPushButton::clicked, this,
            [this] { chooseDirectory(ui->downloadDirEdit); });
    connect(ui->uploadBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseUploadFile);
    connect(ui->startServerButton, &QPushButton::clicked, this, &MainWindow::startServer);
    connect(ui->stopServerButton, &QPushButton::clicked, this, &MainWindow::stopServer);
    connect(ui->demoButton, &QPushButton::clicked, this, &MainWindow::createDemo);
    connect(ui->inboxOpenButton, &QPushButton::clicked, this, &MainWindow::openInbox);
    connect(ui->exportButton, &QPushButton::clicked, this, &MainWindow::exportRecords);
    connect(&server, &FileServer::changed, this, &MainWindow::refresh);
    connect(&server, &FileServer::log, &teacherLog, &TeacherLog::serverLine);
    connect(&server, &FileServer::turnedAway, &teacherLog, &TeacherLog::turnedAway);
    connect(&teacherLog, &TeacherLog::line, this,
            [this](const QString& line) { ui->serverLog->appendPlainText(line); });
    connect(&server, &FileServer::submissionSaved, this, &MainWindow::scheduleRecords);
    connect(&listing, &QFutureWatcher<Listing>::finished, this, &MainWindow::listed);
    connect(ui->deadlineCheck, &QCheckBox::toggled, this, &MainWindow::applyDeadline);
    // Kept once the teacher has finished typing, not at every step on the way.
    ui->deadlineEdit->setKeyboardTracking(false);
    if (auto* field = ui->deadlineEdit->findChild<QLineEdit*>())
        field->installEventFilter(new SectionSelector(ui->deadlineEdit));
    connect(ui->deadlineEdit, &QDateTimeEdit::editingFinished, this, &MainWindow::applyDeadline);
    connect(ui->markingPanel, &MarkingPanel::log, this,
            [this](const QString& line) { ui->serverLog->appendPlainText(line); });
    connect(ui->markingPanel, &MarkingPanel::deadlineLoaded, this,
            [this](const QDateTime& deadline) {
                {
                    const QSignalBlocker checkBlocker(ui->deadlineCheck);
                    const QSignalBlocker editBlocker(ui->deadlineEdit);
                    ui->deadlineCheck->setChecked(deadline.isValid());
                    if (deadline.isValid())
                        ui->deadlineEdit->setDateTime(deadline);
                }
                applyDeadline();
            });
    // Same records, other states: the table is filled again.
    connect(ui->markingPanel, &MarkingPanel::statesChanged, this, &MainWindow::restateRecords);
    connect(ui->hostEdit, &QLineEdit::textChanged, this, &MainWindow::invalidateCatalog);
    connect(ui->clientPortSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &MainWindow::invalidateCatalog);
    connect(ui->listButton, &QPushButton::clicked, this, &MainWindow::fetch);
    connect(ui->downloadButton, &QPushButton::clicked, this, &MainWindow::download);
    connect(ui->uploadButton, &QPushButton::clicked, this, &MainWindow::upload);
    // Set before the client reports the cancelled task's end.
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { cancelling = true; });
    connect(ui->cancelButton, &QPushButton::clicked, &client, &FileClient::cancel);
    connect(&client, &FileClient::catalogReceived, this, &MainWindow::updateCatalog);
    connect(&client, &FileClient::status, this,
            [this](const QString& text) { ui->clientStatusLabel->setText(text); });
    connect(&client, &FileClient::finished, this, &MainWindow::taskFinished);
    connect(&client, &FileClient::receiptReceived, this,
            [this](const QJsonObject& receipt) { lastReceipt = receipt; });
    connect(&client, &FileClient::progress, this, &MainWindow::showProgress);
    progressTimer.setSingleShot(true);
    connect(&progressTimer, &QTimer::timeout, this,
            [this] { paintProgress(progressBytes, progressTotal); });
    connect(ui->filesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::refresh);

    placeMarking();
    refresh();
}

MainWindow::~MainWindow()
{
    // What stopping and cancelling emit must not reach a window being torn down, nor what fields
    // emit when they lose the focus as they are deleted.
    server.disconnect(this);
    server.disconnect(&teacherLog);
    client.disconnect(this);
    for (QObject* sender : std::initializer_list<QObject*>{
             ui->inboxEdit, ui->taskIdEdit, ui->deadlineEdit, ui->deadlineCheck, ui->markingPanel})
        sender->disconnect(this);
    server.stop();
    client.cancel();
    // A listing still under way ends here, not while the program is being taken down.
    listing.waitForFinished();
    delete ui;
}

void MainWindow::fitToScreen()
{
    // A window manager adds its title bar above the client area.
    constexpr int TitleBarAllowance = 40;
    // The class view's columns and the published files side by side need this much; a smaller
    // screen is used whole.
    constexpr int ClassViewWidth = 1366;
    const QRect available = screen()->availableGeometry();
    QSize fitted = size().expandedTo(QSize(ClassViewWidth, 0));
    resize(fitted.boundedTo(available.size() - QSize(0, TitleBarAllowance)));
}

void MainWindow::setAddressSource(AddressSource source)
{
    addressSource = std::move(source);
    refresh();
}

QString MainWindow::stopQuestion(bool closing) const
{
    QStringList parts;
    if (server.isListening()) {
        parts << (closing ? QStringLiteral("教师端正在为课堂服务，现有%1个学生连接。关闭窗口会停止"
                                           "教师端：正在进行的提交会中断且不计入，学生也无法再下载"
                                           "或提交。")
                          : QStringLiteral("现有%1个学生连接。停止教师端会中断它们：正在进行的提交"
                                           "不计入，学生也无法再下载或提交。"))
                     .arg(server.peerCount());
    }
    if (closing && client.isActive())
        parts << QStringLiteral("学生端的任务仍在进行，关闭会中断它：正在提交的作业不计入，"
                                "需要重新提交。");
    if (parts.isEmpty())
        return QString();
    parts << (closing ? QStringLiteral("仍要关闭窗口？") : QStringLiteral("仍要停止教师端？"));
    return parts.join(QLatin1Char('\n'));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    rememberLesson(false);
    const QString question = stopQuestion(true);
    if (!question.isEmpty() && !confirmed(this, QStringLiteral("关闭窗口"), question)) {
        event->ignore();
        return;
    }
    client.cancel();
    server.stop();
    event->accept();
}

void MainWindow::startServer()
{
    const auto port = quint16(ui->serverPortSpin->value());
    const bool lan = ui->lanCheck->isChecked();
    const QString title = ui->taskTitleEdit->text();
    const QString taskId = ui->taskIdEdit->text().trimmed();
    const QString inboxDir = ui->inboxEdit->text();
    const QString shareDir = ui->shareEdit->text();
    const QHostAddress address(lan ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost);

    QString error;
    if (!server.start(shareDir, inboxDir, taskId, title, address, port, error)) {
        ui->serverLog->appendPlainText(error);
        return;
    }

    servingLan = lan;
    if (lan)
        announcer.start({server.serverPort(), server.currentTaskId(),
                         server.catalog().value(Wire::Key::title).toString(),
                         Discovery::newCode()});

    publishedModel.removeRows(0, publishedModel.rowCount());
    const QJsonArray files = server.catalog().value(Wire::Key::files).toArray();
    for (const QJsonValue& value : files)
        publishedModel.appendRow(fileRow(value.toObject()));
    fit(ui->publishedTable);
    // The student tab of the same window then points at this server.
    if (ui->hostEdit->text() == QLatin1String("127.0.0.1") && !client.isActive())
        ui->clientPortSpin->setValue(server.serverPort());
    ui->markingPanel->keepWithTask(server.submissionStore().root, server.currentTaskId());
    rememberLesson(true);
    placeRecords(inboxDir, server.currentTaskId(),
                 std::make_shared<RecordReader>(server.submissionStore().root));
    refresh();
}

void MainWindow::stopServer()
{
    // A stop is asked for; it is questioned only when it cuts connections short.
    const QString question = server.peerCount() > 0 ? stopQuestion(false) : QString();
    if (!question.isEmpty() && !confirmed(this, QStringLiteral("停止教师端"), question))
        return;
    server.stop();
}

void MainWindow::openInbox()
{
    const QString root = server.submissionStore().root;
    const QString path = root.isEmpty() ? ui->inboxEdit->text() : root;
    // Without a file manager nothing would happen at all; the log then points to the folder.
    if (path.trimmed().isEmpty())
        ui->serverLog->appendPlainText(QStringLiteral("请先填写收件目录。"));
    else if (!QFileInfo(path).isDir())
        ui->serverLog->appendPlainText(QStringLiteral("收件目录不存在，无法打开：") + path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ui->serverLog->appendPlainText(
            QStringLiteral("没有可以打开收件目录的文件管理器，请自行打开：") + path);
}

void MainWindow::scheduleRecords()
{
    if (listing.isRunning())
        listAgain = true;
    else
        startListing();
}

// By student in natural order, then by time; the export follows the same order. Each student
// and time is keyed once, so a full inbox sorts in a few milliseconds.
static void sortByStudentThenTime(QVector<QJsonObject>& list)
{
    struct Keyed
    {
        int student;
        qint64 time;
        int index;
    };
    QHash<QString, int> studentIndex;
    std::vector<std::pair<QCollatorSortKey, QString>> students;
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i) {
        const QString student = list.at(i).value(Wire::Key::student).toString();
        auto found = studentIndex.constFind(student);
        if (found == studentIndex.constEnd()) {
            found = studentIndex.insert(student, int(students.size()));
            students.emplace_back(Order::naturalKey(student), student);
        }
        const QDateTime time = Roster::receivedAt(list.at(i));
        keyed.push_back({found.value(), time.isValid() ? time.toMSecsSinceEpoch() : 0, i});
    }
    std::vector<int> byName(students.size());
    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = int(i);
    std::sort(byName.begin(), byName.end(), [&students](int a, int b) {
        return students[size_t(a)].first.compare(students[size_t(b)].first) < 0;
    });
    // Students the collator cannot tell apart share a rank, so that time decides between them.
    std::vector<int> rank(students.size());
    for (size_t i = 0; i < byName.size(); ++i) {
        const bool same = i > 0 && students[size_t(byName[i - 1])].first.compare(
                                       students[size_t(byName[i])].first) == 0;
        rank[size_t(byName[i])] = same ? rank[size_t(byName[i - 1])] : int(i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&rank](const Keyed& a, const Keyed& b) {
        const int left = rank[size_t(a.student)];
        const int right = rank[size_t(b.student)];
        return left != right ? left < right : a.time < b.time;
    });
    QVector<QJsonObject> sorted;
    sorted.reserve(list.size());
    for (const Keyed& entry : keyed)
        sorted.append(list.at(entry.index));
    list.swap(sorted);
}

void MainWindow::placeRecords(const QString& inbox, const QString& task,
                              std::shared_ptr<RecordReader> reader)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!reader && lister && inbox == listerInbox && task == listerTask)
        return;
    if (!reader) {
        // An inbox named but not served is read where it is; one that does not exist yet has
        // nothing to read until a server makes it.
        const QFileInfo folder(inbox);
        reader = std::make_shared<RecordReader>(
            QDir::isAbsolutePath(inbox) && folder.isDir() ? folder.canonicalFilePath() : QString());
    }
    lister = std::move(reader);
    listerInbox = inbox;
    listerTask = task;
    refill = true;
    scheduleRecords();
}

void MainWindow::restateRecords()
{
    scheduleRecords();
}

void MainWindow::startListing()
{
    // The listing's reader changes hands only here and in listed(), on the window's thread.
    Q_ASSERT(QThread::currentThread() == thread());
    listAgain = false;
    listingFrom = lister;
    if (!listingFrom)
        return;
    listing.setFuture(Background::run<Listing>(
        [store = listingFrom, inbox = listerInbox, task = listerTask,
         basis = ui->markingPanel->basis()] { return list(*store, inbox, task, basis); }));
}

// Runs beside the event loop, the only user of `reader` while it runs.
MainWindow::Listing MainWindow::list(RecordReader& reader, const QString& inbox,
                                     const QString& task, const MarkingPanel::Basis& basis)
{
    Listing listing;
    listing.inbox = inbox;
    listing.task = task;
    listing.root = reader.root;
    if (!reader.root.isEmpty() && Wire::identifier(task)) {
        // The marking counts every student folder; the table lists at most MaxRecords.
        listing.every = Listed::records(reader, task);
        listing.records = listing.every.mid(0, RecordReader::MaxRecords);
    }
    sortByStudentThenTime(listing.records);
    listing.basis = basis;
    listing.states = MarkingPanel::statesOf(basis, listing.every);
    // 学号 in upper case of the 名单外 students: asked once per listed record.
    QSet<QString> unlisted;
    if (basis.rostered) {
        for (const Roster::Status& status : qAsConst(listing.states)) {
            if (status.state == Roster::State::Unlisted)
                unlisted.insert(status.student.toUpper());
        }
    }
    listing.rows = SubmissionModel::rowsOf(listing.records, basis.deadline, unlisted);
    return listing;
}

void MainWindow::listed()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A listing of another inbox or task, or on a roster or deadline changed since, is dropped:
    // the next listing, already asked for, shows the present.
    if (listingFrom == lister && listing.future().resultCount() > 0 &&
        listing.result().basis.version == ui->markingPanel->basis().version)
        showRecords(listing.result());
    listingFrom.reset();
    if (listAgain)
        startListing();
}

void MainWindow::showRecords(const Listing& fresh)
{
    // Rows of records still listed unchanged stay as they are; new states of the same records
    // change their 状态 cells only.
    const bool whole = std::exchange(refill, false);
    records = fresh.records;

    ui->markingPanel->setRecords(fresh.every, fresh.root, fresh.task, fresh.basis, fresh.states);
    const QVector<int> added = submissionsModel.setRows(fresh.rows, whole);
    // A new table is fitted to the rows on the screen; new rows only ever widen a column.
    if (whole || added.size() == submissionsModel.rowCount()) {
        Tables::fitColumns(ui->submissionsTable);
    } else if (!added.isEmpty()) {
        QVector<int> rows;
        for (const int row : added)
            rows.append(submissionsOrder.mapFromSource(submissionsModel.index(row, 0)).row());
        Tables::fitColumns(ui->submissionsTable, rows, true);
    }
    ui->submissionsLabel->setText(
        QStringLiteral("当前任务已完成提交 %1 份（最多显示%2份）；重复提交保留独立版本。")
            .arg(records.size())
            .arg(RecordReader::MaxRecords) +
        (fresh.every.size() > records.size() ? RecordReader::cutText(fresh.every.size())
                                             : QString()));
    refresh();
}

void MainWindow::refresh()
{
    const bool listening = server.isListening();
    if (!listening) {
        // Not one announcement more once the class can no longer connect.
        announcer.stop();
        banner->showStopped();
    } else if (!servingLan)
        banner->showLocalOnly();
    else
        banner->showLan(lanAddresses(), server.serverPort(),
                        announcer.isAnnouncing() ? announcer.announcement().code : QString());
    ui->teacherSettings->setEnabled(!listening);
    ui->startServerButton->setEnabled(!listening && !server.isStopping());
    ui->stopServerButton->setEnabled(listening);
    ui->exportButton->setEnabled(!records.isEmpty());
    if (listening)
        ui->serverStatusLabel->setText(QStringLiteral("正在监听 %1:%2；当前连接 %3 / %4。任务：%5")
                                           .arg(listenAddressText())
                                           .arg(server.serverPort())
                                           .arg(server.peerCount())
                                           .arg(FileServer::MaxPeers)
                                           .arg(ui->taskIdEdit->text()));
    else if (server.isStopping())
        ui->serverStatusLabel->setText(
            QStringLiteral("教师端正在停止：正在保存并回执%1份已收齐的提交，最多%2秒。")
                .arg(server.finishingCount())
                .arg(FileServer::StopGraceMs / 1000));
    else
        ui->serverStatusLabel->setText(
            QStringLiteral("教师端未监听。启动后会刷新发布列表，并读取当前任务的历史提交。"));

    const bool busy = client.isActive();
    const bool empty = catalog.isEmpty();
    // While a task runs the keyboard waits on the cancel button (a locked group would drop it);
    // afterwards it goes back where it was.
    if (busy && !ui->cancelButton->isEnabled()) {
        taskFocus = QApplication::focusWidget();
        ui->cancelButton->setEnabled(true);
        if (taskFocus && ui->studentTab->isAncestorOf(taskFocus))
            ui->cancelButton->setFocus(Qt::OtherFocusReason);
    }
    ui->studentConnectionGroup->setEnabled(!busy);
    ui->submissionGroup->setEnabled(!busy);
    ui->filesTable->setEnabled(!busy);
    ui->downloadDirEdit->setEnabled(!busy);
    ui->downloadBrowseButton->setEnabled(!busy);
    ui->downloadButton->setEnabled(!busy && !empty && ui->filesTable->currentIndex().isValid());
    ui->uploadButton->setEnabled(!busy && !empty);
    if (!busy && taskFocus && ui->cancelButton->hasFocus() && taskFocus->isEnabled())
        taskFocus->setFocus(Qt::OtherFocusReason);
    ui->cancelButton->setEnabled(busy);
}

QString MainWindow::listenAddressText() const
{
    if (!servingLan)
        return QStringLiteral("127.0.0.1");
    const QStringList texts = lanAddresses();
    return texts.isEmpty() ? QStringLiteral("未发现局域网IPv4地址")
                           : texts.join(QStringLiteral(" / "));
}

QStringList MainWindow::lanAddresses() const
{
    return ConnectionBanner::reachable(addressSource());
}

void MainWindow::findTeacher()
{
    if (!teacherFinder) {
        teacherFinder = new TeacherFinder(this);
        teacherFinder->setObjectName(QStringLiteral("teacherFinder"));
        connect(teacherFinder, &TeacherFinder::chosen, this,
                [this](const QString& host, quint16 port) {
                    ui->hostEdit->setText(host);
                    ui->clientPortSpin->setValue(port);
                });
    }
    teacherFinder->show();
    teacherFinder->raise();
    teacherFinder->activateWindow();
}

void MainWindow::chooseDirectory(QLineEdit* field)
{
    const QString directory = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择目录"), startingPoint(field->text()), QFileDialog::ShowDirsOnly);
    if (!directory.isEmpty())
        field->setText(directory);
}

void MainWindow::chooseUploadFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择作业文件"),
                                                      startingPoint(ui->uploadEdit->text()));
    if (!path.isEmpty())
        ui->uploadEdit->setText(path);
}

void MainWindow::invalidateCatalog()
{
    catalog = QJsonObject();
    catalogDeadline = QDateTime();
    filesModel.removeRows(0, filesModel.rowCount());
    ui->taskLabel->setText(QStringLiteral("地址或端口已改变，请刷新任务与文件。"));
    refresh();
}

void MainWindow::fetch()
{
    invalidateCatalog();
    // Nothing was changed: the list is only asked for again, and a failure says why below.
    ui->taskLabel->setText(QStringLiteral("尚未取得任务与文件列表。"));
    QString error;
    const int finishedBefore = finishedTasks;
    if (!client.fetch(ui->hostEdit->text(), quint16(ui->clientPortSpin->value()), error))
        refused(error, finishedBefore);
    refresh();
}

void MainWindow::updateCatalog(const QJsonObject& catalog)
{
    this->catalog = catalog;
    filesModel.removeRows(0, filesModel.rowCount());
    const QJsonArray files = catalog.value(Wire::Key::files).toArray();
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const QList<QStandardItem*> row = fileRow(entry);
        row.first()->setData(entry, Qt::UserRole);
        filesModel.appendRow(row);
    }
    fit(ui->filesTable);
    catalogDeadline = Roster::deadlineOnWire(catalog.value(Roster::CatalogDeadlineKey));
    ui->taskLabel->setText(
        Catalog::taskLine(catalog) +
        (catalogDeadline.isValid()
             ? QStringLiteral("截止时间：%1。").arg(Roster::deadlineText(catalogDeadline))
             : QString()));
    if (filesModel.rowCount() > 0)
        ui->filesTable->selectRow(0);
    refresh();
}

void MainWindow::download()
{
    const QModelIndex current = ui->filesTable->currentIndex();
    if (!current.isValid())
        return;
    const QJsonObject entry = filesModel.item(current.row(), 0)->data(Qt::UserRole).toJsonObject();
    QString target;
    QString error;
    if (!Catalog::downloadTarget(ui->downloadDirEdit->text(), entry, target, error)) {
        refused(error, finishedTasks);
        return;
    }
    // Replacing is allowed only for the file the student agreed to replace; one that appears
    // during the download stays.
    const bool replace = QFileInfo::exists(target);
    if (replace && !confirmed(this, QStringLiteral("替换确认"),
                              QStringLiteral("校验成功后替换此文件？\n") + target))
        return;

    const int finishedBefore = finishedTasks;
    if (!client.download(ui->hostEdit->text(), quint16(ui->clientPortSpin->value()),
                         catalog.value(Wire::Key::task).toString(), entry, target, replace, error))
        refused(error, finishedBefore);
    refresh();
}

void MainWindow::upload()
{
    const QString path = ui->uploadEdit->text();
    const QString name = ui->studentNameEdit->text().trimmed();
    const QString studentId = ui->studentIdEdit->text().trimmed();
    const QString taskId = catalog.value(Wire::Key::task).toString();
    const auto port = quint16(ui->clientPortSpin->value());
    const QString host = ui->hostEdit->text();

    QString error;
    const int finishedBefore = finishedTasks;
    if (!client.upload(host, port, taskId, studentId, name, path, error))
        refused(error, finishedBefore);
    refresh();
}

void MainWindow::showProgress(qint64 bytes, qint64 total)
{
    progressBytes = bytes;
    progressTotal = total;
    // A new total (a new task or stage), a start and an end are shown at once; what comes
    // between waits for the interval, and the latest of it is shown when the interval is over.
    if (total != shownTotal || bytes == 0 || bytes >= total || !progressShown.isValid() ||
        progressShown.elapsed() >= FileClient::ProgressIntervalMs) {
        paintProgress(bytes, total);
        return;
    }
    if (!progressTimer.isActive())
        progressTimer.start(int(FileClient::ProgressIntervalMs - progressShown.elapsed()));
}

void MainWindow::paintProgress(qint64 bytes, qint64 total)
{
    progressTimer.stop();
    progressShown.start();
    if (bytes == shownBytes && total == shownTotal)
        return;
    shownBytes = bytes;
    shownTotal = total;
    ui->progressBar->setValue(total <= 0 ? 0 : int(bytes * 1000 / total));
    ui->progressLabel->setText(QStringLiteral("本机已处理 %1 / %2；提交完成仍需教师回执。")
                                   .arg(Tables::sizeText(bytes), Tables::sizeText(total)));
}

void MainWindow::refused(const QString& error, int finishedBefore)
{
    ui->clientStatusLabel->setText(error);
    // A task that began and ended on the way out has been logged by its own finish.
    if (finishedTasks != finishedBefore)
        return;
    ui->progressBar->setValue(0);
    ui->progressLabel->setText(QStringLiteral("本次请求未发出，请按下方提示修改后重试。"));
    logStudent(error);
}

void MainWindow::logStudent(const QString& text)
{
    ui->clientLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                                   QLatin1Char(' ') + text);
}

void MainWindow::taskFinished(bool success, const QString& text)
{
    ++finishedTasks;
    // The last reported progress first, so that a failure leaves the bar where the task ended.
    if (progressTimer.isActive())
        paintProgress(progressBytes, progressTotal);
    // The finish replaces the text; a later progress of the next task is shown in full again.
    shownBytes = -1;
    shownTotal = -1;
    if (success) {
        ui->progressBar->setValue(1000);
        ui->progressLabel->setText(QStringLiteral("本次请求已完成。"));
    } else {
        ui->progressLabel->setText(QStringLiteral("本次请求未获成功确认，请查看下方原因。"));
    }
    const bool cancelled = std::exchange(cancelling, false);
    if (!success && !cancelled && !client.reachedTeacher()) {
        const QString unreached =
            text + QStringLiteral("未能连接 %1:%2：请确认教师已勾选“允许局域网连接”，"
                                  "并核对地址和端口与教师屏幕上的一致。")
                       .arg(ui->hostEdit->text())
                       .arg(ui->clientPortSpin->value());
        ui->clientStatusLabel->setText(unreached);
        logStudent(unreached);
        refresh();
        return;
    }
    // The teacher counts a hand-in after the deadline it announced as late; the student hears it.
    const bool late = success && Roster::late(lastReceipt, catalogDeadline);
    lastReceipt = QJsonObject();
    logStudent(late ? text + Roster::lateNote() : text);
    refresh();
}

void MainWindow::createDemo()
{
    const QString root = demoRoot();
    const QDir rootDir(root);
    for (const char* name : {"share", "inbox", "downloads", "student"}) {
        if (!QDir().mkpath(rootDir.filePath(QLatin1String(name)))) {
            ui->serverLog->appendPlainText(QStringLiteral("无法创建演示目录。"));
            return;
        }
    }

    const QStringList samples{QStringLiteral("课程说明.txt"), QStringLiteral("empty.bin"),
                              QStringLiteral("binary_sample.dat"),
                              QStringLiteral("2026001_作业.txt")};
    for (int i = 0; i < samples.size(); ++i) {
        const QString prefix = i < 3 ? QStringLiteral("share/") : QStringLiteral("student/");
        const QString target = rootDir.filePath(prefix + samples.at(i));
        // Whatever is there already, file or folder, is the user's.
        if (QFileInfo::exists(target))
            continue;
        QFile resource(QStringLiteral(":/demo/") + samples.at(i));
        QSaveFile file(target);
        if (!resource.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly)) {
            ui->serverLog->appendPlainText(QStringLiteral("无法写入演示文件。"));
            return;
        }
        const QByteArray bytes = resource.readAll();
        if (file.write(bytes) != bytes.size() || !file.commit()) {
            ui->serverLog->appendPlainText(QStringLiteral("演示文件保存失败。"));
            return;
        }
    }

    ui->shareEdit->setText(rootDir.filePath(QStringLiteral("share")));
    ui->inboxEdit->setText(rootDir.filePath(QStringLiteral("inbox")));
    ui->downloadDirEdit->setText(rootDir.filePath(QStringLiteral("downloads")));
    ui->uploadEdit->setText(rootDir.filePath(QStringLiteral("student/") + samples.at(3)));
    // What the teacher or student typed stays; only empty fields get the demo's values.
    const auto fill = [](QLineEdit* field, const QString& text) {
        if (field->text().trimmed().isEmpty())
            field->setText(text);
    };
    fill(ui->taskIdEdit, DemoTask);
    fill(ui->taskTitleEdit, DemoTitle);
    fill(ui->studentIdEdit, DemoStudent);
    fill(ui->studentNameEdit, DemoName);
    if (ui->teacherSettings->isEnabled()) {
        ui->markingPanel->setPlace(ui->inboxEdit->text(), ui->taskIdEdit->text().trimmed());
        placeRecords(ui->inboxEdit->text(), ui->taskIdEdit->text().trimmed());
    }
    ui->serverLog->appendPlainText(QStringLiteral("演示目录已准备：") + root +
                                   QStringLiteral("。已有文件保持原样。"));
    ui->clientStatusLabel->setText(DemoHint);
}

void MainWindow::exportRecords()
{
    // A workbook by default: a spreadsheet opens it with 学号 as text and times as shown here. The
    // CSV stays as it was, for scripts.
    const QString workbookFilter = QStringLiteral("Excel 工作簿 (*.xlsx)");
    QString filter = workbookFilter;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出提交记录"), QStringLiteral("提交记录_%1.xlsx").arg(listerTask),
        workbookFilter + QStringLiteral(";;CSV (*.csv)"), &filter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        QVector<QVector<QVariant>> rows;
        rows.reserve(records.size());
        for (const QJsonObject& record : qAsConst(records)) {
            const QString peer = record.value(Roster::PeerKey).toString();
            rows.append(
                {record.value(Wire::Key::id).toString(), record.value(Wire::Key::task).toString(),
                 record.value(Wire::Key::student).toString(),
                 record.value(Wire::Key::name).toString(), record.value(Wire::Key::file).toString(),
                 Wire::size(record), record.value(Wire::Key::sha256).toString(),
                 Roster::localTime(record), peer.isEmpty() ? Roster::unknownPeer() : peer});
        }
        QString error;
        if (Xlsx::write(path, QStringLiteral("提交记录"),
                        {QStringLiteral("回执编号"), QStringLiteral("任务编号"),
                         QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("文件名"),
                         QStringLiteral("字节数"), QStringLiteral("SHA256"),
                         QStringLiteral("收到时间（%1）").arg(Roster::localZoneText()),
                         QStringLiteral("来源地址")},
                        rows, error))
            ui->serverLog->appendPlainText(QStringLiteral("提交记录已导出：") + path);
        else
            ui->serverLog->appendPlainText(QStringLiteral("导出失败：") + error);
        return;
    }

    QString text =
        QStringLiteral("回执编号,任务编号,学号,姓名,文件名,字节数,SHA256,收到时间UTC\r\n");
    for (const QJsonObject& record : qAsConst(records)) {
        const auto field = [&record](const QString& key) {
            return Csv::field(record.value(key).toString());
        };
        text +=
            QStringList{field(Wire::Key::id),      field(Wire::Key::task),
                        field(Wire::Key::student), field(Wire::Key::name),
                        field(Wire::Key::file),    Csv::field(QString::number(Wire::size(record))),
                        field(Wire::Key::sha256),  field(Wire::Key::receivedAt)}
                .join(QLatin1Char(','));
        text += QStringLiteral("\r\n");
    }
    const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();

    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        ui->serverLog->appendPlainText(QStringLiteral("提交记录已导出：") + path);
    else
        ui->serverLog->appendPlainText(QStringLiteral("导出失败：") + file.errorString());
}

void MainWindow::applyDeadline()
{
    const bool set = ui->deadlineCheck->isChecked();
    ui->deadlineEdit->setEnabled(set);
    ui->markingPanel->setDeadline(set ? ui->deadlineEdit->dateTime() : QDateTime());
}

void MainWindow::restoreLesson()
{
    const QSettings kept;
    const QDir demo(demoRoot());
    ui->shareEdit->setText(
        kept.value(Kept::Share, demo.filePath(QStringLiteral("share"))).toString());
    ui->inboxEdit->setText(
        kept.value(Kept::Inbox, demo.filePath(QStringLiteral("inbox"))).toString());
    // A lesson downloads where the user's downloads go; a demo set up earlier keeps its own.
    const bool demoSetUp = QFileInfo(demo.path()).isDir();
    ui->downloadDirEdit->setText(
        kept.value(Kept::Downloads,
                   demoSetUp ? demo.filePath(QStringLiteral("downloads"))
                             : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
            .toString());
    if (demoSetUp) {
        ui->uploadEdit->setText(demo.filePath(QStringLiteral("student/2026001_作业.txt")));
        ui->clientStatusLabel->setText(DemoHint);
    }
    ui->taskIdEdit->setText(kept.value(Kept::Task).toString());
    ui->taskTitleEdit->setText(kept.value(Kept::Title).toString());
    bool number = false;
    const int port = kept.value(Kept::Port).toInt(&number);
    if (number)
        ui->serverPortSpin->setValue(port);
    ui->lanCheck->setChecked(kept.value(Kept::Lan, false).toBool());
    ui->deadlineCheck->setChecked(kept.value(Kept::Deadline, false).toBool());
    ui->deadlineEdit->setEnabled(ui->deadlineCheck->isChecked());
}

// The LAN choice is kept as on only by a server that started with it, so that unchecking it is
// kept at once and checking it alone never opens the next start to the network.
void MainWindow::rememberLesson(bool started)
{
    QSettings kept;
    kept.setValue(Kept::Share, ui->shareEdit->text());
    kept.setValue(Kept::Inbox, ui->inboxEdit->text());
    kept.setValue(Kept::Task, ui->taskIdEdit->text().trimmed());
    kept.setValue(Kept::Title, ui->taskTitleEdit->text());
    kept.setValue(Kept::Port, ui->serverPortSpin->value());
    kept.setValue(Kept::Deadline, ui->deadlineCheck->isChecked());
    kept.setValue(Kept::Downloads, ui->downloadDirEdit->text());
    if (started || !ui->lanCheck->isChecked())
        kept.setValue(Kept::Lan, ui->lanCheck->isChecked());
}
