// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/roster.h"

#include "teacher/recordreader.h"

#include "marking/xlsxsheet.h"
#include "protocol/wire.h"
#include "util/descriptor.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// DeadlineFormat serves both parseDeadline and deadlineText, so a deadline shown to the user
// parses back unchanged; LocalTimeFormat adds seconds for receipt times.
const QString LocalTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString DeadlineFormat = QStringLiteral("yyyy-MM-dd HH:mm");
// Long enough to recognise a cell in a message, short enough for one line.
constexpr int ShownCell = 20;

QString refusedText()
{
    return QStringLiteral("名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。");
}

// How far a title may stand above the header or the first student.
constexpr int MaxLeadingRows = 20;

// Header cells compared without blanks, marks or letter case: "学号*", "Student ID".
QString headerKey(const QString& cell)
{
    QString key;
    for (const QChar ch : cell) {
        if (ch.isLetterOrNumber())
            key += ch.toLower();
    }
    return key;
}

bool studentHeader(const QString& cell)
{
    // Entries must already be in headerKey form, lower case with no blanks or marks, or they can
    // never match.
    static const QSet<QString> names{QStringLiteral("学号"),          QStringLiteral("学生编号"),
                                     QStringLiteral("学生号"),        QStringLiteral("考号"),
                                     QStringLiteral("学籍号"),        QStringLiteral("准考证号"),
                                     QStringLiteral("studentid"),     QStringLiteral("studentno"),
                                     QStringLiteral("studentnumber"), QStringLiteral("id")};
    return names.contains(headerKey(cell));
}

bool nameHeader(const QString& cell)
{
    static const QSet<QString> names{QStringLiteral("姓名"),        QStringLiteral("名字"),
                                     QStringLiteral("学生姓名"),    QStringLiteral("name"),
                                     QStringLiteral("studentname"), QStringLiteral("fullname")};
    return names.contains(headerKey(cell));
}

// A running count 1, 2, 3… is a 序号, however valid each of its cells is as a 学号.
bool runningCount(const QVector<Roster::Row>& rows, int column)
{
    // Cells that are not valid 学号 are skipped, so a blank or header row does not break the run.
    // Example: 1, 2, 3 is a count; 1, 2, 4 is not, nor is any value over four characters. The run
    // may start at any number.
    qint64 previous = 0;
    int seen = 0;
    for (const Roster::Row& row : rows) {
        const QString cell = row.cells.value(column);
        if (!Wire::identifier(cell))
            continue;
        bool number = false;
        const qint64 value = cell.toLongLong(&number);
        if (!number || cell.size() > 4 || (seen > 0 && value != previous + 1))
            return false;
        previous = value;
        ++seen;
    }
    return seen > 0;
}

bool textCell(const QString& cell)
{
    // A cell counts as text once any character is not a digit, blank or punctuation: "张三" is text,
    // "12-3" is not.
    for (const QChar ch : cell) {
        if (!ch.isDigit() && !ch.isSpace() && !ch.isPunct())
            return true;
    }
    return false;
}

// Private-use and unassigned characters come from a file decoded in the wrong encoding.
bool misdecoded(const QString& text)
{
    // toUcs4 yields whole code points, so characters beyond the BMP are classed by themselves
    // rather than by their surrogate halves.
    for (const uint ch : text.toUcs4()) {
        const QChar::Category category = QChar::category(ch);
        if (category == QChar::Other_PrivateUse || category == QChar::Other_NotAssigned)
            return true;
    }
    return false;
}

