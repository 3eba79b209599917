// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "gaugewidget.h"

#include "accessible.h"
#include "look.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace Tessaline {

namespace {

// π / 180, for converting degrees to the radians std::cos and std::sin take.
constexpr double degree = 0.017453292519943295;

// Angles count counter-clockwise from 3 o'clock; screen y grows downwards.
QPointF polar(double radius, double degrees)
{
    // 110 is the centre of the 220 × 220 dial; e.g. polar(72, 225) gives about (59.1, 160.9),
    // lower left of the centre.
    return QPointF(110 + radius * std::cos(degrees * degree),
                   110 - radius * std::sin(degrees * degree));
}

} // namespace

class Q_DECL_HIDDEN GaugeWidget::Private
{
public:
    // The default accessible name in the language last installed.
    QString name;

    static QString translatedName() { return GaugeWidget::tr("圆形仪表"); }
};

GaugeWidget::GaugeWidget(QWidget* parent) : ValueWidget(parent), d(new Private)
{
    setUnit(QStringLiteral("%"));
    setValue(45);
    // The exact default is kept so that retranslateName can tell whether the application has
    // replaced the accessible name since.
    d->name = Private::translatedName();
    setAccessibleName(d->name);
}

GaugeWidget::~GaugeWidget() = default;

QSize GaugeWidget::sizeHint() const
{
    return QSize(330, 330);
}

void GaugeWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        Accessible::retranslateName(this, d->name, Private::translatedName());
    ValueWidget::changeEvent(event);
}

void GaugeWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const int side = qMin(width(), height());
    // Centres a square of side pixels and maps 220 dial units onto it; e.g. at 400 × 300, side is
    // 300, the dial shifts 50 to the right and scales by 300 / 220 ≈ 1.36.
    painter.translate((width() - side) / 2.0, (height() - side) / 2.0);
    painter.scale(side / 220.0, side / 220.0);

    // 0 at the minimum and 1 at the maximum; e.g. 45 on 0 to 100 gives 0.45.
    const double fraction = (value() - minimum()) / (maximum() - minimum());

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#f8fbff"));
    painter.drawEllipse(QRectF(8, 8, 204, 204));

    const QRectF track(25, 25, 170, 170);
    QPen arcPen(QColor("#e0e8f0"), 12, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    painter.setPen(arcPen);
    painter.drawArc(track, -45 * 16, 270 * 16);
    arcPen.setColor(QColor("#2b8a7d"));
    painter.setPen(arcPen);
    // -4320 is -270 × 16: a clockwise span of fraction × 270 degrees in sixteenths from the 225°
    // end; 0.45 gives -1944, i.e. 121.5°.
    painter.drawArc(track, 225 * 16, static_cast<int>(-4320 * fraction));

    painter.setPen(QPen(QColor("#23364c"), 1));
    painter.setFont(Look::font(this, 9));
    for (int i = 0; i <= 10; ++i) {
        // i from 0 to 10 steps from 225° down to -45° by 27°; the even i, six marks, also get a
        // label.
        const double angle = 225 - 270.0 * i / 10;
        painter.drawLine(polar(72, angle), polar(79, angle));
        if (i % 2 == 0) {
            // Values spread evenly over the range, e.g. 0, 20 … 100 on 0 to 100, printed with at
            // most three significant digits.
            const double label = minimum() + i * (maximum() - minimum()) / 10;
            const QPointF centre = polar(57, angle);
            painter.drawText(QRectF(centre.x() - 19, centre.y() - 8, 38, 16), Qt::AlignCenter,
                             QString::number(label, 'g', 3));
        }
    }

    painter.setPen(QPen(QColor("#255c93"), 3, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    // The needle uses the same mapping as the arc, so its tip lines up with the coloured arc's
    // end.
    painter.drawLine(QPointF(110, 110), polar(63, 225 - 270 * fraction));
    painter.setBrush(QColor("#255c93"));
    painter.drawEllipse(QRectF(105, 105, 10, 10));

    painter.setFont(Look::font(this, 18, true));
    painter.setPen(QPen(QColor("#173b63"), 1));
    painter.drawText(QRectF(22, 160, 176, 30), Qt::AlignCenter,
                     Accessible::reading(value(), unit()));
}

} // namespace Tessaline
