#pragma once

#include "fileclient.h"
#include "fileserver.h"

#include <QList>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QStringList>

class QStandardItem;
class QTableView;

namespace Ui {
class MainWindow;
}

// Shared by the three tables: whole-row single selection, read-only, sized to contents.
void setup(QTableView* view, QStandardItemModel* model, const QStringList& headers);
// One item per text, each showing its full text again as tool tip.
QList<QStandardItem*> cells(const QStringList& texts);
QString sizeText(qint64 bytes);

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private:
    Ui::MainWindow* ui = nullptr;
    FileServer server{this};
    FileClient client{this};
    QStandardItemModel publishedModel;
    QStandardItemModel submissionsModel;
    QStandardItemModel filesModel;
};
