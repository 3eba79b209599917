// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

void applyAppearance(QApplication& app)
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette = QApplication::style()->standardPalette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(QStringLiteral("#f5f7fb")));
    palette.setBrush(QPalette::All, QPalette::WindowText, QColor(QStringLiteral("#23364c")));
    palette.setBrush(QPalette::All, QPalette::Base, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::AlternateBase, QColor(QStringLiteral("#f0f4f9")));
    palette.setBrush(QPalette::All, QPalette::Text, QColor(QStringLiteral("#23364c")));
    palette.setBrush(QPalette::All, QPalette::Button, QColor(QStringLiteral("#e9eff5")));
    palette.setBrush(QPalette::All, QPalette::ButtonText, QColor(QStringLiteral("#23364c")));
    palette.setBrush(QPalette::All, QPalette::Highlight, QColor(QStringLiteral("#d4e6fa")));
    palette.setBrush(QPalette::All, QPalette::HighlightedText, QColor(QStringLiteral("#173b63")));
    palette.setBrush(QPalette::All, QPalette::ToolTipBase, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::ToolTipText, QColor(QStringLiteral("#23364c")));
    // After the All entries, so that only the disabled group turns grey.
    palette.setBrush(QPalette::Disabled, QPalette::Text, QColor(QStringLiteral("#8995a3")));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#8995a3")));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QColor(QStringLiteral("#8995a3")));
    QApplication::setPalette(palette);

    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 11));

    app.setStyleSheet(QStringLiteral(
        "QMainWindow { background: #f5f7fb; }"
        "QLabel { color: #23364c; }"
        "QLabel#titleLabel { font-size: 25px; font-weight: bold; color: #173b63; }"
        "QLabel#subtitleLabel, QLabel#helpLabel { color: #52657a; }"
        "QLabel#messageLabel { color: #185376; }"
        "QLabel#summaryLabel { font-size: 16px; color: #17675a; }"
        "QGroupBox { background: white; border: 1px solid #d6e0eb; border-radius: 6px; "
        "margin-top: 12px; padding: 16px 10px 10px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 5px; }"
        "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { min-height: 30px; padding: 3px 7px; }"
        "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit, QListWidget, QTableView "
        "{ background: white; color: #23364c; selection-background-color: #d4e6fa; "
        "selection-color: #173b63; }"
        // The rule above fixes the text colour for every state; a locked field must not look
        // editable.
        "QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QComboBox:disabled "
        "{ background: #eef2f6; color: #8995a3; }"
        "QHeaderView::section { background: #e9eff6; padding: 8px; border: 1px solid #d6e0eb; }"
        "QPushButton { min-height: 30px; padding: 4px 10px; }"
        "QPushButton#addButton, QPushButton#openFileButton, QPushButton#openFolderButton { "
        "background: #255c93; color: white; border: 1px solid #255c93; border-radius: 5px; }"
        "QPushButton:disabled { color: #8995a3; }"
        "QToolBar { spacing: 7px; padding: 5px; }"));
}

bool installToolkitTranslation(QApplication& app)
{
    // Every text of the program is Chinese, whatever the system's language; the toolkit's follow.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    // qtbase holds the dialogs' texts; older installations ship only the combined catalogue.
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
        if (translator->load(chinese, catalogue, QStringLiteral("_"), folder)) {
            QApplication::installTranslator(translator);
            return true;
        }
    }
    delete translator;
    return false;
}
