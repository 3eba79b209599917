/*
 * Starts the GUI: it sets high-DPI attributes, sets the names used for settings storage, runs the
 * appearance hook, then shows the main window and enters the event loop.
 */
#include "main.h"

#include "mainwindow.h"

#include <QApplication>

void applyAppearance(QApplication&) {}

#ifndef MARROWFIELD_NO_ENTRY_POINT
int main(int argc, char* argv[])
{
    // These attributes only take effect when set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanti"));
    QCoreApplication::setApplicationName(QStringLiteral("Marrowfield"));
    applyAppearance(app);
    MainWindow window;
    window.show();
    return app.exec();
}
#endif
