// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "protocol/frame.h"

#include <QJsonObject>
#include <QString>

// The rules a field of a message keeps, and the sentences that state them.
namespace Wire {

constexpr qint64 MaxFileSize = 256 * MiB;

// Field lengths in characters (UTF-16 code units), and the characters a bare file name may not
// hold.
constexpr int MaxIdentifier = 32;
constexpr int MaxPersonName = 40;
constexpr int MaxFileName = 100;
inline const QString FileNameForbidden = QStringLiteral("<>:\"/\\|?*");
// The longest file name the system stores, counted in bytes of its UTF-8 form.
constexpr int MaxFileNameBytes = 255;

// Line and paragraph separators and the bidirectional controls: characters that make a text
// show something other than it holds. Names refuse them; terminals get them escaped.
bool deceptive(uint code);
// Text from elsewhere made safe to show: control characters, the deceptive characters above and
// unpaired surrogates are written as \xNN or \uNNNN, so that no terminal escape sequence runs
// and a name in a log or on a terminal stays on its one line, showing what it holds.
QString printable(const QString& text);

bool identifier(const QString& text);
// What identifier asks of a task or student identifier, as a clause for messages.
QString identifierRule();
bool personName(const QString& text);
bool fileName(const QString& text);
// What fileName asks of a name, as a clause for messages.
QString fileNameRule();
bool digest(const QString& text);
bool number(const QJsonObject& object, const QString& key, qint64& value);
// The "size" member as shown and exported: truncated toward zero; 0 when it is missing, not a
// number or beyond a 64-bit integer. For a size that passed `number` it is that number.
qint64 size(const QJsonObject& object);

// The name each stored submission keeps its receipt under; no submitted file may take it.
inline const QString ReceiptFile = QStringLiteral("receipt.json");
// The text fields of a "put", in the order they are checked: task and student identifiers,
// the student's name, and a bare file name other than the receipt's in any letter case.
bool submission(const QString& task, const QString& student, const QString& name,
                const QString& file);

} // namespace Wire
