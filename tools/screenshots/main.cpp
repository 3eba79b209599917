// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

// Builds the window on a throwaway demo workspace, plays one classroom round through its buttons
// (start the teacher, list, download, submit) and saves each tab as a PNG at 1150×860, the
// student tab once more at 1366×768, the common classroom laptop screen, and the screens of the
// guide (docs/guide-*.png):
//     screenshots [output folder]     (default: the source tree's docs folder)
// Run it with QT_QPA_PLATFORM=offscreen and a CJK font installed.
//
// With --fit NAME it saves instead NAME-teacher.png and NAME-student.png with the window fitted
// to the screen as the program opens it, and says on standard output which tables or pages would
// need sideways scrolling; run it on an X server of the size in question, e.g. under
// `Xvfb :N -screen 0 1366x768x24` with DISPLAY=:N and QT_SCALE_FACTOR=1.5.

#include "appearance.h"
#include "mainwindow.h"
#include "scratchhome.h"
#include "waitfor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <functional>

namespace {

template <class T> T* widget(const MainWindow& window, const char* name)
{
    return window.findChild<T*>(QLatin1String(name));
}

bool click(const MainWindow& window, const char* name)
{
    auto* button = widget<QPushButton>(window, name);
    if (!button->isEnabled())
        return false;
    button->click();
    return true;
}

bool fail(const QString& message)
{
    QTextStream(stderr) << "screenshots: " << message << '\n';
    return false;
}

bool save(MainWindow& window, int page, const QSize& size, const QString& path);

// `before` runs once the demo is set up and the teacher is about to start.
bool play(MainWindow& window, const std::function<bool()>& before)
{
    auto* client = widget<FileClient>(window, "client");
    const auto idle = [client] {
        return !client->isActive();
    };

    if (!click(window, "demoButton"))
        return fail(QStringLiteral("the demo button is disabled"));
    // The form's default port reads best; an automatic one serves when it is taken.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 45457))
        widget<QSpinBox>(window, "serverPortSpin")->setValue(0);
    probe.close();
    if (!before())
        return false;
    if (!click(window, "startServerButton") || !widget<FileServer>(window, "server")->isListening())
        return fail(QStringLiteral("the teacher did not start"));

    widget<QTabWidget>(window, "roleTabs")->setCurrentIndex(1);
    if (!click(window, "listButton") || !waitFor(idle) ||
        !widget<QPushButton>(window, "downloadButton")->isEnabled())
        return fail(QStringLiteral("no catalogue arrived"));
    auto* files = widget<QTableView>(window, "filesTable");
    const QList<QStandardItem*> notes = qobject_cast<QStandardItemModel*>(files->model())
                                            ->findItems(QStringLiteral("课程说明.txt"));
    if (notes.size() == 1)
        files->selectRow(notes.first()->row());
    if (!click(window, "downloadButton") || !waitFor(idle))
        return fail(QStringLiteral("the download did not run"));
    if (!click(window, "uploadButton") || !waitFor(idle))
        return fail(QStringLiteral("the submission did not run"));
    auto* submissions = widget<QTableView>(window, "submissionsTable")->model();
    if (!waitFor([submissions] { return submissions->rowCount() == 1; }))
        return fail(QStringLiteral("the teacher lists no submission"));
    return true;
}

bool save(MainWindow& window, int page, const QSize& size, const QString& path)
{
    if (size.isValid())
        window.resize(size);
    widget<QTabWidget>(window, "roleTabs")->setCurrentIndex(page);
    QApplication::processEvents();
    if (!window.grab().save(path, "PNG"))
        return fail(QStringLiteral("cannot write ") + path);
    QTextStream(stdout) << path << ' ' << window.width() << 'x' << window.height() << '\n';
    return true;
}

// The keyboard on the file table, to show where its frame is.
bool focusFiles(MainWindow& window)
{
    widget<QTabWidget>(window, "roleTabs")->setCurrentIndex(1);
    QApplication::setActiveWindow(&window);
    widget<QTableView>(window, "filesTable")->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    return true;
}

// Every table and tab page of the window that would scroll sideways at its present size.
QStringList sideways(const MainWindow& window)
{
    QStringList found;
    const auto look = [&found](QWidget* page) {
        QApplication::processEvents();
        const QList<QAbstractScrollArea*> areas = page->findChildren<QAbstractScrollArea*>();
        for (const QAbstractScrollArea* area : areas) {
            // A page not shown has no layout of its own size to judge.
            if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0 &&
                (qobject_cast<const QScrollArea*>(area) || area->inherits("QTableView")))
                found << area->objectName();
        }
    };
    auto* tabs = widget<QTabWidget>(window, "roleTabs");
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        look(tabs->widget(page));
    }
    // The marking's second page, the per-submission list.
    tabs->setCurrentIndex(0);
    widget<QPushButton>(window, "submissionsViewButton")->click();
    look(tabs->widget(0));
    widget<QPushButton>(window, "classViewButton")->click();
    return found;
}

} // namespace

int main(int argc, char* argv[])
{
    // The demo workspace lands in the documents folder: keep it out of the real home.
    ScratchHome home;
    if (!home.enter())
        return 1;

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanti"));
    QCoreApplication::setApplicationName(QStringLiteral("Marrowfield"));
    applyAppearance(app);
    installToolkitTranslation(app);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    QString fit;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--fit")) {
        fit = arguments.at(1);
        arguments = arguments.mid(2);
    }
    const QDir out(arguments.isEmpty() ? QStringLiteral(MARROWFIELD_DOCS_DIR) : arguments.first());
    MainWindow window;
    window.show();

    if (!fit.isEmpty()) {
        // As the program opens: the size the window chose for this screen.
        const bool done =
            play(window, [] { return true; }) &&
            save(window, 0, QSize(), out.filePath(fit + QStringLiteral("-teacher.png"))) &&
            save(window, 1, QSize(), out.filePath(fit + QStringLiteral("-student.png")));
        const QStringList wide = sideways(window);
        QTextStream(stdout) << "sideways scrolling: "
                            << (wide.isEmpty() ? QStringLiteral("none") : wide.join(' ')) << '\n';
        return done ? 0 : 1;
    }

    const QSize usual(1150, 860);
    const bool done =
        play(window,
             [&] {
                 return save(window, 0, usual, out.filePath(QStringLiteral("guide-start.png")));
             }) &&
        save(window, 0, usual, out.filePath(QStringLiteral("teacher.png"))) &&
        save(window, 1, usual, out.filePath(QStringLiteral("student.png"))) &&
        save(window, 1, QSize(1366, 768), out.filePath(QStringLiteral("student-1366x768.png"))) &&
        save(window, 0, usual, out.filePath(QStringLiteral("guide-teacher.png"))) &&
        focusFiles(window) &&
        save(window, 1, QSize(1366, 768), out.filePath(QStringLiteral("guide-student.png")));
    return done ? 0 : 1;
}
