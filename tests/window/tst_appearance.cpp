// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: GPL-3.0-or-later

#include "appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Each slot checks one effect of applyAppearance on the running application, which initTestCase
// installs once before any other slot runs.
class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fusionStyle();
    void focusFrame_data();
    void focusFrame();
    void palette_data();
    void palette();
    void font();
    void titleLabel();
    void lockedFieldsLookLocked_data();
    void lockedFieldsLookLocked();
    void toolkitSpeaksChinese();
};

void AppearanceTest::initTestCase()
{
    applyAppearance(*qApp);
}

void AppearanceTest::fusionStyle()
{
    // The application style is the style sheet's wrapper around the program's own, which wraps
    // Fusion.
    QStringList names;
    // findChildren walks the styles nested inside the application style. Fusion must be among
    // them, and a failure prints the names found.
    const QList<QStyle*> wrapped = QApplication::style()->findChildren<QStyle*>();
    for (const QStyle* style : wrapped)
        names << style->objectName();
    QVERIFY2(names.contains(QStringLiteral("fusion")), qPrintable(names.join(',')));
}

void AppearanceTest::focusFrame_data()
{
    QTest::addColumn<QString>("kind");

    // One row per focusable widget kind that should draw the accent frame.
    for (const char* kind :
         {"QPushButton", "QLineEdit", "QSpinBox", "QCheckBox", "QTableView", "QPlainTextEdit"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// Where the keyboard is shows from across a room: the focused field, button or table is framed
// in the accent colour all round, and nothing else is.
void AppearanceTest::focusFrame()
{
    QFETCH(QString, kind);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Each call adds a fresh widget of the row's kind to the layout. StrongFocus makes every kind
    // accept focus, and the minimum size gives the frame edges long enough to count.
    const auto make = [&kind, layout]() -> QWidget* {
        QWidget* widget = nullptr;
        if (kind == QLatin1String("QPushButton"))
            widget = new QPushButton(QStringLiteral("刷新任务与文件(&R)"));
        else if (kind == QLatin1String("QLineEdit"))
            widget = new QLineEdit(QStringLiteral("2026001"));
        else if (kind == QLatin1String("QSpinBox"))
            widget = new QSpinBox;
        else if (kind == QLatin1String("QCheckBox"))
            widget = new QCheckBox(QStringLiteral("允许局域网连接"));
        else if (kind == QLatin1String("QTableView"))
            widget = new QTableView;
        else
            widget = new QPlainTextEdit;
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->setMinimumSize(180, 40);
        layout->addWidget(widget);
        return widget;
    };
    // Two widgets of the same kind, one focused and one not, so the frame is tested against an
    // otherwise identical widget.
    QWidget* focused = make();
    QWidget* other = make();
    window.show();
    // Focus only shows in an active window, so the test waits for activation before setting focus.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    focused->setFocus(Qt::TabFocusReason);
    QVERIFY(focused->hasFocus());

    // Pixels of the accent or its darker shade; the resting frames and selections are paler.
    const auto accent = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.blue() > 150 && pixel.red() < 100 && pixel.green() < 150 ? 1 : 0;
            }
        }
        return count;
    };
    // The focused widget needs at least width + height accent pixels, half the perimeter of a
    // one-pixel frame. At the minimum 180×40 size that is 220 pixels.
    const int around = focused->width() + focused->height();
    QVERIFY2(accent(focused) >= around, qPrintable(QString::number(accent(focused))));
    // The unfocused twin must show no accent pixel at all, so neither its resting border nor any
    // selection may use the accent.
    QCOMPARE(accent(other), 0);
}

// Builds one row per colour group and role. All three groups expect the same colours, except that
// text, window text and button text must be the shared grey in the disabled group.
void AppearanceTest::palette_data()
{
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("colour");

    const QVector<QPair<QPalette::ColorRole, QColor>> all{
        {QPalette::Window, QColor(0xf5, 0xf7, 0xfb)},
        {QPalette::WindowText, QColor(0x23, 0x36, 0x4c)},
        {QPalette::Base, QColor(0xff, 0xff, 0xff)},
        {QPalette::AlternateBase, QColor(0xf0, 0xf4, 0xf9)},
        {QPalette::Text, QColor(0x23, 0x36, 0x4c)},
        {QPalette::Button, QColor(0xe9, 0xef, 0xf5)},
        {QPalette::ButtonText, QColor(0x23, 0x36, 0x4c)},
        {QPalette::Highlight, QColor(0x1f, 0x6f, 0xd1)},
        {QPalette::HighlightedText, QColor(0xff, 0xff, 0xff)},
        {QPalette::ToolTipBase, QColor(0xff, 0xff, 0xff)},
        {QPalette::ToolTipText, QColor(0x23, 0x36, 0x4c)},
    };
    const QColor grey(0x89, 0x95, 0xa3);
    const QVector<QPair<QPalette::ColorGroup, const char*>> groups{
        {QPalette::Active, "active"},
        {QPalette::Inactive, "inactive"},
        {QPalette::Disabled, "disabled"}};
    for (const auto& group : groups) {
        for (const auto& entry : all) {
            const bool greyed =
                group.first == QPalette::Disabled &&
                (entry.first == QPalette::Text || entry.first == QPalette::WindowText ||
                 entry.first == QPalette::ButtonText);
            // Row names use the enum key, so a failing row names its role, as in "disabled Text".
            QTest::addRow("%s %s", group.second,
                          QMetaEnum::fromType<QPalette::ColorRole>().valueToKey(entry.first))
                << group.first << entry.first << (greyed ? grey : entry.second);
        }
    }
}

