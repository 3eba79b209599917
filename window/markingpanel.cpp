// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "markingpanel.h"

#include "protocol/wire.h"
#include "rosterimportdialog.h"
#include "tables.h"
#include "ui_markingpanel.h"
#include "util/background.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace {

// Sets the resize-to-contents precision: column widths are measured on this many rows, not on the
// whole class.
constexpr int ClassMeasuredRows = 100;

} // namespace

MarkingPanel::MarkingPanel(QWidget* parent) : QWidget(parent), ui(new Ui::MarkingPanel)
{
    ui->setupUi(this);
    // The progress bar and cancel button appear only while collecting, as showStates decides.
    ui->collectProgress->hide();
    ui->cancelCollectButton->hide();
    connect(ui->importRosterButton, &QPushButton::clicked, this, &MarkingPanel::importRoster);
    connect(ui->copyMissingButton, &QPushButton::clicked, this, &MarkingPanel::copyMissing);
    connect(ui->collectButton, &QPushButton::clicked, this, &MarkingPanel::collect);
    connect(ui->cancelCollectButton, &QPushButton::clicked, &collector, &Collector::cancel);
    connect(&collector, &Collector::progress, this, [this](int done, int total) {
        // The maximum is at least 1 because a range of 0 to 0 makes the progress bar show a busy
        // indicator instead of a bar.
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
    connect(&collector, &Collector::finished, this, [this](bool completed, const QString& summary) {
        collectFinished(completed, summary);
    });
    connect(ui->adoptRosterButton, &QPushButton::clicked, this, &MarkingPanel::adoptOffered);
    // Each background save that ends goes to saved(), which starts the next one waiting.
    connect(&saving, &QFutureWatcher<QString>::finished, this, &MarkingPanel::saved);

    connect(ui->classViewButton, &QPushButton::toggled, this, [this](bool on) {
        ui->markingPages->setCurrentWidget(on ? ui->classPage : ui->submissionsPage);
        // The state filter applies only to the class view, so it is disabled while the submissions
        // page shows.
        ui->stateFilter->setEnabled(on);
    });

    classFilter.setSourceModel(&classModel);
    // Text columns that fall back to lessThan's natural order compare without regard to case.
    classFilter.setSortCaseSensitivity(Qt::CaseInsensitive);
    QTableView* view = ui->classTable;
    view->setModel(&classFilter);
    Tables::behave(view);
    // The whole class at a glance on a laptop: a long file name gives way before anything scrolls.
    Tables::widestGivesWay(view);
    view->setWordWrap(false);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    // Columns fit the first rows; a whole class measured cell by cell would hold the window up.
    view->horizontalHeader()->setResizeContentsPrecision(ClassMeasuredRows);
    view->setSortingEnabled(true);
    view->sortByColumn(-1, Qt::AscendingOrder); // the roster's order until a header is clicked
    const QList<QPair<QString, ClassFilter::Show>> shows{
        {QStringLiteral("全部学生"), ClassFilter::Show::All},
        {QStringLiteral("只看未交"), ClassFilter::Show::Missing},
        {QStringLiteral("只看迟交"), ClassFilter::Show::Late},
        {QStringLiteral("只看已交"), ClassFilter::Show::OnTime},
        {QStringLiteral("只看名单外"), ClassFilter::Show::Unlisted},
        {QStringLiteral("只看来源冲突"), ClassFilter::Show::Conflict}};
    // Each entry carries its Show as item data, which the handler below reads back, so the order
    // of the entries may change without breaking the choice.
    for (const auto& show : shows)
        ui->stateFilter->addItem(show.first, int(show.second));
    connect(ui->stateFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                classFilter.setShow(ClassFilter::Show(ui->stateFilter->itemData(index).toInt()));
            });
    // Sets the buttons and labels for the empty starting state before any records are read.
    showStates();
}

MarkingPanel::~MarkingPanel()
{
    // Disconnected first so that neither saved(), which would start another background save, nor
    // the collector's handlers run on a panel that is being destroyed.
    collector.disconnect(this);
    saving.disconnect(this);
    // What waits is written before the panel goes, in its order, as a listing under way ends
    // before the page does: a save left to the program's end could outlive the inbox's owner.
    // Nobody is left to show a failure but the program's error output.
    if (savingNow) {
        // result() waits until the save under way has finished.
        const QString error = saving.result();
        if (!error.isEmpty())
            qWarning().noquote() << error;
    }
    // The saves still queued then run here, one after another on this thread, in the order they
    // were queued.
    for (const Save& save : qAsConst(queued)) {
        QString error;
        if (!ClassSettings::save(save.inbox, save.task, save.settings, error))
            qWarning().noquote() << error;
    }
    delete ui;
}

MarkingPanel::Basis MarkingPanel::basis() const
{
    // A snapshot of everything the states are worked out from, tagged with the version so that a
    // late result can be recognised.
    return Basis{roster.students, rostered, deadline, basisVersion};
}

QVector<Roster::Status> MarkingPanel::statesOf(const Basis& basis,
                                               const QVector<QJsonObject>& records)
{
    // Uses only its arguments, none of the panel's members, so it can run away from the panel on a
    // basis taken earlier.
    return Roster::statuses(basis.students, basis.rostered, records, basis.deadline);
}

void MarkingPanel::setRecords(const QVector<QJsonObject>& records, const QString& root,
                              const QString& task, const Basis& basis,
                              const QVector<Roster::Status>& states)
{
    // A result worked out on an older basis is dropped: for example a listing started at version 4
    // and a roster imported meanwhile (version 5) leaves the stale states unshown, and restated()
    // has already asked for a new listing.
    if (basis.version != basisVersion)
        return;
    this->records = records;
    this->root = root;
    this->task = task;
    statuses = states;
    read = true;
    showStates();
}

void MarkingPanel::adoptSubmissions(QWidget* widget)
{
    ui->submissionsPageLayout->addWidget(widget);
}

void MarkingPanel::setDeadline(const QDateTime& deadline)
{
    // An unchanged deadline neither starts a new listing nor queues a save.
    if (deadline == this->deadline)
        return;
    this->deadline = deadline;
    restated();
    saveSettings();
}

void MarkingPanel::setPlace(const QString& inbox, const QString& task)
{
    // canonicalFilePath makes two spellings of the same folder compare equal; it is empty for a
    // folder that does not exist yet, in which case the text as typed is used.
    const QString folder = QFileInfo(inbox).canonicalFilePath();
    const QString place = folder.isEmpty() ? inbox : folder;
    if (place == placeInbox && task == placeTask)
        return;
    // What the previous task had is offered, never taken silently.
    if (rostered && placeTask != task) {
        offered = roster.students;
        offeredTask = placeTask;
    }
    // Records whether anything was shown before, which decides below whether the missing saved
    // settings are worth a line in the log.
    const bool hadAny = rostered || deadline.isValid();
    placeInbox = place;
    placeTask = task;
    records.clear();
    statuses.clear();
    ClassSettings::Settings kept;
    QString error;
    // loadKept looks at the saves that are queued or under way before the file, so settings not
    // yet written are still found.
    const ClassSettings::Loaded loaded = loadKept(kept, error);
    if (loaded == ClassSettings::Loaded::Refused)
        emit log(error);
    // Nothing of the previous task is given: what is kept with this one is all there is.
    const ClassSettings::Settings shown = ClassSettings::withKept(ClassSettings::Settings(), kept);
    roster = Roster::List();
    roster.students = shown.students;
    rostered = shown.rostered;
    deadline = shown.deadline;
    // The offer is dropped once this task has its own roster, or when the offer came from this
    // very task, for example on coming back to it.
    if (rostered || offeredTask == placeTask) {
        offered.clear();
        offeredTask.clear();
    }
    restated();
    // Emitted after the settings are replaced, so that whatever shows the deadline takes the
    // loaded value, or an invalid one when none was kept.
    emit deadlineLoaded(deadline);
    if (loaded != ClassSettings::Loaded::Read) {
        // The log line appears only if something was shown before and the task is a valid
        // identifier, so typing a task name does not fill the log.
        if (hadAny && Wire::identifier(placeTask))
            emit log(QStringLiteral("任务%1没有保存的名单和截止时间，按无名单、无截止时间显示。")
                         .arg(placeTask));
        return;
    }
    emit log(QStringLiteral("已读取任务%1保存的名单和截止时间：%2，%3。")
                 .arg(placeTask,
                      rostered ? QStringLiteral("名单%1人").arg(roster.students.size())
                               : QStringLiteral("无名单"),
                      deadline.isValid()
                          ? QStringLiteral("截止时间%1").arg(Roster::deadlineText(deadline))
                          : QStringLiteral("无截止时间")));
}

void MarkingPanel::adoptOffered()
{
    // Nothing happens without an offer, or once this task has a roster of its own; the deadline is
    // never carried over.
    if (offered.isEmpty() || rostered)
        return;
    roster = Roster::List();
    roster.students = offered;
    rostered = true;
    emit log(QStringLiteral("已沿用任务%1的名单（%2人）；截止时间未沿用。")
                 .arg(offeredTask)
                 .arg(offered.size()));
    offered.clear();
    offeredTask.clear();
    restated();
    saveSettings();
}

// The states shown no longer follow from what they were worked out on; the window lists again.
void MarkingPanel::restated()
{
    // Raising the version makes setRecords drop any listing already under way; clearing `read`
    // shows the reading text and greys the class table until new states arrive.
    ++basisVersion;
    read = false;
    showStates();
    emit statesChanged();
}

void MarkingPanel::keepWithTask(const QString& inbox, const QString& task)
{
    // When the place is unchanged, setPlace returns early and the roster or deadline set before
    // the inbox existed, which saveSettings could not keep then, is still shown.
    setPlace(inbox, task);
    ClassSettings::Settings kept;
    QString error;
    // Saved only when nothing is kept for the task yet; a settings file that was refused is not
    // overwritten.
    if ((rostered || deadline.isValid()) && loadKept(kept, error) == ClassSettings::Loaded::None)
        saveSettings();
}

ClassSettings::Loaded MarkingPanel::loadKept(ClassSettings::Settings& kept, QString& error) const
{
    Q_ASSERT(thread() == QThread::currentThread());
    // At most one queued entry exists for each place and it is newer than the save under way,
    // which is newer than the file, so the search goes in that order.
    for (const Save& save : queued) {
        if (save.inbox == placeInbox && save.task == placeTask) {
            kept = save.settings;
            return ClassSettings::Loaded::Read;
        }
    }
    if (savingNow && inFlight.inbox == placeInbox && inFlight.task == placeTask) {
        kept = inFlight.settings;
        return ClassSettings::Loaded::Read;
    }
    return ClassSettings::load(placeInbox, placeTask, kept, error);
}

// Kept only in an inbox that exists: before the first start the inbox may not be made yet,
// and the task being served takes what is shown then.
void MarkingPanel::saveSettings()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Nothing is kept without a valid task identifier or an existing inbox folder.
    if (!Wire::identifier(placeTask) || !QFileInfo(placeInbox).isDir())
        return;
    Save save{placeInbox, placeTask, {}};
    save.settings.rostered = rostered;
    save.settings.students = roster.students;
    save.settings.deadline = deadline;
    auto same = std::find_if(queued.begin(), queued.end(), [&save](const Save& waiting) {
        return waiting.inbox == save.inbox && waiting.task == save.task;
    });
    // A newer save for the same inbox and task replaces the waiting one in its queue position, so
    // only the latest settings are written.
    if (same != queued.end())
        *same = save;
    else
        queued.append(save);
    // Only one background save runs at a time; saved() starts the next.
    if (!savingNow)
        startSave();
}

