// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/fields.h"

#include "protocol/messages.h"

#include <cmath>

namespace Wire {

namespace {

// Checks the fields of protocol messages: ASCII identifiers, person names and bare file names that
// show what they hold, hex digests and whole JSON byte counts, and escapes text for logs and
// terminals. personName and fileName share shownAsHeld, which steps over each valid surrogate pair
// and refuses a lone surrogate or a deceptive character; printable walks text the same way but
// escapes instead of refusing. submission chains the text checks and stops at the first that
// fails.
bool isAsciiIdentifierChar(ushort c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool isHexDigit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, compared in upper case.
bool reservedDeviceName(const QString& stem)
{
    const QString upper = stem.toUpper();
    if (upper == QLatin1String("CON") || upper == QLatin1String("PRN") ||
        upper == QLatin1String("AUX") || upper == QLatin1String("NUL"))
        return true;
    // Only exactly four characters match, so "COM1" is reserved but "COM10" and "COM0" are not.
    if (upper.size() == 4 &&
        (upper.startsWith(QLatin1String("COM")) || upper.startsWith(QLatin1String("LPT")))) {
        const ushort digit = upper.at(3).unicode();
        return digit >= '1' && digit <= '9';
    }
    return false;
}

// No unpaired surrogate (it has no UTF-8 form and would be stored as '?', so that different
// names collide) and nothing that changes how the text around it is shown.
bool shownAsHeld(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || deceptive(c.unicode()))
            return false;
    }
    return true;
}

} // namespace

QString identifierRule()
{
    return QStringLiteral("1～%1位英文字母、数字、下划线或短横线").arg(MaxIdentifier);
}

bool identifier(const QString& text)
{
    // Only ASCII passes the loop, so the 32-unit limit is also 32 bytes.
    if (text.isEmpty() || text.size() > MaxIdentifier)
        return false;
    for (const QChar c : text) {
        if (!isAsciiIdentifierChar(c.unicode()))
            return false;
    }
    return true;
}

bool deceptive(uint code)
{
    return code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

QString printable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            shown += c;
            shown += text.at(++i);
        } else if (c.category() == QChar::Other_Control || c.isSurrogate() ||
                   deceptive(c.unicode())) {
            shown += c.unicode() < 0x100
                         ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                         : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

bool personName(const QString& text)
{
    // Comparing with trimmed() refuses leading or trailing whitespace: " Ann" fails, "Ann Lee"
    // passes.
    if (text.isEmpty() || text.size() > MaxPersonName || text != text.trimmed() ||
        !shownAsHeld(text))
        return false;
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool fileName(const QString& text)
{
    // Both limits hold: 90 CJK characters are under 100 units but take 270 UTF-8 bytes, so they
    // fail.
    if (text.isEmpty() || text.size() > MaxFileName || !shownAsHeld(text) ||
        text.toUtf8().size() > MaxFileNameBytes)
        return false;
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || FileNameForbidden.contains(c))
            return false;
    }
    // The stem ends at the first dot: "nul.tar.gz" is checked as "nul" and refused, while
    // "con_1.txt" is checked as "con_1" and allowed.
    const int dot = text.indexOf(QLatin1Char('.'));
    return !reservedDeviceName(dot < 0 ? text : text.left(dot));
}

QString fileNameRule()
{
    return QStringLiteral(
               "最多%1个字符，不能含 %2 或控制字符，不能以点或空格结尾，也不能是系统设备名")
        .arg(QString::number(MaxFileName), FileNameForbidden);
}

bool digest(const QString& text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!isHexDigit(c.unicode()))
            return false;
    }
    return true;
}

bool number(const QJsonObject& object, const QString& key, qint64& value)
{
    const QJsonValue member = object.value(key);
    if (!member.isDouble())
        return false;
    const double v = member.toDouble();
    // JSON numbers arrive as double: 4096.0 passes, while 4096.5, -1, NaN and anything above 256
    // MiB fail, so the cast below is exact.
    if (!std::isfinite(v) || v < 0 || v > double(MaxFileSize) || std::floor(v) != v)
        return false;
    value = qint64(v);
    return true;
}

qint64 size(const QJsonObject& object)
{
    const double value = object.value(Key::size).toDouble();
    // A missing or non-numeric member reads as 0.0; the bound keeps the cast inside qint64, and
    // the cast truncates, so 12.9 gives 12 and -3.7 gives -3.
    return std::fabs(value) < 9.2e18 ? qint64(value) : 0;
}

bool submission(const QString& task, const QString& student, const QString& name,
                const QString& file)
{
    // The receipt comparison ignores case, so "Receipt.JSON" is refused too.
    return identifier(task) && identifier(student) && personName(name) && fileName(file) &&
           file.compare(ReceiptFile, Qt::CaseInsensitive) != 0;
}

} // namespace Wire
