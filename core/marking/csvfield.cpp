// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/csvfield.h"

#include <QChar>

namespace {

// Skips blanks and format characters, joining a surrogate pair into one code point; the first
// other character decides, and only a BMP character from FormulaStarters counts. Empty or
// all-blank text gives false.
bool startsFormula(const QString& value)
{
    for (int i = 0; i < value.size(); ++i) {
        uint code = value.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < value.size() &&
            value.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(value.at(i), value.at(i + 1));
            ++i;
        }
        if (QChar::isSpace(code) || QChar::category(code) == QChar::Other_Format)
            continue;
        return !QChar::requiresSurrogates(code) && Csv::FormulaStarters.contains(QChar(code));
    }
    return false;
}

} // namespace

QString Csv::field(const QString& value)
{
    QString text = value;
    // Example: ` =1` gets the apostrophe at the very front, giving `"' =1"` once quoted.
    if (startsFormula(text))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}
