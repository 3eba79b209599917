// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "accessible.h"

#include "statuslamp.h"
#include "valuewidget.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

namespace Tessaline {
namespace Accessible {

namespace {

// Thermometer, gauge and the bare value widget: a read-only value with its range, read out
// together with its unit.
class ValueInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit ValueInterface(ValueWidget* widget)
        : QAccessibleWidget(widget, QAccessible::ProgressBar)
    {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value ||
            (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty()))
            return reading(valueWidget()->value(), valueWidget()->unit());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return valueWidget()->value(); }
    // An instrument shows a value; it is not an input.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return valueWidget()->maximum(); }
    QVariant minimumValue() const override { return valueWidget()->minimum(); }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    ValueWidget* valueWidget() const { return static_cast<ValueWidget*>(widget()); }
};

// The lamp reads as its caption; being lit is its checked state.
class LampInterface : public QAccessibleWidget
{
public:
    explicit LampInterface(StatusLamp* lamp) : QAccessibleWidget(lamp, QAccessible::Indicator) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value ||
            (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty()))
            return caption(lamp()->text(), lamp()->isOn() ? lamp()->onText() : lamp()->offText());
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checked = lamp()->isOn();
        return state;
    }

private:
    StatusLamp* lamp() const { return static_cast<StatusLamp*>(widget()); }
};

// Asked for each class of an object's ancestry, most derived first, so that classes derived
// from the library's widgets are covered too.
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(ValueWidget::staticMetaObject.className()))
        return new ValueInterface(static_cast<ValueWidget*>(object));
    if (className == QLatin1String(StatusLamp::staticMetaObject.className()))
        return new LampInterface(static_cast<StatusLamp*>(object));
    return nullptr;
}

// Removed again when the library is unloaded (a Designer plugin can unload it), so that Qt
// never calls into unmapped code.
struct Registration
{
    Registration() { QAccessible::installFactory(factory); }
    ~Registration() { QAccessible::removeFactory(factory); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

} // namespace

QString reading(double value, const QString& unit)
{
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + unit;
}

QString caption(const QString& text, const QString& state)
{
    return text + QStringLiteral(" · ") + state;
}

void install()
{
    static const Registration registration;
}

void retranslateName(QWidget* widget, QString& name, const QString& translated)
{
    const QString old = name;
    name = translated;
    if (widget->accessibleName() == old)
        widget->setAccessibleName(name);
}

void valueChanged(QWidget* widget, double value)
{
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

void descriptionChanged(QWidget* widget)
{
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void lampSwitched(StatusLamp* lamp)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(lamp, changed);
    QAccessible::updateAccessibility(&event);
    descriptionChanged(lamp);
}

} // namespace Accessible
} // namespace Tessaline