void AppearanceTest::palette()
{
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QColor, colour);

    const QBrush brush = QApplication::palette().brush(group, role);
    // The brush must be solid, so a gradient or texture fails even when its colour matches.
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color(), colour);
}

void AppearanceTest::font()
{
    // The application font must be the set family at 11 points, normal weight and not italic.
    const QFont font = QApplication::font();
    QCOMPARE(font.family(), QStringLiteral("Microsoft YaHei UI"));
    QCOMPARE(font.pointSize(), 11);
    QCOMPARE(font.weight(), int(QFont::Normal));
    QVERIFY(!font.italic());
}

void AppearanceTest::titleLabel()
{
    // The sheet parses and selects by object name: only the named label takes the title look.
    QLabel title(QStringLiteral("Marrowfield"));
    title.setObjectName(QStringLiteral("titleLabel"));
    QLabel plain(QStringLiteral("Marrowfield"));
    // ensurePolished applies the style sheet now, because the labels are never shown.
    title.ensurePolished();
    plain.ensurePolished();

    // The title's size is set in pixels, so it is checked with pixelSize. The plain label keeps
    // the application's 11 points and the normal text colour.
    QCOMPARE(title.font().pixelSize(), 25);
    QVERIFY(title.font().bold());
    QCOMPARE(title.palette().color(QPalette::WindowText), QColor(0x17, 0x3b, 0x63));
    QCOMPARE(plain.font().pointSize(), 11);
    QVERIFY(!plain.font().bold());
    QCOMPARE(plain.palette().color(QPalette::WindowText), QColor(0x23, 0x36, 0x4c));
}

void AppearanceTest::lockedFieldsLookLocked_data()
{
    QTest::addColumn<QString>("kind");

    // Input kinds that can be locked by disabling them.
    for (const char* kind : {"QLineEdit", "QSpinBox", "QDoubleSpinBox", "QComboBox"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// A field locked while the teacher runs is painted on grey with grey text, like a locked button;
// an open one stays white with dark text.
void AppearanceTest::lockedFieldsLookLocked()
{
    QFETCH(QString, kind);
    // Each kind gets a value, so text is drawn and shows up in the grab.
    const auto make = [&kind]() -> std::unique_ptr<QWidget> {
        if (kind == QLatin1String("QLineEdit"))
            return std::make_unique<QLineEdit>(QStringLiteral("2026001"));
        if (kind == QLatin1String("QSpinBox")) {
            auto spin = std::make_unique<QSpinBox>();
            spin->setRange(0, 65535);
            spin->setValue(45457);
            return spin;
        }
        if (kind == QLatin1String("QDoubleSpinBox")) {
            auto spin = std::make_unique<QDoubleSpinBox>();
            spin->setValue(88.5);
            return spin;
        }
        auto combo = std::make_unique<QComboBox>();
        combo->addItem(QStringLiteral("2026001"));
        return combo;
    };
    // The darkest pixel (the text), and whether the locked background shows.
    const auto look = [](QWidget& field) {
        // A fixed size keeps the open and locked grabs comparable.
        field.resize(160, 36);
        const QImage image = field.grab().toImage();
        int darkest = 255;
        bool lockedBackground = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                darkest = qMin(darkest, pixel.lightness());
                // The locked background is detected only by an exact colour match, so any change
                // to that colour in the sheet breaks this check.
                lockedBackground = lockedBackground || pixel == QColor(0xee, 0xf2, 0xf6);
            }
        }
        return qMakePair(darkest, lockedBackground);
    };

    const std::unique_ptr<QWidget> open = make();
    const std::unique_ptr<QWidget> locked = make();
    locked->setEnabled(false);
    const auto openLook = look(*open);
    const auto lockedLook = look(*locked);
    // Both bounds hang on the disabled grey's lightness. Open text must be more than 40 darker
    // than that grey, while nothing in the locked field may be more than 4 darker.
    const int grey = QColor(0x89, 0x95, 0xa3).lightness();
    QVERIFY2(openLook.first < grey - 40, qPrintable(QString::number(openLook.first)));
    QVERIFY2(lockedLook.first >= grey - 4, qPrintable(QString::number(lockedLook.first)));
    QVERIFY(!openLook.second);
    QVERIFY(lockedLook.second);
}

void AppearanceTest::toolkitSpeaksChinese()
{
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    const bool installed = QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")) ||
                           QFile::exists(folder + QStringLiteral("/qt_zh_CN.qm"));
    // installToolkitTranslation must report success exactly when one of the two translation files
    // exists in Qt's translations folder. The button check then runs only when a file is
    // installed.
    QCOMPARE(installToolkitTranslation(*qApp), installed);
    if (!installed)
        QSKIP("Qt's Chinese translation is not installed (Debian: qttranslations5-l10n)");

    // A standard message box takes its Yes and No texts from the toolkit translation, so the
    // buttons must start with the Chinese words for yes and no.
    QMessageBox box(QMessageBox::Question, QStringLiteral("停止教师端"), QStringLiteral("继续？"),
                    QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("是")),
             qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY2(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("否")),
             qPrintable(box.button(QMessageBox::No)->text()));
}

// A full QApplication is needed because these tests create, show and grab widgets.
QTEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
