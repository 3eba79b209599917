// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// What Qt Designer, a form and a script rely on in a widget's meta-object: each check returns
// an empty string when it holds, otherwise what differs, for QVERIFY2.

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QString>
#include <QStringList>

// The class's own property `name`: of `type`, readable, writable, stored, designable and
// scriptable, announced by `notifier`.
inline QString propertyMismatch(const QMetaObject& meta, const char* name, int type,
                                const char* notifier)
{
    const int index = meta.indexOfProperty(name);
    if (index < meta.propertyOffset())
        return QStringLiteral("no property %1 of its own").arg(QLatin1String(name));
    const QMetaProperty property = meta.property(index);
    if (property.userType() != type)
        return QStringLiteral("%1 is of type %2").arg(QLatin1String(name)).arg(property.userType());
    if (!property.isReadable() || !property.isWritable() || !property.isStored() ||
        !property.isDesignable() || !property.isScriptable())
        return QStringLiteral("%1 is not readable, writable, stored, designable and scriptable")
            .arg(QLatin1String(name));
    if (!property.hasNotifySignal() || property.notifySignal().methodSignature() != notifier)
        return QStringLiteral("%1 is announced by %2")
            .arg(QLatin1String(name),
                 QString::fromLatin1(property.notifySignal().methodSignature()));
    return QString();
}

// The class's own public `signature`, a signal or a slot as `kind` says, with its parameters
// named `parameters` (comma-separated).
inline QString methodMismatch(const QMetaObject& meta, const char* signature,
                              QMetaMethod::MethodType kind, const QByteArray& parameters)
{
    const int index = meta.indexOfMethod(signature);
    if (index < meta.methodOffset())
        return QStringLiteral("no method %1 of its own").arg(QLatin1String(signature));
    const QMetaMethod method = meta.method(index);
    if (method.methodType() != kind || method.access() != QMetaMethod::Public)
        return QStringLiteral("%1 is not a public %2")
            .arg(QLatin1String(signature),
                 kind == QMetaMethod::Signal ? QStringLiteral("signal") : QStringLiteral("slot"));
    if (method.parameterNames().join(',') != parameters)
        return QStringLiteral("%1 names its parameters %2")
            .arg(QLatin1String(signature), QString::fromLatin1(method.parameterNames().join(',')));
    return QString();
}

// Each of `names` as propertyMismatch checks it, with the type and notifier at its place.
inline QString propertiesMismatch(const QMetaObject& meta, const QStringList& names,
                                  const QList<int>& types, const QStringList& notifiers)
{
    for (int i = 0; i < names.size(); ++i) {
        const QString mismatch = propertyMismatch(meta, qPrintable(names.at(i)), types.value(i),
                                                  qPrintable(notifiers.value(i)));
        if (!mismatch.isEmpty())
            return mismatch;
    }
    return QString();
}

// Each of `signatures` as methodMismatch checks it: the first `signalCount` signals, the rest
// slots.
inline QString methodsMismatch(const QMetaObject& meta, const QStringList& signatures,
                               const QList<QByteArray>& parameters, int signalCount)
{
    for (int i = 0; i < signatures.size(); ++i) {
        const QString mismatch = methodMismatch(
            meta, qPrintable(signatures.at(i)),
            i < signalCount ? QMetaMethod::Signal : QMetaMethod::Slot, parameters.value(i));
        if (!mismatch.isEmpty())
            return mismatch;
    }
    return QString();
}
