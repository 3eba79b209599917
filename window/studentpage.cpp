// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studentpage.h"

#include "demofolder.h"
#include "dialogs.h"
#include "keyboard.h"
#include "marking/roster.h"
#include "narrowfold.h"
#include "protocol/wire.h"
#include "tables.h"
#include "teacherfinder.h"
#include "ui_studentpage.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTextDocument>
#include <QTime>

#include <utility>

namespace {

// The remembered lesson's key of the student's tab. The student's 学号 and 姓名 are not kept:
// lab machines are shared, and a hand-in under the previous student's identity must not be one
// click away.
const QString KeptDownloads = QStringLiteral("student/downloads");

// The log keeps its most recent lines.
constexpr int ClientLogLines = 300;

const QString LongestAddress = QStringLiteral("255.255.255.255");

// How wide `field` must be to show `text` whole: the text, the frame the style draws around it
// and the field's own inner margins and cursor.
int fieldWidthFor(const QLineEdit* field, const QString& text)
{
    constexpr int Probe = 1000;
    constexpr int InnerMargins = 2 * 2 + 1;
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = QRect(0, 0, Probe, field->sizeHint().height());
    const QRect contents =
        field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    return field->fontMetrics().horizontalAdvance(text) + Probe - contents.width() + InnerMargins;
}

} // namespace

StudentPage::StudentPage(QWidget* parent) : QWidget(parent), ui(new Ui::StudentPage)
{
    ui->setupUi(this);
    client.setObjectName(QStringLiteral("client"));
    // An address is never shown cut short ("7.0.0.1" for 127.0.0.1): the field holds the
    // longest IPv4 address on any screen.
    ui->hostEdit->setMinimumWidth(fieldWidthFor(ui->hostEdit, LongestAddress));
    restoreLesson();

    Tables::setup(ui->filesTable, &filesModel, {QStringLiteral("文件名"), QStringLiteral("大小")});
    // Headers readable before the first fill; fitting takes over from then on.
    ui->filesTable->resizeColumnsToContents();

    // 查找教师 before the address.
    auto* findButton = new QPushButton(QStringLiteral("查找教师(&L)"), ui->studentConnectionGroup);
    findButton->setObjectName(QStringLiteral("findTeacherButton"));
    ui->clientAddressRow->insertWidget(0, findButton);
    QWidget::setTabOrder(ui->hostEdit->previousInFocusChain(), findButton);
    connect(findButton, &QPushButton::clicked, this, &StudentPage::findTeacher);

    ui->clientLog->document()->setMaximumBlockCount(ClientLogLines);

    // A narrow screen lays the student's two columns one above the other.
    new NarrowFold(ui->studentScroll->viewport(), ui->studentPageLayout,
                   [this] { return NarrowFold::sideBySide(ui->studentPageLayout); });

    Keyboard::enterPressesButtons(this);
    Keyboard::enterPresses({ui->hostEdit, ui->clientPortSpin}, ui->listButton);
    Keyboard::enterPresses({ui->filesTable, ui->downloadDirEdit}, ui->downloadButton);
    Keyboard::enterPresses({ui->studentIdEdit, ui->studentNameEdit, ui->uploadEdit},
                           ui->uploadButton);

    // Every handler of the client's signals has the page as context, so the destructor's
    // disconnect reaches all of them.
    connect(ui->downloadBrowseButton, &QPushButton::clicked, this,
            [this] { Dialogs::chooseDirectory(this, ui->downloadDirEdit); });
    connect(ui->uploadBrowseButton, &QPushButton::clicked, this, &StudentPage::chooseUploadFile);
    connect(ui->hostEdit, &QLineEdit::textChanged, this, &StudentPage::invalidateCatalog);
    connect(ui->clientPortSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &StudentPage::invalidateCatalog);
    connect(ui->listButton, &QPushButton::clicked, this, &StudentPage::fetch);
    connect(ui->downloadButton, &QPushButton::clicked, this, &StudentPage::download);
    connect(ui->uploadButton, &QPushButton::clicked, this, &StudentPage::upload);
    // Set before the client reports the cancelled task's end.
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { cancelling = true; });
    connect(ui->cancelButton, &QPushButton::clicked, &client, &FileClient::cancel);
    connect(&client, &FileClient::catalogReceived, this, &StudentPage::updateCatalog);
    connect(&client, &FileClient::status, this,
            [this](const QString& text) { ui->clientStatusLabel->setText(text); });
    connect(&client, &FileClient::finished, this, &StudentPage::taskFinished);
    connect(&client, &FileClient::receiptReceived, this,
            [this](const QJsonObject& receipt) { lastReceipt = receipt; });
    connect(&client, &FileClient::progress, this, &StudentPage::showProgress);
    progressTimer.setSingleShot(true);
    connect(&progressTimer, &QTimer::timeout, this,
            [this] { paintProgress(progressBytes, progressTotal); });
    connect(ui->filesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StudentPage::refresh);

    refresh();
}

