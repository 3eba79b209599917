// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Spreadsheet-safe CSV text, shared by every export.
namespace Csv {

// Characters that make a spreadsheet read a cell as a formula.
inline const QString FormulaStarters = QStringLiteral("=+-@");

// One quoted field: quotation marks doubled, and an apostrophe in front when the first character
// that is neither white space nor an invisible format character (zero-width space, direction
// marks, byte order mark…) starts a formula, since importers that trim would evaluate it.
QString field(const QString& value);

} // namespace Csv
