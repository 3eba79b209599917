// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace Dialogs {

bool confirmed(QWidget* parent, const QString& title, const QString& text)
{
    // Answers true only for Yes; closing the box gives its escape button, No, so it also returns
    // false.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString startingPoint(const QString& path)
{
    // An empty or existing path is returned as it is; otherwise, for example, "/home/u/a/b.txt"
    // where only "/home/u" exists climbs to "/home/u".
    if (path.trimmed().isEmpty() || QFileInfo::exists(path))
        return path;
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        // At the top of the file system absolutePath gives the folder itself, which ends the
        // climb.
        if (above == folder)
            break;
        folder = above;
    }
    return folder;
}

void chooseDirectory(QWidget* parent, QLineEdit* field)
{
    const QString directory =
        QFileDialog::getExistingDirectory(parent, QStringLiteral("选择目录"),
                                          startingPoint(field->text()), QFileDialog::ShowDirsOnly);
    // A cancelled chooser returns an empty string, and the field keeps its text.
    if (!directory.isEmpty())
        field->setText(directory);
}

} // namespace Dialogs
