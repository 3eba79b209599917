// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"
#include "mainwindow.h"
#include "windowutil.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

namespace {

// The form's own widgets on a page, with their rectangles in page coordinates.
struct Placed
{
    QWidget* widget;
    QRect rect;
};

QList<Placed> placed(QWidget* page)
{
    QList<Placed> result;
    const QList<QWidget*> widgets = page->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->objectName().isEmpty() ||
            widget->objectName().startsWith(QLatin1String("qt_")) || !widget->isVisibleTo(page))
            continue;
        result.append({widget, QRect(widget->mapTo(page, QPoint(0, 0)), widget->size())});
    }
    return result;
}

QString describe(const Placed& item)
{
    const QRect& r = item.rect;
    return QStringLiteral("%1 %2,%3 %4x%5")
        .arg(item.widget->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

} // namespace

class WindowFitTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensWithinTheScreen();
    void layout_data();
    void layout();
    void narrowPagesScrollDown_data();
    void narrowPagesScrollDown();

private:
    TestHome home;
};

void WindowFitTest::initTestCase()
{
    QVERIFY(home.enter());
    applyAppearance(*qApp);
}

void WindowFitTest::opensWithinTheScreen()
{
    MainWindow window;
    const QRect available = window.screen()->availableGeometry();
    QVERIFY(window.width() <= available.width() && window.height() <= available.height());
    // Wide enough for the class view where the screen allows.
    QCOMPARE(window.width(), qMin(1366, available.width()));
    QVERIFY(window.minimumSizeHint().height() <= 700);
}

void WindowFitTest::layout_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("whole");

    // A null size stands for the window's minimum size hint; "whole" rows must show the page
    // without scrolling.
    for (int page : {0, 1}) {
        const char* tab = page == 0 ? "teacher" : "student";
        QTest::addRow("%s at the minimum", tab) << page << QSize() << false;
        QTest::addRow("%s at 1150x700", tab) << page << QSize(1150, 700) << true;
        QTest::addRow("%s at 1366x728", tab) << page << QSize(1366, 728) << true;
        QTest::addRow("%s at 1150x860", tab) << page << QSize(1150, 860) << true;
        QTest::addRow("%s at 1024x560", tab) << page << QSize(1024, 560) << false;
    }
}

void WindowFitTest::layout()
{
    QFETCH(int, page);
    QFETCH(QSize, size);
    QFETCH(bool, whole);

    MainWindow window;
    auto* tabs = named<QTabWidget>(window, "roleTabs");
    tabs->setCurrentIndex(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(size.isValid() ? size : window.minimumSizeHint());
    QApplication::processEvents();

    auto* scroll = tabs->currentWidget()->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QWidget* content = scroll->widget();
    if (whole) {
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    }

    const QList<Placed> items = placed(content);
    QVERIFY(items.size() > 10);
    for (const Placed& item : items) {
        QVERIFY2(content->rect().contains(item.rect), qPrintable(describe(item)));
        // Squeezed below what it needs is how a collapsed row shows.
        const QSize least = item.widget->minimumSizeHint();
        const QString needs =
            describe(item) + QStringLiteral(" needs %1x%2").arg(least.width()).arg(least.height());
        QVERIFY2(item.rect.height() >= qMax(1, least.height()), qPrintable(needs));
        QVERIFY2(item.rect.width() >= qMax(1, least.width()), qPrintable(needs));
    }
    for (int i = 0; i < items.size(); ++i) {
        for (int j = i + 1; j < items.size(); ++j) {
            const Placed& a = items.at(i);
            const Placed& b = items.at(j);
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            QVERIFY2(!a.rect.intersects(b.rect),
                     qPrintable(describe(a) + QStringLiteral(" overlaps ") + describe(b)));
        }
    }
}

// A laptop at 1.5× scale leaves about 900 pixels: the student's two columns go one above the
// other, the class settings' long rows give their last fields a row of their own, and the pages
// scroll down, never sideways; with room everything stands side by side again.
void WindowFitTest::narrowPagesScrollDown_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBySide");

    for (int page : {0, 1}) {
        const char* tab = page == 0 ? "teacher" : "student";
        QTest::addRow("%s at 1366x768, 1.5x", tab) << page << QSize(910, 470) << false;
        QTest::addRow("%s at 1150x700", tab) << page << QSize(1150, 700) << true;
    }
}

void WindowFitTest::narrowPagesScrollDown()
{
    QFETCH(int, page);
    QFETCH(QSize, size);
    QFETCH(bool, sideBySide);

    MainWindow window;
    auto* tabs = named<QTabWidget>(window, "roleTabs");
    tabs->setCurrentIndex(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Through the other width first, as a user resizing the window would.
    window.resize(sideBySide ? QSize(900, 470) : QSize(1150, 700));
    QApplication::processEvents();
    window.resize(size);
    QApplication::processEvents();

    auto* scroll = tabs->currentWidget()->findChild<QScrollArea*>();
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
    QWidget* content = scroll->widget();
    const auto at = [&window, content](const char* name) {
        return named<QWidget>(window, name)->mapTo(content, QPoint());
    };
    if (page == 1) {
        QCOMPARE(at("submissionGroup").y() == at("studentConnectionGroup").y(), sideBySide);
        QCOMPARE(at("submissionGroup").x() > at("studentConnectionGroup").x(), sideBySide);
    } else {
        QCOMPARE(at("lanCheck").y() > at("taskIdEdit").y() + 10, !sideBySide);
        QCOMPARE(at("demoButton").y() > at("shareEdit").y() + 10, !sideBySide);
    }
}

QTEST_MAIN(WindowFitTest)
#include "tst_windowfit.moc"
