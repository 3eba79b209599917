// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "look.h"

#include <QApplication>
#include <QWidget>
#include <QtMath>

namespace Tessaline {
namespace Look {

namespace {

double size(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

} // namespace

QColor backgroundText(const QWidget* widget, const QColor& onLight)
{
    const QPalette& palette = widget->palette();
    if (palette.color(widget->backgroundRole()).lightness() >= 128)
        return onLight;
    return palette.color(widget->foregroundRole());
}

QFont font(const QWidget* widget, int pixelSize, bool bold)
{
    QFont font = widget->font();
    const QFont standard = QApplication::font(widget);
    double scale = 1;
    // Sizes are compared in the same unit only; a font set in the other unit keeps the picture's.
    if ((font.pixelSize() > 0) == (standard.pixelSize() > 0) && size(standard) > 0)
        scale = size(font) / size(standard);
    font.setPixelSize(qMax(1, qRound(pixelSize * scale)));
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

} // namespace Look
} // namespace Tessaline
