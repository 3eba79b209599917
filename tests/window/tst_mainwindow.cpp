// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "discovery/announcer.h"
#include "mainwindow.h"
#include "markingpanel.h"
#include "protocol/wire.h"
#include "submissionmodel.h"
#include "tables.h"
#include "teacherlog.h"
#include "windowutil.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Prints a QVariant through QDebug, which shows its type as well as its value, for readable
// failure messages.
QString describe(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// The demo folder under whatever documents location is in effect, built the same way DemoTest
// builds its root.
QString demoPath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/QtMarrowfieldDemo/") + name;
}

// An empty log gives an empty list, not one empty line, so "before + one line" comparisons hold on
// a fresh log.
QStringList lines(const QPlainTextEdit* log)
{
    const QString text = log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Reads a top-level cell as text; the role defaults to the shown text.
QString cell(const QAbstractItemModel* model, int row, int column, int role = Qt::DisplayRole)
{
    return model->index(row, column).data(role).toString();
}

// All cells of one row as shown, through whatever model the view holds, so for sorted tables this
// is the shown order.
QStringList rowTexts(const QAbstractItemModel* model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << cell(model, row, column);
    return texts;
}

// Three rows of made-up content in the table named, as the window itself would fill it.
void addRows(QTableView* view)
{
    // qobject_cast gives null when the model is not a QStandardItemModel, which decides the
    // branch.
    if (auto* items = qobject_cast<QStandardItemModel*>(view->model())) {
        for (int row = 0; row < 3; ++row) {
            QStringList texts;
            // Each cell reads r{row}c{column}; for example, row 1, column 0 is "r1c0".
            for (int column = 0; column < items->columnCount(); ++column)
                texts << QStringLiteral("r%1c%2").arg(row).arg(column);
            items->appendRow(Tables::cells(texts));
        }
        return;
    }
    // Any other table is taken to be a sort proxy over a SubmissionModel, as the submissions table
    // is.
    auto* order = qobject_cast<QSortFilterProxyModel*>(view->model());
    auto* submissions = qobject_cast<SubmissionModel*>(order->sourceModel());
    QVector<QJsonObject> records;
    // The 学号 matches the r{row}c0 text of the other branch, and the size is the row number, 0 to
    // 2.
    for (int row = 0; row < 3; ++row)
        records.append({{"id", QStringLiteral("r%1").arg(row)},
                        {"student", QStringLiteral("r%1c0").arg(row)},
                        {"name", QStringLiteral("r%1c1").arg(row)},
                        {"file", QStringLiteral("r%1c2").arg(row)},
                        {"size", row}});
    // rowsOf gets an invalid QDateTime and an empty third argument, so the rows are built with no
    // deadline.
    submissions->setRows(SubmissionModel::rowsOf(records, QDateTime(), {}), true);
}

// Typed access to the widgets of one window.
struct Form
{
    // A reference: a Form must not outlive the window it reads.
    MainWindow& window;

    QPushButton* button(const char* name) const { return named<QPushButton>(window, name); }
    QLineEdit* edit(const char* name) const { return named<QLineEdit>(window, name); }
    QLabel* label(const char* name) const { return named<QLabel>(window, name); }
    QSpinBox* spin(const char* name) const { return named<QSpinBox>(window, name); }
    QPlainTextEdit* log(const char* name) const { return named<QPlainTextEdit>(window, name); }
    QWidget* widget(const char* name) const { return named<QWidget>(window, name); }
    QTableView* table(const char* name) const { return named<QTableView>(window, name); }
    // The view's model, which is a proxy for the sorted submissions table and not the rows' own
    // model.
    QAbstractItemModel* model(const char* name) const { return table(name)->model(); }
    // The published files' and the catalogue's rows.
    QStandardItemModel* items(const char* name) const
    {
        // Gives null for a table whose model is a proxy, such as the submissions table.
        return qobject_cast<QStandardItemModel*>(table(name)->model());
    }
    FileServer* server() const { return named<FileServer>(window, "server"); }
    FileClient* client() const { return named<FileClient>(window, "client"); }

    // Starts the teacher on share and inbox with an automatic port; false unless it listens.
    bool start(const QString& share, const QString& inbox) const
    {
        // A real lesson starts with these empty; the tests' lesson is the demo's.
        const auto fill = [this](const char* name, const QString& text) {
            // Only empty fields are filled, so a value a case typed before calling start survives.
            if (edit(name)->text().isEmpty())
                edit(name)->setText(text);
        };
        fill("taskIdEdit", QStringLiteral("qt-lab-01"));
        fill("taskTitleEdit", QStringLiteral("Qt文件传输综合实验"));
        fill("studentIdEdit", QStringLiteral("2026001"));
        fill("studentNameEdit", QStringLiteral("张三"));
        // Share and inbox are always overwritten, unlike the four fields above.
        edit("shareEdit")->setText(share);
        edit("inboxEdit")->setText(inbox);
        // Port 0 makes the server take a free port, which serverPort() reports afterwards.
        spin("serverPortSpin")->setValue(0);
        button("startServerButton")->click();
        return server()->isListening();
    }

    // Lists the window's own server on its student tab and waits for the task to end.
    bool list() const
    {
        button("listButton")->click();
        // Waits up to 10 seconds for the client to finish, then requires the task label to have
        // taken a listing; a failed refresh leaves other text there.
        return QTest::qWaitFor([this] { return !client()->isActive(); }, 10000) &&
               label("taskLabel")->text().startsWith(QStringLiteral("当前任务："));
    }

    QString listening(const QString& address) const
    {
        return QStringLiteral("正在监听 %1:%2；当前连接 %3 / 16。任务：qt-lab-01")
            .arg(address)
            .arg(server()->serverPort())
            .arg(server()->peerCount());
    }
};

// A submission stored as the server would have stored it: {task}/{student}/{id} with the file
// and receipt.json.
bool storeRecord(const QString& inbox, const QJsonObject& receipt, const QByteArray& content)
{
    // The receipt's own task, student and id name the folders; for example,
    // inbox/qt-lab-01/2026001/r1.
    const QString directory = QStringLiteral("%1/%2/%3/%4")
                                  .arg(inbox, receipt.value(QStringLiteral("task")).toString(),
                                       receipt.value(QStringLiteral("student")).toString(),
                                       receipt.value(QStringLiteral("id")).toString());
    // The && chain stops at the first failing step and reports false, so a later file is not
    // written after an earlier failure.
    return QDir().mkpath(directory) &&
           writeFile(directory + QLatin1Char('/') +
                         receipt.value(QStringLiteral("file")).toString(),
                     content) &&
           writeFile(directory + QStringLiteral("/receipt.json"), QJsonDocument(receipt).toJson());
}

QJsonObject receipt(const QString& student, const QString& id, const QString& receivedAt,
                    const QByteArray& content)
{
    // The size and the SHA-256 come from the content, so the receipt matches the bytes storeRecord
    // writes when both are given the same content.
    return {{"id", id},
            {"task", "qt-lab-01"},
            {"student", student},
            {"name", QStringLiteral("李四")},
            {"file", QStringLiteral("作业.txt")},
            {"size", content.size()},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())},
            {"receivedAt", receivedAt}};
}

// The teacher status shown while nothing listens: before the first start and after every stop.
const QString notListening =
    QStringLiteral("教师端未监听。启动后会刷新发布列表，并读取当前任务的历史提交。");
// The task label after the host or port changes under a listing.
const QString invalidated = QStringLiteral("地址或端口已改变，请刷新任务与文件。");

// One column of a model as shown, top to bottom.
QStringList column(const QAbstractItemModel* model, int index)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << cell(model, row, index);
    return texts;
}

// The 学号 of a table's rows, as shown.
QStringList column_(const QTableView* view)
{
    return column(view->model(), 0);
}

// Clicks a header section as a user would.
void clickHeader(QTableView* view, int section)
{
    // The click lands in the middle of the section, both across and down, as a user would click
    // it.
    QHeaderView* header = view->horizontalHeader();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
               header->height() / 2));
}

// Every column at least as wide as its widest cell and its header text.
bool fitsContents(QTableView* table)
{
    const QAbstractItemView* view = table;
    const QHeaderView* header = table->horizontalHeader();
    for (int section = 0; section < header->count(); ++section) {
        // A column needs the wider of its cell hint and its header hint; for example, header 80
        // and cells 120 need 120.
        const int needed = qMax(view->sizeHintForColumn(section), header->sectionSizeHint(section));
        if (header->sectionSize(section) < needed) {
            // The warning names the column and both widths, so a failure shows by how much it is
            // short.
            qWarning("column %d is %d wide, needs %d", section, header->sectionSize(section),
                     needed);
            return false;
        }
    }
    return true;
}

// Types text as keys; a character beyond ASCII arrives as an input method commits it, as one key
// event carrying the character.
void typeKeys(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // ASCII goes through keyClick with the character, which QTest maps to a key.
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            // Anything else is sent as a press and a release with no real key and the character as
            // text, the way an input method delivers it.
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
    }
}

// Receives what the window hands to the desktop services instead of the file manager.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL the window asked the desktop to open, in order.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by the slot name "open" given in setUrlHandler, which is why it
    // must be a slot.
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshFields_data();
    void freshFields();
    void freshChoices_data();
    void freshChoices();
    void formRules();
    void studentTabOrder();
    void windowDefaults();
    void demoDefaults();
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
    void startMovesClientPort_data();
    void startMovesClientPort();
    void failedStartChangesNothingElse();
    void statusLine_data();
    void statusLine();
    void submissionsReload();
    void stopAsksOnlyWithConnection();
    void closeAsksWhileTransferring_data();
    void closeAsksWhileTransferring();
    void openInbox();
    void openInboxSaysWhy_data();
    void openInboxSaysWhy();
    void destructiveQuestionsAnswerNo_data();
    void destructiveQuestionsAnswerNo();
    void browse_data();
    void browse();
    void browseFromMissingPath_data();
    void browseFromMissingPath();
    void emptyTablesShowHeaders();
    void invalidation_data();
    void invalidation();
    void emptyCatalogue();
    void catalogueRows_data();
    void catalogueRows();
    void catalogueOrder_data();
    void catalogueOrder();
    void submissionsOrder();
    void sortedByEveryColumn_data();
    void sortedByEveryColumn();
    void restateKeepsRows();
    void submissionsUpdatedInPlace_data();
    void submissionsUpdatedInPlace();
    void replaceConfirmation();
    void downloadFolderUncreatable_data();
    void downloadFolderUncreatable();
    void refusedRequests_data();
    void refusedRequests();
    void progressAndFinish();
    void progressThrottled_data();
    void progressThrottled();
    void savedBurstReloadsOnce();
    void cancelUnlocks();
    void unreachedTeacherNamed_data();
    void unreachedTeacherNamed();
    void refreshWithoutTeacher();
    void destructionReachesNoHandler();
    void tablesAreOneTabStop_data();
    void tablesAreOneTabStop();
    void enterPressesMainButton_data();
    void enterPressesMainButton();
    void shortcutsOnEveryButton_data();
    void shortcutsOnEveryButton();
    void keyboardRound();
    void teacherLogWording_data();
    void teacherLogWording();
    void fullServerSummedUp();

private:
    TestHome home;
};

void MainWindowTest::initTestCase()
{
    // Gives every case the same fresh home; windowDefaults relies on its documents and Downloads
    // folders not existing.
    QVERIFY(home.enter());
    // Local time is UTC+8 here, so converted times are known.
    qputenv("TZ", "CST-8");
}

// What a user finds in the fields of a fresh window, and after pressing the demo button: the
// task and the student's identity empty with an example of what goes there, until the demo
// fills them; the student's tab pointing at this machine.
void MainWindowTest::freshFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("demo");

    QTest::newRow("task") << "taskIdEdit" << QString() << QStringLiteral("例如 lab-01")
                          << QStringLiteral("qt-lab-01");
    QTest::newRow("title") << "taskTitleEdit" << QString() << QStringLiteral("例如 第3次实验")
                           << QStringLiteral("Qt文件传输综合实验");
    QTest::newRow("student id") << "studentIdEdit" << QString() << QStringLiteral("例如 2026001")
                                << QStringLiteral("2026001");
    QTest::newRow("student name") << "studentNameEdit" << QString() << QStringLiteral("例如 张三")
                                  << QStringLiteral("张三");
    // The teacher's address is the only field with a text from the start and no placeholder, and
    // the demo leaves it at 127.0.0.1.
    QTest::newRow("teacher address")
        << "hostEdit" << QStringLiteral("127.0.0.1") << QString() << QStringLiteral("127.0.0.1");
    // The file to hand in stays empty until the demo points it at its homework sample.
    QTest::newRow("file to hand in") << "uploadEdit" << QString() << QString()
                                     << demoPath(QStringLiteral("student/2026001_作业.txt"));
}

void MainWindowTest::freshFields()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, placeholder);
    QFETCH(QString, demo);

    MainWindow window;
    // qPrintable turns the row's name into the char* that named() takes.
    auto* field = named<QLineEdit>(window, qPrintable(name));
    QVERIFY(field);
    QCOMPARE(field->text(), text);
    QCOMPARE(field->placeholderText(), placeholder);
    QVERIFY(field->isEnabled());
    // The demo fills every field with the lesson's example values.
    named<QPushButton>(window, "demoButton")->click();
    QCOMPARE(field->text(), demo);
    // The demo wrote into the documents folder; removing it lets the next row open a window that
    // has seen no demo, since demoDefaults shows that a window picks up an existing demo.
    QVERIFY(QDir(TestHome::documents()).removeRecursively());
}

// The choices of a fresh window: the default port, this machine only, no deadline, nothing
// running; the help line states the file limit the program keeps.
void MainWindowTest::freshChoices_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    // Each row names a widget, one of its Qt properties, and the value a fresh window must have
    // there.
    QTest::newRow("teacher's port")
        << "serverPortSpin" << QByteArray("value") << QVariant(int(Wire::DefaultPort));
    QTest::newRow("teacher's port may be automatic")
        << "serverPortSpin" << QByteArray("minimum") << QVariant(0);
    QTest::newRow("student's port")
        << "clientPortSpin" << QByteArray("value") << QVariant(int(Wire::DefaultPort));
    // The student's port starts at 1: unlike the teacher's, it cannot be left to the system.
    QTest::newRow("student's port is never 0")
        << "clientPortSpin" << QByteArray("minimum") << QVariant(1);
    QTest::newRow("this machine only") << "lanCheck" << QByteArray("checked") << QVariant(false);
    QTest::newRow("no deadline") << "deadlineCheck" << QByteArray("checked") << QVariant(false);
    // The deadline editor stays locked while the deadline box is unticked.
    QTest::newRow("deadline locked") << "deadlineEdit" << QByteArray("enabled") << QVariant(false);
    QTest::newRow("nothing to stop")
        << "stopServerButton" << QByteArray("enabled") << QVariant(false);
    QTest::newRow("nothing to export")
        << "exportButton" << QByteArray("enabled") << QVariant(false);
    QTest::newRow("nothing to cancel")
        << "cancelButton" << QByteArray("enabled") << QVariant(false);
    QTest::newRow("no progress") << "progressBar" << QByteArray("value") << QVariant(0);
    // The help line is compared whole, so its stated 256 MiB limit must match the program's.
    QTest::newRow("help line") << "helpLabel" << QByteArray("text")
                               << QVariant(QStringLiteral(
                                      "仅供可信课堂网络使用。任务编号和学号由用户填写，不代表身份认"
                                      "证；传输不加密。单文件最多256 MiB。"));
}

