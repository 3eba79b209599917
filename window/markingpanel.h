// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "classmodel.h"
#include "marking/classsettings.h"
#include "marking/collector.h"
#include "marking/roster.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QVector>
#include <QWidget>

namespace Ui {
class MarkingPanel;
}

// The teacher's marking row: the class roster with who has handed in, the 未交 list, and
// collecting each student's latest file into a folder for marking. The window hands it the
// records it shows, the deadline of its class settings and the inbox and task they belong to;
// the roster and the deadline are kept with that task in the inbox.
class MarkingPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MarkingPanel(QWidget* parent = nullptr);
    ~MarkingPanel() override;

    // What the records' states are worked out from, with a version that changes with it.
    struct Basis
    {
        QVector<Roster::Student> students;
        bool rostered = false;
        QDateTime deadline;
        quint64 version = 0;
    };
    Basis basis() const;
    // Pure, so that a listing can work the states out beside the event loop.
    static QVector<Roster::Status> statesOf(const Basis& basis,
                                            const QVector<QJsonObject>& records);

    // The task's records as the window last read them, the inbox they lie in, and their states
    // worked out on `basis` beside the event loop. Records read on an older basis are not shown:
    // the panel goes on saying it is reading until the listing on the present one arrives.
    void setRecords(const QVector<QJsonObject>& records, const QString& root, const QString& task,
                    const Basis& basis, const QVector<Roster::Status>& states);
    // An invalid deadline means none. A change is kept with the task.
    void setDeadline(const QDateTime& deadline);
    // The inbox and task the class settings belong to. What was kept with that task replaces
    // the roster and deadline shown (announced through deadlineLoaded); a task with nothing kept
    // starts without either, and the previous task's roster is offered to take over.
    void setPlace(const QString& inbox, const QString& task);
    // As setPlace, for the task being served: with nothing kept yet, the roster and deadline
    // shown are kept with it.
    void keepWithTask(const QString& inbox, const QString& task);
    // The records of the present place and basis have been read.
    bool isRead() const { return read; }
    const QVector<Roster::Status>& states() const { return statuses; }
    // The per-submission table and its line, shown on the panel's second page, beside the class
    // view.
    void adoptSubmissions(QWidget* widget);

signals:
    // A line for the teacher's log.
    void log(const QString& line);
    // The roster or the deadline changed what the records' states say.
    void statesChanged();
    // A deadline kept with the task was read; the class settings should show it.
    void deadlineLoaded(const QDateTime& deadline);

private:
    void importRoster();
    void copyMissing();
    void collect();
    // Names the run's folder and its summary, and offers to open the folder.
    void collectFinished(bool completed, const QString& summary);
    void restated();
    void adoptOffered();
    void showStates();
    // The roster and deadline shown are kept with the place beside the event loop: the file is
    // synced, which on a real disk can take longer than a frame.
    void saveSettings();
    void startSave();
    void saved();
    // What is kept with the present place; a save of it not yet ended holds the newest.
    ClassSettings::Loaded loadKept(ClassSettings::Settings& kept, QString& error) const;

    Ui::MarkingPanel* ui = nullptr;
    ClassModel classModel;
    ClassFilter classFilter;
    Collector collector{this};
    Roster::List roster;
    bool rostered = false;
    QVector<QJsonObject> records;
    QVector<Roster::Status> statuses;
    QString root;
    QString task;
    QDateTime deadline;
    quint64 basisVersion = 0;
    bool read = false;
    // The previous task's roster, offered to a task that has none of its own.
    QVector<Roster::Student> offered;
    QString offeredTask;
    // Where the roster and the deadline are kept.
    QString placeInbox;
    QString placeTask;

    struct Save
    {
        QString inbox;
        QString task;
        ClassSettings::Settings settings;
    };
    // One save at a time, so that an older state is never written last; what is edited
    // meanwhile waits, at most one per place and only the newest of it.
    QFutureWatcher<QString> saving;
    bool savingNow = false;
    Save inFlight;
    QVector<Save> queued;
};
