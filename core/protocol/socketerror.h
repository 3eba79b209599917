#pragma once

#include <QAbstractSocket>
#include <QString>

namespace SocketError {

// One Chinese sentence for a socket error, saying what to do about it; errors people rarely meet
// keep the toolkit's own description behind a Chinese lead-in.
QString text(QAbstractSocket::SocketError error, const QString& toolkitText);

} // namespace SocketError
