// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tessaline_export.h"

#include <QString>
#include <QWidget>
#include <memory>

/**
 * \namespace Tessaline
 * \brief Painted instrument widgets for Qt 5 Widgets programs.
 */
namespace Tessaline {

/**
 * \class Tessaline::ValueWidget valuewidget.h <Tessaline/valuewidget.h>
 * \brief Holds a numeric value inside a range, together with a unit text.
 *
 * ValueWidget paints nothing itself; ThermometerWidget and GaugeWidget derive from it and
 * paint its value. It can also be used, or derived from, directly.
 *
 * The value always lies within [minimum, maximum], and the minimum is always below the maximum.
 * Every setter is a slot. A call that would change nothing, or that is invalid (a value that is
 * not finite, a minimum at or above the maximum or the reverse, a range whose width is not
 * finite), is ignored and emits nothing. A value outside the range is clamped into it.
 *
 * A new ValueWidget has the value 0, the range 0 to 100, an empty unit and a minimum size hint
 * of 120 × 120 pixels.
 *
 * For assistive technology the widget and its subclasses offer the accessible value interface
 * (current, minimum and maximum value) and describe themselves by the reading, the value with
 * one decimal followed by the unit (for example "25.0 °C"). Every change of the value is
 * announced with a QAccessibleValueChangeEvent.
 */
class TESSALINE_EXPORT ValueWidget : public QWidget
{
    Q_OBJECT
    // The range comes before the value, so that a form sets a value inside its own range.
    /**
     * \property Tessaline::ValueWidget::minimum
     * \brief The lower end of the range; default 0.
     *
     * Setting it at or above the maximum, or to a value that is not finite, is ignored. A value
     * below the new minimum moves up to it.
     * \sa setMinimum(), setRange(), rangeChanged()
     */
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum NOTIFY rangeChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::ValueWidget::maximum
     * \brief The upper end of the range; default 100.
     *
     * Setting it at or below the minimum, or to a value that is not finite, is ignored. A value
     * above the new maximum moves down to it.
     * \sa setMaximum(), setRange(), rangeChanged()
     */
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum NOTIFY rangeChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::ValueWidget::value
     * \brief The current value, always within the range; default 0.
     * \sa setValue(), valueChanged()
     */
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::ValueWidget::unit
     * \brief The unit written after the value, such as "°C"; default empty.
     * \sa setUnit(), unitChanged()
     */
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY unitChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)

public:
    /**
     * Constructs a value widget with the value 0 on the range 0 to 100 and an empty unit,
     * as a child of \a parent.
     */
    explicit ValueWidget(QWidget* parent = nullptr);
    /** Destroys the widget. */
    ~ValueWidget() override;

    /** Returns the current value. \sa setValue() */
    double value() const;
    /** Returns the lower end of the range. \sa setMinimum() */
    double minimum() const;
    /** Returns the upper end of the range. \sa setMaximum() */
    double maximum() const;
    /** Returns the unit text. \sa setUnit() */
    QString unit() const;

    /** Returns 120 × 120 pixels: the smallest size at which the picture stays legible. */
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    /**
     * Sets the value to \a value, clamped into the range, and emits valueChanged() if it
     * changed. A value that is not finite is ignored.
     */
    void setValue(double value);
    /**
     * Sets the lower end of the range to \a value; ignored if \a value is not finite, is at or
     * above the maximum, or equals the current minimum. Emits rangeChanged(), then
     * valueChanged() if the value had to move up.
     */
    void setMinimum(double value);
    /**
     * Sets the upper end of the range to \a value; ignored if \a value is not finite, is at or
     * below the minimum, or equals the current maximum. Emits rangeChanged(), then
     * valueChanged() if the value had to move down.
     */
    void setMaximum(double value);
    /**
     * Sets both ends of the range at once, which allows moving to a range on the other side of
     * the current one. Ignored unless both are finite, \a minimum is below \a maximum and their
     * difference is finite, or if the range does not change. Emits rangeChanged(), then
     * valueChanged() if the value had to move into the new range.
     */
    void setRange(double minimum, double maximum);
    /** Sets the unit text to \a unit and emits unitChanged() if it changed. */
    void setUnit(const QString& unit);

Q_SIGNALS:
    /** Emitted with the new \a value whenever the value changes, also by a range change. */
    void valueChanged(double value);
    /** Emitted whenever the minimum, the maximum or both change. */
    void rangeChanged();
    /** Emitted with the new \a unit whenever the unit changes. */
    void unitChanged(const QString& unit);

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Tessaline