void MainWindowTest::freshChoices()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    MainWindow window;
    auto* widget = named<QWidget>(window, qPrintable(name));
    QVERIFY(widget);
    // An unknown property name gives an invalid QVariant, which fails the comparison instead of
    // crashing.
    const QVariant actual = widget->property(property.constData());
    QVERIFY2(actual == value,
             qPrintable(describe(actual) + QStringLiteral(" instead of ") + describe(value)));
}

// Rules that hold for the whole form: one object per name, so that a lookup finds the one
// meant; labels show text as it is, since task titles, names and file names come from the other
// side; fields take any text, which the window checks itself with a sentence.
void MainWindowTest::formRules()
{
    MainWindow window;

    QSet<QString> names;
    const QList<QObject*> objects = window.findChildren<QObject*>();
    for (const QObject* object : objects) {
        // Unnamed objects and the qt_-prefixed ones Qt makes for itself are left out of the
        // uniqueness check.
        if (object->objectName().isEmpty() || object->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // A duplicate name fails and is reported by that name.
        QVERIFY2(!names.contains(object->objectName()), qPrintable(object->objectName()));
        names.insert(object->objectName());
    }
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    QVERIFY(!labels.isEmpty());
    QStringList rich;
    for (const QLabel* label : labels) {
        // Every label whose format is not plain text is collected, so one failure lists all of
        // them.
        if (label->textFormat() != Qt::PlainText)
            rich << label->objectName();
    }
    QCOMPARE(rich, QStringList());
    const QList<QLineEdit*> edits = window.findChildren<QLineEdit*>();
    for (const QLineEdit* edit : edits) {
        if (edit->objectName().startsWith(QLatin1String("qt_")))
            continue; // a spin box's own editor
        // 32767 is QLineEdit's default maxLength, so no field caps or filters what is typed.
        QVERIFY2(!edit->validator() && edit->maxLength() == 32767, qPrintable(edit->objectName()));
    }
}

// Tab walks the student tab in the order it reads: connect, download, then submit.
void MainWindowTest::studentTabOrder()
{
    MainWindow window;
    auto* page = named<QWidget>(window, "studentPage");
    QVERIFY(page);
    QStringList order;
    QWidget* start = named<QWidget>(window, "hostEdit");
    QWidget* next = start;
    // The focus chain holds every widget in the window; only tab-focusable, named widgets inside
    // the student page are recorded.
    do {
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
            !next->objectName().startsWith(QLatin1String("qt_")))
            order << next->objectName();
        next = next->nextInFocusChain();
    } while (next != start && order.size() < 100);
    QCOMPARE(order,
             (QStringList{"hostEdit", "clientPortSpin", "listButton", "filesTable",
                          "downloadDirEdit", "downloadBrowseButton", "downloadButton",
                          "studentIdEdit", "studentNameEdit", "uploadEdit", "uploadBrowseButton",
                          "uploadButton", "cancelButton", "clientLog", "findTeacherButton"}));
}

void MainWindowTest::windowDefaults()
{
    MainWindow window;
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.windowTitle(), QStringLiteral("局域网文件分发与作业收集"));
    auto* tabs = named<QTabWidget>(window, "roleTabs");
    // Exactly two tabs, with the teacher's shown first.
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentWidget(), named<QWidget>(window, "teacherTab"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("教师端 · 发布与收集"));
    QCOMPARE(tabs->widget(1), named<QWidget>(window, "studentTab"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("学生端 · 下载与提交"));

    QVERIFY(named<FileServer>(window, "server"));
    QVERIFY(named<FileClient>(window, "client"));

    // The teacher's folders point into the demo folder even before it exists.
    QCOMPARE(named<QLineEdit>(window, "shareEdit")->text(), demoPath(QStringLiteral("share")));
    QCOMPARE(named<QLineEdit>(window, "inboxEdit")->text(), demoPath(QStringLiteral("inbox")));
    // A lesson: the user's downloads folder, no sample to hand in, no word about demos.
    QCOMPARE(named<QLineEdit>(window, "downloadDirEdit")->text(),
             QDir::home().filePath(QStringLiteral("Downloads")));
    QCOMPARE(named<QLineEdit>(window, "uploadEdit")->text(), QString());
    QCOMPARE(named<QLabel>(window, "clientStatusLabel")->text(),
             QStringLiteral("先刷新任务与文件，再下载资料或提交作业。"));
    // Opening a window creates neither the documents folder nor Downloads; they come only from the
    // demo or a download.
    QVERIFY(
        !QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    QVERIFY(!QFileInfo::exists(QDir::home().filePath(QStringLiteral("Downloads"))));
}

// Once the demo is set up, in this window or before it opened, the student side works in it.
void MainWindowTest::demoDefaults()
{
    const QString hint =
        QStringLiteral("一个窗口一次处理一个任务，可打开多个学生窗口演示并发提交。");
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    {
        MainWindow window;
        const Form form{window};
        // Within the first window, the demo switches the student fields and the hint to the demo
        // lesson.
        form.button("demoButton")->click();
        QCOMPARE(form.edit("downloadDirEdit")->text(), demoPath(QStringLiteral("downloads")));
        QCOMPARE(form.edit("uploadEdit")->text(),
                 demoPath(QStringLiteral("student/2026001_作业.txt")));
        QCOMPARE(form.label("clientStatusLabel")->text(), hint);
    }
    // The second window is opened after the first is gone; the demo folder now existing is enough
    // for it to start with the same values.
    MainWindow later;
    const Form form{later};
    QCOMPARE(form.edit("downloadDirEdit")->text(), demoPath(QStringLiteral("downloads")));
    QCOMPARE(form.edit("uploadEdit")->text(), demoPath(QStringLiteral("student/2026001_作业.txt")));
    QCOMPARE(form.label("clientStatusLabel")->text(), hint);
    // Removes the demo again so that later cases start without it.
    QVERIFY(QDir(documents).removeRecursively());
}

void MainWindowTest::tables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("headers");

    QTest::newRow("published") << "publishedTable"
                               << QStringList{QStringLiteral("文件名"), QStringLiteral("大小")};
    QTest::newRow("files") << "filesTable"
                           << QStringList{QStringLiteral("文件名"), QStringLiteral("大小")};
    QTest::newRow("submissions") << "submissionsTable"
                                 << QStringList{QStringLiteral("学号"),
                                                QStringLiteral("姓名"),
                                                QStringLiteral("文件名"),
                                                QStringLiteral("字节数"),
                                                QStringLiteral("收到时间（本地）"),
                                                QStringLiteral("状态")};
}

void MainWindowTest::tables()
{
    QFETCH(QString, name);
    QFETCH(QStringList, headers);

    MainWindow window;
    auto* view = named<QTableView>(window, qPrintable(name));
    const QAbstractItemModel* model = view->model();
    QVERIFY(model);
    QVERIFY(!model->parent());
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->columnCount(), headers.size());
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), headers.at(column));

    // Whole rows, one at a time, and never edited in place.
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(view->alternatingRowColors());
    QVERIFY(view->verticalHeader()->isHidden());
    // The last column takes the spare width, so the table fills its view.
    QVERIFY(view->horizontalHeader()->stretchLastSection());
    // The user widens columns by hand and sorts by clicking a header; the first column leads.
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(view->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    QVERIFY(view->isSortingEnabled());
    // Sorted by the first column ascending from the start, before any header click.
    QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), 0);
    QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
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
    // The inbox is read at start; rows are added once that reading has been shown.
    QTRY_VERIFY(named<MarkingPanel>(window, "markingPanel")->isRead());
    // The tab holding the table is made current, so it is laid out and clickable.
    named<QTabWidget>(window, "roleTabs")->setCurrentIndex(page);
    auto* view = named<QTableView>(window, qPrintable(name));
    const QAbstractItemModel* model = view->model();
    const int columns = model->columnCount();
    addRows(view);
    // The last cell of row 0 as it reads before the edit attempts below.
    const QString last = cell(model, 0, columns - 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Every click lands in the last column, so selecting a row from any cell selects the row
    // whole.
    const auto centre = [&](int row) {
        return view->visualRect(model->index(row, columns - 1)).center();
    };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(1));
    // One selected row, with every one of its cells selected.
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{model->index(1, 0)});
    QCOMPARE(view->selectionModel()->selectedIndexes().size(), columns);

    // Control-click does not add a second row: single selection replaces the first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList{model->index(2, 0)});

    // Double-click, F2 and typing are the usual ways to start an editor; none may open one.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre(0));
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClick(view, Qt::Key_X);
    // An open editor would be a child widget of the viewport.
    QVERIFY(view->viewport()->findChildren<QWidget*>().isEmpty());
    QCOMPARE(cell(model, 0, columns - 1), last);
}

void MainWindowTest::cellsCarryToolTips()
{
    // The empty middle text checks that an empty cell gets an empty tool tip too.
    const QStringList texts{QStringLiteral("课程说明.txt"), QString(), QStringLiteral("64.0 KiB")};
    QStandardItemModel model;
    model.appendRow(Tables::cells(texts));
    QCOMPARE(model.columnCount(), texts.size());
    for (int column = 0; column < texts.size(); ++column) {
        QCOMPARE(model.item(0, column)->text(), texts.at(column));
        QCOMPARE(model.item(0, column)->toolTip(), texts.at(column));
    }
    // No texts give no cells.
    QVERIFY(Tables::cells({}).isEmpty());
}

void MainWindowTest::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // Sizes below 1024 are whole bytes; from 1024 up they are shown with one decimal, cut rather
    // than rounded.
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("one KiB") << qint64(1024) << QStringLiteral("1.0 KiB");
    // 5242 / 1024 = 5.119, which cuts to 5.1.
    QTest::newRow("cut, not rounded") << qint64(5242) << QStringLiteral("5.1 KiB");
    // 1048575 / 1024 = 1023.999; rounding would give 1024.0 KiB, cutting keeps 1023.9.
    QTest::newRow("just under a MiB") << qint64(1048575) << QStringLiteral("1023.9 KiB");
    QTest::newRow("one and a half") << qint64(1572864) << QStringLiteral("1.5 MiB");
    QTest::newRow("fifty") << qint64(52428800) << QStringLiteral("50.0 MiB");
    // 268435455 / 1048576 = 255.999..., shown as 255.9, not 256.0.
    QTest::newRow("one byte short") << qint64(268435455) << QStringLiteral("255.9 MiB");
    QTest::newRow("file limit") << qint64(268435456) << QStringLiteral("256.0 MiB");
}

void MainWindowTest::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(Tables::sizeText(bytes), text);
}

void MainWindowTest::logLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");

    // Each log keeps at most this many lines.
    QTest::newRow("teacher") << "serverLog" << 500;
    QTest::newRow("student") << "clientLog" << 300;
}

void MainWindowTest::logLimits()
{
    QFETCH(QString, name);
    QFETCH(int, limit);

    MainWindow window;
    auto* log = named<QPlainTextEdit>(window, qPrintable(name));
    // Exactly the limit: nothing is dropped yet.
    for (int line = 1; line <= limit; ++line)
        log->appendPlainText(QStringLiteral("line %1").arg(line));
    QCOMPARE(log->document()->blockCount(), limit);
    QCOMPARE(log->document()->firstBlock().text(), QStringLiteral("line 1"));

    // One line more drops the oldest one, not the newest.
    log->appendPlainText(QStringLiteral("line %1").arg(limit + 1));
    QCOMPARE(log->document()->blockCount(), limit);
    QCOMPARE(log->document()->firstBlock().text(), QStringLiteral("line 2"));
    QCOMPARE(log->document()->lastBlock().text(), QStringLiteral("line %1").arg(limit + 1));
}

void MainWindowTest::samples_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    // 65536 bytes running 0 to 255, 256 times over.
    QByteArray bytes(65536, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 256);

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
    // The resource folder holds just these four samples.
    QCOMPARE(QDir(QStringLiteral(":/demo")).entryList().size(), 4);
}

void MainWindowTest::startMovesClientPort_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("moves");

    QTest::newRow("same window") << QStringLiteral("127.0.0.1") << false << true;
    QTest::newRow("other host") << QStringLiteral("localhost") << false << false;
    QTest::newRow("untrimmed host") << QStringLiteral(" 127.0.0.1") << false << false;
    QTest::newRow("student task running") << QStringLiteral("127.0.0.1") << true << false;
}

void MainWindowTest::startMovesClientPort()
{
    QFETCH(QString, host);
    QFETCH(bool, busy);
    QFETCH(bool, moves);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("share/a.txt")), "abc"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("share/b.bin")), QByteArray(5243, 'b')));

    MainWindow window;
    const Form form{window};
    form.edit("hostEdit")->setText(host);
    // A silent server accepts the connection and never answers, so the student's listing stays
    // active.
    QTcpServer silent;
    if (busy) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        form.spin("clientPortSpin")->setValue(silent.serverPort());
        form.button("listButton")->click();
        QVERIFY(form.client()->isActive());
    }
    // The student's port before the start, which must stay put in the rows that do not move it.
    const int before = form.spin("clientPortSpin")->value();

    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    const quint16 port = form.server()->serverPort();
    QVERIFY(port != 0);
    QCOMPARE(form.label("serverStatusLabel")->text(), form.listening(QStringLiteral("127.0.0.1")));
    // Either the teacher's chosen port or the port held before.
    QCOMPARE(form.spin("clientPortSpin")->value(), moves ? int(port) : before);
    // The start logs one line with the port and the number of files published.
    QCOMPARE(lines(form.log("serverLog")),
             QStringList{QStringLiteral("教师端已启动，端口%1，发布2个文件。").arg(port)});

    QStandardItemModel* published = form.items("publishedTable");
    QCOMPARE(published->rowCount(), 2);
    QList<QStringList> rows{rowTexts(published, 0), rowTexts(published, 1)};
    // Sorted here, so the check does not depend on the order the rows are in.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QList<QStringList>{{QStringLiteral("a.txt"), QStringLiteral("3 B")},
                                       {QStringLiteral("b.bin"), QStringLiteral("5.1 KiB")}}));
    for (int row = 0; row < 2; ++row) {
        const QString name = published->item(row, 0)->text();
        QCOMPARE(published->item(row, 0)->toolTip(), name);
        // The size tool tip gives exact bytes with a thousands separator: 5243 bytes reads "5,243
        // 字节", while the cell reads 5.1 KiB.
        QCOMPARE(published->item(row, 1)->toolTip(), name == QLatin1String("a.txt")
                                                         ? QStringLiteral("3 字节")
                                                         : QStringLiteral("5,243 字节"));
    }

    // The submissions label is set once the inbox has been read, which can be after the click
    // returns.
    QTRY_COMPARE(
        form.label("submissionsLabel")->text(),
        QStringLiteral("当前任务已完成提交 0 份（最多显示5000份）；重复提交保留独立版本。"));
    // While the teacher listens, its settings, start and export are locked and only stop is
    // available.
    QVERIFY(!form.widget("teacherSettings")->isEnabled());
    QVERIFY(!form.button("startServerButton")->isEnabled());
    QVERIFY(form.button("stopServerButton")->isEnabled());
    QVERIFY(!form.button("exportButton")->isEnabled());
    // Ends the listing against the silent server, so it does not outlive the case.
    form.client()->cancel();
}

