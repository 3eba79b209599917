#pragma once

#include "tessaline_export.h"
#include "valuewidget.h"

namespace Tessaline {

// A round dial: a 270-degree track with a value arc growing clockwise, eleven scale marks,
// a needle with a hub and the reading in the lower part.
class TESSALINE_EXPORT GaugeWidget : public ValueWidget
{
    Q_OBJECT

public:
    explicit GaugeWidget(QWidget* parent = nullptr);
    ~GaugeWidget() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Tessaline
