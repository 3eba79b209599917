// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "discovery/announcer.h"
#include "discovery/outlets.h"
#include "markingpanel.h"
#include "student/fileclient.h"
#include "submissionmodel.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacherlog.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMainWindow>
#include <QNetworkInterface>
#include <QPointer>
#include <QStandardItemModel>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class ConnectionBanner;
class QCloseEvent;
class QLineEdit;
class QStandardItem;
class QTableView;
class TeacherFinder;

namespace Ui {
class MainWindow;
}

// The window's table conventions, shared by its three tables (and checked by its tests).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    using AddressSource = std::function<QList<QHostAddress>()>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The machine's addresses for the status line; tests substitute a fixed list.
    void setAddressSource(AddressSource source);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The form's size where the screen's free area allows it, otherwise as much as there is.
    void fitToScreen();
    void startServer();
    // What stopping the server (or closing the window) would end for the class, as a question;
    // empty when nothing depends on it.
    QString stopQuestion(bool closing) const;
    void stopServer();
    void openInbox();
    // A task's records sorted for the table, with what the table and the marking panel need
    // of them worked out where they were listed.
    struct Listing
    {
        // Where the records were read: the inbox as named, its canonical path once it exists,
        // and the task.
        QString inbox;
        QString root;
        QString task;
        QVector<QJsonObject> records;
        // Every record of every student folder, which the marking counts; `records` holds at
        // most RecordReader::MaxRecords of them.
        QVector<QJsonObject> every;
        // The table's rows of `records`, with their 状态 on `basis`.
        QVector<SubmissionModel::Row> rows;
        MarkingPanel::Basis basis;
        QVector<Roster::Status> states;
    };
    static Listing list(RecordReader& reader, const QString& inbox, const QString& task,
                        const MarkingPanel::Basis& basis);
    // The inbox and task named in the form, or served: their records are read from then on.
    void placeRecords(const QString& inbox, const QString& task,
                      std::shared_ptr<RecordReader> reader = nullptr);
    // Lists again with the states worked out anew (the roster or the deadline changed).
    void restateRecords();
    void showRecords(const Listing& fresh);
    void scheduleRecords();
    void startListing();
    void listed();
    void refresh();
    QString listenAddressText() const;
    QStringList lanAddresses() const;
    void findTeacher();
    void chooseDirectory(QLineEdit* field);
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
    void createDemo();
    void exportRecords();
    void applyDeadline();
    // The last lesson's form, kept between starts; the student's identity is never kept.
    void restoreLesson();
    void rememberLesson(bool started);

    Ui::MainWindow* ui = nullptr;
    FileServer server{this};
    FileClient client{this};
    TeacherLog teacherLog{this};
    QStandardItemModel publishedModel;
    SubmissionModel submissionsModel;
    SubmissionOrder submissionsOrder;
    QStandardItemModel filesModel;
    QVector<QJsonObject> records;
    // Another inbox or task was named since the table was filled.
    bool refill = false;
    QJsonObject catalog;
    // The deadline the teacher's catalogue carried, if any, and the receipt of the hand-in that
    // just ended, to tell the student it counts as late.
    QDateTime catalogDeadline;
    QJsonObject lastReceipt;
    int finishedTasks = 0;
    // Where the keyboard was when the running student task started.
    QPointer<QWidget> taskFocus;
    AddressSource addressSource = Discovery::upAddresses;
    // Serving on the classroom network, and announcing there.
    bool servingLan = false;
    Announcer announcer{this};
    ConnectionBanner* banner = nullptr;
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
    // Saved submissions list the inbox again beside the event loop, one listing at a time: a
    // full inbox takes tens of milliseconds to look at. The listing has a reader of its own,
    // whose memory of the receipts it has read serves the next listing.
    std::shared_ptr<RecordReader> lister;
    std::shared_ptr<RecordReader> listingFrom;
    QString listerInbox;
    QString listerTask;
    QFutureWatcher<Listing> listing;
    bool listAgain = false;
};
