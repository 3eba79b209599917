// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "marking/roster.h"

#include "protocol/wire.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextCodec>

namespace {

const QString LocalTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString DeadlineFormat = QStringLiteral("yyyy-MM-dd HH:mm");
// Long enough to recognise a cell in a message, short enough for one line.
constexpr int ShownCell = 20;

QString refusedText()
{
    return QStringLiteral("名单文件不是文本：请使用UTF-8或GB18030编码的CSV或文本文件。");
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
    if (qstrcmp(codecName, "GB18030") == 0)
        return codec->fromUnicode(text) == bytes;
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool decode(const QByteArray& bytes, QString& text, QString& encoding)
{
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
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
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
    return cell.size() > ShownCell ? cell.left(ShownCell) + QStringLiteral("…") : cell;
}

// Student numbers are compared as the inbox does, without regard to letter case.
QString key(const QString& student)
{
    return student.toUpper();
}

QDateTime receivedAt(const QJsonObject& record)
{
    return QDateTime::fromString(record.value(Wire::Key::receivedAt).toString(), Qt::ISODateWithMs);
}

// Later first; equal times by receipt id, so that the choice does not depend on order.
bool later(const QJsonObject& a, const QDateTime& at, const QJsonObject& b, const QDateTime& bt)
{
    if (at.isValid() != bt.isValid())
        return at.isValid();
    if (at != bt)
        return at > bt;
    return a.value(Wire::Key::id).toString() > b.value(Wire::Key::id).toString();
}

struct Group
{
    int count = 0;
    QJsonObject latest;
    QDateTime latestAt; // read once per record: a full inbox holds thousands
};

} // namespace

bool Roster::read(const QString& path, List& list, QString& error)
{
    const QFileInfo info(path);
    QFile file(path);
    // A regular file only: opening a pipe or a device would block or never end.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法读取名单文件。");
        return false;
    }
    const QByteArray bytes = file.read(MaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("无法读取名单文件。");
        return false;
    }
    return parse(bytes, list, error);
}

bool Roster::parse(const QByteArray& bytes, List& list, QString& error)
{
    if (bytes.size() > MaxBytes) {
        error =
            QStringLiteral("名单文件超过%1 MiB，不像是一份班级名单。").arg(MaxBytes / Wire::MiB);
        return false;
    }
    List made;
    QString text;
    if (!decode(bytes, text, made.encoding)) {
        error = refusedText();
        return false;
    }

    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = text.split(lineEnd);
    QHash<QString, int> seen;
    bool first = true;
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QStringList cells = cellsOf(lines.at(i));
        if (std::all_of(cells.begin(), cells.end(),
                        [](const QString& cell) { return cell.isEmpty(); }))
            continue;
        const QString student = cells.at(0);
        const QString name = cells.value(1);
        const bool header = first && !Wire::identifier(student);
        first = false;
        if (header)
            continue;
        if (!Wire::identifier(student)) {
            made.rejected.append(
                {number, QStringLiteral("学号“%1”无效：应为1～32位字母、数字、下划线或短横线。")
                             .arg(shown(student))});
        } else if (seen.contains(key(student))) {
            made.rejected.append({number, QStringLiteral("学号%1与第%2行重复。")
                                              .arg(student)
                                              .arg(seen.value(key(student)))});
        } else if (!name.isEmpty() && !Wire::personName(name)) {
            made.rejected.append(
                {number,
                 QStringLiteral("姓名“%1”无效：应为1～40个字符，不含控制字符。").arg(shown(name))});
        } else {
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

QDateTime Roster::Status::latestAt() const
{
    return QDateTime::fromString(latest.value(Wire::Key::receivedAt).toString(), Qt::ISODateWithMs);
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
    return deadline.toLocalTime().toString(DeadlineFormat);
}

bool Roster::late(const QJsonObject& record, const QDateTime& deadline)
{
    const QDateTime received =
        QDateTime::fromString(record.value(Wire::Key::receivedAt).toString(), Qt::ISODateWithMs);
    return deadline.isValid() && received.isValid() && received > deadline;
}

QVector<Roster::Status> Roster::statuses(const QVector<Student>& roster, bool rostered,
                                         const QVector<QJsonObject>& records,
                                         const QDateTime& deadline)
{
    QHash<QString, Group> groups;
    QStringList order;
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
    }

    const auto handedIn = [&](const QString& student, const QString& name, bool listed) {
        const Group group = groups.take(key(student));
        Status status;
        status.student = student;
        status.count = group.count;
        status.latest = group.latest;
        status.name = name.isEmpty() ? group.latest.value(Wire::Key::name).toString() : name;
        if (group.count == 0)
            status.state = State::Missing;
        else if (!listed)
            status.state = State::Unlisted;
        else
            status.state = late(group.latest, deadline) ? State::Late : State::OnTime;
        return status;
    };

    QVector<Status> list;
    if (rostered) {
        for (const Student& student : roster)
            list.append(handedIn(student.student, student.name, true));
    }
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
    tally.listed = tally.onTime + tally.late + tally.missing;
    return tally;
}

QString Roster::summaryText(const Tally& tally)
{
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

QString Roster::localTime(const QJsonObject& record)
{
    const QDateTime received =
        QDateTime::fromString(record.value(Wire::Key::receivedAt).toString(), Qt::ISODateWithMs);
    return received.isValid() ? received.toLocalTime().toString(LocalTimeFormat) : QString();
}
