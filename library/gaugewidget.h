// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tessaline_export.h"
#include "valuewidget.h"

#include <memory>

namespace Tessaline {

/**
 * \class Tessaline::GaugeWidget gaugewidget.h <Tessaline/gaugewidget.h>
 * \brief A round dial showing the value of a ValueWidget.
 *
 * A light face with a 270-degree track whose coloured arc grows clockwise with the value,
 * eleven scale marks of which every second one is labelled, a needle with a hub, and the
 * reading (the value with one decimal and the unit) in the lower part. The dial is square and
 * centred in the widget.
 *
 * A new gauge shows 45 on the range 0 to 100 with the unit "%"; its accessible name is
 * "圆形仪表".
 */
class TESSALINE_EXPORT GaugeWidget : public ValueWidget
{
    Q_OBJECT

public:
    /** Constructs a gauge at 45 % on the range 0 to 100, as a child of \a parent. */
    explicit GaugeWidget(QWidget* parent = nullptr);
    /** Destroys the widget. */
    ~GaugeWidget() override;

    /** Returns 330 × 330 pixels, whatever the state. */
    QSize sizeHint() const override;

protected:
    /** Paints the dial; the whole widget is painted whatever the \a event's region. */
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
