// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "teacherpage.h"

#include "connectionbanner.h"
#include "demofolder.h"
#include "dialogs.h"
#include "discovery/outlets.h"
#include "keyboard.h"
#include "marking/csvfield.h"
#include "marking/listedrecords.h"
#include "marking/naturalorder.h"
#include "marking/xlsxsheet.h"
#include "narrowfold.h"
#include "protocol/wire.h"
#include "tables.h"
#include "ui_teacherpage.h"
#include "util/background.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QSaveFile>
#include <QSettings>
#include <QTableView>
#include <QTextDocument>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// The remembered lesson's keys of the teacher's tab.
namespace Kept {
const QString Share = QStringLiteral("teacher/share");
const QString Inbox = QStringLiteral("teacher/inbox");
const QString Task = QStringLiteral("teacher/task");
const QString Title = QStringLiteral("teacher/title");
const QString Port = QStringLiteral("teacher/port");
const QString Lan = QStringLiteral("teacher/lan");
const QString Deadline = QStringLiteral("teacher/deadline");
} // namespace Kept

// The log keeps its most recent lines.
constexpr int ServerLogLines = 500;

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

TeacherPage::TeacherPage(QWidget* parent) : QWidget(parent), ui(new Ui::TeacherPage)
{
    ui->setupUi(this);
    server.setObjectName(QStringLiteral("server"));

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
    submissionsOrder.setSourceModel(&submissionsModel);
    Tables::setup(ui->submissionsTable, &submissionsOrder);
    ui->deadlineEdit->setDateTime(QDateTime(QDate::currentDate(), QTime(23, 59)));
    // Headers readable before the first fill; fitting takes over from then on.
    for (QTableView* table : {ui->publishedTable, ui->submissionsTable})
        table->resizeColumnsToContents();
    // A title reads from its start; a path field keeps showing the folder's own name at its end.
    ui->taskTitleEdit->setCursorPosition(0);

    // What the class needs to connect, under the teacher's buttons.
    banner = new ConnectionBanner(ui->teacherPage);
    banner->setObjectName(QStringLiteral("connectionBanner"));
    ui->teacherPageLayout->insertWidget(ui->teacherPageLayout->indexOf(ui->teacherTables), banner);
    connect(&announcer, &Announcer::log, this, &TeacherPage::log);
    ui->serverLog->document()->setMaximumBlockCount(ServerLogLines);

    // A narrow screen lays the teacher's two tables one above the other.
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

    // Every handler of the server's signals has the page as context, so the destructor's
    // disconnect reaches all of them.
    connect(ui->shareBrowseButton, &QPushButton::clicked, this,
            [this] { Dialogs::chooseDirectory(this, ui->shareEdit); });
    // The roster and the deadline kept with a task follow the inbox and the task named.
    connect(ui->inboxEdit, &QLineEdit::editingFinished, this, &TeacherPage::placeMarking);
    connect(ui->taskIdEdit, &QLineEdit::editingFinished, this, &TeacherPage::placeMarking);
    connect(ui->inboxBrowseButton, &QPushButton::clicked, this, [this] {
        Dialogs::chooseDirectory(this, ui->inboxEdit);
        placeMarking();
    });
    connect(ui->startServerButton, &QPushButton::clicked, this, &TeacherPage::startServer);
    connect(ui->stopServerButton, &QPushButton::clicked, this, &TeacherPage::stopServer);
    connect(ui->demoButton, &QPushButton::clicked, this, &TeacherPage::createDemo);
    connect(ui->inboxOpenButton, &QPushButton::clicked, this, &TeacherPage::openInbox);
    connect(ui->exportButton, &QPushButton::clicked, this, &TeacherPage::exportRecords);
    connect(&server, &FileServer::changed, this, &TeacherPage::refresh);
    connect(&server, &FileServer::log, &teacherLog, &TeacherLog::serverLine);
    connect(&server, &FileServer::turnedAway, &teacherLog, &TeacherLog::turnedAway);
    connect(&teacherLog, &TeacherLog::line, this, &TeacherPage::log);
    connect(&server, &FileServer::submissionSaved, this, &TeacherPage::scheduleRecords);
    connect(&listing, &QFutureWatcher<Listing>::finished, this, &TeacherPage::listed);
    connect(ui->deadlineCheck, &QCheckBox::toggled, this, &TeacherPage::applyDeadline);
    // Kept once the teacher has finished typing, not at every step on the way.
    ui->deadlineEdit->setKeyboardTracking(false);
    if (auto* field = ui->deadlineEdit->findChild<QLineEdit*>())
        field->installEventFilter(new SectionSelector(ui->deadlineEdit));
    connect(ui->deadlineEdit, &QDateTimeEdit::editingFinished, this, &TeacherPage::applyDeadline);
    connect(ui->markingPanel, &MarkingPanel::log, this, &TeacherPage::log);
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
    // Same records, other states: the 状态 column follows.
    connect(ui->markingPanel, &MarkingPanel::statesChanged, this, &TeacherPage::restateRecords);

    placeMarking();
    refresh();
}