// Only a complete, faultless decoding counts. The toolkit's GB18030 decoder neither counts
// invalid bytes nor keeps a cut-off sequence, so there only the way back proves it.
bool decodeWith(const char* codecName, const QByteArray& bytes, QString& text)
{
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (!codec)
        return false;
    QTextCodec::ConverterState state;
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // Re-encoding must give back the very bytes read; any byte the decoder replaced or dropped
    // makes them differ.
    if (qstrcmp(codecName, "GB18030") == 0)
        return codec->fromUnicode(text) == bytes;
    // Elsewhere, a replaced byte or an incomplete sequence at the end rejects the decoding.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool decode(const QByteArray& bytes, QString& text, QString& encoding)
{
    // Order matters: a UTF-16 byte order mark is tested first, since UTF-16 text is full of zero
    // bytes that the next test would refuse; otherwise a zero byte means the file is not text.
    // UTF-8 is tried before GB18030, so text valid in both, such as plain ASCII, is labelled
    // UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        encoding = QStringLiteral("UTF-16");
        if (bytes.size() % 2 != 0 || !decodeWith("UTF-16", bytes, text))
            return false;
    } else if (bytes.contains('\0')) {
        return false;
    } else if (decodeWith("UTF-8", bytes, text)) {
        encoding = QStringLiteral("UTF-8");
    } else if (decodeWith("GB18030", bytes, text)) {
        encoding = QStringLiteral("GB18030");
    } else {
        return false;
    }
    // A byte order mark still leading the text would otherwise stay in the first cell.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Applies to every encoding: a control character other than tab, CR or LF means the bytes are
    // not a list.
    for (const QChar ch : qAsConst(text)) {
        if (ch.category() == QChar::Other_Control && ch != QLatin1Char('\t') &&
            ch != QLatin1Char('\r') && ch != QLatin1Char('\n'))
            return false;
    }
    return true;
}

// Cells separated by comma, tab or semicolon; a cell may be enclosed in quotation marks
// with doubled marks inside, as spreadsheet programs write them.
QStringList cellsOf(const QString& line)
{
    // Example: `a, "b,""c""" ;d` gives a, b,"c" and d. A quotation mark opens quoting only at the
    // start of a cell and is kept as written elsewhere; every cell, quoted or not, is trimmed.
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar ch = line.at(i);
        if (quoted) {
            if (ch != QLatin1Char('"'))
                cell += ch;
            else if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                cell += line.at(++i);
            else
                quoted = false;
        } else if (ch == QLatin1Char('"') && cell.trimmed().isEmpty()) {
            quoted = true;
            cell.clear();
        } else if (ch == QLatin1Char(',') || ch == QLatin1Char(';') || ch == QLatin1Char('\t')) {
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += ch;
        }
    }
    cells << cell.trimmed();
    return cells;
}

QString shown(const QString& cell)
{
    // Example: a cell of 25 characters shows as its first 20 followed by "…".
    return cell.size() > ShownCell ? cell.left(ShownCell) + QStringLiteral("…") : cell;
}

// Student numbers are compared as the inbox does, without regard to letter case.
QString key(const QString& student)
{
    return student.toUpper();
}

// Later first; equal times by receipt id, so that the choice does not depend on order.
bool later(const QJsonObject& a, const QDateTime& at, const QJsonObject& b, const QDateTime& bt)
{
    // A record with a readable time beats one without; then the later time wins; then the larger
    // id, so the same records give the same latest in any order.
    if (at.isValid() != bt.isValid())
        return at.isValid();
    if (at != bt)
        return at > bt;
    return a.value(Wire::Key::id).toString() > b.value(Wire::Key::id).toString();
}

// Gathered per upper-cased 学号 in statuses(): the number of records, the latest one with its time,
// and the distinct addresses in the order first seen.
struct Group
{
    int count = 0;
    QJsonObject latest;
    QDateTime latestAt; // read once per record: a full inbox holds thousands
    QStringList peers;
};

} // namespace

bool Roster::read(const QString& path, List& list, QString& error)
{
    const QString unreadable = QStringLiteral("无法读取名单文件。");
    // A link is not followed, and a pipe or device swapped in never blocks the open; only a
    // regular file is then read.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // With O_NOFOLLOW, ELOOP means the path's last part is a link, which gets its own message.
    if (fd < 0) {
        error = errno == ELOOP ? QStringLiteral("名单文件是链接，未读取：请选择文件本身。")
                               : unreadable;
        return false;
    }
    struct stat info
    {
    };
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names by then.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = unreadable;
        return false;
    }
    // One byte more than the smaller of the file size and MaxBytes, so a file over the limit, or
    // one grown since fstat, can yield more than MaxBytes and be refused by parse.
    QByteArray bytes(int(qMin<qint64>(info.st_size, MaxBytes) + 1), Qt::Uninitialized);
    const qint64 total = readSome(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (total < 0) {
        error = unreadable;
        return false;
    }
    bytes.truncate(int(total));
    return parse(bytes, list, error);
}

