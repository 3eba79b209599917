// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QHostAddress>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;

// What the teacher tells the class while it serves: on the classroom network, the address(es),
// the port and the class code, large enough to read from the back of a room on a projector, with
// a button that copies them; on this machine only, the one sentence saying that other computers
// cannot connect and where to allow them.
class ConnectionBanner : public QFrame
{
    Q_OBJECT

public:
    explicit ConnectionBanner(QWidget* parent = nullptr);

    void showStopped();
    void showLocalOnly();
    // `code` is empty when the teacher does not announce itself.
    void showLan(const QStringList& addresses, quint16 port, const QString& code);
    // What the copy button puts on the clipboard: one "address:port" a line.
    QString copyText() const { return copied; }

    static QString localOnlyText();
    // The addresses a student on another computer can type: IPv4, not the loopback, in order.
    static QStringList reachable(const QList<QHostAddress>& addresses);

private:
    QLabel* addressLabel;
    QLabel* codeLabel;
    QPushButton* copyButton;
    QLabel* noteLabel;
    QString copied;
};
