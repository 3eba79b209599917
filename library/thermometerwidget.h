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
 * the value 50 upwards, green below), six labelled scale marks and the reading (the value with
 * one decimal and the unit) underneath. The picture keeps its proportions and is centred in the
 * widget.
 *
 * A new thermometer shows 25 on the range -20 to 80 with the unit "°C"; its accessible name is
 * "温度计".
 */
class TESSALINE_EXPORT ThermometerWidget : public ValueWidget
{
    Q_OBJECT

public:
    /** Constructs a thermometer at 25 °C on the range -20 to 80, as a child of \a parent. */
    explicit ThermometerWidget(QWidget* parent = nullptr);
    /** Destroys the widget. */
    ~ThermometerWidget() override;

    /** Returns 210 × 330 pixels, whatever the state. */
    QSize sizeHint() const override;

protected:
    /** Paints the thermometer; the whole widget is painted whatever the \a event's region. */
    void paintEvent(QPaintEvent* event) override;

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Tessaline
