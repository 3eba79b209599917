#pragma once

#include "tessaline_export.h"
#include "valuewidget.h"

namespace Tessaline {

// A vertical thermometer: glass tube and bulb, a column following the value, six scale marks
// and the reading underneath.
class TESSALINE_EXPORT ThermometerWidget : public ValueWidget
{
    Q_OBJECT

public:
    explicit ThermometerWidget(QWidget* parent = nullptr);
    ~ThermometerWidget() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Tessaline
