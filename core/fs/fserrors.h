// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace Fs {
// A file is never put in the place of one that is there unless replacing was asked for.
inline const QString NameTaken = QStringLiteral("目标位置已有同名文件，未覆盖；新文件未保存。");

// What failed, as failure() names it.
namespace Step {
inline const QString openFile = QStringLiteral("打开文件");
inline const QString openFolder = QStringLiteral("打开目录");
inline const QString openSubfolder = QStringLiteral("打开子目录");
inline const QString createFile = QStringLiteral("创建文件");
inline const QString createTemporary = QStringLiteral("创建临时文件");
inline const QString createSubfolder = QStringLiteral("创建子目录");
inline const QString writeFile = QStringLiteral("写入文件");
inline const QString sync = QStringLiteral("写入磁盘");
inline const QString saveFile = QStringLiteral("保存文件");
inline const QString move = QStringLiteral("移动");
} // namespace Step

// One Chinese sentence for a failed system call, naming what failed and why.
QString failure(const QString& what, int error);
} // namespace Fs