void MainWindowTest::failedStartChangesNothingElse()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share));
    QVERIFY(writeFile(share + QStringLiteral("/a.txt"), "abc"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    // A stored record gives the first start a submission row to keep.
    QVERIFY(storeRecord(inbox,
                        receipt(QStringLiteral("2026001"), QStringLiteral("r1"),
                                QStringLiteral("2026-03-01T08:30:05.123Z"), "x"),
                        "x"));

    MainWindow window;
    const Form form{window};
    QCOMPARE(form.label("serverStatusLabel")->text(), notListening);
    QVERIFY(form.start(share, inbox));
    // After the stop, the published and submission rows remain.
    form.button("stopServerButton")->click();
    QVERIFY(!form.server()->isListening());
    QCOMPARE(form.model("publishedTable")->rowCount(), 1);
    QTRY_COMPARE(form.model("submissionsTable")->rowCount(), 1);
    const QString submissions = form.label("submissionsLabel")->text();
    const QStringList before = lines(form.log("serverLog"));

    // Without its share folder the next start fails.
    QVERIFY(QDir(share).removeRecursively());
    form.button("startServerButton")->click();
    QVERIFY(!form.server()->isListening());
    // The failure adds one line saying why, after the earlier lines.
    QCOMPARE(lines(form.log("serverLog")),
             before + QStringList{QStringLiteral("发布目录不存在或是链接。")});
    QCOMPARE(form.label("serverStatusLabel")->text(), notListening);
    // The published rows are still the ones from the first start.
    QCOMPARE(rowTexts(form.model("publishedTable"), 0),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("3 B")}));
    QCOMPARE(form.model("submissionsTable")->rowCount(), 1);
    QCOMPARE(form.label("submissionsLabel")->text(), submissions);
    // Export stays available, since the earlier records are still shown.
    QVERIFY(form.button("exportButton")->isEnabled());
    QVERIFY(form.button("startServerButton")->isEnabled());
}

void MainWindowTest::statusLine_data()
{
    QTest::addColumn<bool>("lan");

    QTest::newRow("local only") << false;
    // The box ticked after the start changes nothing: the line says what the server does.
    QTest::newRow("LAN ticked while serving locally") << true;
}

// Served on this machine only (the LAN choice is tried in tests/netns, inside namespaces of
// its own): the status names the loopback, and the banner says that no other computer can
// connect and where to allow it.
void MainWindowTest::statusLine()
{
    QFETCH(bool, lan);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    MainWindow window;
    const Form form{window};
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    // Ticking the box after the start does not change what the server listens on.
    named<QCheckBox>(window, "lanCheck")->setChecked(lan);
    // Emitting changed() by hand makes the window rebuild its status from the server.
    emit form.server()->changed();
    QCOMPARE(form.label("serverStatusLabel")->text(), form.listening(QStringLiteral("127.0.0.1")));
    auto* banner = named<QWidget>(window, "connectionBanner");
    QVERIFY(banner->isVisibleTo(&window));
    QCOMPARE(
        form.label("connectionNoteLabel")->text(),
        QStringLiteral("现在只有本机能连接，其他电脑上的学生连不上；要让全班连接，请停止教师端，"
                       "勾选“允许局域网连接”后再启动。"));
    // The LAN address, the class code and the copy button stay hidden while serving locally.
    QVERIFY(!form.label("lanAddressLabel")->isVisibleTo(&window));
    QVERIFY(!form.label("classCodeLabel")->isVisibleTo(&window));
    QVERIFY(!form.button("copyAddressButton")->isVisibleTo(&window));
    // Nothing announces a teacher that only this machine can reach.
    QVERIFY(!window.findChild<Announcer*>()->isAnnouncing());

    form.button("stopServerButton")->click();
    // Stopping hides the banner too.
    QVERIFY(!banner->isVisibleTo(&window));
}

void MainWindowTest::submissionsReload()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(share));
    const QString homework = dir.filePath(QStringLiteral("homework.txt"));
    QVERIFY(writeFile(homework, "hello"));

    MainWindow window;
    const Form form{window};
    QVERIFY(form.start(share, inbox));
    // The inbox starts empty, so there is nothing to export.
    QCOMPARE(form.model("submissionsTable")->rowCount(), 0);
    QVERIFY(!form.button("exportButton")->isEnabled());

    // Stored behind the window's back; the next saved submission brings them in as well.
    const QJsonObject early = receipt(QStringLiteral("2026001"), QStringLiteral("r1"),
                                      QStringLiteral("2026-03-01T08:30:05.123Z"), "abc");
    // The time "yesterday" cannot be read, and its content is empty.
    const QJsonObject garbled =
        receipt(QStringLiteral("2026002"), QStringLiteral("r2"), QStringLiteral("yesterday"), "");
    QVERIFY(storeRecord(inbox, early, "abc"));
    QVERIFY(storeRecord(inbox, garbled, ""));
    // Records written behind the window's back are not picked up until something makes it reload.
    QCOMPARE(form.model("submissionsTable")->rowCount(), 0);

    // A separate student client uploads over the loopback, and its saved submission makes the
    // table reload.
    FileClient student;
    QSignalSpy receipts(&student, &FileClient::receiptReceived);
    QSignalSpy finished(&student, &FileClient::finished);
    QString error;
    QVERIFY2(student.upload(QStringLiteral("127.0.0.1"), form.server()->serverPort(),
                            QStringLiteral("qt-lab-01"), QStringLiteral("2026003"),
                            QStringLiteral("王五"), homework, error),
             qPrintable(error));
    // One finished task and one receipt.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(receipts.count(), 1);
    const QJsonObject saved = receipts.first().first().toJsonObject();

    QAbstractItemModel* model = form.model("submissionsTable");
    // The two records stored by hand and the uploaded one.
    QCOMPARE(model->rowCount(), 3);
    // With the time zone at UTC+8, 08:30:05.123Z shows as 16:30:05, with the milliseconds dropped.
    QCOMPARE(rowTexts(model, 0),
             (QStringList{"2026001", QStringLiteral("李四"), QStringLiteral("作业.txt"), "3",
                          "2026-03-01 16:30:05", QStringLiteral("已交")}));
    // An unreadable time leaves its cell empty, but the row is still listed.
    QCOMPARE(rowTexts(model, 1),
             (QStringList{"2026002", QStringLiteral("李四"), QStringLiteral("作业.txt"), "0", "",
                          QStringLiteral("已交")}));
    QCOMPARE(rowTexts(model, 2).mid(0, 4),
             (QStringList{"2026003", QStringLiteral("王五"), "homework.txt", "5"}));
    const QDateTime received =
        QDateTime::fromString(saved.value("receivedAt").toString(), Qt::ISODateWithMs);
    QVERIFY(received.isValid());
    QCOMPARE(cell(model, 2, 4),
             received.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));

    const QList<QJsonObject> expected{early, garbled, saved};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            // The file name column's tool tip adds the receipt id and the SHA-256 on their own
            // lines; every other tool tip equals its cell.
            const QString tip = column == 2
                                    ? cell(model, row, column) +
                                          QStringLiteral("\n回执：%1\nSHA256：%2")
                                              .arg(expected.at(row).value("id").toString(),
                                                   expected.at(row).value("sha256").toString())
                                    : cell(model, row, column);
            QCOMPARE(cell(model, row, column, Qt::ToolTipRole), tip);
        }
    }
    // The count in the label includes the records found on disk.
    QCOMPARE(form.label("submissionsLabel")->text(),
             QStringLiteral("当前任务已完成提交 3 份（最多显示5000份）；重复提交保留独立版本。"));
    QVERIFY(form.button("exportButton")->isEnabled());

    // A stop keeps the records and what shows them.
    form.button("stopServerButton")->click();
    QVERIFY(!form.server()->isListening());
    QCOMPARE(model->rowCount(), 3);
    // Export stays on after the stop, since the records are still shown.
    QVERIFY(form.button("exportButton")->isEnabled());
}

void MainWindowTest::stopAsksOnlyWithConnection()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    MainWindow window;
    const Form form{window};

    {
        ModalAnswerer answerer;
        QVERIFY(form.start(share, inbox));
        // With no student connected, stopping asks nothing.
        form.button("stopServerButton")->click();
        QVERIFY(!form.server()->isListening());
        QCOMPARE(answerer.seen.size(), 0);
        QCOMPARE(lines(form.log("serverLog")).last(),
                 QStringLiteral("教师端已停止，未完成的传输已取消。"));
        QCOMPARE(form.label("serverStatusLabel")->text(), notListening);
    }

    QVERIFY(form.start(share, inbox));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, form.server()->serverPort());
    // A plain socket is enough to count as a connected student.
    QTRY_COMPARE(form.server()->peerCount(), 1);
    QCOMPARE(form.label("serverStatusLabel")->text(), form.listening(QStringLiteral("127.0.0.1")));
    QVERIFY(form.label("serverStatusLabel")->text().contains(QStringLiteral("当前连接 1 / 16")));

    ModalAnswerer answerer;
    // The first answer is No: the server keeps listening and the connection stays up.
    answerer.answer(QMessageBox::No);
    form.button("stopServerButton")->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("停止教师端"));
    QCOMPARE(answerer.seen.first().text,
             QStringLiteral("现有1个学生连接。停止教师端会中断它们：正在进行的提交不计入，学生也无"
                            "法再下载或提交。\n仍要停止教师端？"));
    // After No, nothing has changed.
    QVERIFY(form.server()->isListening());
    QCOMPARE(form.server()->peerCount(), 1);
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);

    answerer.answer(QMessageBox::Yes);
    form.button("stopServerButton")->click();
    QCOMPARE(answerer.seen.size(), 2);
    QVERIFY(!form.server()->isListening());
    // After Yes, the open connection is closed by the teacher side.
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(answerer.unanswered, 0);
}

void MainWindowTest::closeAsksWhileTransferring_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<int>("students");
    QTest::addColumn<QString>("question");

    // %1 is the number of students connected, filled in by the rows below.
    const QString serving = QStringLiteral("教师端正在为课堂服务，现有%1个学生连接。关闭窗口会停止"
                                           "教师端：正在进行的提交会中断且不计入，学生也无法再下载"
                                           "或提交。\n仍要关闭窗口？");
    // With nothing running, closing asks nothing.
    QTest::newRow("nothing") << "" << 0 << QString();
    QTest::newRow("student task")
        << "client" << 0
        << QStringLiteral("学生端的任务仍在进行，关闭会中断它：正在提交的作业不计入，需要重新提交。"
                          "\n仍要关闭窗口？");
    // The class depends on a serving teacher even between transfers.
    QTest::newRow("teacher serving") << "server" << 0 << serving.arg(0);
    // The count in the question follows the students connected.
    QTest::newRow("teacher with students connected") << "server" << 3 << serving.arg(3);
}

void MainWindowTest::closeAsksWhileTransferring()
{
    QFETCH(QString, running);
    QFETCH(int, students);
    QFETCH(QString, question);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    MainWindow window;
    const Form form{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The silent server keeps a student listing active, and the sockets count as students
    // connected to the teacher.
    QTcpServer silent;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    if (running == QLatin1String("client")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        form.spin("clientPortSpin")->setValue(silent.serverPort());
        form.button("listButton")->click();
        QVERIFY(form.client()->isActive());
    } else if (running == QLatin1String("server")) {
        QVERIFY(form.start(dir.filePath(QStringLiteral("share")),
                           dir.filePath(QStringLiteral("inbox"))));
        for (int i = 0; i < students; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, form.server()->serverPort());
        }
        // All sockets are counted by the server before the close is tried.
        QTRY_COMPARE(form.server()->peerCount(), students);
    }

    ModalAnswerer answerer;
    // The first answer is No, which must keep everything running, and the second is Yes, which
    // lets the close through.
    if (!question.isEmpty()) {
        answerer.answer(QMessageBox::No);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("关闭窗口"));
        QCOMPARE(answerer.seen.first().text, question);
        QCOMPARE(form.client()->isActive(), running == QLatin1String("client"));
        QCOMPARE(form.server()->isListening(), running == QLatin1String("server"));
        QCOMPARE(form.server()->peerCount(), students);
        answerer.answer(QMessageBox::Yes);
    }
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // Two questions when one is asked at all, since the refused close asked once.
    QCOMPARE(answerer.seen.size(), question.isEmpty() ? 0 : 2);
    QCOMPARE(answerer.unanswered, 0);
    QVERIFY(!form.client()->isActive());
    QVERIFY(!form.server()->isListening());
    // A closed student task logs its cancellation as its last line.
    if (running == QLatin1String("client"))
        QVERIFY(stamped(lines(form.log("clientLog")).last(), QStringLiteral("已取消当前任务。")));
    // Every student socket is disconnected by the teacher's stop.
    for (const auto& socket : sockets)
        QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
}

