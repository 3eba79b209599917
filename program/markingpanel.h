#pragma once

#include "collector.h"
#include "roster.h"

#include <QDateTime>
#include <QJsonObject>
#include <QVector>
#include <QWidget>

namespace Ui {
class MarkingPanel;
}

// The teacher's marking row: the class roster with who has handed in, the 未交 list, and
// collecting each student's latest file into a folder for marking. The window hands it the
// records it shows and the deadline of its class settings.
class MarkingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MarkingPanel(QWidget* parent = nullptr);
    ~MarkingPanel() override;

    // The task's records as the window last loaded them, and the inbox they lie in.
    void setRecords(const QVector<QJsonObject>& records, const QString& root, const QString& task);
    // An invalid deadline means none.
    void setDeadline(const QDateTime& deadline);
    // The 状态 cell of one record: 已交 or 迟交, and 名单外 for a student not on the roster.
    QString recordState(const QJsonObject& record) const;
    bool isLate(const QJsonObject& record) const { return Roster::late(record, deadline); }
    bool isCollecting() const { return collector.isActive(); }

signals:
    // A line for the teacher's log.
    void log(const QString& line);
    // The roster or the deadline changed what the records' states say.
    void statesChanged();

private:
    void importRoster();
    void copyMissing();
    void collect();
    void collectFinished(const QString& summary);
    void update();

    Ui::MarkingPanel* ui = nullptr;
    Collector collector{this};
    Roster::List roster;
    bool rostered = false;
    QVector<QJsonObject> records;
    QVector<Roster::Status> statuses;
    QString root;
    QString task;
    QDateTime deadline;
};
