// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Not installed: what the widgets tell assistive technology, and the texts that the painted
// picture and the screen reader share.

#include <QString>

class QWidget;

namespace Tessaline {

class StatusLamp;

namespace Accessible {

// The value with one decimal, a space and the unit, e.g. "25.0 °C"; an empty unit leaves the
// trailing space.
QString reading(double value, const QString& unit);

// The lamp's caption from its text and state word, e.g. "报警 · 亮".
QString caption(const QString& text, const QString& state);

// Registers the widgets' accessible interfaces with Qt, once per process; every constructor
// calls it before the widget can be asked for its interface.
void install();

// On a language change: the default name `name` becomes `translated`, and the widget's accessible
// name follows it unless the application gave the widget a name of its own.
void retranslateName(QWidget* widget, QString& name, const QString& translated);

// Announce changes to assistive technology; nothing is sent while none is listening.
void valueChanged(QWidget* widget, double value);
void descriptionChanged(QWidget* widget);
void lampSwitched(StatusLamp* lamp);

} // namespace Accessible
} // namespace Tessaline
