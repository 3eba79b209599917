// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Helpers of the window tests, on top of the core ones.

#include "testutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>

// A temporary home for the whole test process, so that the documents folder, settings and the
// file dialog's state never reach the real one: standard paths' test mode alone leaves the
// documents folder in the real home on Linux. Enter it before the first window is built.
struct TestHome
{
    QTemporaryDir dir;

    bool enter()
    {
        if (!dir.isValid())
            return false;
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral(".config"))));
        QStandardPaths::setTestModeEnabled(true);
        return documents() == dir.filePath(QStringLiteral("Documents"));
    }

    static QString documents()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
};

// The one object of that name and type below parent, or null.
template <class T> T* named(const QObject& parent, const char* name)
{
    const QList<T*> found = parent.findChildren<T*>(QLatin1String(name));
    return found.size() == 1 ? found.first() : nullptr;
}

// Answers the modal dialogs that appear while it lives, in order, one queued answer each: a
// message box by clicking a standard button, a file dialog by choosing a path (an empty path
// cancels it), or by pressing a key where the keyboard is, as a user would. A dialog with no
// answer left is rejected and counted, so no test waits forever.
class ModalAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text; // a message box's text, or a file dialog's initial selection or else folder
    };

    ModalAnswerer()
    {
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        timer.start();
    }

    void answer(QMessageBox::StandardButton button) { answers.append({button, QString()}); }
    void choose(const QString& path) { answers.append({QMessageBox::NoButton, path}); }
    void press(Qt::Key key) { answers.append({QMessageBox::NoButton, QString(), key}); }
    int pending() const { return answers.size(); }

    QList<Seen> seen;
    int unanswered = 0;

private:
    struct Answer
    {
        QMessageBox::StandardButton button;
        QString path;
        int key = 0;
    };

    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == current)
            return;
        current = modal;
        // Acting from a timer of its own lets a dialog open a nested one (an overwrite
        // question) whose answer this poll must still be free to give.
        QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(modal)] {
            if (modal)
                respond(modal);
        });
    }

    void respond(QWidget* modal)
    {
        auto* box = qobject_cast<QMessageBox*>(modal);
        auto* files = qobject_cast<QFileDialog*>(modal);
        QString text = box ? box->text() : QString();
        if (files)
            text = files->selectedFiles().value(0, files->directory().absolutePath());
        seen.append({modal->windowTitle(), text});
        // Any other dialog is answered only by a key.
        const bool known = box || files || (!answers.isEmpty() && answers.first().key != 0);
        if (!known || answers.isEmpty()) {
            ++unanswered;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        const Answer next = answers.takeFirst();
        if (next.key != 0) {
            QWidget* focus = modal->focusWidget();
            QTest::keyClick(focus ? focus : modal, Qt::Key(next.key));
        } else if (box) {
            QAbstractButton* button = box->button(next.button);
            if (!button) {
                ++unanswered;
                box->reject();
                return;
            }
            button->click();
        } else if (next.path.isEmpty()) {
            files->reject();
        } else {
            // The name field has the focus, so selectFile alone would leave it as it was.
            files->selectFile(next.path);
            if (auto* field = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                field->setText(next.path);
            static_cast<QDialog*>(files)->accept(); // public there, overridden here
        }
    }

    QTimer timer;
    QPointer<QWidget> current;
    QList<Answer> answers;
};

// A student log line: "HH:mm:ss", one blank, then exactly text.
inline bool stamped(const QString& line, const QString& text)
{
    const int blank = 8;
    return line.size() == blank + 1 + text.size() && line.at(blank) == QLatin1Char(' ') &&
           QTime::fromString(line.left(blank), QStringLiteral("HH:mm:ss")).isValid() &&
           line.mid(blank + 1) == text;
}
