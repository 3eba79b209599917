// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "discovery/announcer.h"
#include "markingpanel.h"
#include "submissionmodel.h"
#include "teacher/fileserver.h"
#include "teacher/recordreader.h"
#include "teacherlog.h"

#include <QFutureWatcher>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

class ConnectionBanner;

namespace Ui {
class TeacherPage;
}

// The teacher's tab: the class settings, starting and stopping the server, the published files,
// the submissions with the marking panel, the banner telling the class how to connect, the
// export and the teacher's log. The stored submissions are listed beside the event loop.
class TeacherPage : public QWidget
{
    Q_OBJECT

public:
    explicit TeacherPage(QWidget* parent = nullptr);
    ~TeacherPage() override;

    // What stopping the server would end for the class, as a sentence; empty when the server is
    // not serving. `closing` words it for closing the window.
    QString runningText(bool closing) const;
    // Stops serving at once, without asking.
    void stop();
    // The lesson's settings, kept for the next start; the LAN choice is kept as on only by a
    // server that `started` with it.
    void rememberLesson(bool started);

signals:
    // The server listens on `port` of this machine.
    void started(quint16 port);
    // The demo folder is set up and the teacher's fields point at it.
    void demoSetUp();

private:
    void startServer();
    void stopServer();
    void openInbox();
    void createDemo();
    void exportRecords();
    void applyDeadline();
    void restoreLesson();
    void log(const QString& line);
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
    // The inbox and task named in the form, for the marking panel and the records.
    void placeMarking();
    // Lists again with the states worked out anew (the roster or the deadline changed).
    void restateRecords();
    void showRecords(const Listing& fresh);
    void scheduleRecords();
    void startListing();
    void listed();
    void refresh();
    QString listenAddressText() const;
    QStringList lanAddresses() const;

    Ui::TeacherPage* ui = nullptr;
    FileServer server{this};
    TeacherLog teacherLog{this};
    QStandardItemModel publishedModel;
    SubmissionModel submissionsModel;
    SubmissionOrder submissionsOrder;
    QVector<QJsonObject> records;
    // Another inbox or task was named since the table was filled.
    bool refill = false;
    // Serving on the classroom network, and announcing there.
    bool servingLan = false;
    Announcer announcer{this};
    ConnectionBanner* banner = nullptr;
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
