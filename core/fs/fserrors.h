// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace Fs {
// A file is never put in the place of one that is there unless replacing was asked for.
inline const QString NameTaken = QStringLiteral("目标位置已有同名文件，未覆盖；新文件未保存。");

// One Chinese sentence for a failed system call, naming what failed and why.
QString failure(const QString& what, int error);
} // namespace Fs