bool Roster::parse(const QByteArray& bytes, List& list, QString& error)
{
    // More than MaxBytes is refused before any decoding; together with read's extra byte, this
    // also catches a file cut off at the limit.
    if (bytes.size() > MaxBytes) {
        error =
            QStringLiteral("名单文件超过%1 MiB，不像是一份班级名单。").arg(MaxBytes / Wire::MiB);
        return false;
    }
    QVector<Row> rows;
    QString encoding;
    if (Xlsx::isWorkbook(bytes)) {
        if (!Xlsx::firstSheet(bytes, rows, error))
            return false;
        encoding = QStringLiteral("xlsx");
    } else {
        QString text;
        if (!decode(bytes, text, encoding)) {
            error = refusedText();
            return false;
        }
        if (misdecoded(text)) {
            error = QStringLiteral("名单文件按%1读出后含有私用区或未分配的字符，可能是Big5或"
                                   "Shift-JIS等编码的文件被当作%1读取：请在表格程序中另存为"
                                   "UTF-8的CSV后再导入。")
                        .arg(encoding);
            return false;
        }
        // CRLF, CR or LF each end a line; rows are numbered from 1 by their line in the file,
        // blank lines included, so messages point at the line a user sees.
        static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
        const QStringList lines = text.split(lineEnd);
        for (int i = 0; i < lines.size(); ++i)
            rows.append({i + 1, cellsOf(lines.at(i))});
    }
    // The result is built in a local List and reaches the caller's list only when every step
    // succeeded; on failure, list is left as it was.
    List made;
    if (!fromRows(rows, made, error))
        return false;
    made.encoding = encoding;
    list = made;
    return true;
}

