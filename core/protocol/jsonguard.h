// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

namespace Wire {

// Objects and arrays nested deeper than this make a control message malformed.
constexpr int MaxJsonDepth = 32;

// False for JSON text that names a member twice in one object, at any depth, or nests deeper
// than MaxJsonDepth. Qt 5's parser never frees the first of two values of one name, so control
// text is checked here before it is parsed. A byte-level scan that accepts whatever else Qt
// accepts; it costs one pass over the text and keeps only the names of the open objects.
bool distinctMembers(const QByteArray& text);

} // namespace Wire
