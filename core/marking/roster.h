// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

// A teacher's class list, and who of it has handed in for a task.
namespace Roster {

// A class list is typed or exported by hand; these keep a wrong file (a whole
// spreadsheet, a picture) from being taken for one.
constexpr int MaxStudents = 1000;
constexpr qint64 MaxBytes = 1024 * 1024;

struct Student
{
    QString student; // a 学号 by the identifier rule
    QString name;    // may be empty
    int line = 0;    // 1-based line of the file
};

struct Rejection
{
    int line = 0;
    QString reason; // one Chinese sentence without the line number
};

struct List
{
    QVector<Student> students;
    QVector<Rejection> rejected;
    QString encoding; // the encoding the file was read in, or "xlsx"
    // What the reading understood: 0-based columns (-1: no 姓名 column), the header's cells
    // for them (empty without a header), the header's line (0: none) and the lines above the
    // header or the first student that were skipped as titles.
    int studentColumn = 0;
    int nameColumn = -1;
    QString studentHeader;
    QString nameHeader;
    int headerLine = 0;
    QVector<int> skipped;
};

// One row of a table as read, with its 1-based line (or spreadsheet row) number.
struct Row
{
    int line = 0;
    QStringList cells;
};

// Reads a class list, a CSV or text file or the first sheet of an .xlsx workbook. A header
// names the columns (学号/学生编号/考号/Student ID…, 姓名/名字/Name…; 序号 and any other
// column is ignored), and rows above it are titles; without a header, the column of valid
// 学号 (a running 序号 is not one) is the 学号 and the next column with text the 姓名. Text
// cells are separated by comma, tab or semicolon (quoted as spreadsheets write them), in
// UTF-8 with or without byte order mark, GB18030 or UTF-16 with byte order mark. Lines that
// cannot be used are listed in `rejected`; the whole file is refused with one sentence in
// `error` when it is not such a file, too large, or has no usable line. The file is opened
// without following a link or waiting for a writer, and only a regular file is read.
bool read(const QString& path, List& list, QString& error);
bool parse(const QByteArray& bytes, List& list, QString& error);
bool fromRows(const QVector<Row>& rows, List& list, QString& error);

// "学号：第2列“学号”；姓名：第3列“姓名”" and the like, for the import preview and the log.
QString columnsText(const List& list);

// "第3行：…"
QString rejectionText(const Rejection& rejection);

// What one student's latest submission says about the deadline.
enum class State { OnTime, Late, Missing, Unlisted };

QString stateText(State state);

// The member of a listed record that holds the address it was handed in from, added by whoever
// lists the inbox (it is kept beside the receipt, never in it); absent when not known.
inline const QString PeerKey = QStringLiteral("peer");
// What an address that is not known is shown as.
QString unknownPeer();

struct Status
{
    QString student;
    QString name;
    State state = State::Missing;
    int count = 0;
    QJsonObject latest; // the latest record; empty for a student who has not handed in
    // Where the student's hand-ins came from: every known address, in order of first use, and
    // the other 学号 handed in from any of them.
    QStringList peers;
    QStringList sharedWith;

    QDateTime latestAt() const;
    // The latest hand-in's address, or unknownPeer(); empty for a student who has not handed in.
    QString peer() const;
    // "来源冲突：2个地址；同一地址还提交了S2" or empty.
    QString conflictText() const;
};

// The deadline as the teacher types it, "YYYY-MM-DD HH:MM", in local time.
bool parseDeadline(const QString& text, QDateTime& deadline, QString& error);
QString deadlineText(const QDateTime& deadline);

// "（已过截止时间，教师端记为迟交）", said to a student after a late hand-in.
QString lateNote();

// A record is late when its "receivedAt" is after the deadline; the deadline itself is on
// time. Without a deadline, or with an unreadable time, nothing is late.
bool late(const QJsonObject& record, const QDateTime& deadline);

// One status per student: with a roster, the roster's students in its order and then
// those who handed in without being on it (名单外); without one (`rostered` false),
// everyone who handed in, in the order of the records. A student's state follows the
// latest submission, the one that is collected for marking. 学号 are matched without
// regard to letter case, as the inbox does.
QVector<Status> statuses(const QVector<Student>& roster, bool rostered,
                         const QVector<QJsonObject>& records, const QDateTime& deadline);

struct Tally
{
    int listed = 0;
    int onTime = 0;
    int late = 0;
    int missing = 0;
    int unlisted = 0;
};

Tally tally(const QVector<Status>& statuses);
// "名单N人：已交A，迟交B，未交C", and the 名单外 count when there are any.
QString summaryText(const Tally& tally);
// The students on the roster who have not handed in, "学号 姓名" each.
QStringList missingLines(const QVector<Status>& statuses);

// A record's "receivedAt" as a time; invalid when missing or unreadable.
QDateTime receivedAt(const QJsonObject& record);
// A record's "receivedAt" in local time, "yyyy-MM-dd HH:mm:ss"; empty when unreadable.
QString localTime(const QJsonObject& record);
// The zone those times are in, for a table's header: "本地时间，Asia/Shanghai，UTC+08:00".
QString localZoneText();

} // namespace Roster
