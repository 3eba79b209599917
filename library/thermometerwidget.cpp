// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "thermometerwidget.h"

#include "accessible.h"
#include "look.h"

#include <QEvent>
#include <QPainter>

namespace Tessaline {

// Holds the warning threshold and the default accessible name; the name is looked up through
// translatedName() at construction and again on each language change.
class Q_DECL_HIDDEN ThermometerWidget::Private
{
public:
    double warningThreshold = 50;
    // The default accessible name in the language last installed.
    QString name;

    static QString translatedName() { return ThermometerWidget::tr("温度计"); }
};

ThermometerWidget::ThermometerWidget(QWidget* parent) : ValueWidget(parent), d(new Private)
{
    // The range is set before the value; the starting 0 already lies within -20 to 80, so this
    // range change moves no value.
    setRange(-20, 80);
    setUnit(QStringLiteral("°C"));
    setValue(25);
    // Kept so that a language change can tell whether the accessible name is still the default
    // one.
    d->name = Private::translatedName();
    setAccessibleName(d->name);
}

ThermometerWidget::~ThermometerWidget() = default;

QSize ThermometerWidget::sizeHint() const
{
    return QSize(210, 330);
}

double ThermometerWidget::warningThreshold() const
{
    return d->warningThreshold;
}

void ThermometerWidget::setWarningThreshold(double value)
{
    if (!qIsFinite(value) || value == d->warningThreshold)
        return;
    d->warningThreshold = value;
    update();
    Q_EMIT warningThresholdChanged(d->warningThreshold);
}

void ThermometerWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Accessible::retranslateName(this, d->name, Private::translatedName());
    ValueWidget::changeEvent(event);
}

void ThermometerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // A 140 x 230 canvas, as large as fits and centred.
    const double scale = qMin(width() / 140.0, height() / 230.0);
    painter.translate((width() - 140 * scale) / 2, (height() - 230 * scale) / 2);
    painter.scale(scale, scale);

    painter.setPen(QPen(QColor("#aebdcc"), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(QColor("#edf3f8"));
    painter.drawRoundedRect(QRectF(42, 25, 24, 150), 12, 12);
    painter.drawEllipse(QRectF(31, 152, 46, 46));

    // The colour follows the value itself, not its place in the range.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(value() >= d->warningThreshold ? "#c85a47" : "#2b8a7d"));
    // The range always has a positive width and holds the value, so the fraction is between 0 and
    // 1: 25 on -20 to 80 gives 0.45 and a column 58.5 units tall.
    const double fraction = (value() - minimum()) / (maximum() - minimum());
    const double length = 130 * fraction;
    // The extra 10 units carry the column down from the bottom mark at 165 into the bulb drawn
    // next.
    painter.drawRect(QRectF(48, 165 - length, 12, length + 10));
    painter.drawEllipse(QRectF(37, 158, 34, 34));

    painter.setPen(QPen(Look::backgroundText(this, QColor("#23364c")), 1, Qt::SolidLine,
                        Qt::SquareCap, Qt::BevelJoin));
    painter.setFont(Look::font(this, 10));
    for (int i = 0; i <= 5; ++i) {
        // Six marks, 26 units apart, from y 165 at the minimum up to 35 at the maximum; on -20 to
        // 80 they read -20, 0, 20, 40, 60 and 80.
        const double y = 165 - 130.0 * i / 5;
        painter.drawLine(QPointF(72, y), QPointF(80, y));
        const double label = minimum() + i * (maximum() - minimum()) / 5;
        painter.drawText(QRectF(84, y - 7, 52, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(label, 'f', 0));
    }

    painter.setFont(Look::font(this, 17, true));
    painter.drawText(QRectF(0, 204, 140, 24), Qt::AlignCenter,
                     Accessible::reading(value(), unit()));
}

} // namespace Tessaline
