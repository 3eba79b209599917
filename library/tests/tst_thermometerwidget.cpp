// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "metacheck.h"
#include "paintprobe.h"

#include <Tessaline/thermometerwidget.h>

#include <QtTest>

using Tessaline::ThermometerWidget;
using Tessaline::ValueWidget;

namespace {

// Probe colours: the glass of the tube and bulb, the column below the threshold and at or above
// it, and an unpainted pixel.
const QColor glass("#edf3f8");
const QColor cold("#2b8a7d");
const QColor warm("#c85a47");
const QColor transparent(0, 0, 0, 0);

// Where a canvas point lands for a given scale and offset.
struct Canvas
{
    // Pixels per canvas unit. The canvas is 140 x 230, so a 280 x 460 widget has scale 2.
    double scale;
    // Pixel position of the canvas origin, which centres the scaled canvas in any leftover space.
    QPointF offset;

    // Scales first, then shifts. The wide canvas maps (54, 100) to (70 + 54, 100) = (124, 100).
    QPointF map(double x, double y) const { return offset + QPointF(x, y) * scale; }
};

} // namespace

// Lets Canvas be a column type in the data tables and be read back with QFETCH.
Q_DECLARE_METATYPE(Canvas)

class TestThermometerWidget : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void metaObject();
    void columnColour_data();
    void columnColour();
    void column_data();
    void column();
    void texts_data();
    void texts();
    void marks();
    void look_data();
    void look();
    void darkReadable();
};

void TestThermometerWidget::defaults()
{
    QWidget parent;
    ThermometerWidget widget(&parent);
    QCOMPARE(widget.parentWidget(), &parent);
    QCOMPARE(widget.minimum(), -20.0);
    QCOMPARE(widget.maximum(), 80.0);
    QCOMPARE(widget.value(), 25.0);
    QCOMPARE(widget.unit(), QStringLiteral("°C"));
    // Compares the raw UTF-8 bytes, so the check does not depend on how the degree sign in the
    // literal above was read from the source file.
    QCOMPARE(widget.unit().toUtf8(), QByteArray("\xc2\xb0"
                                                "C"));
    QCOMPARE(widget.accessibleName(), QStringLiteral("温度计"));
    // A layout may shrink the widget to its hint, no further; the widget itself sets no minimum.
    QCOMPARE(widget.minimumSizeHint(), QSize(120, 120));
    QCOMPARE(widget.minimumSize(), QSize(0, 0));
    QCOMPARE(widget.sizeHint(), QSize(210, 330));
    // Neither a wider range nor a larger value changes the hint.
    widget.setRange(0, 1000);
    widget.setValue(1000);
    QCOMPARE(widget.sizeHint(), QSize(210, 330));
}

void TestThermometerWidget::metaObject()
{
    const QMetaObject& meta = ThermometerWidget::staticMetaObject;
    QCOMPARE(meta.className(), "Tessaline::ThermometerWidget");
    QCOMPARE(meta.superClass(), &ValueWidget::staticMetaObject);
    // Its own: the warning threshold, its setter and its signal.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset() + 1);
    const QString mismatch = propertyMismatch(meta, "warningThreshold", QMetaType::Double,
                                              "warningThresholdChanged(double)");
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Exactly two methods of its own: the change signal and the setter slot.
    QCOMPARE(meta.methodCount(), meta.methodOffset() + 2);
    // An index at or past the offset means the slot is declared in ThermometerWidget itself, not
    // inherited.
    QVERIFY(meta.indexOfSlot("setWarningThreshold(double)") >= meta.methodOffset());
    ThermometerWidget widget;
    QCOMPARE(widget.warningThreshold(), 50.0);
    // The widget casts to ValueWidget as the same object.
    QCOMPARE(qobject_cast<ValueWidget*>(&widget), &widget);
}

