// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "mainwindow.h"

#include "dialogs.h"
#include "protocol/fields.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QScreen>
#include <QStringList>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // The samples live in a static library; naming them here keeps them linked in.
    Q_INIT_RESOURCE(samples);

    ui->setupUi(this);
    fitToScreen();
    ui->helpLabel->setText(QStringLiteral("仅供可信课堂网络使用。任务编号和学号由用户填写，不代表身"
                                          "份认证；传输不加密。单文件最多%1 MiB。")
                               .arg(Wire::MaxFileSize / Wire::MiB));

    // The student tab of the same window follows a teacher started here, and works in the demo
    // folder once the teacher's tab has set it up.
    connect(ui->teacherTab, &TeacherPage::started, this, [this](quint16 port) {
        ui->studentTab->teacherStarted(port);
        ui->studentTab->rememberLesson();
    });
    connect(ui->teacherTab, &TeacherPage::demoSetUp, ui->studentTab, &StudentPage::useDemo);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::fitToScreen()
{
    // A window manager adds its title bar above the client area.
    constexpr int TitleBarAllowance = 40;
    // The class view's columns and the published files side by side need this much; a smaller
    // screen is used whole.
    constexpr int ClassViewWidth = 1366;
    const QRect available = screen()->availableGeometry();
    QSize fitted = size().expandedTo(QSize(ClassViewWidth, 0));
    resize(fitted.boundedTo(available.size() - QSize(0, TitleBarAllowance)));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    ui->teacherTab->rememberLesson(false);
    ui->studentTab->rememberLesson();
    QStringList running;
    for (const QString& part : {ui->teacherTab->runningText(true), ui->studentTab->runningText()}) {
        if (!part.isEmpty())
            running << part;
    }
    if (!running.isEmpty() &&
        !Dialogs::confirmed(
            this, QStringLiteral("关闭窗口"),
            (running << QStringLiteral("仍要关闭窗口？")).join(QLatin1Char('\n')))) {
        event->ignore();
        return;
    }
    ui->studentTab->cancel();
    ui->teacherTab->stop();
    event->accept();
}