void MarkingPanel::startSave()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (queued.isEmpty())
        return;
    // The oldest waiting save goes first; the lambda captures a copy of it, so the background
    // thread never reads the panel's members.
    inFlight = queued.takeFirst();
    savingNow = true;
    saving.setFuture(Background::run<QString>([save = inFlight] {
        QString error;
        // An empty string means success; otherwise the error sentence is returned.
        return ClassSettings::save(save.inbox, save.task, save.settings, error) ? QString() : error;
    }));
}

void MarkingPanel::saved()
{
    Q_ASSERT(thread() == QThread::currentThread());
    savingNow = false;
    // Cleared before the next save starts, so that loadKept does not take a finished save's
    // settings as still under way.
    inFlight = Save();
    const QString error = saving.result();
    if (!error.isEmpty())
        emit log(error);
    startSave();
}

void MarkingPanel::importRoster()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("导入名单"), QString(),
                                     QStringLiteral("名单 (*.csv *.txt *.xlsx);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    Roster::List list;
    QString error;
    if (!Roster::read(path, list, error)) {
        emit log(QStringLiteral("名单未导入：") + error);
        return;
    }
    // Nothing is kept before the teacher has seen what was understood.
    RosterImportDialog preview(QFileInfo(path).fileName(), list, this);
    // A cancelled preview keeps the old roster, and no offer is dropped.
    if (preview.exec() != QDialog::Accepted) {
        emit log(QStringLiteral("已取消导入名单：%1。").arg(QFileInfo(path).fileName()));
        return;
    }
    roster = list;
    rostered = true;
    // An imported roster replaces any roster offered from the previous task.
    offered.clear();
    offeredTask.clear();
    emit log(QStringLiteral("已导入名单：%1，%2人（%3）；%4。")
                 .arg(QFileInfo(path).fileName())
                 .arg(list.students.size())
                 .arg(list.encoding, Roster::columnsText(list)));
    // Each rejected line of the file gets a log line of its own after the summary.
    for (const Roster::Rejection& rejection : qAsConst(list.rejected))
        emit log(Roster::rejectionText(rejection));
    restated();
    saveSettings();
}