bool Roster::fromRows(const QVector<Row>& all, List& list, QString& error)
{
    QVector<Row> rows;
    // Rows whose cells are all empty are dropped but keep their line numbers, so MaxLeadingRows
    // counts only rows with content.
    for (const Row& row : all) {
        if (!std::all_of(row.cells.begin(), row.cells.end(),
                         [](const QString& cell) { return cell.isEmpty(); }))
            rows.append(row);
    }
    List made;
    int first = 0; // the first row that may hold a student
    // A header among the first rows names the columns; what stands above it is a title.
    for (int i = 0; i < qMin(rows.size(), MaxLeadingRows) && made.headerLine == 0; ++i) {
        const QStringList& cells = rows.at(i).cells;
        for (int column = 0; column < cells.size(); ++column) {
            if (studentHeader(cells.at(column))) {
                made.headerLine = rows.at(i).line;
                made.studentColumn = column;
                made.studentHeader = cells.at(column);
                first = i + 1;
                break;
            }
        }
        if (made.headerLine != 0) {
            for (int column = 0; column < cells.size(); ++column) {
                if (column != made.studentColumn && nameHeader(cells.at(column))) {
                    made.nameColumn = column;
                    made.nameHeader = cells.at(column);
                    break;
                }
            }
            // Rows above the header, titles and the like, are reported as skipped rather than
            // rejected.
            for (int above = 0; above < i; ++above)
                made.skipped.append(rows.at(above).line);
        }
    }
    if (made.headerLine == 0) {
        // The column with the most valid 学号, a running 序号 aside; ties go to the left.
        int columns = 0;
        for (const Row& row : qAsConst(rows))
            columns = qMax(columns, row.cells.size());
        int best = -1;
        int bestCount = 0;
        for (int column = 0; column < columns; ++column) {
            int count = 0;
            for (const Row& row : qAsConst(rows))
                count += Wire::identifier(row.cells.value(column)) ? 1 : 0;
            // A column wins only with strictly more valid 学号 than the best so far, so ties keep
            // the leftmost, and a running count is passed over. Example: a 序号 column 1…30 whose
            // cells pass as 学号 loses to a 学号 column with 30 valid cells, though both count 30.
            if (count > bestCount && !runningCount(rows, column)) {
                best = column;
                bestCount = count;
            }
        }
        // With no valid 学号 anywhere, column 0 is taken and every row is later rejected. Leading
        // rows are skipped only within the first MaxLeadingRows; an invalid 学号 below the first
        // valid one is rejected with its reason.
        made.studentColumn = qMax(best, 0);
        // The name is the first column to the right of the 学号 column with any cell holding text; a
        // column to its left is never chosen.
        for (int column = made.studentColumn + 1; column < columns && made.nameColumn < 0;
             ++column) {
            for (const Row& row : qAsConst(rows)) {
                if (textCell(row.cells.value(column))) {
                    made.nameColumn = column;
                    break;
                }
            }
        }
        // Rows above the first valid 学号 are titles or an unnamed header.
        while (first < qMin(rows.size(), MaxLeadingRows) &&
               !Wire::identifier(rows.at(first).cells.value(made.studentColumn)))
            made.skipped.append(rows.at(first++).line);
    }

    // Keyed by the upper-cased 学号, so "s01" after "S01" is rejected as a duplicate of the earlier
    // line.
    QHash<QString, int> seen;
    for (int i = first; i < rows.size(); ++i) {
        const int number = rows.at(i).line;
        const QString student = rows.at(i).cells.value(made.studentColumn);
        const QString name =
            made.nameColumn < 0 ? QString() : rows.at(i).cells.value(made.nameColumn);
        // The checks run in this order: 学号 valid, not repeated, name valid or empty. A rejected
        // row is listed with its reason, and reading goes on.
        if (!Wire::identifier(student)) {
            made.rejected.append({number, QStringLiteral("学号“%1”无效：应为%2。")
                                              .arg(shown(student), Wire::identifierRule())});
        } else if (seen.contains(key(student))) {
            made.rejected.append({number, QStringLiteral("学号%1与第%2行重复。")
                                              .arg(student)
                                              .arg(seen.value(key(student)))});
        } else if (!name.isEmpty() && !Wire::personName(name)) {
            made.rejected.append(
                {number, QStringLiteral("姓名“%1”无效：应为1～%2个字符，不含控制字符。")
                             .arg(shown(name), QString::number(Wire::MaxPersonName))});
        } else {
            // Once MaxStudents rows are accepted, one more valid row fails the whole list instead
            // of cutting it short.
            if (made.students.size() == MaxStudents) {
                error = QStringLiteral("名单超过%1人，请分班导入。").arg(MaxStudents);
                return false;
            }
            seen.insert(key(student), number);
            made.students.append({student, name, number});
        }
    }
    if (made.students.isEmpty()) {
        error = QStringLiteral("名单文件中没有有效的学生行（每行：学号，可选姓名）。");
        return false;
    }
    list = made;
    return true;
}

// Columns are shown counted from 1: studentColumn 1 with header "学号" and no name column gives
// "学号：第2列“学号”；姓名：无".
QString Roster::columnsText(const List& list)
{
    const auto column = [](int index, const QString& header) {
        return header.isEmpty() ? QStringLiteral("第%1列").arg(index + 1)
                                : QStringLiteral("第%1列“%2”").arg(index + 1).arg(header);
    };
    return QStringLiteral("学号：%1；姓名：%2")
        .arg(column(list.studentColumn, list.studentHeader),
             list.nameColumn < 0 ? QStringLiteral("无") : column(list.nameColumn, list.nameHeader));
}

QString Roster::rejectionText(const Rejection& rejection)
{
    return QStringLiteral("第%1行：").arg(rejection.line) + rejection.reason;
}

QString Roster::stateText(State state)
{
    switch (state) {
    case State::OnTime:
        return QStringLiteral("已交");
    case State::Late:
        return QStringLiteral("迟交");
    case State::Missing:
        return QStringLiteral("未交");
    case State::Unlisted:
        return QStringLiteral("名单外");
    }
    return QString();
}

