// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "statuslamp.h"

#include "accessible.h"
#include "look.h"

#include <QEvent>
#include <QPainter>

namespace Tessaline {

class Q_DECL_HIDDEN StatusLamp::Private
{
public:
    bool on = false;
    QColor color = QColor("#2b8a7d");
    QString text;
    QString onText;
    QString offText;
    // The default texts in the language last installed; a text that still shows its default
    // follows a change of language, one that the program set stays.
    struct Texts
    {
        QString text;
        QString onText;
        QString offText;
        QString name;
    };
    // Filled by the constructor and replaced on each language change; compared with the current
    // texts to tell defaults from texts the program set.
    Texts defaults;

    QString caption() const;
    static Texts translated();
};

StatusLamp::Private::Texts StatusLamp::Private::translated()
{
    return {StatusLamp::tr("状态"), StatusLamp::tr("亮"), StatusLamp::tr("灭"),
            StatusLamp::tr("状态指示灯")};
}

StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent), d(new Private)
{
    // Installed before the accessible name is set, so Qt already has the factory when it first
    // asks for this widget's interface.
    Accessible::install();
    d->defaults = Private::translated();
    d->text = d->defaults.text;
    d->onText = d->defaults.onText;
    d->offText = d->defaults.offText;
    setAccessibleName(d->defaults.name);
}

StatusLamp::~StatusLamp() = default;

bool StatusLamp::isOn() const
{
    return d->on;
}

bool StatusLamp::on() const
{
    return isOn();
}

QColor StatusLamp::color() const
{
    return d->color;
}

QString StatusLamp::text() const
{
    return d->text;
}

QString StatusLamp::onText() const
{
    return d->onText;
}

QString StatusLamp::offText() const
{
    return d->offText;
}

QSize StatusLamp::sizeHint() const
{
    return QSize(200, 160);
}

QSize StatusLamp::minimumSizeHint() const
{
    return QSize(100, 90);
}

void StatusLamp::setOn(bool on)
{
    // An unchanged state returns early: no repaint, no announcement and no signal.
    if (on == d->on)
        return;
    d->on = on;
    update();
    // lampSwitched announces the checked state and then the description, which carries the new
    // state word.
    Accessible::lampSwitched(this);
    Q_EMIT onChanged(d->on);
}

void StatusLamp::setColor(const QColor& color)
{
    // Invalid colours are refused, so the colour always stays valid.
    if (!color.isValid() || color == d->color)
        return;
    d->color = color;
    update();
    Q_EMIT colorChanged(d->color);
}

void StatusLamp::setText(const QString& text)
{
    if (text == d->text)
        return;
    d->text = text;
    update();
    Accessible::descriptionChanged(this);
    Q_EMIT textChanged(d->text);
}

void StatusLamp::setOnText(const QString& text)
{
    if (text == d->onText)
        return;
    d->onText = text;
    // Only the word in view matters to the picture and the screen reader; while the lamp is off, a
    // new onText is just stored and signalled.
    if (d->on) {
        update();
        Accessible::descriptionChanged(this);
    }
    Q_EMIT onTextChanged(d->onText);
}

void StatusLamp::setOffText(const QString& text)
{
    if (text == d->offText)
        return;
    d->offText = text;
    if (!d->on) {
        update();
        Accessible::descriptionChanged(this);
    }
    Q_EMIT offTextChanged(d->offText);
}

QString StatusLamp::Private::caption() const
{
    return Accessible::caption(text, on ? onText : offText);
}

void StatusLamp::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The old defaults are kept so each text can be compared with them after the new ones are
        // loaded.
        const Private::Texts old = d->defaults;
        d->defaults = Private::translated();
        // Each text still equal to its old default goes through its setter, so repainting,
        // announcements and signals happen as usual; a text the program set to that same string is
        // retranslated too.
        if (d->text == old.text)
            setText(d->defaults.text);
        if (d->onText == old.onText)
            setOnText(d->defaults.onText);
        if (d->offText == old.offText)
            setOffText(d->defaults.offText);
        if (accessibleName() == old.name)
            setAccessibleName(d->defaults.name);
    }
    QWidget::changeEvent(event);
}

void StatusLamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const double w = width();
    const double h = height();
    // The smaller of half the width and 0.52 of the height; e.g. 200 × 160 gives min(100, 83.2) =
    // 83.2, drawn around x 100 and y 60.8.
    const double diameter = qMin(w / 2, 0.52 * h);
    const double radius = diameter / 2;

    painter.setPen(QPen(QColor("#aebdcc"), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(d->on ? d->color : QColor("#dce3eb"));
    painter.drawEllipse(QRectF(w / 2 - radius, 0.38 * h - radius, diameter, diameter));

    // The caption fills the lowest band, from 0.7 of the height down for 0.28 of it, with 4 pixels
    // kept clear at each side.
    painter.setPen(QPen(Look::backgroundText(this, QColor("#23364c")), 1));
    painter.drawText(QRectF(4, 0.7 * h, w - 8, 0.28 * h), Qt::AlignCenter, d->caption());
}

} // namespace Tessaline
