// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractSocket>
#include <QString>

namespace SocketError {

// One Chinese sentence for a socket error, saying what to do about it; errors people rarely meet
// keep the toolkit's own description behind a Chinese lead-in.
QString text(QAbstractSocket::SocketError error, const QString& toolkitText);

} // namespace SocketError