void MainWindowTest::openInbox()
{
    UrlCatcher catcher;
    // File URLs now go to catcher.open instead of a file manager.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("typed")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("inbox")));
    MainWindow window;
    const Form form{window};

    // A missing folder is not handed to the desktop.
    form.edit("inboxEdit")->setText(dir.filePath(QStringLiteral("missing")));
    form.button("inboxOpenButton")->click();
    QCOMPARE(catcher.opened.size(), 0);

    // An existing folder typed in the field is opened as typed.
    form.edit("inboxEdit")->setText(dir.filePath(QStringLiteral("typed")));
    form.button("inboxOpenButton")->click();
    QCOMPARE(catcher.opened,
             QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("typed")))});

    // Once the store has a root, that folder is opened, whatever the field says now.
    QVERIFY(form.start(dir.filePath(QStringLiteral("share")),
                       dir.filePath(QStringLiteral("typed/../inbox"))));
    // The field now names a missing folder, yet the store's root is what opens.
    form.edit("inboxEdit")->setText(dir.filePath(QStringLiteral("missing")));
    form.button("inboxOpenButton")->click();
    QCOMPARE(catcher.opened.size(), 2);
    // The root is the canonical path: the typed/../inbox from the start is resolved.
    QCOMPARE(
        catcher.opened.last(),
        QUrl::fromLocalFile(QFileInfo(dir.filePath(QStringLiteral("inbox"))).canonicalFilePath()));
    // The handler is removed, so later cases reach no catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void MainWindowTest::openInboxSaysWhy_data()
{
    // The folder relative to a fresh directory that holds "inbox"; no handler opens file URLs.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("line");

    // A blank field gives a fixed sentence without the path.
    QTest::newRow("blank field") << " "
                                 << "请先填写收件目录。";
    QTest::newRow("missing folder") << "missing"
                                    << "收件目录不存在，无法打开：%1";
    // No URL handler is set here, so opening fails and the log says so, with the path.
    QTest::newRow("nothing opens folders") << "inbox"
                                           << "没有可以打开收件目录的文件管理器，请自行打开：%1";
}

void MainWindowTest::openInboxSaysWhy()
{
    QFETCH(QString, field);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("inbox")));
    // A blank field stays as typed, and any other is made a path inside the temporary folder.
    const QString path = field.trimmed().isEmpty() ? field : dir.filePath(field);
    MainWindow window;
    const Form form{window};
    const QStringList before = lines(form.log("serverLog"));

    form.edit("inboxEdit")->setText(path);
    form.button("inboxOpenButton")->click();
    // Exactly one new line, with the path filled in.
    QCOMPARE(lines(form.log("serverLog")), before + QStringList{line.arg(path)});
}

void MainWindowTest::destructiveQuestionsAnswerNo_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("key");

    // Three questions, each answered once with Enter and once with Escape: six rows.
    for (const char* question : {"停止教师端", "关闭窗口", "替换确认"}) {
        QTest::addRow("%s, Enter", question) << QString::fromUtf8(question) << int(Qt::Key_Return);
        QTest::addRow("%s, Escape", question) << QString::fromUtf8(question) << int(Qt::Key_Escape);
    }
}

void MainWindowTest::destructiveQuestionsAnswerNo()
{
    QFETCH(QString, question);
    QFETCH(int, key);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("downloads")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("share/a.txt")), "new"));
    const QString target = dir.filePath(QStringLiteral("downloads/a.txt"));
    QVERIFY(writeFile(target, "old"));
    MainWindow window;
    const Form form{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));

    QTcpSocket socket;
    QTcpServer silent;
    ModalAnswerer answerer;
    // The answerer presses the key of this row in the question.
    answerer.press(Qt::Key(key));
    // The stop question appears only with a student connected.
    if (question == QStringLiteral("停止教师端")) {
        socket.connectToHost(QHostAddress::LocalHost, form.server()->serverPort());
        QTRY_COMPARE(form.server()->peerCount(), 1);
        form.button("stopServerButton")->click();
        QVERIFY(form.server()->isListening());
        QCOMPARE(form.server()->peerCount(), 1);
    } else if (question == QStringLiteral("关闭窗口")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        form.spin("clientPortSpin")->setValue(silent.serverPort());
        form.button("listButton")->click();
        QVERIFY(form.client()->isActive());
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(form.client()->isActive());
    } else {
        QVERIFY(form.list());
        form.edit("downloadDirEdit")->setText(dir.filePath(QStringLiteral("downloads")));
        form.button("downloadButton")->click();
        QVERIFY(!form.client()->isActive());
        QCOMPARE(readFile(target), QByteArray("old"));
    }
    // Each row sees one question with its title, and in every row the destructive step did not
    // happen.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, question);
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.unanswered, 0);
}

void MainWindowTest::browse_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("file");

    // The three folder choosers share one title; the homework chooser has its own.
    const QString directory = QStringLiteral("选择目录");
    QTest::newRow("share") << "shareBrowseButton"
                           << "shareEdit" << directory << false;
    QTest::newRow("inbox") << "inboxBrowseButton"
                           << "inboxEdit" << directory << false;
    QTest::newRow("downloads") << "downloadBrowseButton"
                               << "downloadDirEdit" << directory << false;
    QTest::newRow("homework") << "uploadBrowseButton"
                              << "uploadEdit" << QStringLiteral("选择作业文件") << true;
}

void MainWindowTest::browse()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, fieldName);
    QFETCH(QString, title);
    QFETCH(bool, file);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("first")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("second")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("first/a.txt")), "a"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("second/b.txt")), "b"));
    // The field's path before browsing: a file for the homework and a folder for the others.
    const QString start =
        dir.filePath(file ? QStringLiteral("first/a.txt") : QStringLiteral("first"));
    const QString chosen =
        dir.filePath(file ? QStringLiteral("second/b.txt") : QStringLiteral("second"));

    MainWindow window;
    const Form form{window};
    QLineEdit* field = form.edit(qPrintable(fieldName));
    field->setText(start);

    ModalAnswerer answerer;
    // A cancelled chooser leaves the field as it was.
    answerer.choose(QString());
    form.button(qPrintable(buttonName))->click();
    QCOMPARE(field->text(), start);

    // A choice replaces the field's text with the chosen path.
    answerer.choose(chosen);
    form.button(qPrintable(buttonName))->click();
    QCOMPARE(field->text(), chosen);

    QCOMPARE(answerer.seen.size(), 2);
    QCOMPARE(answerer.seen.first().title, title);
    // The chooser opened at the field's current path.
    QCOMPARE(answerer.seen.first().text, start);
    QCOMPARE(answerer.unanswered, 0);
}

void MainWindowTest::browseFromMissingPath_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("fieldName");

    QTest::newRow("share") << "shareBrowseButton"
                           << "shareEdit";
    QTest::newRow("homework") << "uploadBrowseButton"
                              << "uploadEdit";
}

// A field naming something that does not exist yet (the demo folders before they are made)
// opens the chooser in the nearest folder above it, not in the working folder.
void MainWindowTest::browseFromMissingPath()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, fieldName);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("first")));
    // The existing folder in canonical form, which the chooser's start must begin with.
    const QString nearest = QFileInfo(dir.filePath(QStringLiteral("first"))).canonicalFilePath();
    MainWindow window;
    const Form form{window};
    // Three levels below the existing folder are missing.
    form.edit(qPrintable(fieldName))->setText(nearest + QStringLiteral("/missing/deeper/a.txt"));

    ModalAnswerer answerer;
    answerer.choose(QString());
    form.button(qPrintable(buttonName))->click();
    QCOMPARE(answerer.seen.size(), 1);
    QVERIFY2(answerer.seen.first().text.startsWith(nearest),
             qPrintable(answerer.seen.first().text));
    // The chooser did not open inside the missing part.
    QVERIFY(!answerer.seen.first().text.contains(QStringLiteral("missing")));
    // And browsing created none of it.
    QVERIFY(!QFileInfo::exists(nearest + QStringLiteral("/missing")));
}

void MainWindowTest::emptyTablesShowHeaders()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Shown with no rows, each table's columns are still at least as wide as their headers.
    for (const char* name : {"publishedTable", "filesTable", "submissionsTable"}) {
        const QHeaderView* header = named<QTableView>(window, name)->horizontalHeader();
        for (int column = 0; column < header->count(); ++column)
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                     qPrintable(QStringLiteral("%1 column %2").arg(name).arg(column)));
    }
}

void MainWindowTest::invalidation_data()
{
    QTest::addColumn<bool>("typeHost");

    QTest::newRow("host typed") << true;
    QTest::newRow("port changed") << false;
}

void MainWindowTest::invalidation()
{
    QFETCH(bool, typeHost);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("share/a.txt")), "abc"));
    MainWindow window;
    const Form form{window};
    // Before any listing, download and hand-in are locked.
    QVERIFY(!form.button("downloadButton")->isEnabled());
    QVERIFY(!form.button("uploadButton")->isEnabled());
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    QVERIFY(form.list());
    QCOMPARE(form.label("taskLabel")->text(),
             QStringLiteral("当前任务：Qt文件传输综合实验（qt-lab-01）；可下载1个文件。"));
    QStandardItemModel* files = form.items("filesTable");
    QCOMPARE(rowTexts(files, 0), (QStringList{"a.txt", QStringLiteral("3 B")}));
    // A size of 3 shows "3 B" in the cell and "3 字节" in the tool tip.
    QCOMPARE(files->item(0, 1)->toolTip(), QStringLiteral("3 字节"));
    // The first row is made current and selected right after the listing.
    QCOMPARE(form.table("filesTable")->currentIndex().row(), 0);
    QVERIFY(form.table("filesTable")->selectionModel()->isRowSelected(0, QModelIndex()));
    QVERIFY(form.button("downloadButton")->isEnabled());
    QVERIFY(form.button("uploadButton")->isEnabled());

    if (typeHost)
        QTest::keyClicks(form.edit("hostEdit"), QStringLiteral("0"));
    else
        QTest::keyClick(form.spin("clientPortSpin"), Qt::Key_Up);

    // Any change to host or port drops the listing and locks download and hand-in again.
    QCOMPARE(files->rowCount(), 0);
    QCOMPARE(form.label("taskLabel")->text(), invalidated);
    QVERIFY(!form.button("downloadButton")->isEnabled());
    QVERIFY(!form.button("uploadButton")->isEnabled());
    // Only refreshing stays available.
    QVERIFY(form.button("listButton")->isEnabled());
}

void MainWindowTest::emptyCatalogue()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    MainWindow window;
    const Form form{window};
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    QVERIFY(form.list());
    // An empty share still gives a task; only download has nothing to act on.
    QCOMPARE(form.label("taskLabel")->text(),
             QStringLiteral("当前任务：Qt文件传输综合实验（qt-lab-01）；可下载0个文件。"));
    QCOMPARE(form.model("filesTable")->rowCount(), 0);
    QVERIFY(form.button("uploadButton")->isEnabled());
    // Hand-in stays available without files.
    QVERIFY(!form.button("downloadButton")->isEnabled());
    QVERIFY(stamped(lines(form.log("clientLog")).last(), QStringLiteral("已取得任务和文件列表。")));
}

void MainWindowTest::catalogueRows_data()
{
    QTest::addColumn<QJsonObject>("catalogue");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QList<QStringList>>("rows");

    // The extra member has no column, but the row keeps it.
    const QJsonObject notes{{"id", "f1"},
                            {"file", QStringLiteral("课程说明.txt")},
                            {"size", 154},
                            {"extra", QJsonArray{1, "two"}}};
    QTest::newRow("entry kept whole")
        << QJsonObject{{"version", 1},
                       {"task", "lab-1"},
                       {"title", QStringLiteral("Qt实验")},
                       {"files", QJsonArray{notes}}}
        << QStringLiteral("当前任务：Qt实验（lab-1）；可下载1个文件。")
        << QList<QStringList>{{QStringLiteral("课程说明.txt"), QStringLiteral("154 B"),
                               QStringLiteral("154 字节")}};
    // The title and task are shown as sent: their own placeholders take nothing.
    QTest::newRow("placeholders in title and task")
        << QJsonObject{{"task", "%3"}, {"title", "%1 %2"}, {"files", QJsonArray{}}}
        << QStringLiteral("当前任务：%1 %2（%3）；可下载0个文件。") << QList<QStringList>{};
    // A size of 2.9 is cut to 2; 1e300 is beyond any file and reads as 0, as does a missing size.
    QTest::newRow("sizes truncated or out of range")
        << QJsonObject{{"task", "lab-1"},
                       {"title", "t"},
                       {"files", QJsonArray{QJsonObject{{"file", "a"}, {"size", 2.9}},
                                            QJsonObject{{"file", "b"}, {"size", 1e300}},
                                            QJsonObject{{"file", "c"}}}}}
        << QStringLiteral("当前任务：t（lab-1）；可下载3个文件。")
        << QList<QStringList>{{"a", QStringLiteral("2 B"), QStringLiteral("2 字节")},
                              {"b", QStringLiteral("0 B"), QStringLiteral("0 字节")},
                              {"c", QStringLiteral("0 B"), QStringLiteral("0 字节")}};
    // Read at a glance, exact in the tool tip.
    QTest::newRow("fifty MiB")
        << QJsonObject{{"task", "lab-1"},
                       {"title", "t"},
                       {"files", QJsonArray{QJsonObject{{"file", "big.zip"}, {"size", 52428800}}}}}
        << QStringLiteral("当前任务：t（lab-1）；可下载1个文件。")
        << QList<QStringList>{
               {"big.zip", QStringLiteral("50.0 MiB"), QStringLiteral("52,428,800 字节")}};
}

void MainWindowTest::catalogueRows()
{
    QFETCH(QJsonObject, catalogue);
    QFETCH(QString, task);
    QFETCH(QList<QStringList>, rows);

    MainWindow window;
    const Form form{window};
    // The catalogue is handed to the window directly, with no teacher.
    emit form.client()->catalogReceived(catalogue);

    QCOMPARE(form.label("taskLabel")->text(), task);
    QStandardItemModel* files = form.items("filesTable");
    QCOMPARE(files->rowCount(), rows.size());
    const QJsonArray entries = catalogue.value("files").toArray();
    for (int row = 0; row < rows.size(); ++row) {
        QCOMPARE(rowTexts(files, row), rows.at(row).mid(0, 2));
        // Each row's first cell keeps the whole catalogue entry, unknown members included.
        QCOMPARE(files->item(row, 0)->data(Qt::UserRole).toJsonObject(),
                 entries.at(row).toObject());
        QCOMPARE(files->item(row, 0)->toolTip(), rows.at(row).at(0));
        QCOMPARE(files->item(row, 1)->toolTip(), rows.at(row).at(2));
    }
    // An empty catalogue leaves no current row, -1.
    QCOMPARE(form.table("filesTable")->currentIndex().row(), rows.isEmpty() ? -1 : 0);
    QCOMPARE(form.button("downloadButton")->isEnabled(), !rows.isEmpty());
    QVERIFY(form.button("uploadButton")->isEnabled());
}

void MainWindowTest::catalogueOrder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");

    QTest::newRow("published") << "publishedTable" << 0;
    QTest::newRow("student's files") << "filesTable" << 1;
}

