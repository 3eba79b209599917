#include "valuewidget.h"

#include <QtGlobal>

namespace Tessaline {

ValueWidget::ValueWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(120, 120);
}

ValueWidget::~ValueWidget() = default;

void ValueWidget::setValue(double value)
{
    if (!qIsFinite(value))
        return;
    const double clamped = qMax(m_minimum, qMin(m_maximum, value));
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
    emit valueChanged(m_value);
}

void ValueWidget::setMinimum(double value)
{
    if (!qIsFinite(value) || !qIsFinite(m_maximum - value) || value >= m_maximum ||
        value == m_minimum)
        return;
    const double old = m_value;
    m_minimum = value;
    m_value = qMax(old, value);
    update();
    emit rangeChanged();
    if (m_value != old)
        emit valueChanged(m_value);
}

void ValueWidget::setMaximum(double value)
{
    if (!qIsFinite(value) || !qIsFinite(value - m_minimum) || value <= m_minimum ||
        value == m_maximum)
        return;
    const double old = m_value;
    m_maximum = value;
    m_value = old > value ? value : old;
    update();
    emit rangeChanged();
    if (m_value != old)
        emit valueChanged(m_value);
}

void ValueWidget::setRange(double minimum, double maximum)
{
    if (!qIsFinite(minimum) || !qIsFinite(maximum) || !qIsFinite(maximum - minimum) ||
        minimum >= maximum)
        return;
    if (minimum == m_minimum && maximum == m_maximum)
        return;
    const double old = m_value;
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = old > maximum ? maximum : qMax(old, minimum);
    update();
    emit rangeChanged();
    if (m_value != old)
        emit valueChanged(m_value);
}

void ValueWidget::setUnit(const QString& unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    update();
    emit unitChanged(m_unit);
}

} // namespace Tessaline