void TestThermometerWidget::columnColour_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QColor>("colour");

    const double standard = 50; // what a new thermometer has
    // The column is warm when the value is at or above the threshold and cold below it. 25 against
    // 50 is cold.
    QTest::newRow("default") << -20.0 << 80.0 << 25.0 << standard << cold;
    QTest::newRow("49.9") << -20.0 << 80.0 << 49.9 << standard << cold;
    QTest::newRow("50") << -20.0 << 80.0 << 50.0 << standard << warm;
    QTest::newRow("maximum") << -20.0 << 80.0 << 80.0 << standard << warm;
    // A full column on 0 to 40 stays cold because 40 is below 50.
    QTest::newRow("0 to 40 at top") << 0.0 << 40.0 << 40.0 << standard << cold;
    // An empty column is warm, because the value 60 is above the threshold.
    QTest::newRow("60 to 100 at bottom") << 60.0 << 100.0 << 60.0 << standard << warm;
    QTest::newRow("1000 to 2000 at bottom") << 1000.0 << 2000.0 << 1000.0 << standard << warm;
    QTest::newRow("threshold 37.5, at it") << 30.0 << 45.0 << 37.5 << 37.5 << warm;
    QTest::newRow("threshold 37.5, below") << 30.0 << 45.0 << 37.4 << 37.5 << cold;
    // A threshold below the whole range makes every value warm.
    QTest::newRow("threshold below range") << 1000.0 << 2000.0 << 1000.0 << -5.0 << warm;
    QTest::newRow("threshold above range") << 0.0 << 100.0 << 100.0 << 150.0 << cold;
    // An infinite threshold is refused and 50 remains, so 60 is warm.
    QTest::newRow("not finite ignored") << -20.0 << 80.0 << 60.0 << qInf() << warm;
}

// The colour follows the value itself against the threshold, whatever the range.
void TestThermometerWidget::columnColour()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QFETCH(double, threshold);
    QFETCH(QColor, colour);

    ThermometerWidget widget;
    QSignalSpy changed(&widget, &ThermometerWidget::warningThresholdChanged);
    widget.setWarningThreshold(threshold);
    // A signal is expected only when the threshold is finite and differs from the default 50. An
    // infinite threshold leaves 50 in place, and setting 50 again is no change.
    const bool changes = qIsFinite(threshold) && threshold != 50;
    QCOMPARE(changed.count(), changes ? 1 : 0);
    QCOMPARE(widget.warningThreshold(), qIsFinite(threshold) ? threshold : 50.0);
    // Range before value, so a value such as 1000 is taken against the row's bounds rather than
    // the default -20 to 80.
    widget.setRange(minimum, maximum);
    widget.setValue(value);
    // The value is stored as given in every row.
    QCOMPARE(widget.value(), value);
    // 140 x 230 is the canvas size, so the probe coordinates below are canvas units unchanged.
    const QImage image = renderWidget(widget, QSize(140, 230));
    PROBE(image, QPointF(54, 175), colour); // the inner bulb
    PROBE(image, QPointF(54, 162), colour); // the column inside it
}

void TestThermometerWidget::column_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Canvas>("canvas");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("top");

    // Offsets centre the canvas along the spare direction: 280 wide gives (280 - 140) / 2 = 70,
    // and 460 high gives (460 - 230) / 2 = 115. 420 x 460 is limited by its height to scale 2 and
    // then has 70 spare on each side.
    const Canvas plain{1, QPointF(0, 0)};
    const Canvas wide{1, QPointF(70, 0)};
    const Canvas tall{1, QPointF(0, 115)};
    const Canvas doubled{2, QPointF(0, 0)};
    const Canvas large{2, QPointF(70, 0)};

    // On -20 to 80 the column's upper edge is 165 - 130 f.
    QTest::newRow("140x230 minimum") << QSize(140, 230) << plain << -20.0 << 165.0;
    QTest::newRow("140x230 middle") << QSize(140, 230) << plain << 30.0 << 100.0;
    QTest::newRow("140x230 maximum") << QSize(140, 230) << plain << 80.0 << 35.0;
    QTest::newRow("280x230 minimum") << QSize(280, 230) << wide << -20.0 << 165.0;
    QTest::newRow("280x230 middle") << QSize(280, 230) << wide << 30.0 << 100.0;
    QTest::newRow("280x230 maximum") << QSize(280, 230) << wide << 80.0 << 35.0;
    QTest::newRow("140x460 middle") << QSize(140, 460) << tall << 30.0 << 100.0;
    // 5 is a quarter of the way from -20 to 80, so the top is 165 - 32.5 = 132.5, here on the
    // doubled canvas.
    QTest::newRow("280x460 quarter") << QSize(280, 460) << doubled << 5.0 << 132.5;
    QTest::newRow("420x460 maximum") << QSize(420, 460) << large << 80.0 << 35.0;
}