TeacherPage::~TeacherPage()
{
    // What stopping emits must not reach a page being torn down, nor what fields emit when they
    // lose the focus as they are deleted.
    server.disconnect(this);
    server.disconnect(&teacherLog);
    for (QObject* sender : std::initializer_list<QObject*>{
             ui->inboxEdit, ui->taskIdEdit, ui->deadlineEdit, ui->deadlineCheck, ui->markingPanel})
        sender->disconnect(this);
    server.stop();
    // A listing still under way ends here, not while the program is being taken down.
    listing.waitForFinished();
    delete ui;
}

void TeacherPage::log(const QString& line)
{
    ui->serverLog->appendPlainText(line);
}

void TeacherPage::placeMarking()
{
    const QString inbox = ui->inboxEdit->text();
    const QString task = ui->taskIdEdit->text().trimmed();
    ui->markingPanel->setPlace(inbox, task);
    placeRecords(inbox, task);
}

QString TeacherPage::runningText(bool closing) const
{
    if (!server.isListening())
        return QString();
    return (closing ? QStringLiteral("教师端正在为课堂服务，现有%1个学生连接。关闭窗口会停止"
                                     "教师端：正在进行的提交会中断且不计入，学生也无法再下载"
                                     "或提交。")
                    : QStringLiteral("现有%1个学生连接。停止教师端会中断它们：正在进行的提交"
                                     "不计入，学生也无法再下载或提交。"))
        .arg(server.peerCount());
}

void TeacherPage::stop()
{
    server.stop();
}

