// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFile>
#include <QTemporaryDir>

// A home of its own for a program that drives the window, entered before the application object
// is made: the real home, its settings and documents stay untouched. Removed when it goes.
struct ScratchHome : QTemporaryDir
{
    bool enter()
    {
        if (!isValid())
            return false;
        qputenv("HOME", QFile::encodeName(path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(filePath(QStringLiteral(".config"))));
        return true;
    }
};
