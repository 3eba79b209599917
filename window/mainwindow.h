// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The window's two pages, which those who drive the window (tests, tools) reach through it.
#include "studentpage.h"
#include "teacherpage.h"

#include <QMainWindow>

class QCloseEvent;

namespace Ui {
class MainWindow;
}

// The window: a teacher's tab and a student's tab, fitted to the screen. Closing it asks first
// while either tab has work running that closing would end.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The form's size where the screen's free area allows it, otherwise as much as there is.
    void fitToScreen();

    Ui::MainWindow* ui = nullptr;
};