void MainWindowTest::catalogueOrder()
{
    QFETCH(QString, name);
    QFETCH(int, page);

    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share));
    // A long name checks that columns widen to their content.
    const QString longName =
        QStringLiteral("附录：课堂实验的完整参考资料与评分细则说明（第二版）.txt");
    // Sizes 3, 1, 2 and 20 bytes, so that size order differs from name order.
    const QList<QPair<QString, int>> files{{QStringLiteral("第10章.txt"), 3},
                                           {QStringLiteral("第2章.txt"), 1},
                                           {longName, 2},
                                           {QStringLiteral("第1章.txt"), 20}};
    for (const auto& file : files)
        QVERIFY(writeFile(QDir(share).filePath(file.first), QByteArray(file.second, 'x')));

    MainWindow window;
    // A fixed size, so the width check does not depend on the platform's default window.
    window.resize(1150, 860);
    const Form form{window};
    named<QTabWidget>(window, "roleTabs")->setCurrentIndex(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(form.start(share, dir.filePath(QStringLiteral("inbox"))));
    QVERIFY(form.list());

    QTableView* view = form.table(qPrintable(name));
    QStandardItemModel* model = form.items(qPrintable(name));
    // Natural order compares the numbers inside names: 第1章, 第2章, 第10章.
    QCOMPARE(column(model, 0),
             (QStringList{QStringLiteral("第1章.txt"), QStringLiteral("第2章.txt"),
                          QStringLiteral("第10章.txt"), longName}));
    // Columns widen to fit their content once the rows are in.
    QVERIFY(fitsContents(view));

    // By size: 1, 2, 3 and 20 bytes give 第2章, the long name, 第10章, 第1章.
    clickHeader(view, 1);
    QCOMPARE(column(model, 0),
             (QStringList{QStringLiteral("第2章.txt"), longName, QStringLiteral("第10章.txt"),
                          QStringLiteral("第1章.txt")}));
    // The first click on the name header sorts by name, the second reverses it.
    clickHeader(view, 0);
    clickHeader(view, 0);
    QCOMPARE(column(model, 0),
             (QStringList{longName, QStringLiteral("第10章.txt"), QStringLiteral("第2章.txt"),
                          QStringLiteral("第1章.txt")}));
    if (page == 1) {
        // The row still carries its own entry, whatever the order.
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(
                model->item(row, 0)->data(Qt::UserRole).toJsonObject().value("file").toString(),
                model->item(row, 0)->text());
    }
}

void MainWindowTest::submissionsOrder()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(share));
    const QByteArray content = "abc";
    // Random ids, as the store makes them, so the store's own order says nothing about time.
    QJsonObject longFile = receipt(QStringLiteral("2026002"), QStringLiteral("b-late"),
                                   QStringLiteral("2026-03-01T09:00:00.000Z"), content);
    // The long file name checks the tool tip and the column width.
    longFile.insert("file", QStringLiteral("实验报告_最终修订版_含全部附图与数据表格.docx"));
    // The ids a-middle, b-late and c-early sort against their times, so an order by id would be
    // wrong.
    const QList<QJsonObject> stored{receipt(QStringLiteral("2026010"), QStringLiteral("a"),
                                            QStringLiteral("2026-03-01T07:00:00.000Z"), content),
                                    longFile,
                                    receipt(QStringLiteral("2026002"), QStringLiteral("c-early"),
                                            QStringLiteral("2026-03-01T08:00:00.000Z"), content),
                                    receipt(QStringLiteral("2026002"), QStringLiteral("a-middle"),
                                            QStringLiteral("2026-03-01T08:30:00.000Z"), content)};
    for (const QJsonObject& record : stored)
        QVERIFY(storeRecord(inbox, record, content));

    MainWindow window;
    window.resize(1150, 860);
    const Form form{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(form.start(share, inbox));

    QTableView* view = form.table("submissionsTable");
    QAbstractItemModel* model = form.model("submissionsTable");
    // Ties on 学号 show in time order: 08:00, 08:30 and 09:00 UTC become 16:00, 16:30 and 17:00.
    QTRY_COMPARE(column(model, 0), (QStringList{"2026002", "2026002", "2026002", "2026010"}));
    QCOMPARE(column(model, 4), (QStringList{"2026-03-01 16:00:00", "2026-03-01 16:30:00",
                                            "2026-03-01 17:00:00", "2026-03-01 15:00:00"}));
    QVERIFY(fitsContents(view));
    // The long name starts its tool tip, followed by a line break.
    QVERIFY(
        cell(model, 2, 2, Qt::ToolTipRole).startsWith(longFile.value("file").toString() + '\n'));

    // By time, 2026010's 07:00, that is 15:00 local, comes first.
    clickHeader(view, 4);
    QCOMPARE(column(model, 0), (QStringList{"2026010", "2026002", "2026002", "2026002"}));
    QCOMPARE(column(model, 4), (QStringList{"2026-03-01 15:00:00", "2026-03-01 16:00:00",
                                            "2026-03-01 16:30:00", "2026-03-01 17:00:00"}));
}

// Both tables of the teacher sort by what a column means: 学号, names and file names in natural
// order, sizes and times by value with an unreadable time first; ties keep the order shown, and a
// new row comes after those it ties with. A new listing is sorted the same way.
void MainWindowTest::sortedByEveryColumn_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("students");
    QTest::addColumn<QStringList>("later");

    // Natural order puts S2 before S10.
    const QStringList natural{"S1", "S2", "S10"};
    // S1 hands in again at 10:00; its unreadable time is no longer the one that counts.
    QTest::newRow("submissions by 学号")
        << "submissionsTable" << 0 << natural << QStringList{"S1", "S1", "S2", "S10"};
    // The names are 学生 plus the number, so they sort like the 学号.
    QTest::newRow("submissions by 姓名")
        << "submissionsTable" << 1 << natural << QStringList{"S1", "S1", "S2", "S10"};
    // File names 第1章 to 第11章 in natural order; S1's new 第11章 goes last.
    QTest::newRow("submissions by 文件名")
        << "submissionsTable" << 2 << natural << QStringList{"S1", "S2", "S10", "S1"};
    // Sizes are 9 for S2, 10 for S10 and 100 for S1; S1's new 1-byte hand-in sorts first.
    QTest::newRow("submissions by 字节数")
        << "submissionsTable" << 3 << QStringList{"S2", "S10", "S1"}
        << QStringList{"S1", "S2", "S10", "S1"};
    // S1's unreadable time sorts first, and its new 10:00 hand-in sorts last.
    QTest::newRow("submissions by time")
        << "submissionsTable" << 4 << QStringList{"S1", "S10", "S2"}
        << QStringList{"S1", "S10", "S2", "S1"};
    // All rows share the same 状态, so the order shown stays and the new row follows.
    QTest::newRow("submissions by 状态")
        << "submissionsTable" << 5 << natural << QStringList{"S1", "S2", "S10", "S1"};
    // The class table has one row for each student, so S1's second hand-in adds no row.
    QTest::newRow("class by 学号") << "classTable" << 0 << natural << natural;
    QTest::newRow("class by 姓名") << "classTable" << 1 << natural << natural;
    // The class table shows each student's latest time; S1's 10:00 moves it from first to last.
    QTest::newRow("class by time")
        << "classTable" << 4 << QStringList{"S1", "S10", "S2"} << QStringList{"S10", "S2", "S1"};
    // S1's latest file is now 第11章, which sorts after 第2章 and 第10章.
    QTest::newRow("class by file")
        << "classTable" << 5 << natural << QStringList{"S2", "S10", "S1"};
}

void MainWindowTest::sortedByEveryColumn()
{
    QFETCH(QString, table);
    QFETCH(int, column);
    QFETCH(QStringList, students);
    QFETCH(QStringList, later);

    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(share));
    // The name becomes 学生 plus the digits after S, for example 学生10 for S10.
    const auto stored = [](const QString& student, const QString& id, const QString& file,
                           const QString& at, const QByteArray& content) {
        QJsonObject record = receipt(student, id, at, content);
        record.insert("name", QStringLiteral("学生") + student.mid(1));
        record.insert("file", file);
        return record;
    };
    // Sizes 10, 9 and 100 bytes, and times 08:00, 09:00 and an unreadable one.
    QList<QJsonObject> records{
        stored("S10", "a", QStringLiteral("第10章.txt"), "2026-03-01T08:00:00.000Z",
               QByteArray(10, 'x')),
        stored("S2", "b", QStringLiteral("第2章.txt"), "2026-03-01T09:00:00.000Z",
               QByteArray(9, 'x')),
        stored("S1", "c", QStringLiteral("第1章.txt"), "yesterday", QByteArray(100, 'x'))};
    for (const QJsonObject& record : records)
        QVERIFY(storeRecord(inbox, record, QByteArray(int(Wire::size(record)), 'x')));

    MainWindow window;
    const Form form{window};
    QVERIFY(form.start(share, inbox));
    QTableView* view = form.table(qPrintable(table));
    // Both tables are filled before sorting.
    QTRY_COMPARE(form.model("submissionsTable")->rowCount(), 3);
    QTRY_COMPARE(form.model("classTable")->rowCount(), 3);
    // Sorts as a header click would, ascending.
    view->sortByColumn(column, Qt::AscendingOrder);
    QCOMPARE(column_(view), students);

    // Sorted again as it stands when the listing changes.
    const QJsonObject again =
        stored("S1", "d", QStringLiteral("第11章.txt"), "2026-03-01T10:00:00.000Z", "x");
    QVERIFY(storeRecord(inbox, again, "x"));
    // The saved signal is emitted by hand, after the file is already stored.
    emit form.server()->submissionSaved(again);
    QTRY_COMPARE(form.model("submissionsTable")->rowCount(), 4);
    // The table reloads later, so the order is waited for.
    QTRY_COMPARE(column_(view), later);
}

// A deadline changes the 状态 cells of the rows shown, not the rows: the teacher's chosen row
// stays chosen.
void MainWindowTest::restateKeepsRows()
{
    QTemporaryDir dir;
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    for (const QJsonObject& record : {receipt(QStringLiteral("2026001"), QStringLiteral("a"),
                                              QStringLiteral("2026-03-01T08:00:00.000Z"), "abc"),
                                      receipt(QStringLiteral("2026002"), QStringLiteral("b"),
                                              QStringLiteral("2026-03-01T09:00:00.000Z"), "abc")})
        QVERIFY(storeRecord(inbox, record, "abc"));

    MainWindow window;
    const Form form{window};
    // Only the inbox and the task are set; the teacher is never started.
    form.edit("inboxEdit")->setText(inbox);
    form.edit("taskIdEdit")->setText(QStringLiteral("qt-lab-01"));
    // Confirming the task id makes the window read that task's records.
    emit form.edit("taskIdEdit")->editingFinished();
    QAbstractItemModel* model = form.model("submissionsTable");
    QTRY_COMPARE(column(model, 5), (QStringList{QStringLiteral("已交"), QStringLiteral("已交")}));
    QTableView* view = form.table("submissionsTable");
    // A persistent index follows its row if rows move and turns invalid if the row is removed.
    const QPersistentModelIndex chosen = model->index(1, 0);
    view->setCurrentIndex(chosen);
    // A model reset or a removed row would each show that rows were replaced instead of updated.
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(model, &QAbstractItemModel::rowsRemoved);

    // 08:30 UTC: the first is on time, the second late.
    named<QDateTimeEdit>(window, "deadlineEdit")
        ->setDateTime(QDateTime(QDate(2026, 3, 1), QTime(16, 30)));
    // Ticking the box applies the deadline set just before.
    named<QCheckBox>(window, "deadlineCheck")->click();
    // With 16:30 local as the deadline, 08:00 UTC is on time and 09:00 UTC is late.
    QTRY_COMPARE(column(model, 5), (QStringList{QStringLiteral("已交"), QStringLiteral("迟交")}));
    QVERIFY(chosen.isValid());
    QCOMPARE(view->currentIndex(), QModelIndex(chosen));
    QCOMPARE(reset.count(), 0);
    // Only cells changed; no rows were reset or removed.
    QCOMPARE(moved.count(), 0);
}

// A saved submission adds its row where it belongs and leaves the rows already shown as they
// are, whichever column the teacher sorted by; a record gone from the inbox leaves the table; a
// longer name widens its column.
void MainWindowTest::submissionsUpdatedInPlace_data()
{
    QTest::addColumn<QVector<int>>("headerClicks");
    QTest::addColumn<QStringList>("students");
    // 2026010 handed in at 07:00, 2026002 at 08:00, 2026005 now.
    QTest::newRow("by student") << QVector<int>{} << QStringList{"2026002", "2026005", "2026010"};
    // Column 0 is sorted already, so one click on it reverses the order.
    QTest::newRow("by student, descending")
        << QVector<int>{0} << QStringList{"2026010", "2026005", "2026002"};
    // By time, 2026005's new hand-in comes last.
    QTest::newRow("by time") << QVector<int>{4} << QStringList{"2026010", "2026002", "2026005"};
}

void MainWindowTest::submissionsUpdatedInPlace()
{
    QFETCH(QVector<int>, headerClicks);
    QFETCH(QStringList, students);
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(share));
    const QByteArray content = "abc";
    // The earliest record, at 06:00, is deleted from disk before the upload.
    const QJsonObject gone = receipt(QStringLiteral("2026001"), QStringLiteral("gone"),
                                     QStringLiteral("2026-03-01T06:00:00.000Z"), content);
    for (const QJsonObject& record : {gone,
                                      receipt(QStringLiteral("2026010"), QStringLiteral("a"),
                                              QStringLiteral("2026-03-01T07:00:00.000Z"), content),
                                      receipt(QStringLiteral("2026002"), QStringLiteral("b"),
                                              QStringLiteral("2026-03-01T08:00:00.000Z"), content)})
        QVERIFY(storeRecord(inbox, record, content));
    // A long name, so the new row has to widen its column.
    const QString homework =
        dir.filePath(QStringLiteral("第十章_实验报告_最终修订版_含全部附图与数据表格.txt"));
    QVERIFY(writeFile(homework, content));

    MainWindow window;
    window.resize(1150, 860);
    const Form form{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(form.start(share, inbox));
    QTableView* view = form.table("submissionsTable");
    QAbstractItemModel* model = form.model("submissionsTable");
    QTRY_COMPARE(column(model, 0), (QStringList{"2026001", "2026002", "2026010"}));
    for (const int section : headerClicks)
        clickHeader(view, section);
    // The cells of each student's row, as shown before the submission: a row shown again
    // instead of kept would leave its old index invalid.
    const auto cellOf = [model](const QString& student) {
        // Finds a student's row as shown now and points at its name cell.
        const int row = column(model, 0).indexOf(student);
        return row < 0 ? QModelIndex() : model->index(row, 1);
    };
    const QPersistentModelIndex kept = cellOf(QStringLiteral("2026002"));
    const QPersistentModelIndex alsoKept = cellOf(QStringLiteral("2026010"));
    QVERIFY(kept.isValid() && alsoKept.isValid());
    // The chosen row, to check that it stays current through the update.
    view->setCurrentIndex(kept);

    // Deleting it behind the window's back means the reload must drop its row.
    QVERIFY(QDir(QStringLiteral("%1/qt-lab-01/2026001").arg(inbox)).removeRecursively());
    FileClient student;
    QSignalSpy finished(&student, &FileClient::finished);
    QString error;
    QVERIFY2(student.upload(QStringLiteral("127.0.0.1"), form.server()->serverPort(),
                            QStringLiteral("qt-lab-01"), QStringLiteral("2026005"),
                            QStringLiteral("王五"), homework, error),
             qPrintable(error));
    QTRY_COMPARE(finished.count(), 1);
    // The upload reported success.
    QVERIFY(finished.first().first().toBool());
    QTRY_COMPARE(column(model, 0), students);

    QVERIFY(kept.isValid() && alsoKept.isValid());
    // The kept indexes still point at their students' rows, wherever the new row went.
    QCOMPARE(QModelIndex(kept), cellOf(QStringLiteral("2026002")));
    QCOMPARE(QModelIndex(alsoKept), cellOf(QStringLiteral("2026010")));
    // The teacher's chosen row stays chosen.
    QCOMPARE(view->currentIndex(), QModelIndex(kept));
    // The new row shows the uploaded file's name.
    QCOMPARE(cell(model, students.indexOf("2026005"), 2), QFileInfo(homework).fileName());
    QVERIFY(fitsContents(view));
}

