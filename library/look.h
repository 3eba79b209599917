// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Not installed: how the painted widgets take their text colour and fonts from the widget, so
// that the default look stays as drawn while a dark palette or a larger font is followed.

#include <QColor>
#include <QFont>

class QWidget;

namespace Tessaline {
namespace Look {

// For text on the widget's own background: `onLight` where that background is light (the
// picture's colour), the palette's text colour where it is dark.
QColor backgroundText(const QWidget* widget, const QColor& onLight);

// The widget's font at `pixelSize` of the picture, grown or shrunk with the widget's font
// against the application's default for the widget.
QFont font(const QWidget* widget, int pixelSize, bool bold = false);

} // namespace Look
} // namespace Tessaline
