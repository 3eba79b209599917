/*
 * Checks the main window at two levels. First the generated form on a bare QMainWindow: each named
 * object's class, parent, layout slot, shown text and properties, taken from one data row per
 * object. Then the MainWindow class itself: its defaults, its table models and views, row
 * selection without editing, the cell and size-text helpers, the log line limits and the bundled
 * demo files. initTestCase points HOME at a temporary directory, so the default paths the window
 * computes fall inside it. The test therefore needs that to happen before any window is built.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

namespace {

// Returns null when the name matches no object or more than one. A duplicated object name
// therefore fails the lookup just as a missing one does.
template <class T> T* child(const QObject& parent, const char* name)
{
    const QList<T*> found = parent.findChildren<T*>(QLatin1String(name));
    return found.size() == 1 ? found.first() : nullptr;
}

// Renders a value through QDebug so that a failure message shows both its type and its content.
QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// Adds one row to the tree data. The values go in the same order as the columns declared in
// tree_data, and the name is used both as the row's tag and as the object name looked up.
void row(const char* name, const char* kind, const char* parent, const char* layout, int position,
         const QString& text, const QVariantMap& settings)
{
    QTest::newRow(name) << QString::fromLatin1(name) << QByteArray(kind)
                        << QString::fromLatin1(parent) << QString::fromLatin1(layout) << position
                        << text << settings;
}

// What every widget of the form has unless its row says otherwise.
QVariantMap defaults(const QObject* object)
{
    QVariantMap map;
    // Layouts are not widgets and get an empty map, so only the properties listed in their own row
    // are compared.
    if (!object->isWidgetType())
        return map;
    map.insert("toolTip", QString());
    map.insert("enabled", true);
    map.insert("minimumSize", QSize(0, 0));
    map.insert("maximumSize", QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // These three kinds are disjoint, so at most one branch adds extra defaults. Any other widget
    // kind is checked only against the four common ones.
    if (object->inherits("QLabel")) {
        map.insert("textFormat", QVariant::fromValue(Qt::PlainText));
        map.insert("wordWrap", false);
    } else if (object->inherits("QLineEdit")) {
        map.insert("placeholderText", QString());
        // 32767 is QLineEdit's own default, so this only catches a form that sets a limit.
        map.insert("maxLength", 32767);
    } else if (object->inherits("QPlainTextEdit")) {
        map.insert("readOnly", false);
        map.insert("plainText", QString());
    }
    return map;
}

QString demoPath(const QString& name)
{
    // Depends on the documents folder that initTestCase moved into the temporary home.
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/QtMarrowfieldDemo/") + name;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tree_data();
    void tree();
    void formWindow();
    void windowDefaults();
    void tables_data();
    void tables();
    void rowSelection_data();
    void rowSelection();
    void cellsCarryToolTips();
    void sizeText_data();
    void sizeText();
    void logLimits_data();
    void logLimits();
    void samples_data();
    void samples();

private:
    // Lives as long as the test object, so the temporary home stays in place for every test slot
    // and is removed afterwards.
    QTemporaryDir home;
};

void MainWindowTest::initTestCase()
{
    // Test mode alone leaves the documents folder in the real home on Linux.
    QVERIFY(home.isValid());
    // HOME must be set before test mode is enabled and before any path is resolved, otherwise the
    // documents folder would still be looked up in the real home.
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    // If the documents folder did not land inside the temporary home, later slots could read or
    // write the user's real folders, so the whole run stops here.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
             home.path() + QStringLiteral("/Documents"));
}

// Each row describes one object. Position -1 marks a layout that is set directly on a widget. For
// a tab page, position is the tab index. Otherwise it is the index within the layout named by
// layoutName. The settings map holds expected property values that replace the defaults. For
// example, "taskRow" has no parent widget, sits at index 0 of "teacherSettingsLayout" and must
// hold four items.
void MainWindowTest::tree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantMap>("settings");

    // Layout rows: parentName is the widget a layout is set on; a row layout names the layout
    // it sits in instead. "count" and "margins" are checked on the layout itself.
    row("centralwidget", "QWidget", "MainWindow", "", -1, QString(), {});
    row("rootLayout", "QVBoxLayout", "centralwidget", "", -1, QString(),
        {{"spacing", 12}, {"margins", QVariantList{24, 24, 24, 24}}, {"count", 4}});
    row("titleLabel", "QLabel", "centralwidget", "rootLayout", 0, QStringLiteral("Marrowfield"),
        {});
    row("subtitleLabel", "QLabel", "centralwidget", "rootLayout", 1,
        QStringLiteral(
            "教师发布资料，学生下载并提交作业；收到“已校验并保存”的回执后，才能确认提交完成。"),
        {{"wordWrap", true}});
    row("roleTabs", "QTabWidget", "centralwidget", "rootLayout", 2, QString(), {});
    row("teacherTab", "QWidget", "roleTabs", "", 0, QStringLiteral("教师端 · 发布与收集"), {});
    row("teacherTabLayout", "QVBoxLayout", "teacherTab", "", -1, QString(),
        {{"spacing", 12}, {"count", 8}});
    row("teacherSettings", "QGroupBox", "teacherTab", "teacherTabLayout", 0,
        QStringLiteral("课堂设置"), {});
    row("teacherSettingsLayout", "QVBoxLayout", "teacherSettings", "", -1, QString(),
        {{"spacing", 12}, {"count", 4}});
    row("taskRow", "QHBoxLayout", "", "teacherSettingsLayout", 0, QString(),
        {{"spacing", 12}, {"count", 4}});
    row("taskIdLabel", "QLabel", "teacherSettings", "taskRow", 0, QStringLiteral("任务编号"), {});
    row("taskIdEdit", "QLineEdit", "teacherSettings", "taskRow", 1, QStringLiteral("qt-lab-01"),
        {});
    row("taskTitleLabel", "QLabel", "teacherSettings", "taskRow", 2, QStringLiteral("任务名称"),
        {});
    row("taskTitleEdit", "QLineEdit", "teacherSettings", "taskRow", 3,
        QStringLiteral("Qt文件传输综合实验"), {});
    row("shareRow", "QHBoxLayout", "", "teacherSettingsLayout", 1, QString(),
        {{"spacing", 12}, {"count", 3}});
    row("shareLabel", "QLabel", "teacherSettings", "shareRow", 0, QStringLiteral("发布目录"), {});
    row("shareEdit", "QLineEdit", "teacherSettings", "shareRow", 1, QString(), {});
    row("shareBrowseButton", "QPushButton", "teacherSettings", "shareRow", 2,
        QStringLiteral("选择"), {});
    row("inboxRow", "QHBoxLayout", "", "teacherSettingsLayout", 2, QString(),
        {{"spacing", 12}, {"count", 3}});
    row("inboxLabel", "QLabel", "teacherSettings", "inboxRow", 0, QStringLiteral("收件目录"), {});
    row("inboxEdit", "QLineEdit", "teacherSettings", "inboxRow", 1, QString(), {});
    row("inboxBrowseButton", "QPushButton", "teacherSettings", "inboxRow", 2,
        QStringLiteral("选择"), {});
    row("serverRow", "QHBoxLayout", "", "teacherSettingsLayout", 3, QString(),
        {{"spacing", 12}, {"count", 4}});
    row("serverPortLabel", "QLabel", "teacherSettings", "serverRow", 0,
        QStringLiteral("端口（0为自动）"), {});
    // The teacher's port may be 0 while the student's port below starts at 1.
    row("serverPortSpin", "QSpinBox", "teacherSettings", "serverRow", 1, QString(),
        {{"minimum", 0}, {"maximum", 65535}, {"value", 45457}});
    row("lanCheck", "QCheckBox", "teacherSettings", "serverRow", 2,
        QStringLiteral("允许局域网连接"), {{"checked", false}});
    row("demoButton", "QPushButton", "teacherSettings", "serverRow", 3,
        QStringLiteral("建立本机演示目录"), {});
    row("teacherActions", "QHBoxLayout", "", "teacherTabLayout", 1, QString(),
        {{"spacing", 12}, {"count", 4}});
    row("startServerButton", "QPushButton", "teacherTab", "teacherActions", 0,
        QStringLiteral("启动教师端"), {});
    row("stopServerButton", "QPushButton", "teacherTab", "teacherActions", 1,
        QStringLiteral("停止教师端"), {});
    row("inboxOpenButton", "QPushButton", "teacherTab", "teacherActions", 2,
        QStringLiteral("打开收件目录"), {});
    row("exportButton", "QPushButton", "teacherTab", "teacherActions", 3,
        QStringLiteral("导出提交记录 CSV"), {});
    row("serverStatusLabel", "QLabel", "teacherTab", "teacherTabLayout", 2,
        QStringLiteral("尚未启动。默认仅允许本机连接。"), {{"wordWrap", true}});
    row("publishedLabel", "QLabel", "teacherTab", "teacherTabLayout", 3,
        QStringLiteral("已发布资料（只列出目录第一层的有效普通文件）"), {});
    row("publishedTable", "QTableView", "teacherTab", "teacherTabLayout", 4, QString(),
        {{"minimumSize", QSize(0, 100)}});
    row("submissionsLabel", "QLabel", "teacherTab", "teacherTabLayout", 5,
        QStringLiteral("已完成的提交：每次提交独立保存，不覆盖之前版本。"), {});
    row("submissionsTable", "QTableView", "teacherTab", "teacherTabLayout", 6, QString(),
        {{"minimumSize", QSize(0, 150)}});
    // The width limit equals QWIDGETSIZE_MAX, so only the height is capped, at 115.
    row("serverLog", "QPlainTextEdit", "teacherTab", "teacherTabLayout", 7, QString(),
        {{"maximumSize", QSize(16777215, 115)}, {"readOnly", true}});
    row("studentTab", "QWidget", "roleTabs", "", 1, QStringLiteral("学生端 · 下载与提交"), {});
    row("studentTabLayout", "QVBoxLayout", "studentTab", "", -1, QString(),
        {{"spacing", 12}, {"count", 9}});
    row("studentConnectionGroup", "QGroupBox", "studentTab", "studentTabLayout", 0,
        QStringLiteral("连接课堂"), {});
    row("studentConnectionLayout", "QVBoxLayout", "studentConnectionGroup", "", -1, QString(),
        {{"spacing", 12}, {"count", 1}});
    row("clientAddressRow", "QHBoxLayout", "", "studentConnectionLayout", 0, QString(),
        {{"spacing", 12}, {"count", 5}});
    row("hostLabel", "QLabel", "studentConnectionGroup", "clientAddressRow", 0,
        QStringLiteral("教师地址"), {});
    row("hostEdit", "QLineEdit", "studentConnectionGroup", "clientAddressRow", 1,
        QStringLiteral("127.0.0.1"), {});
    row("clientPortLabel", "QLabel", "studentConnectionGroup", "clientAddressRow", 2,
        QStringLiteral("端口"), {});
    row("clientPortSpin", "QSpinBox", "studentConnectionGroup", "clientAddressRow", 3, QString(),
        {{"minimum", 1}, {"maximum", 65535}, {"value", 45457}});
    row("listButton", "QPushButton", "studentConnectionGroup", "clientAddressRow", 4,
        QStringLiteral("刷新任务与文件"), {});
    row("taskLabel", "QLabel", "studentTab", "studentTabLayout", 1,
        QStringLiteral("请先刷新任务与文件。"), {{"wordWrap", true}});
    row("filesTable", "QTableView", "studentTab", "studentTabLayout", 2, QString(),
        {{"minimumSize", QSize(0, 140)}});
    row("downloadRow", "QHBoxLayout", "", "studentTabLayout", 3, QString(),
        {{"spacing", 12}, {"count", 4}});
    row("downloadDirLabel", "QLabel", "studentTab", "downloadRow", 0, QStringLiteral("下载目录"),
        {});
    row("downloadDirEdit", "QLineEdit", "studentTab", "downloadRow", 1, QString(), {});
    row("downloadBrowseButton", "QPushButton", "studentTab", "downloadRow", 2,
        QStringLiteral("选择"), {});
    row("downloadButton", "QPushButton", "studentTab", "downloadRow", 3,
        QStringLiteral("下载所选文件"), {});
    row("submissionGroup", "QGroupBox", "studentTab", "studentTabLayout", 4,
        QStringLiteral("提交作业"), {});
    row("submissionLayout", "QVBoxLayout", "submissionGroup", "", -1, QString(),
        {{"spacing", 12}, {"count", 2}});
    row("identityRow", "QHBoxLayout", "", "submissionLayout", 0, QString(),
        {{"spacing", 12}, {"count", 4}});
    row("studentIdLabel", "QLabel", "submissionGroup", "identityRow", 0, QStringLiteral("学号"),
        {});
    row("studentIdEdit", "QLineEdit", "submissionGroup", "identityRow", 1,
        QStringLiteral("2026001"), {});
    row("studentNameLabel", "QLabel", "submissionGroup", "identityRow", 2, QStringLiteral("姓名"),
        {});
    row("studentNameEdit", "QLineEdit", "submissionGroup", "identityRow", 3, QStringLiteral("张三"),
        {});
    row("uploadRow", "QHBoxLayout", "", "submissionLayout", 1, QString(),
        {{"spacing", 12}, {"count", 3}});
    row("uploadEdit", "QLineEdit", "submissionGroup", "uploadRow", 0, QString(), {});
    row("uploadBrowseButton", "QPushButton", "submissionGroup", "uploadRow", 1,
        QStringLiteral("选择作业文件"), {});
    row("uploadButton", "QPushButton", "submissionGroup", "uploadRow", 2,
        QStringLiteral("提交到当前任务"), {});
    row("progressRow", "QHBoxLayout", "", "studentTabLayout", 5, QString(),
        {{"spacing", 12}, {"count", 2}});
    row("progressBar", "QProgressBar", "studentTab", "progressRow", 0, QString(),
        {{"minimum", 0}, {"maximum", 1000}, {"value", 0}});
    row("cancelButton", "QPushButton", "studentTab", "progressRow", 1,
        QStringLiteral("取消当前任务"), {});
    row("progressLabel", "QLabel", "studentTab", "studentTabLayout", 6,
        QStringLiteral("尚未开始传输。"), {});
    row("clientStatusLabel", "QLabel", "studentTab", "studentTabLayout", 7,
        QStringLiteral("一个窗口一次处理一个任务，可打开多个学生窗口演示并发提交。"),
        {{"wordWrap", true}});
    row("clientLog", "QPlainTextEdit", "studentTab", "studentTabLayout", 8, QString(),
        {{"minimumSize", QSize(0, 100)}, {"readOnly", true}});
    row("helpLabel", "QLabel", "centralwidget", "rootLayout", 3,
        QStringLiteral("仅供可信课堂网络使用。任务编号和学号由用户填写，不代表身份认证；传输不加密"
                       "。单文件最多256 MiB。"),
        {{"wordWrap", true}});
}

void MainWindowTest::tree()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, kind);
    QFETCH(QString, parentName);
    QFETCH(QString, layoutName);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QVariantMap, settings);

    // A bare QMainWindow is used so that only what the form itself builds is checked, without
    // anything the MainWindow constructor adds.
    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);

    const QList<QObject*> found = window.findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QObject* object = found.first();
    // The class name must match exactly, so a subclass or a promoted widget fails even though it
    // would pass a cast.
    QCOMPARE(QByteArray(object->metaObject()->className()), kind);

    auto* outer =
        layoutName.isEmpty() ? nullptr : child<QBoxLayout>(window, qPrintable(layoutName));
    // A layout name that is given but does not resolve to exactly one box layout fails here,
    // before outer is dereferenced.
    QCOMPARE(outer == nullptr, layoutName.isEmpty());
    QString shown;
    // A nested layout must be owned by its outer layout and sit at the given index with no
    // stretch. A top-level layout must be the one installed on its named parent widget.
    if (auto* layout = qobject_cast<QBoxLayout*>(object)) {
        if (outer) {
            QCOMPARE(layout->parent(), outer);
            QCOMPARE(outer->itemAt(position)->layout(), layout);
            QCOMPARE(outer->stretch(position), 0);
        } else {
            QCOMPARE(layout->parentWidget()->objectName(), parentName);
            QCOMPARE(layout->parentWidget()->layout(), layout);
        }
        // take removes "count" and "margins" from the map so the property loop below does not look
        // them up as properties, which layouts do not have.
        QCOMPARE(layout->count(), settings.take("count").toInt());
        if (settings.contains("margins")) {
            const QMargins margins = layout->contentsMargins();
            // The margins are compared in the order left, top, right, bottom, matching the lists
            // in the data rows.
            QCOMPARE(QVariant(QVariantList{margins.left(), margins.top(), margins.right(),
                                           margins.bottom()}),
                     settings.take("margins"));
        }
    } else {
        auto* widget = qobject_cast<QWidget*>(object);
        QVERIFY(widget);
        // Tab pages are found through the tab widget by index, and their expected text is the tab
        // label. The central widget is checked by identity. Every other widget must sit at its
        // index in the named layout with no stretch and no alignment.
        if (parentName == QLatin1String("roleTabs")) {
            auto* tabs = child<QTabWidget>(window, "roleTabs");
            QCOMPARE(tabs->widget(position), widget);
            shown = tabs->tabText(position);
        } else if (parentName == QLatin1String("MainWindow")) {
            QCOMPARE(window.centralWidget(), widget);
        } else {
            QCOMPARE(widget->parentWidget()->objectName(), parentName);
            QCOMPARE(outer->indexOf(widget), position);
            QCOMPARE(outer->stretch(position), 0);
            QCOMPARE(outer->itemAt(position)->alignment(), Qt::Alignment());
        }
        // Only group boxes, labels, buttons and line edits contribute text. Other kinds, such as
        // spin boxes, tables and tab widgets, leave shown empty, so their rows must give an empty
        // text.
        if (object->inherits("QGroupBox"))
            shown = object->property("title").toString();
        else if (object->inherits("QLabel") || object->inherits("QAbstractButton") ||
                 object->inherits("QLineEdit"))
            shown = object->property("text").toString();
        // No line edit in the form may carry a validator.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QVERIFY(!edit->validator());
    }
    QCOMPARE(shown, text);

    // Row settings override the defaults key by key. A property the object lacks reads as an
    // invalid variant, which never equals the expected value, so misspelt keys fail and are
    // reported with both values.
    QVariantMap expected = defaults(object);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        expected.insert(it.key(), it.value());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = object->property(qPrintable(it.key()));
        QVERIFY2(actual == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") + describe(actual) +
                            QStringLiteral(" instead of ") + describe(it.value())));
    }
}

void MainWindowTest::formWindow()
{
    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("局域网文件分发与作业收集"));
    QCOMPARE(window.size(), QSize(1150, 860));
    QCOMPARE(form.roleTabs->currentIndex(), 0);
    QCOMPARE(form.roleTabs->count(), 2);

    // setupUi on a window that already has a name leaves that name unchanged. The first window
    // only gets "MainWindow" because its name started out empty.
    QMainWindow named;
    named.setObjectName(QStringLiteral("other"));
    Ui::MainWindow second;
    second.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("other"));
}

void MainWindowTest::windowDefaults()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("局域网文件分发与作业收集"));
    QCOMPARE(window.size(), QSize(1150, 860));
    QCOMPARE(child<QTabWidget>(window, "roleTabs")->currentWidget(),
             child<QWidget>(window, "teacherTab"));

    // The server and client are found as uniquely named children of the window, of the FileServer
    // and FileClient types.
    QVERIFY(child<FileServer>(window, "server"));
    QVERIFY(child<FileClient>(window, "client"));

    QCOMPARE(child<QLineEdit>(window, "shareEdit")->text(), demoPath(QStringLiteral("share")));
    QCOMPARE(child<QLineEdit>(window, "inboxEdit")->text(), demoPath(QStringLiteral("inbox")));
    QCOMPARE(child<QLineEdit>(window, "downloadDirEdit")->text(),
             demoPath(QStringLiteral("downloads")));
    QCOMPARE(child<QLineEdit>(window, "uploadEdit")->text(),
             demoPath(QStringLiteral("student/2026001_作业.txt")));
    // Building the window only fills in the demo paths. The documents folder itself must not exist
    // afterwards, so construction creates no directories.
    QVERIFY(
        !QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
}

void MainWindowTest::tables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QHeaderView::ResizeMode>("firstSection");

    QTest::newRow("published") << "publishedTable"
                               << QStringList{QStringLiteral("文件名"), QStringLiteral("大小")}
                               << QHeaderView::Stretch;
    QTest::newRow("files") << "filesTable"
                           << QStringList{QStringLiteral("文件名"), QStringLiteral("大小")}
                           << QHeaderView::Stretch;
    QTest::newRow("submissions") << "submissionsTable"
                                 << QStringList{QStringLiteral("学号"), QStringLiteral("姓名"),
                                                QStringLiteral("文件名"), QStringLiteral("字节数"),
                                                QStringLiteral("收到时间（本地）")}
                                 << QHeaderView::ResizeToContents;
}

void MainWindowTest::tables()
{
    QFETCH(QString, name);
    QFETCH(QStringList, headers);
    QFETCH(QHeaderView::ResizeMode, firstSection);

    MainWindow window;
    auto* view = child<QTableView>(window, qPrintable(name));
    auto* model = qobject_cast<QStandardItemModel*>(view->model());
    QVERIFY(model);
    // The model must have no QObject parent, and it must start with no rows.
    QVERIFY(!model->parent());
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), headers.size());
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), headers.at(column));

    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(view->alternatingRowColors());
    QVERIFY(view->verticalHeader()->isHidden());
    QVERIFY(view->horizontalHeader()->stretchLastSection());
    QCOMPARE(view->horizontalHeader()->sectionResizeMode(0), firstSection);
    for (int column = 1; column < headers.size(); ++column)
        QCOMPARE(view->horizontalHeader()->sectionResizeMode(column),
                 QHeaderView::ResizeToContents);
}

void MainWindowTest::rowSelection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");

    QTest::newRow("published") << "publishedTable" << 0;
    QTest::newRow("submissions") << "submissionsTable" << 0;
    QTest::newRow("files") << "filesTable" << 1;
}

void MainWindowTest::rowSelection()
{
    QFETCH(QString, name);
    QFETCH(int, page);

    MainWindow window;
    // The tab holding the table is made current so that the view is shown and laid out, which
    // visualRect needs before any click can be placed.
    child<QTabWidget>(window, "roleTabs")->setCurrentIndex(page);
    auto* view = child<QTableView>(window, qPrintable(name));
    auto* model = qobject_cast<QStandardItemModel*>(view->model());
    const int columns = model->columnCount();
    for (int row = 0; row < 3; ++row) {
        QStringList texts;
        for (int column = 0; column < columns; ++column)
            texts << QStringLiteral("r%1c%2").arg(row).arg(column);
        model->appendRow(cells(texts));
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Clicks go to the centre of the last cell of a row, which also shows that a click anywhere in
    // a row selects all of it.
    const auto centre = [&](int row) {
        return view->visualRect(model->index(row, columns - 1)).center();
    };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(1));
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{model->index(1, 0)});
    QCOMPARE(view->selectionModel()->selectedIndexes().size(), columns);

    // With single selection, a Ctrl-click on another row replaces the selection rather than adding
    // to it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{model->index(2, 0)});

    // A double click, F2 and typing are each ways to start editing. No editor widget may appear in
    // the viewport, and the cell text must stay as it was.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre(0));
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClick(view, Qt::Key_X);
    QVERIFY(view->viewport()->findChildren<QWidget*>().isEmpty());
    QCOMPARE(model->item(0, columns - 1)->text(), QStringLiteral("r0c%1").arg(columns - 1));
}

void MainWindowTest::cellsCarryToolTips()
{
    // The empty middle entry shows that an empty text gives an item with an empty tooltip, not a
    // missing item.
    const QStringList texts{QStringLiteral("课程说明.txt"), QString(),
                            QStringLiteral("65536 B（0.06 MiB）")};
    QStandardItemModel model;
    model.appendRow(cells(texts));
    QCOMPARE(model.columnCount(), texts.size());
    for (int column = 0; column < texts.size(); ++column) {
        QCOMPARE(model.item(0, column)->text(), texts.at(column));
        QCOMPARE(model.item(0, column)->toolTip(), texts.at(column));
    }
    // An empty list gives no items at all.
    QVERIFY(cells({}).isEmpty());
}

void MainWindowTest::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // 1 MiB is 1048576 bytes, and half a hundredth of a MiB is 5242.88 bytes. So 5242 bytes rounds
    // down to 0.00, and 5243 rounds up to 0.01. The parentheses are full-width characters.
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B（0.00 MiB）");
    QTest::newRow("rounds down") << qint64(5242) << QStringLiteral("5242 B（0.00 MiB）");
    QTest::newRow("rounds up") << qint64(5243) << QStringLiteral("5243 B（0.01 MiB）");
    QTest::newRow("one and a half") << qint64(1572864) << QStringLiteral("1572864 B（1.50 MiB）");
    QTest::newRow("file limit") << qint64(268435456) << QStringLiteral("268435456 B（256.00 MiB）");
}

void MainWindowTest::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    // The global scope operator is needed because this test slot has the same name as the helper
    // and would hide it.
    QCOMPARE(::sizeText(bytes), text);
}

void MainWindowTest::logLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");

    QTest::newRow("teacher") << "serverLog" << 500;
    QTest::newRow("student") << "clientLog" << 300;
}

void MainWindowTest::logLimits()
{
    QFETCH(QString, name);
    QFETCH(int, limit);

    MainWindow window;
    auto* log = child<QPlainTextEdit>(window, qPrintable(name));
    // Filling the log exactly to the limit must keep every line, with the first line still at the
    // top.
    for (int line = 1; line <= limit; ++line)
        log->appendPlainText(QStringLiteral("line %1").arg(line));
    QCOMPARE(log->document()->blockCount(), limit);
    QCOMPARE(log->document()->firstBlock().text(), QStringLiteral("line 1"));

    // One more line drops only the oldest block, so the count stays at the limit and the newest
    // line is last.
    log->appendPlainText(QStringLiteral("line %1").arg(limit + 1));
    QCOMPARE(log->document()->blockCount(), limit);
    QCOMPARE(log->document()->firstBlock().text(), QStringLiteral("line 2"));
    QCOMPARE(log->document()->lastBlock().text(), QStringLiteral("line %1").arg(limit + 1));
}

void MainWindowTest::samples_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    // The binary sample holds the bytes 0 to 255 repeated 256 times, covering every byte value.
    QByteArray bytes(65536, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 256);

    // The text samples use CRLF line endings and are compared as UTF-8 bytes, so a resource saved
    // with other line endings or another encoding fails.
    QTest::newRow("course notes") << QStringLiteral("课程说明.txt")
                                  << QStringLiteral(
                                         "QtMarrowfield\r\n"
                                         "任务：下载资料，完成练习，提交一个文件。\r\n"
                                         "教师端收到完整文件并通过SHA256校验后才返回提交回执。\r\n")
                                         .toUtf8();
    QTest::newRow("empty") << QStringLiteral("empty.bin") << QByteArray();
    QTest::newRow("binary") << QStringLiteral("binary_sample.dat") << bytes;
    QTest::newRow("homework") << QStringLiteral("2026001_作业.txt")
                              << QStringLiteral("学号：2026001\r\n"
                                                "姓名：张三\r\n"
                                                "我已经完成文件下载和提交实验。\r\n")
                                     .toUtf8();
}

void MainWindowTest::samples()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);

    MainWindow window;
    QFile resource(QStringLiteral(":/demo/") + name);
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(resource.readAll(), content);
    // The demo resource folder must hold exactly these four files, so an extra or missing file
    // fails even if the listed ones match.
    QCOMPARE(QDir(QStringLiteral(":/demo")).entryList().size(), 4);
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
