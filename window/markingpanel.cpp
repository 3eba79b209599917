// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "markingpanel.h"

#include "protocol/wire.h"
#include "ui_markingpanel.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>

MarkingPanel::MarkingPanel(QWidget* parent) : QWidget(parent), ui(new Ui::MarkingPanel)
{
    ui->setupUi(this);
    ui->collectProgress->hide();
    ui->cancelCollectButton->hide();
    connect(ui->importRosterButton, &QPushButton::clicked, this, &MarkingPanel::importRoster);
    connect(ui->copyMissingButton, &QPushButton::clicked, this, &MarkingPanel::copyMissing);
    connect(ui->collectButton, &QPushButton::clicked, this, &MarkingPanel::collect);
    connect(ui->cancelCollectButton, &QPushButton::clicked, &collector, &Collector::cancel);
    connect(&collector, &Collector::progress, this, [this](int done, int total) {
        ui->collectProgress->setMaximum(qMax(total, 1));
        ui->collectProgress->setValue(done);
    });
    connect(&collector, &Collector::item, this,
            [this](Collector::Outcome outcome, const QString& text) {
                // Written and skipped files are many and expected; the log keeps what needs a look.
                if (outcome == Collector::Outcome::Different ||
                    outcome == Collector::Outcome::Failed)
                    emit log(text);
            });
    connect(&collector, &Collector::finished, this,
            [this](bool, const QString& summary) { collectFinished(summary); });
    update();
}

MarkingPanel::~MarkingPanel()
{
    collector.disconnect(this);
    delete ui;
}

MarkingPanel::Basis MarkingPanel::basis() const
{
    return Basis{roster.students, rostered, deadline, basisVersion};
}

QVector<Roster::Status> MarkingPanel::statesOf(const Basis& basis,
                                               const QVector<QJsonObject>& records)
{
    return Roster::statuses(basis.students, basis.rostered, records, basis.deadline);
}

void MarkingPanel::setRecords(const QVector<QJsonObject>& records, const QString& root,
                              const QString& task)
{
    this->records = records;
    this->root = root;
    this->task = task;
    update();
}

void MarkingPanel::setRecords(const QVector<QJsonObject>& records, const QString& root,
                              const QString& task, const Basis& basis,
                              const QVector<Roster::Status>& states)
{
    if (basis.version != basisVersion) {
        setRecords(records, root, task);
        return;
    }
    this->records = records;
    this->root = root;
    this->task = task;
    statuses = states;
    showStates();
}

void MarkingPanel::setDeadline(const QDateTime& deadline)
{
    if (deadline == this->deadline)
        return;
    this->deadline = deadline;
    ++basisVersion;
    update();
    emit statesChanged();
    saveSettings();
}

void MarkingPanel::setPlace(const QString& inbox, const QString& task)
{
    const QString folder = QFileInfo(inbox).canonicalFilePath();
    const QString place = folder.isEmpty() ? inbox : folder;
    if (place == placeInbox && task == placeTask)
        return;
    placeInbox = place;
    placeTask = task;
    ClassSettings::Settings kept;
    QString error;
    switch (ClassSettings::load(placeInbox, placeTask, kept, error)) {
    case ClassSettings::Loaded::None:
        return;
    case ClassSettings::Loaded::Refused:
        emit log(error);
        return;
    case ClassSettings::Loaded::Read:
        break;
    }
    roster = Roster::List();
    roster.students = kept.students;
    rostered = kept.rostered;
    deadline = kept.deadline;
    ++basisVersion;
    emit log(QStringLiteral("已读取任务%1保存的名单和截止时间：%2，%3。")
                 .arg(placeTask,
                      rostered ? QStringLiteral("名单%1人").arg(roster.students.size())
                               : QStringLiteral("无名单"),
                      deadline.isValid()
                          ? QStringLiteral("截止时间%1").arg(Roster::deadlineText(deadline))
                          : QStringLiteral("无截止时间")));
    update();
    emit deadlineLoaded(deadline);
    emit statesChanged();
}

