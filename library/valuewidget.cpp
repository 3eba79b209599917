// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "valuewidget.h"

#include "accessible.h"

#include <QtGlobal>

namespace Tessaline {

class Q_DECL_HIDDEN ValueWidget::Private
{
public:
    double value = 0;
    double minimum = 0;
    double maximum = 100;
    QString unit;
};

ValueWidget::ValueWidget(QWidget* parent) : QWidget(parent), d(new Private)
{
    Accessible::install();
}

ValueWidget::~ValueWidget() = default;

double ValueWidget::value() const
{
    return d->value;
}

double ValueWidget::minimum() const
{
    return d->minimum;
}

double ValueWidget::maximum() const
{
    return d->maximum;
}

QString ValueWidget::unit() const
{
    return d->unit;
}

QSize ValueWidget::minimumSizeHint() const
{
    return QSize(120, 120);
}

void ValueWidget::setValue(double value)
{
    if (!qIsFinite(value))
        return;
    // For example 150 on the range 0 to 100 becomes 100; if the value is already 100, nothing more
    // happens.
    const double clamped = qMax(d->minimum, qMin(d->maximum, value));
    if (clamped == d->value)
        return;
    d->value = clamped;
    // The repaint and the accessibility event come before the signal, so receivers find the widget
    // already updated.
    update();
    Accessible::valueChanged(this, d->value);
    Q_EMIT valueChanged(d->value);
}

void ValueWidget::setMinimum(double value)
{
    setRange(value, d->maximum);
}

void ValueWidget::setMaximum(double value)
{
    setRange(d->minimum, value);
}

void ValueWidget::setRange(double minimum, double maximum)
{
    // The width check catches finite ends whose difference overflows, such as -1e308 to 1e308.
    if (!qIsFinite(minimum) || !qIsFinite(maximum) || !qIsFinite(maximum - minimum) ||
        minimum >= maximum)
        return;
    if (minimum == d->minimum && maximum == d->maximum)
        return;
    const double old = d->value;
    d->minimum = minimum;
    d->maximum = maximum;
    // The value is moved only as far as the new range needs: 30 becomes 200 on [200, 300] and -200
    // on [-300, -200].
    d->value = old > maximum ? maximum : qMax(old, minimum);
    update();
    // rangeChanged() is emitted with the value already moved; valueChanged() follows only if it
    // did move.
    Q_EMIT rangeChanged();
    if (d->value != old) {
        Accessible::valueChanged(this, d->value);
        Q_EMIT valueChanged(d->value);
    }
}

void ValueWidget::setUnit(const QString& unit)
{
    if (unit == d->unit)
        return;
    d->unit = unit;
    update();
    // The accessible description is the reading, which includes the unit, so it changes with it.
    Accessible::descriptionChanged(this);
    Q_EMIT unitChanged(d->unit);
}

} // namespace Tessaline
