// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QTranslator>

namespace {

const QColor Accent(0x1f, 0x6f, 0xd1);

// Fusion, with the focus frame of the fields it draws whole (spin boxes, the date, drop-down
// lists) as plain as the style sheet's frame of the others.
class FocusFramedStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if ((control != CC_SpinBox && control != CC_ComboBox) ||
            !(option->state & State_HasFocus) || !(option->state & State_Enabled))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(Accent, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
        painter->restore();
    }
};

} // namespace

void applyAppearance(QApplication& app)
{
    QApplication::setStyle(new FocusFramedStyle(QStyleFactory::create(QStringLiteral("Fusion"))));

    QPalette palette = QApplication::style()->standardPalette();
    palette.setBrush(QPalette::All, QPalette::Window, QColor(QStringLiteral("#f5f7fb")));
    palette.setBrush(QPalette::All, QPalette::WindowText, QColor(QStringLiteral("#23364c")));
    palette.setBrush(QPalette::All, QPalette::Base, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::AlternateBase, QColor(QStringLiteral("#f0f4f9")));
    palette.setBrush(QPalette::All, QPalette::Text, QColor(QStringLiteral("#23364c")));
    palette.setBrush(QPalette::All, QPalette::Button, QColor(QStringLiteral("#e9eff5")));
    palette.setBrush(QPalette::All, QPalette::ButtonText, QColor(QStringLiteral("#23364c")));
    // The accent: the focus frame of the fields the style draws itself (spin boxes, the date),
    // the progress bar, and selections outside the style sheet's views (menus, file dialogs).
    palette.setBrush(QPalette::All, QPalette::Highlight, Accent);
    palette.setBrush(QPalette::All, QPalette::HighlightedText, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::ToolTipBase, QColor(Qt::white));
    palette.setBrush(QPalette::All, QPalette::ToolTipText, QColor(QStringLiteral("#23364c")));
    // After the All entries, so that only the disabled group turns grey.
    palette.setBrush(QPalette::Disabled, QPalette::Text, QColor(QStringLiteral("#8995a3")));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QColor(QStringLiteral("#8995a3")));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QColor(QStringLiteral("#8995a3")));
    QApplication::setPalette(palette);

    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 11));

    app.setStyleSheet(
        QStringLiteral(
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
            "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit, QListWidget, "
            "QTableView "
            "{ background: white; color: #23364c; selection-background-color: #d4e6fa; "
            "selection-color: #173b63; }"
            // The rule above fixes the text colour for every state; a locked field must not look
            // editable.
            "QLineEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QComboBox:disabled "
            "{ background: #eef2f6; color: #8995a3; }"
            "QHeaderView::section { background: #e9eff6; padding: 8px; border: 1px solid #d6e0eb; }"
            "QPushButton { min-height: 30px; padding: 3px 10px; background: #e9eff5; "
            "border: 1px solid #b5c3d3; border-radius: 5px; }"
            "QPushButton:hover { background: #dde7f2; }"
            "QPushButton:pressed { background: #cddbea; }"
            "QPushButton#addButton, QPushButton#openFileButton, QPushButton#openFolderButton { "
            "background: #255c93; color: white; border: 1px solid #255c93; border-radius: 5px; }"
            "QPushButton:disabled { color: #8995a3; }"
            "QToolBar { spacing: 7px; padding: 5px; }"
            // Where the keyboard is must be seen from across a room: a 2-pixel frame in the accent
            // colour, the padding one pixel less so that nothing moves when the focus arrives.
            "QLineEdit { border: 1px solid #b5c3d3; border-radius: 4px; }"
            "QTableView, QPlainTextEdit, QListWidget { border: 1px solid #c9d5e2; }"
            "QCheckBox { padding: 2px 4px; border: 1px solid transparent; border-radius: 4px; }"
            "QPushButton:focus { border: 2px solid %1; padding: 2px 9px; }"
            "QLineEdit:focus { border: 2px solid %1; padding: 2px 6px; }"
            "QTableView:focus, QPlainTextEdit:focus, QListWidget:focus { border: 2px solid %1; }"
            "QCheckBox:focus { border: 2px solid %1; padding: 1px 3px; }"
            // A spin box's own editor lies inside the frame the style draws.
            "QAbstractSpinBox QLineEdit, QAbstractSpinBox QLineEdit:focus { border: none; "
            "padding: 0px; }")
            .arg(Accent.name()));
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