void MarkingPanel::keepWithTask(const QString& inbox, const QString& task)
{
    setPlace(inbox, task);
    ClassSettings::Settings kept;
    QString error;
    if ((rostered || deadline.isValid()) &&
        ClassSettings::load(placeInbox, placeTask, kept, error) == ClassSettings::Loaded::None)
        saveSettings();
}

// Kept only in an inbox that exists: before the first start the inbox may not be made yet,
// and the task being served takes what is shown then.
void MarkingPanel::saveSettings()
{
    if (!Wire::identifier(placeTask) || !QFileInfo(placeInbox).isDir())
        return;
    ClassSettings::Settings kept;
    kept.rostered = rostered;
    kept.students = roster.students;
    kept.deadline = deadline;
    QString error;
    if (!ClassSettings::save(placeInbox, placeTask, kept, error))
        emit log(error);
}

QString MarkingPanel::recordState(const QJsonObject& record) const
{
    QString text = Roster::stateText(Roster::late(record, deadline) ? Roster::State::Late
                                                                    : Roster::State::OnTime);
    if (!rostered)
        return text;
    const QString student = record.value(Wire::Key::student).toString();
    for (const Roster::Status& status : statuses) {
        if (status.state == Roster::State::Unlisted &&
            status.student.compare(student, Qt::CaseInsensitive) == 0)
            return text + QStringLiteral("，") + Roster::stateText(Roster::State::Unlisted);
    }
    return text;
}

void MarkingPanel::importRoster()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("导入名单"), QString(),
                                     QStringLiteral("名单 (*.csv *.txt);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    Roster::List list;
    QString error;
    if (!Roster::read(path, list, error)) {
        emit log(QStringLiteral("名单未导入：") + error);
        return;
    }
    roster = list;
    rostered = true;
    ++basisVersion;
    emit log(QStringLiteral("已导入名单：%1，%2人（%3）。")
                 .arg(QFileInfo(path).fileName())
                 .arg(list.students.size())
                 .arg(list.encoding));
    for (const Roster::Rejection& rejection : qAsConst(list.rejected))
        emit log(Roster::rejectionText(rejection));
    update();
    emit statesChanged();
    saveSettings();
}

void MarkingPanel::copyMissing()
{
    const QStringList missing = Roster::missingLines(statuses);
    QApplication::clipboard()->setText(missing.join(QLatin1Char('\n')));
    emit log(QStringLiteral("未交名单（%1人，已复制）：").arg(missing.size()) +
             missing.join(QStringLiteral("、")));
}

void MarkingPanel::collect()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择整理目录"),
                                                             QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    QString error;
    if (!collector.start(root, task, statuses, folder, error)) {
        emit log(QStringLiteral("未开始整理：") + error);
        return;
    }
    ui->collectProgress->setValue(0);
    update();
}

void MarkingPanel::collectFinished(const QString& summary)
{
    emit log(summary);
    update();
}

void MarkingPanel::update()
{
    statuses = Roster::statuses(roster.students, rostered, records, deadline);
    showStates();
}

void MarkingPanel::showStates()
{
    const QStringList missing = Roster::missingLines(statuses);
    if (rostered) {
        ui->rosterLabel->setText(Roster::summaryText(Roster::tally(statuses)));
        ui->rosterLabel->setToolTip(missing.isEmpty() ? QStringLiteral("名单上的学生都已提交。")
                                                      : QStringLiteral("未交：") +
                                                            missing.join(QStringLiteral("、")));
    } else {
        ui->rosterLabel->setText(QStringLiteral("未导入名单。"));
        ui->rosterLabel->setToolTip(QString());
    }
    const bool collecting = collector.isActive();
    ui->importRosterButton->setEnabled(!collecting);
    ui->copyMissingButton->setEnabled(!missing.isEmpty());
    ui->collectButton->setEnabled(!collecting && !records.isEmpty());
    ui->collectProgress->setVisible(collecting);
    ui->cancelCollectButton->setVisible(collecting);
}
