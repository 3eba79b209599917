// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "protocol/socketerror.h"

namespace SocketError {

// Maps a socket error to one sentence naming the likely cause and what to do. Each listed code
// returns fixed text; every other code, including a remote close, falls to the default.
QString text(QAbstractSocket::SocketError error, const QString& toolkitText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("教师端拒绝连接：教师端可能尚未启动，或端口与教师端显示的不一致，"
                              "请核对后重试。");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到该教师地址，请检查地址是否输入正确。");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("连接超时：请确认教师地址正确、本机与教师在同一网络，且教师端已允许"
                              "局域网连接。");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("网络不可达：请检查本机的网络连接后重试。");
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("端口已被占用：请换一个端口，或填0由系统自动选择。");
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("没有权限使用该端口：1024以下的端口需要管理员权限，请换一个更大的"
                              "端口。");
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("该地址不属于本机，无法在其上监听。");
    default:
        // toolkitText is appended as given; when it is empty, only the lead-in remains.
        return QStringLiteral("网络错误：") + toolkitText;
    }
}

} // namespace SocketError
