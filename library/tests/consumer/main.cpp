// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "ui_panel.h"

#include <Tessaline/GaugeWidget>
#include <Tessaline/StatusLamp>
#include <Tessaline/ThermometerWidget>
#include <Tessaline/ValueWidget>
#include <Tessaline/tessaline_version.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstring>

namespace {

// Returns the condition unchanged so that results can be joined with &=. A failed check does not
// stop the run, so one run reports every failed check on stderr.
bool check(bool condition, const char* what)
{
    if (!condition)
        std::fprintf(stderr, "failed: %s\n", what);
    return condition;
}

} // namespace

// Exercises the installed library: signals, properties, casts, meta-object names and painting,
// first on widgets built in code and then on widgets built by a generated form. The exit status is
// 0 only if every check held.
int main(int argc, char* argv[])
{
    // The application object has to exist before any widget is constructed.
    QApplication app(argc, argv);

    Tessaline::ValueWidget value;
    Tessaline::ThermometerWidget thermometer;
    Tessaline::GaugeWidget gauge;
    Tessaline::StatusLamp lamp;
    // Both objects live in one thread, so the default connection calls the gauge's slot directly.
    // The gauge therefore holds 70 as soon as setValue returns, with no event loop running.
    QObject::connect(&value, &Tessaline::ValueWidget::valueChanged, &gauge,
                     &Tessaline::GaugeWidget::setValue);
    value.setValue(70);
    // Writes through the meta-object by name, not through the setter, which checks that "on" is a
    // writable property.
    lamp.setProperty("on", true);

    bool ok = check(gauge.value() == 70, "signal to slot across the library");
    ok &= check(lamp.isOn() && lamp.on(), "property write");
    lamp.setOnText(QStringLiteral("running"));
    ok &= check(lamp.property("onText").toString() == QLatin1String("running"), "state word");
    thermometer.setWarningThreshold(30);
    ok &= check(thermometer.warningThreshold() == 30, "warning threshold");
    ok &=
        check(TESSALINE_VERSION >= TESSALINE_VERSION_CHECK(1, 0, 0) && TESSALINE_VERSION_MAJOR == 1,
              "version macros");
    // The literal is split in two because C is a hex digit and would otherwise be read as part of
    // the escape before it.
    ok &= check(thermometer.unit() == QString::fromUtf8("\xc2\xb0"
                                                        "C"),
                "thermometer unit");
    // Casting a GaugeWidget to its base ValueWidget relies on the meta-object chain. The next
    // check relies on run-time type information, starting from a QWidget pointer.
    ok &= check(qobject_cast<Tessaline::ValueWidget*>(&gauge) == &gauge, "qobject_cast");
    ok &= check(dynamic_cast<Tessaline::ValueWidget*>(static_cast<QWidget*>(&thermometer)) ==
                    &thermometer,
                "dynamic_cast");
    // The class name includes the namespace.
    ok &= check(std::strcmp(lamp.metaObject()->className(), "Tessaline::StatusLamp") == 0,
                "class name");
    for (QWidget* widget : {static_cast<QWidget*>(&value), static_cast<QWidget*>(&thermometer),
                            static_cast<QWidget*>(&gauge), static_cast<QWidget*>(&lamp)}) {
        // Each widget gets its minimum size hint before grab(). A failure is reported under the
        // widget's class name.
        widget->resize(widget->minimumSizeHint());
        ok &= check(!widget->grab().isNull(), widget->metaObject()->className());
    }

    // A form sets each property through its setter, range before value.
    QWidget panel;
    Ui::Panel form;
    // setupUi creates the form's widgets as children of panel, so panel owns them.
    form.setupUi(&panel);
    // Exact == on doubles holds here because 12.5 is exactly representable.
    ok &=
        check(form.valueWidget->value() == 12.5 && form.valueWidget->unit() == QLatin1String("kg"),
              "form value widget");
    ok &= check(form.thermometerWidget->maximum() == 120 && form.thermometerWidget->value() == 95,
                "form thermometer");
    ok &= check(form.gaugeWidget->maximum() == 1000 && form.gaugeWidget->value() == 750 &&
                    form.gaugeWidget->unit() == QLatin1String("rpm"),
                "form gauge");
    ok &= check(form.statusLamp->on() && form.statusLamp->color() == QColor(200, 90, 71) &&
                    form.statusLamp->text() == QString::fromUtf8("\xe6\x8a\xa5\xe8\xad\xa6"),
                "form lamp");
    ok &= check(!panel.grab().isNull(), "form");

    if (ok)
        std::puts("Tessaline consumer: all four widgets work, also from a form");
    return ok ? 0 : 1;
}
