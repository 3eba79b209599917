// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "marking/roster.h"

#include <QDialog>

// Shows what an import understood of a roster file before anything is kept: the columns taken
// for 学号 and 姓名, the lines skipped as titles, the first students, every rejected line with
// its reason, and the total. 导入 keeps it; 取消 (and Escape) leaves the roster as it was.
class RosterImportDialog : public QDialog
{
    Q_OBJECT

public:
    // Rows of students shown; the rest are counted.
    static constexpr int ShownStudents = 10;

    RosterImportDialog(const QString& fileName, const Roster::List& list,
                       QWidget* parent = nullptr);

    // The summary line: "共30人；2行未导入；跳过标题行：第1行。"
    static QString totalText(const Roster::List& list);
};
