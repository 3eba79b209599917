// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tessaline_export.h"
#include "valuewidget.h"

#include <memory>

namespace Tessaline {

/**
 * \class Tessaline::ThermometerWidget thermometerwidget.h <Tessaline/thermometerwidget.h>
 * \brief A vertical thermometer showing the value of a ValueWidget.
 *
 * A glass tube with a bulb, a column that rises with the value's place in the range (red from
 * the warningThreshold upwards, by default 50, green below), six labelled scale marks and the
 * reading (the value with one decimal and the unit) underneath. The picture keeps its
 * proportions and is centred in the widget; the labels and the reading are drawn in the
 * palette's window text colour (on a light window the dark blue of the picture).
 *
 * A new thermometer shows 25 on the range -20 to 80 with the unit "°C"; its accessible name is
 * "温度计".
 */
class TESSALINE_EXPORT ThermometerWidget : public ValueWidget
{
    Q_OBJECT
    /**
     * \property Tessaline::ThermometerWidget::warningThreshold
     * \brief The value from which the column turns red; default 50.
     *
     * Any finite value; one outside the range makes the column always or never red.
     * \sa setWarningThreshold(), warningThresholdChanged()
     */
    Q_PROPERTY(double warningThreshold READ warningThreshold WRITE setWarningThreshold NOTIFY
                   warningThresholdChanged STORED true DESIGNABLE true SCRIPTABLE true)

public:
    /** Constructs a thermometer at 25 °C on the range -20 to 80, as a child of \a parent. */
    explicit ThermometerWidget(QWidget* parent = nullptr);
    /** Destroys the widget. */
    ~ThermometerWidget() override;

    /** Returns 210 × 330 pixels, whatever the state. */
    QSize sizeHint() const override;
    /** Returns the value from which the column turns red. \sa setWarningThreshold() */
    double warningThreshold() const;

public Q_SLOTS:
    /**
     * Sets the value from which the column turns red to \a value and emits
     * warningThresholdChanged() if it changed; a value that is not finite is ignored.
     */
    void setWarningThreshold(double value);

Q_SIGNALS:
    /** Emitted with the new \a value whenever the warning threshold changes. */
    void warningThresholdChanged(double value);

protected:
    /** Paints the thermometer; the whole widget is painted whatever the \a event's region. */
    void paintEvent(QPaintEvent* event) override;
    /**
     * On a change of the application's language, retranslates the accessible name if it is
     * still the default one.
     */
    void changeEvent(QEvent* event) override;

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Tessaline
