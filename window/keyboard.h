// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

class QAbstractButton;
class QWidget;

// What Enter does in a form, beyond what the toolkit does by itself.
namespace Keyboard {

// Enter on any push button below `root` presses it, as Space does.
void enterPressesButtons(QWidget* root);

// Enter in any of `fields` presses `button`, the main button of their group, when it is
// enabled. The field takes the key first, so that whatever confirms a field (its
// editingFinished) has run before the button acts.
void enterPresses(const QList<QWidget*>& fields, QAbstractButton* button);

} // namespace Keyboard
