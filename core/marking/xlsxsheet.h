// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "marking/roster.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// Spreadsheet files as schools exchange them: the first sheet of an .xlsx workbook read as
// rows of text, and tables written as .xlsx with every text cell stored as text, so that a
// spreadsheet program keeps a 学号 such as "0821001" as it is.
namespace Xlsx {

// A zip archive, which is what every .xlsx file is.
bool isWorkbook(const QByteArray& bytes);

// The first sheet's rows in order, each with its row number; cells as the sheet shows their
// values (shared and inline strings, numbers without a needless exponent or ".0"). Empty
// rows are left out. False with one Chinese sentence when the workbook cannot be read.
bool firstSheet(const QByteArray& bytes, QVector<Roster::Row>& rows, QString& error);

// Writes one sheet: a bold header row, then the rows; a QString cell is written as text, an
// integer as a number. The file replaces `path` only once it is complete.
bool write(const QString& path, const QString& sheetName, const QStringList& header,
           const QVector<QVector<QVariant>>& rows, QString& error);

} // namespace Xlsx