void TeacherPage::startServer()
{
    const auto port = quint16(ui->serverPortSpin->value());
    const bool lan = ui->lanCheck->isChecked();
    const QString title = ui->taskTitleEdit->text();
    const QString taskId = ui->taskIdEdit->text().trimmed();
    const QString inboxDir = ui->inboxEdit->text();
    const QString shareDir = ui->shareEdit->text();
    const QHostAddress address(lan ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost);

    QString error;
    // A deadline kept with the task, read below, replaces it through applyDeadline.
    server.setDeadline(ui->markingPanel->basis().deadline);
    if (!server.start(shareDir, inboxDir, taskId, title, address, port, error)) {
        log(error);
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
        publishedModel.appendRow(Tables::fileRow(value.toObject()));
    Tables::fit(ui->publishedTable);
    ui->markingPanel->keepWithTask(server.submissionStore().root, server.currentTaskId());
    rememberLesson(true);
    placeRecords(inboxDir, server.currentTaskId(),
                 std::make_shared<RecordReader>(server.submissionStore().root));
    refresh();
    emit started(server.serverPort());
}

void TeacherPage::stopServer()
{
    // A stop is asked for; it is questioned only when it cuts connections short.
    if (server.peerCount() > 0 && !Dialogs::confirmed(this, QStringLiteral("停止教师端"),
                                                      runningText(false) + QLatin1Char('\n') +
                                                          QStringLiteral("仍要停止教师端？")))
        return;
    server.stop();
}

void TeacherPage::openInbox()
{
    const QString root = server.submissionStore().root;
    const QString path = root.isEmpty() ? ui->inboxEdit->text() : root;
    // Without a file manager nothing would happen at all; the log then points to the folder.
    if (path.trimmed().isEmpty())
        log(QStringLiteral("请先填写收件目录。"));
    else if (!QFileInfo(path).isDir())
        log(QStringLiteral("收件目录不存在，无法打开：") + path);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        log(QStringLiteral("没有可以打开收件目录的文件管理器，请自行打开：") + path);
}

void TeacherPage::scheduleRecords()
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

void TeacherPage::placeRecords(const QString& inbox, const QString& task,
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

void TeacherPage::restateRecords()
{
    scheduleRecords();
}

void TeacherPage::startListing()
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
TeacherPage::Listing TeacherPage::list(RecordReader& reader, const QString& inbox,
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

void TeacherPage::listed()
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

void TeacherPage::showRecords(const Listing& fresh)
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

void TeacherPage::refresh()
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
}

QString TeacherPage::listenAddressText() const
{
    if (!servingLan)
        return QStringLiteral("127.0.0.1");
    const QStringList texts = lanAddresses();
    return texts.isEmpty() ? QStringLiteral("未发现局域网IPv4地址")
                           : texts.join(QStringLiteral(" / "));
}

QStringList TeacherPage::lanAddresses() const
{
    return ConnectionBanner::reachable(Discovery::upAddresses());
}

void TeacherPage::createDemo()
{
    QString error;
    if (!DemoFolder::create(error)) {
        log(error);
        return;
    }
    ui->shareEdit->setText(DemoFolder::share());
    ui->inboxEdit->setText(DemoFolder::inbox());
    DemoFolder::fillEmpty(
        {{ui->taskIdEdit, DemoFolder::Task}, {ui->taskTitleEdit, DemoFolder::Title}});
    if (ui->teacherSettings->isEnabled()) {
        ui->markingPanel->setPlace(ui->inboxEdit->text(), ui->taskIdEdit->text().trimmed());
        placeRecords(ui->inboxEdit->text(), ui->taskIdEdit->text().trimmed());
    }
    log(QStringLiteral("演示目录已准备：") + DemoFolder::root() +
        QStringLiteral("。已有文件保持原样。"));
    emit demoSetUp();
}

void TeacherPage::exportRecords()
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
            log(QStringLiteral("提交记录已导出：") + path);
        else
            log(QStringLiteral("导出失败：") + error);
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
        log(QStringLiteral("提交记录已导出：") + path);
    else
        log(QStringLiteral("导出失败：") + file.errorString());
}

void TeacherPage::applyDeadline()
{
    const bool set = ui->deadlineCheck->isChecked();
    ui->deadlineEdit->setEnabled(set);
    const QDateTime deadline = set ? ui->deadlineEdit->dateTime() : QDateTime();
    ui->markingPanel->setDeadline(deadline);
    // The students' next list carries it.
    server.setDeadline(deadline);
}

void TeacherPage::restoreLesson()
{
    const QSettings kept;
    ui->shareEdit->setText(kept.value(Kept::Share, DemoFolder::share()).toString());
    ui->inboxEdit->setText(kept.value(Kept::Inbox, DemoFolder::inbox()).toString());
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
void TeacherPage::rememberLesson(bool started)
{
    QSettings kept;
    kept.setValue(Kept::Share, ui->shareEdit->text());
    kept.setValue(Kept::Inbox, ui->inboxEdit->text());
    kept.setValue(Kept::Task, ui->taskIdEdit->text().trimmed());
    kept.setValue(Kept::Title, ui->taskTitleEdit->text());
    kept.setValue(Kept::Port, ui->serverPortSpin->value());
    kept.setValue(Kept::Deadline, ui->deadlineCheck->isChecked());
    if (started || !ui->lanCheck->isChecked())
        kept.setValue(Kept::Lan, ui->lanCheck->isChecked());
}