void MarkingPanel::copyMissing()
{
    const QStringList missing = Roster::missingLines(statuses);
    // The clipboard takes one missing student per line, while the log joins them with 、 on a
    // single line.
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
    // The collector works on the root, task and states of the last listing that was accepted, not
    // on anything read again now.
    if (!collector.start(root, task, statuses, folder, error)) {
        emit log(QStringLiteral("未开始整理：") + error);
        return;
    }
    ui->collectProgress->setValue(0);
    // Disables import and collect and shows the progress bar and cancel button while the collector
    // runs.
    showStates();
}

void MarkingPanel::collectFinished(bool completed, const QString& summary)
{
    emit log(summary);
    showStates();
    // A cancelled or failed run is only logged; the dialog offering to open the folder appears
    // only after a complete run.
    if (!completed)
        return;
    QMessageBox box(QMessageBox::Information, QStringLiteral("整理完成"), summary,
                    QMessageBox::Open | QMessageBox::Close, this);
    box.button(QMessageBox::Open)->setText(QStringLiteral("打开整理目录"));
    box.button(QMessageBox::Close)->setText(QStringLiteral("关闭"));
    box.setDefaultButton(QMessageBox::Open);
    box.setEscapeButton(QMessageBox::Close);
    const QString folder = collector.folder();
    // openUrl returns false when no file manager takes the folder, and the path then goes to the
    // log instead.
    if (box.exec() == QMessageBox::Open && !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        emit log(QStringLiteral("没有可以打开整理目录的文件管理器，请自行打开：") + folder);
}

void MarkingPanel::showStates()
{
    const QStringList missing = Roster::missingLines(statuses);
    // Offered only while the task has no roster of its own and a roster from the previous task is
    // there to take.
    ui->adoptRosterButton->setVisible(!rostered && !offered.isEmpty());
    ui->adoptRosterButton->setText(
        QStringLiteral("沿用任务%1的名单（%2人）(&Y)").arg(offeredTask).arg(offered.size()));
    if (!read) {
        ui->rosterLabel->setText(QStringLiteral("正在读取提交记录…"));
        ui->rosterLabel->setToolTip(QString());
    } else if (rostered) {
        ui->rosterLabel->setText(Roster::summaryText(Roster::tally(statuses)));
        ui->rosterLabel->setToolTip(missing.isEmpty() ? QStringLiteral("名单上的学生都已提交。")
                                                      : QStringLiteral("未交：") +
                                                            missing.join(QStringLiteral("、")));
    } else {
        ui->rosterLabel->setText(QStringLiteral("未导入名单。"));
        ui->rosterLabel->setToolTip(QString());
    }
    // The class view shows read states only; while reading, what it showed is greyed.
    if (classModel.states().size() != statuses.size() || read) {
        classModel.setStates(statuses);
        Tables::fitColumns(ui->classTable);
    }
    ui->classTable->setEnabled(read);
    const bool collecting = collector.isActive();
    ui->importRosterButton->setEnabled(!collecting);
    // Copying needs read states with at least one student missing; collecting also needs records
    // and no run under way.
    ui->copyMissingButton->setEnabled(read && !missing.isEmpty());
    ui->collectButton->setEnabled(read && !collecting && !records.isEmpty());
    ui->collectProgress->setVisible(collecting);
    ui->cancelCollectButton->setVisible(collecting);
}
