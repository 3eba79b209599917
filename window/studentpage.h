// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "student/fileclient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPointer>
#include <QStandardItemModel>
#include <QTimer>
#include <QWidget>

class TeacherFinder;

namespace Ui {
class StudentPage;
}

// The student's tab: finding the teacher, fetching the task and its files, downloading, handing
// in, the progress of the one task that runs at a time, and the student's log.
class StudentPage : public QWidget
{
    Q_OBJECT

public:
    explicit StudentPage(QWidget* parent = nullptr);
    ~StudentPage() override;

    // What closing the window would end for the student, as a sentence; empty when no task runs.
    QString runningText() const;
    // Ends the running task at once, without asking.
    void cancel();
    // A teacher of this window listens on `port`: a student tab still pointing at this machine
    // follows it.
    void teacherStarted(quint16 port);
    // The demo folder is set up: the downloads go there and its sample is the file to hand in.
    void useDemo();
    // The download folder, kept for the next start.
    void rememberLesson();

private:
    void restoreLesson();
    void findTeacher();
    void chooseUploadFile();
    void invalidateCatalog();
    void fetch();
    void updateCatalog(const QJsonObject& catalog);
    void download();
    void upload();
    void showProgress(qint64 bytes, qint64 total);
    void paintProgress(qint64 bytes, qint64 total);
    void taskFinished(bool success, const QString& text);
    // A request that did not start: shown and logged like a finished task, with no progress
    // claimed; finishedBefore tells whether the client already reported an end of its own.
    void refused(const QString& error, int finishedBefore);
    void logStudent(const QString& text);
    void refresh();

    Ui::StudentPage* ui = nullptr;
    FileClient client{this};
    QStandardItemModel filesModel;
    QJsonObject catalog;
    // The deadline the teacher's catalogue carried, if any, and the receipt of the hand-in that
    // just ended, to tell the student it counts as late.
    QDateTime catalogDeadline;
    QJsonObject lastReceipt;
    int finishedTasks = 0;
    // Where the keyboard was when the running task started.
    QPointer<QWidget> taskFocus;
    TeacherFinder* teacherFinder = nullptr;
    // The student asked to cancel the running task: its end is no connection failure.
    bool cancelling = false;
    // Progress arrives with every data frame; the bar and its text follow a few times a second,
    // and always show a task's first, last and final values.
    QElapsedTimer progressShown;
    QTimer progressTimer;
    qint64 progressBytes = 0;
    qint64 progressTotal = 0;
    qint64 shownBytes = -1;
    qint64 shownTotal = -1;
};
