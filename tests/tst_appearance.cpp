/*
 * Checks the look that applyAppearance gives the running application: the style it wraps, the
 * exact style sheet text, every palette role in each colour group, the default font, and how the
 * sheet picks out labels by object name. initTestCase applies the appearance once. Every later
 * slot reads that shared application state, so each one depends on that first call. None of the
 * slots changes the state it checks.
 */
#include "main.h"

#include <QApplication>
#include <QLabel>
#include <QMetaEnum>
#include <QPalette>
#include <QStyle>
#include <QTest>

class AppearanceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fusionStyle();
    void styleSheet();
    void palette_data();
    void palette();
    void font();
    void titleLabel();
};

void AppearanceTest::initTestCase()
{
    applyAppearance(*qApp);
}

void AppearanceTest::fusionStyle()
{
    // The application style is the style sheet's wrapper; the style it wraps is its child.
    const QStyle* base = QApplication::style()->findChild<QStyle*>();
    // The check stops the test before the null style could be used on the next line.
    QVERIFY(base);
    // The name is compared exactly, lower case included.
    QCOMPARE(base->objectName(), QStringLiteral("fusion"));
}

void AppearanceTest::styleSheet()
{
    // Each rule is one entry and they are joined with nothing between them. The expected sheet
    // therefore has no newlines or spaces between rules, and a reordered rule fails just as a
    // changed colour does.
    const QStringList rules{
        QStringLiteral("QMainWindow { background: #f5f7fb; }"),
        QStringLiteral("QLabel { color: #23364c; }"),
        QStringLiteral("QLabel#titleLabel { font-size: 25px; font-weight: bold; color: #173b63; }"),
        QStringLiteral("QLabel#subtitleLabel, QLabel#helpLabel { color: #52657a; }"),
        QStringLiteral("QLabel#messageLabel { color: #185376; }"),
        QStringLiteral("QLabel#summaryLabel { font-size: 16px; color: #17675a; }"),
        QStringLiteral("QGroupBox { background: white; border: 1px solid #d6e0eb; border-radius: "
                       "6px; margin-top: 12px; padding: 16px 10px 10px; }"),
        QStringLiteral(
            "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 5px; }"),
        QStringLiteral("QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { min-height: 30px; "
                       "padding: 3px 7px; }"),
        QStringLiteral("QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit, "
                       "QListWidget, QTableView { background: white; color: #23364c; "
                       "selection-background-color: #d4e6fa; selection-color: #173b63; }"),
        QStringLiteral("QHeaderView::section { background: #e9eff6; padding: 8px; border: 1px "
                       "solid #d6e0eb; }"),
        QStringLiteral("QPushButton { min-height: 30px; padding: 4px 10px; }"),
        QStringLiteral("QPushButton#addButton, QPushButton#openFileButton, "
                       "QPushButton#openFolderButton { background: #255c93; color: white; "
                       "border: 1px solid #255c93; border-radius: 5px; }"),
        QStringLiteral("QPushButton:disabled { color: #8995a3; }"),
        QStringLiteral("QToolBar { spacing: 7px; padding: 5px; }"),
    };
    QCOMPARE(qApp->styleSheet(), rules.join(QString()));
    // The length, which is the character count of the joined rules, also pins the list. A rule
    // edited both here and in the application still fails until this count is updated.
    QCOMPARE(qApp->styleSheet().size(), 1143);
}

void AppearanceTest::palette_data()
{
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QColor>("colour");

    // Eleven roles are checked in each of the three groups, giving 33 rows with names such as
    // "active Window" or "disabled Text".
    const QVector<QPair<QPalette::ColorRole, QColor>> all{
        {QPalette::Window, QColor(0xf5, 0xf7, 0xfb)},
        {QPalette::WindowText, QColor(0x23, 0x36, 0x4c)},
        {QPalette::Base, QColor(0xff, 0xff, 0xff)},
        {QPalette::AlternateBase, QColor(0xf0, 0xf4, 0xf9)},
        {QPalette::Text, QColor(0x23, 0x36, 0x4c)},
        {QPalette::Button, QColor(0xe9, 0xef, 0xf5)},
        {QPalette::ButtonText, QColor(0x23, 0x36, 0x4c)},
        {QPalette::Highlight, QColor(0xd4, 0xe6, 0xfa)},
        {QPalette::HighlightedText, QColor(0x17, 0x3b, 0x63)},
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
            // Only the three text roles turn grey, and only in the disabled group. Every other
            // role keeps its colour there: "disabled Base", for example, still expects the base
            // colour.
            const bool greyed =
                group.first == QPalette::Disabled &&
                (entry.first == QPalette::Text || entry.first == QPalette::WindowText ||
                 entry.first == QPalette::ButtonText);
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
    // A gradient or texture brush fails here even when its colour matches.
    QCOMPARE(brush.style(), Qt::SolidPattern);
    QCOMPARE(brush.color(), colour);
}

void AppearanceTest::font()
{
    // These are the application defaults, so any widget that gets no font from the sheet inherits
    // exactly these values.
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
    // ensurePolished applies the style sheet now. Without it, the fonts and palettes read below
    // would still be the unstyled defaults.
    title.ensurePolished();
    plain.ensurePolished();

    // The sheet gives the size in pixels, so it is checked through pixelSize rather than
    // pointSize.
    QCOMPARE(title.font().pixelSize(), 25);
    QVERIFY(title.font().bold());
    QCOMPARE(title.palette().color(QPalette::WindowText), QColor(0x17, 0x3b, 0x63));
    // The plain label keeps the application font's point size and takes only the generic label
    // colour from the sheet.
    QCOMPARE(plain.font().pointSize(), 11);
    QVERIFY(!plain.font().bold());
    QCOMPARE(plain.palette().color(QPalette::WindowText), QColor(0x23, 0x36, 0x4c));
}

QTEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
