// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/deadline.h"

#include <QRegularExpression>

namespace {

// An offset or "Z" is required: a time without one would mean the student's own zone.
bool deadlineForm(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    return form.match(text).hasMatch();
}

} // namespace

QString Wire::wireDeadline(const QDateTime& deadline)
{
    if (!deadline.isValid())
        return QString();
    const QString text = deadline.toOffsetFromUtc(deadline.offsetFromUtc()).toString(Qt::ISODate);
    return deadlineForm(text) ? text : QString();
}

QDateTime Wire::deadlineOnWire(const QJsonValue& value)
{
    if (!value.isString() || !deadlineForm(value.toString()))
        return QDateTime();
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}