StudentPage::~StudentPage()
{
    // What cancelling emits must not reach a page being torn down.
    client.disconnect(this);
    client.cancel();
    delete ui;
}

QString StudentPage::runningText() const
{
    if (!client.isActive())
        return QString();
    return QStringLiteral("学生端的任务仍在进行，关闭会中断它：正在提交的作业不计入，"
                          "需要重新提交。");
}

void StudentPage::cancel()
{
    client.cancel();
}

void StudentPage::teacherStarted(quint16 port)
{
    // The student tab of the same window then points at this server.
    if (ui->hostEdit->text() == QLatin1String("127.0.0.1") && !client.isActive())
        ui->clientPortSpin->setValue(port);
}

void StudentPage::useDemo()
{
    ui->downloadDirEdit->setText(DemoFolder::downloads());
    ui->uploadEdit->setText(DemoFolder::handIn());
    DemoFolder::fillEmpty(
        {{ui->studentIdEdit, DemoFolder::Student}, {ui->studentNameEdit, DemoFolder::Name}});
    ui->clientStatusLabel->setText(DemoFolder::Hint);
}

void StudentPage::restoreLesson()
{
    const QSettings kept;
    // A lesson downloads where the user's downloads go; a demo set up earlier keeps its own.
    const bool demoSetUp = QFileInfo(DemoFolder::root()).isDir();
    ui->downloadDirEdit->setText(
        kept.value(KeptDownloads,
                   demoSetUp ? DemoFolder::downloads()
                             : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
            .toString());
    if (demoSetUp) {
        ui->uploadEdit->setText(DemoFolder::handIn());
        ui->clientStatusLabel->setText(DemoFolder::Hint);
    }
}

void StudentPage::rememberLesson()
{
    QSettings().setValue(KeptDownloads, ui->downloadDirEdit->text());
}

void StudentPage::findTeacher()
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

void StudentPage::chooseUploadFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("选择作业文件"), Dialogs::startingPoint(ui->uploadEdit->text()));
    if (!path.isEmpty())
        ui->uploadEdit->setText(path);
}

void StudentPage::invalidateCatalog()
{
    catalog = QJsonObject();
    catalogDeadline = QDateTime();
    filesModel.removeRows(0, filesModel.rowCount());
    ui->taskLabel->setText(QStringLiteral("地址或端口已改变，请刷新任务与文件。"));
    refresh();
}

void StudentPage::fetch()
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

void StudentPage::updateCatalog(const QJsonObject& catalog)
{
    this->catalog = catalog;
    filesModel.removeRows(0, filesModel.rowCount());
    const QJsonArray files = catalog.value(Wire::Key::files).toArray();
    for (const QJsonValue& value : files) {
        const QJsonObject entry = value.toObject();
        const QList<QStandardItem*> row = Tables::fileRow(entry);
        row.first()->setData(entry, Qt::UserRole);
        filesModel.appendRow(row);
    }
    Tables::fit(ui->filesTable);
    catalogDeadline = Catalog::deadline(catalog);
    ui->taskLabel->setText(Catalog::taskLine(catalog));
    if (filesModel.rowCount() > 0)
        ui->filesTable->selectRow(0);
    refresh();
}

void StudentPage::download()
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
    if (replace && !Dialogs::confirmed(this, QStringLiteral("替换确认"),
                                       QStringLiteral("校验成功后替换此文件？\n") + target))
        return;

    const int finishedBefore = finishedTasks;
    if (!client.download(ui->hostEdit->text(), quint16(ui->clientPortSpin->value()),
                         catalog.value(Wire::Key::task).toString(), entry, target, replace, error))
        refused(error, finishedBefore);
    refresh();
}

void StudentPage::upload()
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

void StudentPage::showProgress(qint64 bytes, qint64 total)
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

void StudentPage::paintProgress(qint64 bytes, qint64 total)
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

void StudentPage::refused(const QString& error, int finishedBefore)
{
    ui->clientStatusLabel->setText(error);
    // A task that began and ended on the way out has been logged by its own finish.
    if (finishedTasks != finishedBefore)
        return;
    ui->progressBar->setValue(0);
    ui->progressLabel->setText(QStringLiteral("本次请求未发出，请按下方提示修改后重试。"));
    logStudent(error);
}

void StudentPage::logStudent(const QString& text)
{
    ui->clientLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                                   QLatin1Char(' ') + text);
}

void StudentPage::taskFinished(bool success, const QString& text)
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

void StudentPage::refresh()
{
    const bool busy = client.isActive();
    const bool empty = catalog.isEmpty();
    // While a task runs the keyboard waits on the cancel button (a locked group would drop it);
    // afterwards it goes back where it was.
    if (busy && !ui->cancelButton->isEnabled()) {
        taskFocus = QApplication::focusWidget();
        ui->cancelButton->setEnabled(true);
        if (taskFocus && isAncestorOf(taskFocus))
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
