// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "teacherfinder.h"

#include "tables.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A row keeps the teacher's address and port for choosing it.
constexpr int HostRole = Qt::UserRole;
// Both roles are stored on each row's first item only; fill() reads them back to keep the
// selection, and choose() reads them to hand the teacher over.
constexpr int PortRole = Qt::UserRole + 1;

} // namespace

TeacherFinder::TeacherFinder(QWidget* parent)
    : QDialog(parent), statusLabel(new QLabel(this)), table(new QTableView(this)),
      chooseButton(new QPushButton(QStringLiteral("选择"), this))
{
    setWindowTitle(QStringLiteral("查找教师"));
    statusLabel->setObjectName(QStringLiteral("finderStatusLabel"));
    statusLabel->setWordWrap(true);
    table->setObjectName(QStringLiteral("teachersTable"));
    chooseButton->setObjectName(QStringLiteral("chooseTeacherButton"));
    Tables::setup(table, &model,
                  {QStringLiteral("标题"), QStringLiteral("任务"), QStringLiteral("地址"),
                   QStringLiteral("课堂码"), QStringLiteral("提示")});
    // Newest first, as heard.
    table->setSortingEnabled(false);
    // setup() turned sorting on with an arrow; with both off, rows stay in the order
    // finder.teachers() gives.
    table->horizontalHeader()->setSortIndicatorShown(false);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(chooseButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(statusLabel);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    resize(720, 360);

    patience.setSingleShot(true);
    // One full round of the finder's queries: until it runs out, an empty list reads as still
    // searching; after it, showState() explains what to check.
    patience.setInterval(Finder::Queries * Discovery::IntervalMs);
    connect(&patience, &QTimer::timeout, this, &TeacherFinder::showState);
    connect(&finder, &Finder::changed, this, &TeacherFinder::fill);
    connect(buttons, &QDialogButtonBox::accepted, this, &TeacherFinder::choose);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row (double-click or Enter) chooses it at once, without the 选择 button.
    connect(table, &QTableView::activated, this, &TeacherFinder::choose);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { chooseButton->setEnabled(table->currentIndex().isValid()); });
}

void TeacherFinder::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Rows from an earlier showing are dropped before the search starts, so no teacher heard last
    // time lingers.
    model.removeRows(0, model.rowCount());
    failure.clear();
    // On failure start() fills `failure`, which showState() shows ahead of everything else; the
    // timer is not started.
    if (!finder.start(failure)) {
        showState();
        return;
    }
    // Started before showState() so an empty list reads as searching rather than as not found.
    patience.start();
    showState();
}

void TeacherFinder::hideEvent(QHideEvent* event)
{
    // Nothing is sent or heard while the list is not shown.
    finder.stop();
    // Stopped too, so a timeout cannot rewrite the label of a hidden dialog.
    patience.stop();
    QDialog::hideEvent(event);
}

void TeacherFinder::fill()
{
    // The chosen row stays chosen while the list changes around it.
    const QModelIndex current = table->currentIndex();
    // Host and port are read before the rows are removed, since removal leaves the current index
    // pointing at nothing; a row counts as the same teacher only when both match.
    const QString host =
        current.isValid() ? model.item(current.row())->data(HostRole).toString() : QString();
    const int port = current.isValid() ? model.item(current.row())->data(PortRole).toInt() : 0;

    model.removeRows(0, model.rowCount());
    const QVector<TeacherList::Teacher> teachers = finder.teachers();
    for (const TeacherList::Teacher& teacher : teachers) {
        const Discovery::Announcement& heard = teacher.announced;
        const QString address = teacher.address.toString();
        const QList<QStandardItem*> row = Tables::cells(
            {heard.title, heard.task, QStringLiteral("%1:%2").arg(address).arg(heard.port),
             heard.code, teacher.sharedCode ? Discovery::SharedCodeText : QString()});
        if (teacher.sharedCode)
            row.last()->setForeground(QColor(Qt::red));
        row.first()->setData(address, HostRole);
        row.first()->setData(heard.port, PortRole);
        model.appendRow(row);
        // The teacher chosen before the rebuild becomes current again if it is still heard.
        if (address == host && heard.port == port)
            table->setCurrentIndex(model.index(model.rowCount() - 1, 0));
    }
    // Columns as wide as their content, the last one taking what is left.
    table->horizontalHeader()->setStretchLastSection(false);
    // With stretching off, the last column is also measured to its content; turning stretching
    // back on then gives it the rest of the width.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // The newest teacher is chosen in advance, unless another address announces its code: then
    // the student compares the addresses and chooses.
    if (!table->currentIndex().isValid() && !teachers.isEmpty() && !teachers.first().sharedCode)
        table->setCurrentIndex(model.index(0, 0));
    showState();
}

void TeacherFinder::showState()
{
    // Runs after every rebuild and on the timeout, so the button follows whether a row is current.
    chooseButton->setEnabled(table->currentIndex().isValid());
    if (!failure.isEmpty())
        statusLabel->setText(failure);
    else if (model.rowCount() > 0)
        statusLabel->setText(QStringLiteral("找到%1位教师，列表随教师的通告更新。"
                                            "请选择课堂码与教师屏幕上相同的一位。")
                                 .arg(model.rowCount()));
    else if (patience.isActive())
        statusLabel->setText(QStringLiteral("正在查找局域网上的教师……"));
    else
        statusLabel->setText(QStringLiteral(
            "还没有找到教师：请确认教师已勾选“允许局域网连接”并启动教师端，且与本机在同一网络；"
            "也可以关闭此窗口，直接输入教师屏幕上的地址和端口。"));
}

void TeacherFinder::choose()
{
    const QModelIndex current = table->currentIndex();
    // With no current row the dialog stays open and nothing is emitted.
    if (!current.isValid())
        return;
    const QStandardItem* first = model.item(current.row());
    // The port was stored as an int from the announcement and is narrowed to quint16 here.
    emit chosen(first->data(HostRole).toString(), quint16(first->data(PortRole).toInt()));
    // Closing the dialog runs hideEvent(), which stops the finder.
    accept();
}
