// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cstdio>
#include <cstring>

// The loop scans every argument, and the first "--version", "--help" or "-h" it meets decides the
// output, so "--help --version" prints the help; it prints to stdout and exits with 0 before any
// window exists. Every other argument is passed on unchanged to QApplication.
int main(int argc, char* argv[])
{
    // Answered before the toolkit starts, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("marrowfield " MARROWFIELD_VERSION "\n", stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("用法：marrowfield [选项]\n"
                       "课堂局域网的文件分发与作业收集：一个窗口，有教师和学生两个标签页。\n"
                       "\n"
                       "选项：\n"
                       "  -h, --help  显示此帮助。\n"
                       "  --version   显示版本号。\n"
                       "\n"
                       "其余设置都在窗口中进行；命令行的伙伴程序是 marrowfield-cli。\n",
                       stdout);
            return 0;
        }
    }
    // Qt reads these attributes only when the application object is created, so they must be set
    // before QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    // Qt derives default storage locations, such as QSettings' files, from these two names.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanti"));
    QCoreApplication::setApplicationName(QStringLiteral("Marrowfield"));
    // Ties the windows to the installed menu entry, and gives them its icon in every size.
    QGuiApplication::setDesktopFileName(QStringLiteral(MARROWFIELD_APP_ID));
    // Adds every file in the :/icons resource folder, so Qt can pick the closest size for each
    // use; if the folder is empty, the icon stays null.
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
