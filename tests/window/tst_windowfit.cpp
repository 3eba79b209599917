// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"
#include "mainwindow.h"
#include "marking/classsettings.h"
#include "markingpanel.h"
#include "protocol/wire.h"
#include "storeutil.h"
#include "teacher/submissionstore.h"
#include "windowutil.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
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
    void classViewFitsALaptop();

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
    // A teacher's address shows whole, never cut to look like another one.
    if (page == 1) {
        auto* host = named<QLineEdit>(window, "hostEdit");
        host->setText(QStringLiteral("255.255.255.255"));
        host->setCursorPosition(0);
        const QStyleOptionFrame frame = [host] {
            QStyleOptionFrame option;
            option.initFrom(host);
            return option;
        }();
        const QRect text = host->style()->subElementRect(QStyle::SE_LineEditContents, &frame, host);
        QVERIFY2(text.width() >= host->fontMetrics().horizontalAdvance(host->text()),
                 qPrintable(QString::number(host->width())));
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

// A laptop at 1.5× scale leaves about 900 pixels: the class settings' long rows give their last
// fields a row of their own, and the pages scroll down, never sideways; the student's two
// columns still stand side by side there, and go one above the other only on a narrower window.
// With room everything stands side by side again.
void WindowFitTest::narrowPagesScrollDown_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBySide");

    for (int page : {0, 1}) {
        const char* tab = page == 0 ? "teacher" : "student";
        QTest::addRow("%s at 1366x768, 1.5x", tab) << page << QSize(910, 470) << (page == 1);
        QTest::addRow("%s at 1150x700", tab) << page << QSize(1150, 700) << true;
    }
    QTest::addRow("student at 760x470") << 1 << QSize(760, 470) << false;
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
    window.resize(sideBySide ? QSize(740, 470) : QSize(1150, 700));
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

// A class of 30 at the end of a lesson on a 1366×768 laptop, one student handing in a second time
// from a classmate's machine: ten students at a glance, and every column, the source address and
// 来源冲突 included, without scrolling sideways; only the file name may be cut short, in its
// middle.
void WindowFitTest::classViewFitsALaptop()
{
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString inbox = temp.filePath("inbox");
    const QString task = QStringLiteral("ds-lab-04");
    const QStringList names{"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊", "赵敏", "黄勇",
                            "周杰", "吴婷", "徐强", "孙丽", "马超", "朱琳", "胡军", "郭霞",
                            "何涛", "林燕", "罗斌", "高洁", "梁鹏", "宋佳", "郑浩", "谢雪",
                            "韩冰", "唐亮", "冯娟", "于飞", "董梅", "萧然"};
    ClassSettings::Settings settings;
    settings.rostered = true;
    for (int i = 0; i < names.size(); ++i)
        settings.students.append(
            {QStringLiteral("08210%1").arg(i + 1, 2, 10, QLatin1Char('0')), names.at(i), i + 1});
    QString error;
    QVERIFY(QDir().mkpath(inbox));
    QVERIFY2(ClassSettings::save(inbox, task, settings, error), qPrintable(error));
    SubmissionStore store;
    QVERIFY2(store.setRoot(inbox, error), qPrintable(error));
    const auto handIn = [&](int student, int seat) {
        const Roster::Student& s = settings.students.at(student);
        const QString file = QStringLiteral("%1_%2_数据结构实验四.zip").arg(s.student, s.name);
        QJsonObject receipt;
        return storeSubmission(store, Wire::Message::put(task, s.student, s.name, file, 5),
                               QStringLiteral("198.18.100.%1").arg(100 + seat), "hello", receipt,
                               error);
    };
    for (int i = 0; i < names.size(); ++i)
        QVERIFY2(handIn(i, i), qPrintable(error));
    QVERIFY2(handIn(4, 5), qPrintable(error));

    MainWindow window;
    named<QLineEdit>(window, "inboxEdit")->setText(inbox);
    auto* taskEdit = named<QLineEdit>(window, "taskIdEdit");
    taskEdit->setText(task);
    emit taskEdit->editingFinished();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The title bar and the taskbar of the laptop's screen are left out.
    window.resize(1366, 728);
    auto* panel = named<MarkingPanel>(window, "markingPanel");
    QTRY_COMPARE(panel->states().size(), names.size());
    QApplication::processEvents();

    auto* table = named<QTableView>(window, "classTable");
    QTRY_COMPARE(table->model()->rowCount(), names.size());
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    const int viewport = table->viewport()->height();
    int whole = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        whole += table->rowViewportPosition(row) + table->rowHeight(row) <= viewport ? 1 : 0;
    QVERIFY2(whole >= 10, qPrintable(QString::number(whole)));
    // The cells say it short; the tooltip names the classmate.
    const QAbstractItemModel* model = table->model();
    QCOMPARE(model->index(4, 7).data().toString(), QStringLiteral("2个地址；同机另有1人"));
    QCOMPARE(model->index(5, 7).data().toString(), QStringLiteral("同机另有1人"));
    QCOMPARE(model->index(5, 7).data(Qt::ToolTipRole).toString(),
             QStringLiteral("来源冲突：同一地址还提交了0821005"));
    // Each column is as wide as what it shows, but the file name's, which keeps its header's width.
    const QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        const QString name = table->model()->headerData(column, Qt::Horizontal).toString();
        const int needed =
            name == QStringLiteral("计入版本文件")
                ? header->sectionSizeHint(column)
                : static_cast<const QAbstractItemView*>(table)->sizeHintForColumn(column);
        QVERIFY2(table->columnWidth(column) >= needed, qPrintable(name));
        QVERIFY2(table->columnWidth(column) >= header->fontMetrics().horizontalAdvance(name),
                 qPrintable(name));
    }
    QCOMPARE(table->textElideMode(), Qt::ElideMiddle);
}

QTEST_MAIN(WindowFitTest)
#include "tst_windowfit.moc"
