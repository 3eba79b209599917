#include "statuslamp.h"

#include <QPainter>

namespace Tessaline {

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(100, 90);
    setAccessibleName(QStringLiteral("状态指示灯"));
}

StatusLamp::~StatusLamp() = default;

QSize StatusLamp::sizeHint() const
{
    return QSize(200, 160);
}

void StatusLamp::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
    emit onChanged(m_on);
}

void StatusLamp::setColor(const QColor& color)
{
    if (!color.isValid() || color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged(m_color);
}

void StatusLamp::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    update();
    emit textChanged(m_text);
}

void StatusLamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const double w = width();
    const double h = height();
    const double diameter = qMin(w / 2, 0.52 * h);
    const double radius = diameter / 2;

    painter.setPen(QPen(QColor("#aebdcc"), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(m_on ? m_color : QColor("#dce3eb"));
    painter.drawEllipse(QRectF(w / 2 - radius, 0.38 * h - radius, diameter, diameter));

    painter.setPen(QPen(QColor("#23364c"), 1));
    painter.drawText(QRectF(4, 0.7 * h, w - 8, 0.28 * h), Qt::AlignCenter,
                     m_text + QStringLiteral(" · ") +
                         (m_on ? QStringLiteral("亮") : QStringLiteral("灭")));
}

} // namespace Tessaline
