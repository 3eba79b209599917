/*
 * Builds the main window. It puts default share, inbox, download and upload paths under one folder
 * in the user's Documents, sets up three read-only tables through one shared setup, and caps the
 * length of both logs. The destructor cuts the server's and client's signals to the window before
 * stopping them.
 */
#include "mainwindow.h"

#include "ui_mainwindow.h"

#include <QDir>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTableView>
#include <QTextDocument>

namespace {

// Folder under the user's Documents that holds the default share, inbox, downloads and sample
// upload.
QString demoRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("QtMarrowfieldDemo"));
}

} // namespace

void setup(QTableView* view, QStandardItemModel* model, const QStringList& headers)
{
    model->setHorizontalHeaderLabels(headers);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
}

QList<QStandardItem*> cells(const QStringList& texts)
{
    QList<QStandardItem*> items;
    for (const QString& text : texts) {
        auto* item = new QStandardItem(text);
        item->setToolTip(text);
        items.append(item);
    }
    return items;
}

QString sizeText(qint64 bytes)
{
    // Example: 1572864 gives "1572864 B（1.50 MiB）", with the MiB part rounded to two decimals.
    return QStringLiteral("%1 B（%2 MiB）").arg(bytes).arg(double(bytes) / 1048576.0, 0, 'f', 2);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // The samples live in a static library; naming them here keeps them linked in.
    Q_INIT_RESOURCE(samples);

    // The widgets exist only after setupUi, so everything below must follow it.
    ui->setupUi(this);
    server.setObjectName(QStringLiteral("server"));
    client.setObjectName(QStringLiteral("client"));

    const QDir root(demoRoot());
    ui->shareEdit->setText(root.filePath(QStringLiteral("share")));
    ui->inboxEdit->setText(root.filePath(QStringLiteral("inbox")));
    ui->downloadDirEdit->setText(root.filePath(QStringLiteral("downloads")));
    ui->uploadEdit->setText(root.filePath(QStringLiteral("student/2026001_作业.txt")));

    setup(ui->publishedTable, &publishedModel, {QStringLiteral("文件名"), QStringLiteral("大小")});
    setup(ui->filesTable, &filesModel, {QStringLiteral("文件名"), QStringLiteral("大小")});
    setup(ui->submissionsTable, &submissionsModel,
          {QStringLiteral("学号"), QStringLiteral("姓名"), QStringLiteral("文件名"),
           QStringLiteral("字节数"), QStringLiteral("收到时间（本地）")});
    // Overrides the resize-to-contents set by setup so the name column takes the spare width.
    ui->publishedTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->filesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    // Caps the logs at 500 and 300 blocks; the oldest lines are dropped first.
    ui->serverLog->document()->setMaximumBlockCount(500);
    ui->clientLog->document()->setMaximumBlockCount(300);
}

MainWindow::~MainWindow()
{
    // What stopping and cancelling emit must not reach a window being torn down.
    server.disconnect(this);
    client.disconnect(this);
    server.stop();
    client.cancel();
    // ui is deleted here, while server and client, as members, are destroyed only after this body
    // returns.
    delete ui;
}
