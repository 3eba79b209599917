// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fs/fserrors.h"

#include <cerrno>

QString Fs::failure(const QString& what, int error)
{
    QString reason;
    // Each known errno maps to a fixed reason; any other keeps its number in the text, so the
    // sentence still tells errors apart.
    switch (error) {
    case ENOSPC:
        reason = QStringLiteral("磁盘空间不足");
        break;
    case EDQUOT:
        reason = QStringLiteral("超出磁盘配额");
        break;
    case EFBIG:
        reason = QStringLiteral("文件超过系统允许的大小");
        break;
    case EACCES:
    // Both permission errors read the same to the user.
    case EPERM:
        reason = QStringLiteral("没有权限");
        break;
    case EROFS:
        reason = QStringLiteral("文件系统只读");
        break;
    case ENAMETOOLONG:
        reason = QStringLiteral("名称过长");
        break;
    case EEXIST:
        reason = QStringLiteral("已有同名项目");
        break;
    case ENOENT:
        reason = QStringLiteral("路径不存在");
        break;
    case ELOOP:
        reason = QStringLiteral("路径是链接");
        break;
    case ENOTDIR:
        reason = QStringLiteral("路径不是目录");
        break;
    case EISDIR:
        reason = QStringLiteral("目标是目录");
        break;
    case EINVAL:
        reason = QStringLiteral("不是普通文件或目录");
        break;
    case EIO:
        reason = QStringLiteral("输入输出错误");
        break;
    default:
        reason = QStringLiteral("系统错误%1").arg(error);
        break;
    }
    // Step and reason are joined into one sentence: Step::writeFile with ENOSPC gives
    // "写入文件失败：磁盘空间不足。".
    return QStringLiteral("%1失败：%2。").arg(what, reason);
}