void TestThermometerWidget::column()
{
    QFETCH(QSize, size);
    QFETCH(Canvas, canvas);
    QFETCH(double, value);
    QFETCH(double, top);

    ThermometerWidget widget;
    widget.setValue(value);
    const QImage image = renderWidget(widget, size);

    // The colour follows the default threshold of 50.
    const QColor colour = value >= 50 ? warm : cold;
    // Below 158 the inner bulb covers the stub of the column.
    const double visibleTop = qMin(top, 158.0);
    // Just above the visible top the tube shows glass, and just below it the column colour. The
    // minimum row, with its top at 165, is checked around 158.
    PROBE(image, canvas.map(54, visibleTop - 1.5), glass);
    PROBE(image, canvas.map(54, visibleTop + 1.5), colour);
    // The column is 12 wide, inside a tube 24 wide.
    PROBE(image, canvas.map(48.5, 120), top < 118 ? colour : glass);
    PROBE(image, canvas.map(59.5, 120), top < 118 ? colour : glass);
    // 47 and 61 lie between the column's edges and the tube wall, so they show glass even with a
    // full column.
    PROBE(image, canvas.map(47, 120), glass);
    PROBE(image, canvas.map(61, 120), glass);
    // 44 and 64 lie just inside the tube, which spans 42 to 66.
    PROBE(image, canvas.map(44, 100), glass);
    PROBE(image, canvas.map(64, 100), glass);
    // Outside the glass nothing is painted.
    PROBE(image, canvas.map(38, 100), transparent);
    PROBE(image, canvas.map(20, 20), transparent);
    PROBE(image, canvas.map(54, 22), transparent);
    PROBE(image, canvas.map(54, 200), transparent);
}

void TestThermometerWidget::texts_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Canvas>("canvas");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("reading");

    const Canvas plain{1, QPointF(0, 0)};
    QTest::newRow("default") << QSize(140, 230) << plain << -20.0 << 80.0 << QStringLiteral("°C")
                             << QStringList{"-20", "0", "20", "40", "60", "80"}
                             << QStringLiteral("25.0 °C");
    QTest::newRow("280x460") << QSize(280, 460) << Canvas{2, QPointF(0, 0)} << -20.0 << 80.0
                             << QStringLiteral("°C")
                             << QStringList{"-20", "0", "20", "40", "60", "80"}
                             << QStringLiteral("25.0 °C");
    QTest::newRow("280x230") << QSize(280, 230) << Canvas{1, QPointF(70, 0)} << -20.0 << 80.0
                             << QStringLiteral("°C")
                             << QStringList{"-20", "0", "20", "40", "60", "80"}
                             << QStringLiteral("25.0 °C");
    // The labels 0, 0.2 up to 1 are shown without decimals, so 0.4 reads 0 and 0.6 reads 1. The
    // reading 1.0 shows the default 25 brought down to the maximum 1.
    QTest::newRow("no decimals") << QSize(140, 230) << plain << 0.0 << 1.0 << QStringLiteral("°C")
                                 << QStringList{"0", "0", "0", "1", "1", "1"}
                                 << QStringLiteral("1.0 °C");
    // An empty unit still leaves the space after the number.
    QTest::newRow("empty unit") << QSize(140, 230) << plain << -20.0 << 80.0 << QString()
                                << QStringList{"-20", "0", "20", "40", "60", "80"}
                                << QStringLiteral("25.0 ");
    // Millions are written out in full, with no exponent form.
    QTest::newRow("large") << QSize(140, 230) << plain << 0.0 << 5e6 << QStringLiteral("K")
                           << QStringList{"0",       "1000000", "2000000",
                                          "3000000", "4000000", "5000000"}
                           << QStringLiteral("25.0 K");
}

void TestThermometerWidget::texts()
{
    QFETCH(QSize, size);
    QFETCH(Canvas, canvas);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, unit);
    QFETCH(QStringList, labels);
    QFETCH(QString, reading);

    ThermometerWidget widget;
    widget.setRange(minimum, maximum);
    widget.setUnit(unit);
    const QVector<DrawnText> drawn = recordTexts(widget, size);
    QCOMPARE(textsOf(drawn), labels + QStringList{reading});

    const double tolerance = 1.5 * canvas.scale;
    for (int i = 0; i < labels.size(); ++i) {
        const DrawnText& label = drawn[i];
        // Pixel size 10 is expected in every row, at canvas scale 1 and at scale 2.
        QCOMPARE(label.font.pixelSize(), 10);
        QCOMPARE(label.colour, QColor("#23364c"));
        // Left-aligned in 84, y - 7, 52, 16.
        const QPointF anchor = canvas.map(84, 165 - 26 * i + 1);
        QVERIFY2(qAbs(label.box.left() - anchor.x()) <= tolerance, qPrintable(label.text));
        QVERIFY2(qAbs(label.box.center().y() - anchor.y()) <= tolerance, qPrintable(label.text));
    }
    const DrawnText& value = drawn.last();
    QCOMPARE(value.font.pixelSize(), 17);
    QCOMPARE(value.font.weight(), 75);
    QCOMPARE(value.colour, QColor("#23364c"));
    // Centred in 0, 204, 140, 24.
    const QPointF centre = canvas.map(70, 216);
    QVERIFY(qAbs(value.box.center().x() - centre.x()) <= tolerance);
    QVERIFY(qAbs(value.box.center().y() - centre.y()) <= tolerance);
}

