// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "rosterimportdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

RosterImportDialog::RosterImportDialog(const QString& fileName, const Roster::List& list,
                                       QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("确认导入名单"));
    auto* layout = new QVBoxLayout(this);
    // Each label shows plain text, so a file name or cell text with markup is shown as written,
    // and wraps rather than widening the dialog.
    const auto label = [this, layout](const QString& text, const char* name) {
        auto* shown = new QLabel(text, this);
        shown->setObjectName(QLatin1String(name));
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        layout->addWidget(shown);
    };
    // The file name followed by the encoding the list records.
    label(QStringLiteral("%1（%2）").arg(fileName, list.encoding), "fileLabel");
    label(Roster::columnsText(list), "columnsLabel");
    label(totalText(list), "totalLabel");

    // At most ShownStudents rows: 30 students show the first 10, 4 show all 4, none leaves the
    // table empty; totalText counts the rest.
    auto* table = new QTableWidget(qMin(list.students.size(), ShownStudents), 3, this);
    table->setObjectName(QStringLiteral("studentsTable"));
    table->setHorizontalHeaderLabels(
        {QStringLiteral("行"), QStringLiteral("学号"), QStringLiteral("姓名")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setTabKeyNavigation(false);
    // Rows follow the list's order, so row i is student i.
    for (int row = 0; row < table->rowCount(); ++row) {
        const Roster::Student& student = list.students.at(row);
        // The line the student came from in the file.
        table->setItem(row, 0, new QTableWidgetItem(QString::number(student.line)));
        table->setItem(row, 1, new QTableWidgetItem(student.student));
        table->setItem(row, 2, new QTableWidgetItem(student.name));
    }
    // Columns fit their contents first; the last, 姓名, then stretches over what width is left.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // Stretch factor 1 gives the table the spare height, shared with the rejected lines when they
    // are shown.
    layout->addWidget(table, 1);

    if (!list.rejected.isEmpty()) {
        label(QStringLiteral("未导入的行："), "rejectedLabel");
        auto* rejected = new QPlainTextEdit(this);
        rejected->setObjectName(QStringLiteral("rejectedText"));
        rejected->setReadOnly(true);
        // Tab moves focus on instead of typing a tab, so the keyboard can leave the read-only
        // text.
        rejected->setTabChangesFocus(true);
        QStringList lines;
        for (const Roster::Rejection& rejection : list.rejected)
            lines << Roster::rejectionText(rejection);
        rejected->setPlainText(lines.join(QLatin1Char('\n')));
        layout->addWidget(rejected, 1);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* accept = buttons->addButton(QStringLiteral("导入"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Default, so Enter imports; Escape rejects through QDialog.
    accept->setDefault(true);
    accept->setObjectName(QStringLiteral("importButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    accept->setFocus();
    resize(520, 480);
}

QString RosterImportDialog::totalText(const Roster::List& list)
{
    QString text = QStringLiteral("共%1人").arg(list.students.size());
    if (!list.rejected.isEmpty())
        text += QStringLiteral("；%1行未导入").arg(list.rejected.size());
    if (!list.skipped.isEmpty()) {
        QStringList lines;
        for (const int line : list.skipped)
            lines << QString::number(line);
        text += QStringLiteral("；跳过标题行：第%1行").arg(lines.join(QStringLiteral("、")));
    }
    return text + QStringLiteral("。");
}