void MainWindowTest::replaceConfirmation()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("downloads")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("share/a.txt")), "new"));
    const QString target = dir.filePath(QStringLiteral("downloads/a.txt"));
    QVERIFY(writeFile(target, "old"));

    MainWindow window;
    const Form form{window};
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    QVERIFY(form.list());
    // Spaces around the folder are trimmed, since the question names the path without them.
    form.edit("downloadDirEdit")
        ->setText(QStringLiteral(" ") + dir.filePath(QStringLiteral("downloads")) +
                  QStringLiteral(" "));
    // The three labels before the question, to show that answering No changes none of them.
    const QStringList labels{form.label("taskLabel")->text(),
                             form.label("clientStatusLabel")->text(),
                             form.label("progressLabel")->text()};
    const QStringList log = lines(form.log("clientLog"));

    ModalAnswerer answerer;
    // No: nothing is downloaded and nothing is written.
    answerer.answer(QMessageBox::No);
    form.button("downloadButton")->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().title, QStringLiteral("替换确认"));
    // The question names the full path of the file it would replace.
    QCOMPARE(answerer.seen.first().text, QStringLiteral("校验成功后替换此文件？\n") + target);
    QVERIFY(!form.client()->isActive());
    // After No, the labels and the log are as they were.
    QCOMPARE((QStringList{form.label("taskLabel")->text(), form.label("clientStatusLabel")->text(),
                          form.label("progressLabel")->text()}),
             labels);
    QCOMPARE(lines(form.log("clientLog")), log);
    QCOMPARE(readFile(target), QByteArray("old"));

    // Yes downloads, and locks the button while the task runs.
    answerer.answer(QMessageBox::Yes);
    form.button("downloadButton")->click();
    QVERIFY(form.client()->isActive());
    QVERIFY(!form.button("downloadButton")->isEnabled());
    QTRY_VERIFY(!form.client()->isActive());
    QCOMPARE(readFile(target), QByteArray("new"));
    QVERIFY(stamped(lines(form.log("clientLog")).last(),
                    QStringLiteral("下载已校验并保存：") + target));
    // The bar is full, 1000, once the request has finished.
    QCOMPARE(named<QProgressBar>(window, "progressBar")->value(), 1000);
    QCOMPARE(form.label("progressLabel")->text(), QStringLiteral("本次请求已完成。"));
    // The folder holds only the downloaded file; hidden entries are listed too, so a leftover
    // temporary file would show.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("downloads")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.txt"});
    QCOMPARE(answerer.unanswered, 0);
}

void MainWindowTest::downloadFolderUncreatable_data()
{
    QTest::addColumn<QString>("folder");

    // A blank folder and a folder under a plain file both cannot be created.
    QTest::newRow("empty") << "   ";
    // The plain file "blocker" stands where the folder's parent would be.
    QTest::newRow("below a file") << "blocker/downloads";
}

void MainWindowTest::downloadFolderUncreatable()
{
    QFETCH(QString, folder);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("share/a.txt")), "abc"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("blocker")), "a file"));
    MainWindow window;
    const Form form{window};
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    QVERIFY(form.list());
    const QStringList log = lines(form.log("clientLog"));
    // A blank name stays blank, and any other is made a path inside the temporary folder.
    form.edit("downloadDirEdit")
        ->setText(folder.trimmed().isEmpty() ? folder : dir.filePath(folder));

    ModalAnswerer answerer;
    form.button("downloadButton")->click();
    QCOMPARE(form.label("clientStatusLabel")->text(), QStringLiteral("下载目录无法创建。"));
    QVERIFY(!form.client()->isActive());
    // The earlier lines stay, and one line is added.
    QCOMPARE(lines(form.log("clientLog")).mid(0, log.size()), log);
    QCOMPARE(lines(form.log("clientLog")).size(), log.size() + 1);
    QVERIFY(stamped(lines(form.log("clientLog")).last(), QStringLiteral("下载目录无法创建。")));
    QCOMPARE(answerer.seen.size(), 0);
    // The failed attempt did not disturb the file in the way.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("blocker"))), QByteArray("a file"));
}

void MainWindowTest::refusedRequests_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");

    // The one sentence for every malformed 学号.
    const QString number = QStringLiteral(
        "学号应为1～32位英文字母、数字、下划线或短横线，不能含空格、汉字或其他符号。");
    // Every row here presses the hand-in button after setting one field.
    const auto upload = [](const char* name, const char* field, const QString& value,
                           const QString& message) {
        QTest::newRow(name) << field << value << "uploadButton" << message;
    };
    upload("学号 empty", "studentIdEdit", QString(), QStringLiteral("请填写学号。"));
    // 33 letters, one more than the 32 allowed.
    upload("学号 too long", "studentIdEdit", QString(33, 'a'), number);
    // A space inside the 学号 is refused, not trimmed away.
    upload("学号 with a space inside", "studentIdEdit", QStringLiteral("2026 001"), number);
    upload("学号 in Chinese", "studentIdEdit", QStringLiteral("二〇二六"), number);
    upload("姓名 empty", "studentNameEdit", QString(), QStringLiteral("请填写姓名。"));
    // 41 characters, one over the 40 allowed.
    upload("姓名 too long", "studentNameEdit", QString(41, QChar(0x5f20)),
           QStringLiteral("姓名最多40个字符。"));
    // U+0007 is a control character.
    upload("姓名 with a control character", "studentNameEdit", QStringLiteral("张\u0007三"),
           QStringLiteral("姓名不能含控制字符。"));
    // U+2028 is a line separator; it gets its own sentence.
    upload("姓名 with a line separator", "studentNameEdit", QStringLiteral("张\u2028三"),
           QStringLiteral("姓名不能含分行符、文字方向控制字符或残缺的字符。"));
    upload("file missing", "uploadEdit", QStringLiteral("{dir}/absent.txt"),
           QStringLiteral("找不到作业文件：{dir}/absent.txt"));
    upload("file is a folder", "uploadEdit", QStringLiteral("{dir}/share"),
           QStringLiteral("作业必须是普通文件，不能是文件夹、链接或设备：{dir}/share"));
    // The sparse file below is one byte over the limit.
    upload("file one byte over 256 MiB", "uploadEdit", QStringLiteral("{dir}/huge.bin"),
           QStringLiteral("作业文件超过256 MiB，无法提交：{dir}/huge.bin"));
    // A blank address is refused by the refresh button.
    QTest::newRow("teacher address blank") << "hostEdit" << QStringLiteral("  ") << "listButton"
                                           << QStringLiteral("教师地址或端口无效。");
}

void MainWindowTest::refusedRequests()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, button);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    // Sparse: one byte over the limit costs no disk space.
    QFile huge(dir.filePath(QStringLiteral("huge.bin")));
    // resize extends the file without writing data, to Wire::MaxFileSize + 1 bytes.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(Wire::MaxFileSize + 1));
    huge.close();
    MainWindow window;
    const Form form{window};
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    QVERIFY(form.list());
    // The listing ends with the completed wording, so a change to it below comes from the refusal.
    QCOMPARE(form.label("progressLabel")->text(), QStringLiteral("本次请求已完成。"));
    const QStringList log = lines(form.log("clientLog"));
    const QStringList teacherLog = lines(form.log("serverLog"));

    // {dir} becomes the temporary folder, in the field and in the expected message.
    form.edit(qPrintable(field))
        ->setText(QString(value).replace(QStringLiteral("{dir}"), dir.path()));
    form.button(qPrintable(button))->click();
    const QString expected = QString(message).replace(QStringLiteral("{dir}"), dir.path());
    QCOMPARE(form.label("clientStatusLabel")->text(), expected);
    QVERIFY(!form.client()->isActive());
    // Logged like a finished task, without claiming that anything ran.
    const QStringList now = lines(form.log("clientLog"));
    QCOMPARE(now.mid(0, log.size()), log);
    QCOMPARE(now.size(), log.size() + 1);
    QVERIFY(stamped(now.last(), expected));
    // The progress label says the request was never sent, and the bar stays at 0.
    QCOMPARE(form.label("progressLabel")->text(),
             QStringLiteral("本次请求未发出，请按下方提示修改后重试。"));
    QCOMPARE(named<QProgressBar>(window, "progressBar")->value(), 0);
    // Lets any connection the refusal might have made reach the teacher before counting.
    QCoreApplication::processEvents();
    QCOMPARE(form.server()->peerCount(), 0);
    QCOMPARE(lines(form.log("serverLog")), teacherLog);
}

void MainWindowTest::progressAndFinish()
{
    MainWindow window;
    const Form form{window};
    auto* bar = named<QProgressBar>(window, "progressBar");
    QLabel* label = form.label("progressLabel");
    FileClient* client = form.client();
    const QTime before = QTime::currentTime();

    // The bar counts in thousandths: 512 of 1024 is 500.
    emit client->progress(512, 1024);
    QCOMPARE(bar->value(), 500);
    // A total of 0 gives 0, with no division by zero; the label still shows both sizes.
    emit client->progress(7, 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(label->text(), QStringLiteral("本机已处理 7 B / 0 B；提交完成仍需教师回执。"));
    // 1 of 3 is 333, cut rather than rounded.
    emit client->progress(1, 3);
    QCOMPARE(bar->value(), 333);
    // One byte short of 256 MiB is 999, not 1000.
    emit client->progress(268435455, 268435456);
    QCOMPARE(bar->value(), 999);
    QCOMPARE(label->text(),
             QStringLiteral("本机已处理 255.9 MiB / 256.0 MiB；提交完成仍需教师回执。"));

    // A failure keeps the bar where it was.
    emit client->finished(false, QStringLiteral("连接已关闭。"));
    QCOMPARE(bar->value(), 999);
    QCOMPARE(label->text(), QStringLiteral("本次请求未获成功确认，请查看下方原因。"));
    // Success fills the bar to 1000.
    emit client->finished(true, QStringLiteral("已取得任务和文件列表。"));
    const QTime after = QTime::currentTime();
    QCOMPARE(bar->value(), 1000);
    QCOMPARE(label->text(), QStringLiteral("本次请求已完成。"));

    const QStringList log = lines(form.log("clientLog"));
    // One log line for each finished task, and none for progress.
    QCOMPARE(log.size(), 2);
    // The client never reached a teacher: the line says where it tried and what to check.
    QVERIFY(stamped(log.at(0), QStringLiteral("连接已关闭。未能连接 127.0.0.1:45457：请确认教师已"
                                              "勾选“允许局域网连接”，并核对地址和端口与教师屏幕上"
                                              "的一致。")));
    // The timestamp comes before the text.
    QVERIFY(stamped(log.at(1), QStringLiteral("已取得任务和文件列表。")));
    // Local wall-clock time, to the second (across midnight the order cannot be checked).
    const QTime stamp = QTime::fromString(log.at(1).left(8), QStringLiteral("HH:mm:ss"));
    // The stamp has no milliseconds, so the start time is cut to whole seconds before comparing;
    // across midnight the check is skipped.
    if (before <= after)
        QVERIFY(stamp >= QTime(before.hour(), before.minute(), before.second()) && stamp <= after);
}

// A transfer reports progress with every data frame. The bar and its text follow a few times a
// second, yet a task still ends on exactly the last values it reported, and the finish texts are
// never overwritten by a late update.
void MainWindowTest::progressThrottled_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("label");
    // 4096 frames of 64 KiB: 268435456 bytes, 256 MiB.
    const qint64 total = qint64(4096) * 65536;
    // The last report before the end, one frame short: 999.756 thousandths, cut to 999.
    const qint64 last = total - 65536;
    const QString lastText = QStringLiteral("本机已处理 %1 / %2；提交完成仍需教师回执。")
                                 .arg(Tables::sizeText(last), Tables::sizeText(total));
    // With nothing after the last frame, the bar and label still end on its values.
    QTest::newRow("stream stops short") << "none" << int(last * 1000 / total) << lastText;
    QTest::newRow("last frame") << "last" << 1000
                                << QStringLiteral("本机已处理 %1 / %2；提交完成仍需教师回执。")
                                       .arg(Tables::sizeText(total), Tables::sizeText(total));
    // A failure keeps the bar at the last value but puts the failure wording in the label.
    QTest::newRow("failure") << "failure" << int(last * 1000 / total)
                             << QStringLiteral("本次请求未获成功确认，请查看下方原因。");
    QTest::newRow("success") << "success" << 1000 << QStringLiteral("本次请求已完成。");
}

void MainWindowTest::progressThrottled()
{
    QFETCH(QString, ending);
    QFETCH(int, bar);
    QFETCH(QString, label);
    MainWindow window;
    const Form form{window};
    auto* progressBar = named<QProgressBar>(window, "progressBar");
    QLabel* progressLabel = form.label("progressLabel");
    FileClient* client = form.client();
    // Every change of the bar's value is counted as a repaint.
    QSignalSpy painted(progressBar, &QProgressBar::valueChanged);

    const qint64 total = qint64(4096) * 65536;
    // 1 + 4095 reports in a row, all within one turn of the event loop.
    emit client->progress(0, total);
    for (qint64 sent = 65536; sent < total; sent += 65536)
        emit client->progress(sent, total);
    // 4,095 reports, a handful of repaints.
    QVERIFY2(painted.count() < 10, qPrintable(QString::number(painted.count())));
    // The last ending sends the final frame, failure and success finish the task, and none sends
    // nothing more.
    if (ending == QLatin1String("last"))
        emit client->progress(total, total);
    else if (ending != QLatin1String("none"))
        emit client->finished(ending == QLatin1String("success"), QStringLiteral("结束。"));

    // The throttled update may come later, so it is waited for.
    QTRY_COMPARE(progressBar->value(), bar);
    QCOMPARE(progressLabel->text(), label);
    // Nothing arrives later to replace what the task ended on.
    QTest::qWait(300);
    // After the wait the bar and label still hold the final values.
    QCOMPARE(progressBar->value(), bar);
    QCOMPARE(progressLabel->text(), label);
}