QString Roster::unknownPeer()
{
    return RecordReader::UnknownPeer;
}

QString Roster::Status::peer() const
{
    // No record gives empty text; when the latest record has no address, the result is
    // unknownPeer().
    if (count == 0)
        return QString();
    const QString peer = latest.value(PeerKey).toString();
    return peer.isEmpty() ? unknownPeer() : peer;
}

QString Roster::Status::conflictText() const
{
    // Example: two addresses and one shared student S02 give "来源冲突：2个地址；同一地址还提交了S02"; with
    // neither, the text is empty.
    QStringList parts;
    if (peers.size() > 1)
        parts << QStringLiteral("%1个地址").arg(peers.size());
    if (!sharedWith.isEmpty())
        parts << QStringLiteral("同一地址还提交了%1").arg(sharedWith.join(QStringLiteral("、")));
    return parts.isEmpty() ? QString()
                           : QStringLiteral("来源冲突：") + parts.join(QStringLiteral("；"));
}

QDateTime Roster::Status::latestAt() const
{
    return receivedAt(latest);
}

bool Roster::parseDeadline(const QString& text, QDateTime& deadline, QString& error)
{
    const QDateTime parsed = QDateTime::fromString(text.trimmed(), DeadlineFormat);
    if (!parsed.isValid()) {
        error = QStringLiteral("截止时间应写成“YYYY-MM-DD HH:MM”（本地时间），例如“2026-12-13 "
                               "18:00”。");
        return false;
    }
    deadline = parsed;
    return true;
}

QString Roster::deadlineText(const QDateTime& deadline)
{
    // Converted to local time first, so the text reads back through parseDeadline to the same
    // minute.
    return deadline.toLocalTime().toString(DeadlineFormat);
}

bool Roster::late(const QJsonObject& record, const QDateTime& deadline)
{
    const QDateTime received = receivedAt(record);
    // Strictly after: against a deadline of 18:00, a receipt at 18:00:00 is on time and one at
    // 18:00:30 is late. With no deadline or an unreadable receipt time, nothing is late.
    return deadline.isValid() && received.isValid() && received > deadline;
}

QVector<Roster::Status> Roster::statuses(const QVector<Student>& roster, bool rostered,
                                         const QVector<QJsonObject>& records,
                                         const QDateTime& deadline)
{
    QHash<QString, Group> groups;
    QHash<QString, QStringList> byPeer; // keys of the students each address handed in for
    QStringList order;
    // Records are grouped by upper-cased 学号; order keeps each group's first appearance, which
    // fixes where students who are not on the roster are listed.
    for (const QJsonObject& record : records) {
        const QString student = key(record.value(Wire::Key::student).toString());
        Group& group = groups[student];
        if (group.count++ == 0)
            order << student;
        const QDateTime at = receivedAt(record);
        if (group.count == 1 || later(record, at, group.latest, group.latestAt)) {
            group.latest = record;
            group.latestAt = at;
        }
        const QString peer = record.value(PeerKey).toString();
        // Each address counts once per student, and byPeer lists each student once under every
        // address they used; a record with no address adds to neither.
        if (!peer.isEmpty() && !group.peers.contains(peer)) {
            group.peers << peer;
            QStringList& students = byPeer[peer];
            if (!students.contains(student))
                students << student;
        }
    }

    QHash<QString, QString> shownIds; // each key's 学号 as shown
    const auto handedIn = [&](const QString& student, const QString& name, bool listed) {
        // take() removes the group, so the later walk over order skips students already listed; a
        // student with no records gets an empty group with count 0.
        const Group group = groups.take(key(student));
        Status status;
        status.student = student;
        status.count = group.count;
        status.latest = group.latest;
        status.peers = group.peers;
        // For each of this student's addresses, every other student who handed in from it is named
        // by the 学号 as shown.
        for (const QString& peer : group.peers) {
            for (const QString& other : byPeer.value(peer)) {
                const QString shownOther =
                    other == key(student) ? QString() : shownIds.value(other);
                if (!shownOther.isEmpty() && !status.sharedWith.contains(shownOther))
                    status.sharedWith << shownOther;
            }
        }
        // The roster's name wins; without one, the name in the latest record is used.
        status.name = name.isEmpty() ? group.latest.value(Wire::Key::name).toString() : name;
        // No record means Missing; a record from a student off the roster is Unlisted whatever its
        // time; only listed students are checked against the deadline.
        if (group.count == 0)
            status.state = State::Missing;
        else if (!listed)
            status.state = State::Unlisted;
        else
            status.state = late(group.latest, deadline) ? State::Late : State::OnTime;
        return status;
    };

    QVector<Status> list;
    // The roster's spelling of a 学号 is entered first, so it wins over a record's spelling; groups
    // only fill in keys the roster lacks.
    if (rostered) {
        for (const Student& student : roster)
            shownIds.insert(key(student.student), student.student);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (!shownIds.contains(it.key()))
            shownIds.insert(it.key(), it.value().latest.value(Wire::Key::student).toString());
    }
    if (rostered) {
        for (const Student& student : roster)
            list.append(handedIn(student.student, student.name, true));
    }
    // Without a roster, every student who handed in counts as listed and is OnTime or Late; with
    // one, these students come after the roster, as Unlisted.
    for (const QString& student : qAsConst(order)) {
        if (groups.contains(student)) {
            const QString shownId =
                groups.value(student).latest.value(Wire::Key::student).toString();
            list.append(handedIn(shownId, QString(), !rostered));
        }
    }
    return list;
}