// At twice the size: the glass has its outline, and a scale mark right of the tube at every
// label's height, with nothing between them.
void TestThermometerWidget::marks()
{
    ThermometerWidget widget;
    const QImage image = renderWidget(widget, QSize(280, 460));
    const Canvas doubled{2, QPointF(0, 0)};
    // The glass outline shows at x 42 and 66, the edges of the 24-wide tube around 54.
    PROBE(image, doubled.map(42, 100), QColor("#aebdcc"));
    PROBE(image, doubled.map(66, 100), QColor("#aebdcc"));
    const QColor mark("#23364c");
    for (const double y : {165, 139, 113, 87, 61, 35}) {
        // Each mark covers at least x 73 to 79 at its label's height.
        PROBE(image, doubled.map(73, y), mark);
        PROBE(image, doubled.map(79, y), mark);
        // 13 units up is halfway to the next label. Nothing is drawn there, so there are no minor
        // marks.
        PROBE(image, doubled.map(76, y - 13), transparent);
    }
}

// A dark window with light text, shared by look_data and darkReadable.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor("#1e2126"));
    palette.setColor(QPalette::WindowText, QColor("#e8ecf0"));
    return palette;
}

// Text on the widget's background: the picture's dark blue on a light window (the default look
// stays), the palette's text on a dark one; sizes grow with the widget's font.
void TestThermometerWidget::look_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<double>("fontScale");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("labelSize");
    QTest::addColumn<int>("readingSize");

    QPalette lightRed;
    lightRed.setColor(QPalette::WindowText, Qt::red);
    // A light window keeps the fixed dark blue even when its window text is red. Only the dark
    // window switches to the palette's text.
    QTest::newRow("default") << QPalette() << 1.0 << QColor("#23364c") << 10 << 17;
    QTest::newRow("light, other text") << lightRed << 1.0 << QColor("#23364c") << 10 << 17;
    QTest::newRow("dark") << darkPalette() << 1.0 << QColor("#e8ecf0") << 10 << 17;
    // Sizes follow the widget font: 10 and 17 at 1x, 15 and 25.5 rounded to 26 at 1.5x, and 5 and
    // 8.5 rounded to 9 at 0.5x.
    QTest::newRow("font 1.5x") << QPalette() << 1.5 << QColor("#23364c") << 15 << 26;
    QTest::newRow("font 0.5x") << QPalette() << 0.5 << QColor("#23364c") << 5 << 9;
}

void TestThermometerWidget::look()
{
    QFETCH(QPalette, palette);
    QFETCH(double, fontScale);
    QFETCH(QColor, colour);
    QFETCH(int, labelSize);
    QFETCH(int, readingSize);

    ThermometerWidget widget;
    widget.setPalette(palette);
    QFont font = widget.font();
    font.setPointSizeF(font.pointSizeF() * fontScale);
    widget.setFont(font);
    const QVector<DrawnText> drawn = recordTexts(widget, QSize(140, 230));
    // Six labels plus the reading.
    QCOMPARE(drawn.size(), 7);
    for (const DrawnText& text : drawn) {
        QCOMPARE(text.colour, colour);
        QCOMPARE(text.font.family(), font.family());
        // Comparing addresses picks out the last drawn text, which is the reading.
        QCOMPARE(text.font.pixelSize(), &text == &drawn.last() ? readingSize : labelSize);
    }
}

// On a dark window the scale labels and the reading are light pixels, which they were not when
// their colour was fixed.
void TestThermometerWidget::darkReadable()
{
    ThermometerWidget widget;
    widget.setPalette(darkPalette());
    // Fills the background with the dark Window colour, so the image holds light text on a dark
    // ground rather than on transparent pixels.
    widget.setAutoFillBackground(true);
    const QImage image = renderWidget(widget, QSize(280, 460));
    int light = 0;
    // The labels right of the scale and the reading below the bulb, at twice the canvas.
    for (const QRect& area : {QRect(168, 40, 100, 310), QRect(0, 408, 280, 48)}) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                light += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
        }
    }
    // More than 200 light pixels are needed, and the count is printed on failure.
    QVERIFY2(light > 200, QByteArray::number(light));
}

QTEST_MAIN(TestThermometerWidget)
#include "tst_thermometerwidget.moc"
