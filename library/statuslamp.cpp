// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "statuslamp.h"

#include "accessible.h"

#include <QPainter>

namespace Tessaline {

class Q_DECL_HIDDEN StatusLamp::Private
{
public:
    bool on = false;
    QColor color = QColor("#2b8a7d");
    QString text = QStringLiteral("状态");
};

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent), d(new Private)
{
    Accessible::install();
    setMinimumSize(100, 90);
    setAccessibleName(QStringLiteral("状态指示灯"));
}

StatusLamp::~StatusLamp() = default;

bool StatusLamp::on() const
{
    return d->on;
}

QColor StatusLamp::color() const
{
    return d->color;
}

QString StatusLamp::text() const
{
    return d->text;
}

QSize StatusLamp::sizeHint() const
{
    return QSize(200, 160);
}

void StatusLamp::setOn(bool on)
{
    if (on == d->on)
        return;
    d->on = on;
    update();
    Accessible::lampSwitched(this);
    emit onChanged(d->on);
}

void StatusLamp::setColor(const QColor& color)
{
    if (!color.isValid() || color == d->color)
        return;
    d->color = color;
    update();
    emit colorChanged(d->color);
}

void StatusLamp::setText(const QString& text)
{
    if (text == d->text)
        return;
    d->text = text;
    update();
    Accessible::descriptionChanged(this);
    emit textChanged(d->text);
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
    painter.setBrush(d->on ? d->color : QColor("#dce3eb"));
    painter.drawEllipse(QRectF(w / 2 - radius, 0.38 * h - radius, diameter, diameter));

    painter.setPen(QPen(QColor("#23364c"), 1));
    painter.drawText(QRectF(4, 0.7 * h, w - 8, 0.28 * h), Qt::AlignCenter,
                     Accessible::caption(d->text, d->on));
}

} // namespace Tessaline