Roster::Tally Roster::tally(const QVector<Status>& statuses)
{
    Tally tally;
    for (const Status& status : statuses) {
        switch (status.state) {
        case State::OnTime:
            ++tally.onTime;
            break;
        case State::Late:
            ++tally.late;
            break;
        case State::Missing:
            ++tally.missing;
            break;
        case State::Unlisted:
            ++tally.unlisted;
            break;
        }
    }
    // listed covers only the roster's three states; unlisted students are counted separately.
    tally.listed = tally.onTime + tally.late + tally.missing;
    return tally;
}

QString Roster::summaryText(const Tally& tally)
{
    // Example: 30 listed, 25 on time, 2 late and 3 missing give "名单30人：已交25，迟交2，未交3"; the 名单外 part
    // follows only when unlisted is above 0.
    QString text = QStringLiteral("名单%1人：已交%2，迟交%3，未交%4")
                       .arg(tally.listed)
                       .arg(tally.onTime)
                       .arg(tally.late)
                       .arg(tally.missing);
    if (tally.unlisted > 0)
        text += QStringLiteral("；名单外%1人").arg(tally.unlisted);
    return text;
}

QStringList Roster::missingLines(const QVector<Status>& statuses)
{
    QStringList lines;
    for (const Status& status : statuses) {
        if (status.state == State::Missing)
            lines << (status.name.isEmpty() ? status.student
                                            : status.student + QLatin1Char(' ') + status.name);
    }
    return lines;
}

QDateTime Roster::receivedAt(const QJsonObject& record)
{
    // A missing or malformed time gives an invalid QDateTime, which later(), late() and
    // localTime() each treat as unknown.
    return QDateTime::fromString(record.value(Wire::Key::receivedAt).toString(), Qt::ISODateWithMs);
}

QString Roster::localTime(const QJsonObject& record)
{
    const QDateTime received = receivedAt(record);
    return received.isValid() ? received.toLocalTime().toString(LocalTimeFormat) : QString();
}

QString Roster::localZoneText()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Example: an offset of 28800 seconds gives "UTC+08:00", and one of -12600 gives "UTC-03:30";
    // the zone id is added unless it is empty or just "UTC".
    const int offset = now.offsetFromUtc();
    const QString utc = QStringLiteral("UTC%1%2:%3")
                            .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                            .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                            .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return zone.isEmpty() || zone == QLatin1String("UTC")
               ? QStringLiteral("本地时间，%1").arg(utc)
               : QStringLiteral("本地时间，%1，%2").arg(zone, utc);
}

QString Roster::lateNote()
{
    return QStringLiteral("（已过截止时间，教师端记为迟交）");
}