// Several submissions saved in one turn of the event loop are listed beside the event loop, one
// listing at a time, never within that turn; the table ends with what the store lists then.
void MainWindowTest::savedBurstReloadsOnce()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString inbox = dir.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(share));
    MainWindow window;
    const Form form{window};
    QVERIFY(form.start(share, inbox));
    QAbstractItemModel* model = form.model("submissionsTable");
    QCOMPARE(model->rowCount(), 0);

    const QJsonObject first = receipt(QStringLiteral("2026001"), QStringLiteral("r1"),
                                      QStringLiteral("2026-03-01T08:30:05.123Z"), "abc");
    const QJsonObject second = receipt(QStringLiteral("2026002"), QStringLiteral("r2"),
                                       QStringLiteral("2026-03-01T08:31:00.000Z"), "de");
    QVERIFY(storeRecord(inbox, first, "abc"));
    QVERIFY(storeRecord(inbox, second, "de"));
    FileServer* server = form.server();
    // Two saved signals in the same turn of the event loop.
    emit server->submissionSaved(first);
    emit server->submissionSaved(second);
    // Nothing is reloaded within that turn.
    QCOMPARE(model->rowCount(), 0);
    // Both records are listed once the reload has run.
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(rowTexts(model, 0).first(), QStringLiteral("2026001"));
    QCOMPARE(rowTexts(model, 1).first(), QStringLiteral("2026002"));
    QCOMPARE(form.label("submissionsLabel")->text(),
             QStringLiteral("当前任务已完成提交 2 份（最多显示5000份）；重复提交保留独立版本。"));

    // One removed behind the window's back disappears with the next saved submission.
    QVERIFY(QDir(QDir(inbox).filePath(QStringLiteral("qt-lab-01/2026001"))).removeRecursively());
    // The same signal again makes the reload drop the record removed from disk.
    emit server->submissionSaved(second);
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(rowTexts(model, 0).first(), QStringLiteral("2026002"));
}

void MainWindowTest::unreachedTeacherNamed_data()
{
    QTest::addColumn<bool>("listening");

    QTest::newRow("nobody listens") << false;
    // Reached, then refused: not a failure to connect, so no advice about the address.
    QTest::newRow("teacher answers") << true;
}

// A request that never reached a teacher says where it tried and what to check; one that reached
// it does not.
void MainWindowTest::unreachedTeacherNamed()
{
    QFETCH(bool, listening);

    QTcpServer closer;
    QVERIFY(closer.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closer.serverPort();
    if (listening) {
        // On connection, four zero bytes are sent back and the socket is closed: the teacher was
        // reached, then refused.
        connect(&closer, &QTcpServer::newConnection, &closer, [&closer] {
            QTcpSocket* socket = closer.nextPendingConnection();
            socket->write(QByteArray("\0\0\0\0", 4));
            socket->disconnectFromHost();
        });
    } else {
        // Closing the server frees its port, so a connection there is refused.
        closer.close();
    }
    MainWindow window;
    const Form form{window};
    form.spin("clientPortSpin")->setValue(port);
    form.button("listButton")->click();
    // Up to 10 seconds for the connection attempt to end.
    QTRY_VERIFY_WITH_TIMEOUT(!form.client()->isActive(), 10000);

    const QString advice =
        QStringLiteral("未能连接 127.0.0.1:%1：请确认教师已勾选“允许局域网连接”，"
                       "并核对地址和端口与教师屏幕上的一致。")
            .arg(port);
    const QString status = form.label("clientStatusLabel")->text();
    // The advice appears exactly when no teacher answered, in the status and in the log.
    QCOMPARE(status.endsWith(advice), !listening);
    QCOMPARE(lines(form.log("clientLog")).last().endsWith(advice), !listening);
}

// A refresh that finds no teacher says so and what to check, and claims no changed address.
void MainWindowTest::refreshWithoutTeacher()
{
    // The port comes from a server closed at the end of its block, so nothing listens there.
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    MainWindow window;
    const Form form{window};
    form.spin("clientPortSpin")->setValue(port);
    form.button("listButton")->click();
    QTRY_VERIFY(!form.client()->isActive());
    // The task label still says no listing has been taken.
    QCOMPARE(form.label("taskLabel")->text(), QStringLiteral("尚未取得任务与文件列表。"));
    // The connection failure's own sentence, whatever its wording, and nothing about a change.
    QVERIFY(form.label("clientStatusLabel")->text().contains(QStringLiteral("教师端")));
    // Nothing mentions a change of address.
    QVERIFY(!form.label("clientStatusLabel")->text().contains(QStringLiteral("已改变")));
}

void MainWindowTest::cancelUnlocks()
{
    // A silent server, so the listing runs until it is cancelled.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    MainWindow window;
    const Form form{window};
    form.spin("clientPortSpin")->setValue(silent.serverPort());
    QVERIFY(!form.button("cancelButton")->isEnabled());

    form.button("listButton")->click();
    QVERIFY(form.client()->isActive());
    // Everything that would change the running request is locked.
    const char* locked[] = {"studentConnectionGroup", "submissionGroup", "filesTable",
                            "downloadDirEdit", "downloadBrowseButton"};
    for (const char* name : locked)
        QVERIFY2(!form.widget(name)->isEnabled(), name);
    QVERIFY(form.button("cancelButton")->isEnabled());
    // Connecting is stated right away, with 0 B of 0 B processed.
    QCOMPARE(form.label("clientStatusLabel")->text(), QStringLiteral("正在连接教师端……"));
    QCOMPARE(form.label("progressLabel")->text(),
             QStringLiteral("本机已处理 0 B / 0 B；提交完成仍需教师回执。"));

    // Cancelling unlocks everything and logs one line.
    form.button("cancelButton")->click();
    QVERIFY(!form.client()->isActive());
    QVERIFY(!form.button("cancelButton")->isEnabled());
    for (const char* name : locked)
        QVERIFY2(form.widget(name)->isEnabled(), name);
    QCOMPARE(form.label("clientStatusLabel")->text(), QStringLiteral("已取消当前任务。"));
    QCOMPARE(form.label("progressLabel")->text(),
             QStringLiteral("本次请求未获成功确认，请查看下方原因。"));
    const QStringList log = lines(form.log("clientLog"));
    QCOMPARE(log.size(), 1);
    QVERIFY(stamped(log.first(), QStringLiteral("已取消当前任务。")));
}

void MainWindowTest::destructionReachesNoHandler()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("share")));
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // Made on the heap, so it can be deleted while the server and client are busy.
    auto* window = new MainWindow;
    const Form form{*window};
    QVERIFY(
        form.start(dir.filePath(QStringLiteral("share")), dir.filePath(QStringLiteral("inbox"))));
    // A connection to the teacher, so the server has a peer to drop.
    QTcpSocket teacherSide;
    teacherSide.connectToHost(QHostAddress::LocalHost, form.server()->serverPort());
    QTRY_COMPARE(form.server()->peerCount(), 1);
    form.edit("hostEdit")->setText(QStringLiteral("127.0.0.1"));
    form.spin("clientPortSpin")->setValue(silent.serverPort());
    form.button("listButton")->click();
    QVERIFY(form.client()->isActive());
    // Waits for the student's connection to the silent server, so studentSide is not null.
    QVERIFY(silent.waitForNewConnection(5000));
    QTcpSocket* studentSide = silent.nextPendingConnection();

    // Stopping and cancelling report themselves, but no longer to the window's logs.
    QSignalSpy serverLog(form.log("serverLog")->document(), &QTextDocument::contentsChanged);
    // Any write to either log would change its document.
    QSignalSpy clientLog(form.log("clientLog")->document(), &QTextDocument::contentsChanged);
    // The server is a child of the window and goes with it.
    QSignalSpy serverGone(form.server(), &QObject::destroyed);
    ModalAnswerer answerer;
    // Deleting the window stops the server and cancels the client.
    delete window;
    QCOMPARE(serverGone.count(), 1);
    // Neither log changed and no question was asked: nothing reached the window's handlers.
    QCOMPARE(serverLog.count(), 0);
    QCOMPARE(clientLog.count(), 0);
    QCOMPARE(answerer.seen.size(), 0);
    // Both connections are closed.
    QTRY_COMPARE(teacherSide.state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(studentSide->state(), QAbstractSocket::UnconnectedState);
}

// Tab enters a table and leaves it again as one stop, whatever row is chosen; the arrow keys
// move inside. Neither Tab nor Shift+Tab changes the chosen row.
void MainWindowTest::tablesAreOneTabStop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");

    QTest::newRow("published") << "publishedTable" << 0;
    QTest::newRow("submissions") << "submissionsTable" << 0;
    QTest::newRow("files") << "filesTable" << 1;
}

void MainWindowTest::tablesAreOneTabStop()
{
    QFETCH(QString, name);
    QFETCH(int, page);

    MainWindow window;
    // The tab holding the table is made current.
    named<QTabWidget>(window, "roleTabs")->setCurrentIndex(page);
    // Every table of the window, the class view's included, is one stop.
    for (const QTableView* table : window.findChildren<QTableView*>())
        QVERIFY2(!table->tabKeyNavigation(), qPrintable(table->objectName()));
    // The first listing of the remembered lesson fills the tables; the rows come after it.
    QTRY_VERIFY(named<MarkingPanel>(window, "markingPanel")->isRead());
    // The per-submission list is the marking's second page.
    if (name == QLatin1String("submissionsTable"))
        named<QPushButton>(window, "submissionsViewButton")->click();
    // Rows are added after the first reading, so they are not replaced by it.
    auto* view = named<QTableView>(window, qPrintable(name));
    const QAbstractItemModel* model = view->model();
    addRows(view);
    window.show();
    // Keys reach only the active window.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The table gets focus as Tab would give it, and row 0 is selected.
    view->setFocus(Qt::TabFocusReason);
    view->selectRow(0);
    // The arrow moves the current row inside the table.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentIndex().row(), 1);
    const QModelIndexList chosen = view->selectionModel()->selectedRows();
    QCOMPARE(chosen, QModelIndexList{model->index(1, 0)});

    // First Tab and then Shift+Tab leave the table; the opposite key comes back.
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        view->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view, Qt::Key_Tab, modifiers);
        QWidget* after = QApplication::focusWidget();
        // Focus moved to another widget and not to a child of the table.
        QVERIFY(after && after != view && !view->isAncestorOf(after));
        QCOMPARE(view->selectionModel()->selectedRows(), chosen);
        QCOMPARE(view->currentIndex().row(), 1);
        // And back the other way, onto the table as it was left.
        QTest::keyClick(after, Qt::Key_Tab,
                        modifiers == Qt::NoModifier ? Qt::ShiftModifier : Qt::NoModifier);
        // Focus is back on the table, with the chosen row unchanged.
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(view->selectionModel()->selectedRows(), chosen);
    }
}

// Enter in a field presses its group's main button once the field is done with the key; Enter
// on a focused button presses that button. A disabled main button is left alone.
void MainWindowTest::enterPressesMainButton_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("address") << "hostEdit"
                             << "listButton" << true;
    QTest::newRow("port") << "clientPortSpin"
                          << "listButton" << true;
    QTest::newRow("file table") << "filesTable"
                                << "downloadButton" << true;
    QTest::newRow("download folder") << "downloadDirEdit"
                                     << "downloadButton" << true;
    // The same field, but with the button disabled: Enter must press nothing.
    QTest::newRow("download locked") << "downloadDirEdit"
                                     << "downloadButton" << false;
    QTest::newRow("student number") << "studentIdEdit"
                                    << "uploadButton" << true;
    QTest::newRow("name") << "studentNameEdit"
                          << "uploadButton" << true;
    QTest::newRow("hand-in file") << "uploadEdit"
                                  << "uploadButton" << true;
    // A focused button presses itself on Enter.
    QTest::newRow("focused button") << "uploadBrowseButton"
                                    << "uploadBrowseButton" << true;
    // The teacher's side behaves the same.
    QTest::newRow("teacher's button") << "inboxOpenButton"
                                      << "inboxOpenButton" << true;
    QTest::newRow("task") << "taskIdEdit"
                          << "startServerButton" << true;
    QTest::newRow("share") << "shareEdit"
                           << "startServerButton" << true;
}

void MainWindowTest::enterPressesMainButton()
{
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(bool, enabled);

    MainWindow window;
    const Form form{window};
    QWidget* teacherTab = form.widget("teacherTab");
    // The tab holding the field is made current.
    named<QTabWidget>(window, "roleTabs")
        ->setCurrentIndex(teacherTab->isAncestorOf(form.widget(qPrintable(field))) ? 0 : 1);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The first listing sets the buttons' states when it ends; the presses are counted after it.
    QTRY_VERIFY(named<MarkingPanel>(window, "markingPanel")->isRead());
    // A student who typed who they are: the hand-in button stays available to the window's own
    // checks when a field is confirmed.
    form.edit("studentIdEdit")->setText(QStringLiteral("2026001"));
    // With 学号 and name filled in, the hand-in button can stay on.
    form.edit("studentNameEdit")->setText(QStringLiteral("张三"));
    QPushButton* target = form.button(qPrintable(button));
    // What the buttons do is tested elsewhere; here they only count their presses.
    target->disconnect();
    // Set after the listing, so the window's own state does not override it.
    target->setEnabled(enabled);
    QSignalSpy pressed(target, &QPushButton::clicked);
    // Counts the download folder's confirmation.
    QSignalSpy confirmed(form.edit("downloadDirEdit"), &QLineEdit::editingFinished);
    QWidget* start = form.widget(qPrintable(field));
    start->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    QTest::keyClick(start, Qt::Key_Return);
    // The press may come in a later turn, so it is waited for.
    if (enabled)
        QTRY_COMPARE(pressed.count(), 1);
    // A short wait that would catch a second press.
    QTest::qWait(50);
    QCOMPARE(pressed.count(), enabled ? 1 : 0);
    // The field confirmed its text as Enter does.
    if (field == "downloadDirEdit")
        QCOMPARE(confirmed.count(), 1);
}

// Every button of each page has an Alt shortcut of its own, shown underlined.
void MainWindowTest::shortcutsOnEveryButton_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("teacher") << "teacherTab";
    QTest::newRow("student") << "studentTab";
}

