// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyboard.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

// Watches one field; lives as the field's child.
class EnterWatcher : public QObject
{
public:
    EnterWatcher(QWidget* field, QAbstractButton* button) : QObject(field), button(button)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            modifiers == Qt::NoModifier) {
            // After the field has handled the key itself.
            QTimer::singleShot(0, button, [target = button] {
                if (target && target->isEnabled() && target->isVisible())
                    target->click();
            });
        }
        return false;
    }

private:
    QPointer<QAbstractButton> button;
};

} // namespace

namespace Keyboard {

void enterPressesButtons(QWidget* root)
{
    // A push button outside a dialog answers Enter only as a default button would.
    const QList<QPushButton*> buttons = root->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        button->setAutoDefault(true);
}

void enterPresses(const QList<QWidget*>& fields, QAbstractButton* button)
{
    for (QWidget* field : fields)
        new EnterWatcher(field, button);
}

} // namespace Keyboard
