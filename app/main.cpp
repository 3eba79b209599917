// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanti"));
    QCoreApplication::setApplicationName(QStringLiteral("Marrowfield"));
    // Ties the windows to the installed menu entry, and gives them its icon in every size.
    QGuiApplication::setDesktopFileName(QStringLiteral(MARROWFIELD_APP_ID));
    QIcon icon;
    for (const QString& file : QDir(QStringLiteral(":/icons")).entryList())
        icon.addFile(QStringLiteral(":/icons/") + file);
    QApplication::setWindowIcon(icon);
    applyAppearance(app);
    installToolkitTranslation(app);
    MainWindow window;
    window.show();
    return QApplication::exec();
}