void MainWindowTest::shortcutsOnEveryButton()
{
    QFETCH(QString, page);
    MainWindow window;
    QSet<QString> keys;
    int buttons = 0;
    const QList<QPushButton*> found =
        named<QWidget>(window, qPrintable(page))->findChildren<QPushButton*>();
    for (const QPushButton* button : found) {
        // A hidden button with no text is left out.
        if (button->isHidden() && button->text().isEmpty())
            continue; // an offer not made yet has no text to underline
        ++buttons;
        // The key after & in the button's text, empty if there is none.
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        QVERIFY2(!key.isEmpty(), qPrintable(button->objectName()));
        // No two buttons on a page share a key.
        QVERIFY2(!keys.contains(key.toString()), qPrintable(button->objectName()));
        keys.insert(key.toString());
    }
    // At least six buttons were counted, so an empty search cannot pass.
    QVERIFY(buttons >= 6);
    // Shortcut letters are drawn underlined under this style.
    QVERIFY(QApplication::style()->styleHint(QStyle::SH_UnderlineShortcut));
}

// A student's whole round with the keyboard alone, against a teacher on the loopback: to the
// student tab, refresh, choose a file, download it, fill in who they are, choose the hand-in
// and hand it in.
void MainWindowTest::keyboardRound()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share));
    QVERIFY(writeFile(share + QStringLiteral("/a.txt"), "first"));
    QVERIFY(writeFile(share + QStringLiteral("/b.txt"), "second file"));
    const QString homework = dir.filePath(QStringLiteral("作业.txt"));
    QVERIFY(writeFile(homework, "my answers"));
    // A separate teacher on a free loopback port, task lab-7, so the window's own server stays
    // stopped.
    FileServer teacher;
    QString error;
    QVERIFY2(teacher.start(share, dir.filePath(QStringLiteral("inbox")), QStringLiteral("lab-7"),
                           QStringLiteral("键盘"), QHostAddress::LocalHost, 0, error),
             qPrintable(error));
    QSignalSpy saved(&teacher, &FileServer::submissionSaved);

    MainWindow window;
    const Form form{window};
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Sends a key to whatever has focus, as a keyboard does.
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, key, modifiers);
    };
    // Select all, then type, replacing the field's text.
    const auto type = [](const QString& text) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        typeKeys(QApplication::focusWidget(), text);
    };
    // The name of the focused widget, or empty if none has focus.
    const auto focused = [] {
        const QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    };
    const auto idle = [&form] {
        return !form.client()->isActive();
    };

    // Control+Tab switches to the student tab.
    press(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(named<QTabWidget>(window, "roleTabs")->currentIndex(), 1);
    form.widget("hostEdit")->setFocus(Qt::TabFocusReason);
    QCOMPARE(focused(), QStringLiteral("hostEdit"));
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("clientPortSpin"));
    // Types the teacher's actual port.
    type(QString::number(teacher.serverPort()));
    // Enter in the port field presses refresh.
    press(Qt::Key_Return);
    // Waits first for the task to start or to have already ended with two rows, then for it to end
    // with two rows.
    QTRY_VERIFY(form.client()->isActive() || form.model("filesTable")->rowCount() == 2);
    QTRY_VERIFY(idle() && form.model("filesTable")->rowCount() == 2);

    // Two Tabs: past the refresh button to the file table.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("filesTable"));
    QTableView* files = form.table("filesTable");
    QCOMPARE(files->currentIndex().row(), 0);
    // Down chooses the second file.
    press(Qt::Key_Down);
    const QString chosen = cell(form.model("filesTable"), 1, 0);
    // Tab leaves the table and Shift+Tab returns with the same row.
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("downloadDirEdit"));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QStringLiteral("filesTable"));
    QCOMPARE(files->currentIndex().row(), 1);
    // Enter in the table presses download.
    press(Qt::Key_Return);
    // The default download folder is Downloads in the test home.
    const QString downloaded = QDir::home().filePath(QStringLiteral("Downloads/") + chosen);
    QTRY_VERIFY(QFileInfo::exists(downloaded) && idle());
    QCOMPARE(readFile(downloaded), readFile(share + QLatin1Char('/') + chosen));

    // Four Tabs: download folder, its browse button, download, then 学号.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("studentIdEdit"));
    type(QStringLiteral("2026007"));
    // One Tab on to the name field.
    press(Qt::Key_Tab);
    type(QStringLiteral("王五"));

    // The file dialog is answered by typing the path and Enter, as a student would.
    QTimer typist;
    // Checks every 20 ms for the file dialog.
    typist.setInterval(20);
    connect(&typist, &QTimer::timeout, this, [&typist, &homework] {
        // The dialog is the active modal widget once it is open.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped at once, so the path is typed only once.
        typist.stop();
        // Never left waiting, should the typing not end it.
        QTimer::singleShot(5000, dialog, [dialog] { dialog->reject(); });
        // Queued, so the typing starts after the dialog has settled into its own loop.
        QTimer::singleShot(0, dialog, [dialog, &homework] {
            QWidget* field = dialog->focusWidget();
            typeKeys(field, homework);
            QTest::keyClick(field, Qt::Key_Return);
        });
    });
    // Started before the shortcut, since the dialog blocks the test until it closes.
    typist.start();
    // A shortcut presses its button as a click would be seen, a moment later.
    press(Qt::Key_F, Qt::AltModifier);
    // The path typed in the dialog ends up in the field.
    QTRY_COMPARE(form.edit("uploadEdit")->text(), homework);
    // The test platform does not hand the activation back after a dialog as a desktop does.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The keyboard stayed in the name field; Enter there hands in.
    QCOMPARE(focused(), QStringLiteral("studentNameEdit"));
    // Enter in the name field hands in.
    press(Qt::Key_Return);
    QTRY_COMPARE(saved.count(), 1);
    QTRY_VERIFY(idle());
    // The teacher's receipt carries what was typed.
    const QJsonObject receipt = saved.first().first().toJsonObject();
    QCOMPARE(receipt.value("student").toString(), QStringLiteral("2026007"));
    QCOMPARE(receipt.value("name").toString(), QStringLiteral("王五"));
    QCOMPARE(receipt.value("file").toString(), QStringLiteral("作业.txt"));
    QVERIFY(form.label("clientStatusLabel")->text().startsWith(QStringLiteral("教师已校验并保存")));
}

// Each line about a transfer names the student or the file and says what it means for the
// lesson; the receipt's line stays as it is; the full server's refusals are left to the summary.
void MainWindowTest::teacherLogWording_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("line");

    // A hand-in request, with the fields a line may name.
    const QJsonObject put{{"op", "put"},
                          {"task", "lab-1"},
                          {"student", "2026001"},
                          {"name", QStringLiteral("张三")},
                          {"file", QStringLiteral("作业.txt")}};
    // A download request, whose line names the file.
    const QJsonObject get{{"op", "get"}, {"task", "lab-1"}, {"id", "x"}, {"file", "a.txt"}};
    const QString closed = QStringLiteral("传输未完成：连接已关闭。");

    // A saved line is kept word for word.
    QTest::newRow("saved") << QStringLiteral("已保存：2026001 张三，文件作业.txt，回执r1") << put
                           << QStringLiteral("已保存：2026001 张三，文件作业.txt，回执r1");
    // A hand-in broken off names the student and the file and says it does not count.
    QTest::newRow("hand-in broken off")
        << closed << put
        << QStringLiteral("2026001 张三 的提交“作业.txt”中途断开，未收下，不计入：连接已关闭。");
    // Refusals get a sentence saying what to do next.
    QTest::newRow("hand-in for another task")
        << Wire::Refusal::task << put
        << QStringLiteral("2026001 张三 的提交“作业.txt”未收下，不计入：学生请求的不是当前任务，"
                          "学生刷新任务与文件后即可重试。");
    // A 学号 with a space and a file name with a slash broke the rules, so the line names neither.
    QJsonObject odd = put;
    odd.insert("student", QStringLiteral("学 号"));
    odd.insert("file", QStringLiteral("a/b"));
    QTest::newRow("fields that broke the rules are not repeated")
        << QStringLiteral("学号无效。") << odd
        << QStringLiteral("一名学生的提交未收下，不计入：学号无效。");
    // A right-to-left override in the name would reorder what follows it, so the name is left out
    // and only the 学号 is named.
    QJsonObject hidden = put;
    hidden.insert("name", QStringLiteral("张\u202e三"));
    QTest::newRow("name that would hide its text")
        << closed << hidden
        << QStringLiteral("2026001 的提交“作业.txt”中途断开，未收下，不计入：连接已关闭。");
    // A confirmed download names the file.
    QTest::newRow("downloaded") << QStringLiteral("学生端已确认下载文件校验并保存。") << get
                                << QStringLiteral("“a.txt”已下载完成，学生端已校验并保存。");
    QTest::newRow("download broken off")
        << closed << get << QStringLiteral("“a.txt”的下载中途断开：连接已关闭。");
    // A changed published file asks the teacher to restart.
    QTest::newRow("published file changed")
        << Wire::Refusal::fileChanged << get
        << QStringLiteral("“a.txt”的下载被拒绝：发布目录中的文件在启动后被改动，请停止并重新启动"
                          "教师端。");
    // With no file name in the request, the line says 一个文件.
    QTest::newRow("stale list")
        << Wire::Refusal::staleId << QJsonObject{{"op", "get"}, {"id", "gone"}}
        << QStringLiteral("一个文件的下载被拒绝：学生的文件列表已过期，学生刷新任务与文件后即可"
                          "重试。");
    // A version refusal names no student, since the request has none.
    QTest::newRow("other version")
        << Wire::Refusal::version << QJsonObject{{"op", "list"}, {"version", 9}}
        << QStringLiteral("一名学生的请求被拒绝：学生端程序的版本与教师端不同。");
    // The server's own lines pass through unchanged.
    QTest::newRow("server's own line")
        << QStringLiteral("教师端已停止，未完成的传输已取消。") << QJsonObject()
        << QStringLiteral("教师端已停止，未完成的传输已取消。");
    // An empty line means the message is not logged on its own; the full server's refusals go into
    // the summary.
    QTest::newRow("full, summed up elsewhere")
        << QStringLiteral("连接数已达16，拒绝新连接。") << QJsonObject() << QString();
    // The same holds for one address reaching its own connection limit.
    QTest::newRow("one machine's share full, summed up elsewhere")
        << QStringLiteral("来自198.18.0.2的连接已达4个，拒绝新连接。") << QJsonObject()
        << QString();
    // A connection that asked nothing and then closed leaves no line.
    QTest::newRow("connection that asked nothing") << closed << QJsonObject() << QString();
}

void MainWindowTest::teacherLogWording()
{
    QFETCH(QString, message);
    QFETCH(QJsonObject, request);
    QFETCH(QString, line);
    // worded builds the teacher's line from the message and the request that led to it.
    QCOMPARE(TeacherLog::worded(message, request), line);
}

// A wave of 30 students against a full teacher: every student gets through, the log holds one
// line per hand-in, and the connections turned away meanwhile are summed up in a line every few
// seconds, not one line each.
void MainWindowTest::fullServerSummedUp()
{
    QTemporaryDir dir;
    const QString share = dir.filePath(QStringLiteral("share"));
    QVERIFY(QDir().mkpath(share));
    const QString homework = dir.filePath(QStringLiteral("hw.txt"));
    QVERIFY(writeFile(homework, QByteArray(4096, 'h')));
    MainWindow window;
    const Form form{window};
    // The window's own teacher, on a free port.
    QVERIFY(form.start(share, dir.filePath(QStringLiteral("inbox"))));
    const quint16 port = form.server()->serverPort();
    // Timed from the start, to bound how many summaries may appear.
    QElapsedTimer wave;
    wave.start();

    // Every slot taken, so that the class is turned away and comes back by itself.
    std::vector<std::unique_ptr<QTcpSocket>> squatters;
    // Plain sockets fill every connection slot.
    for (int i = 0; i < FileServer::MaxPeers; ++i) {
        squatters.push_back(std::make_unique<QTcpSocket>());
        squatters.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTRY_COMPARE(form.server()->peerCount(), FileServer::MaxPeers);

    // Thirty students, more than there are slots.
    constexpr int Students = 30;
    std::vector<std::unique_ptr<FileClient>> students;
    int finished = 0;
    int succeeded = 0;
    for (int i = 0; i < Students; ++i) {
        students.push_back(std::make_unique<FileClient>());
        FileClient* student = students.back().get();
        // Each student retries by its own timing; the three values are passed as they stand.
        student->setBackoff({20, 200, 60000});
        // Counts finished and successful tasks.
        connect(student, &FileClient::finished, this, [&](bool success) {
            ++finished;
            succeeded += success ? 1 : 0;
        });
        QString error;
        // 学号 S01 to S30: the number is padded to two digits with zeros, for example 7 gives S07.
        QVERIFY2(student->upload(QStringLiteral("127.0.0.1"), port, QStringLiteral("qt-lab-01"),
                                 QStringLiteral("S%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("学生"), homework, error),
                 qPrintable(error));
    }
    // Every student has been turned away and is waiting to retry.
    QTRY_VERIFY(std::all_of(students.begin(), students.end(),
                            [](const auto& student) { return student->isWaiting(); }));
    // The refusals go on for a moment before slots free up.
    QTest::qWait(300);
    // Aborting the sockets frees every slot at once.
    for (const auto& socket : squatters)
        socket->abort();
    // All thirty finish within 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(finished, Students, 30000);
    QCOMPARE(succeeded, Students);
    // The summary of the last refusals comes at most an interval later.
    QTRY_VERIFY_WITH_TIMEOUT(
        lines(form.log("serverLog")).last().startsWith(QStringLiteral("连接已满")),
        TeacherLog::SummaryIntervalMs + 2000);
    // Measured after the last summary, so the bound below includes it.
    const qint64 elapsed = wave.elapsed();

    const QStringList log = lines(form.log("serverLog"));
    QStringList summaries;
    int saved = 0;
    for (const QString& line : log) {
        // The single-refusal line never appears.
        QVERIFY2(line != QStringLiteral("连接数已达16，拒绝新连接。"), qPrintable(line));
        if (line.startsWith(QStringLiteral("连接已满")))
            summaries << line;
        // One saved line for each student's hand-in.
        saved += line.startsWith(QStringLiteral("已保存：S")) ? 1 : 0;
    }
    QCOMPARE(saved, Students);
    QVERIFY(!summaries.isEmpty());
    // At most one summary per interval, plus one.
    QVERIFY2(summaries.size() <= elapsed / TeacherLog::SummaryIntervalMs + 1,
             qPrintable(summaries.join('\n')));
    // All came from this one computer.
    for (const QString& line : summaries)
        QVERIFY2(
            line.contains(QStringLiteral("：1台电脑上的学生在等待空位，会自动重试，无需处理（")),
            qPrintable(line));
    // No line about the squatters, which never asked for anything.
    QVERIFY(!log.join('\n').contains(QStringLiteral("中途断开")));
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
