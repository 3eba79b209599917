// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "paintprobe.h"

#include <Tessaline/gaugewidget.h>

#include <QtTest>
#include <cmath>

using Tessaline::GaugeWidget;
using Tessaline::ValueWidget;

namespace {

// Colours the pixel probes expect: the dial face, the unfilled track, the filled value arc and the
// needle. Transparent, with every channel zero, is what a pixel the widget leaves unpainted should
// read.
const QColor face("#f8fbff");
const QColor track("#e0e8f0");
const QColor valueArc("#2b8a7d");
const QColor needle("#255c93");
const QColor transparent(0, 0, 0, 0);

// Where a point of the 220 x 220 dial lands for a given scale and offset; angles are in degrees
// counter-clockwise from 3 o'clock around the centre (110, 110).
struct Canvas
{
    // Pixels per dial unit: 1 for a 220 x 220 widget, 2 for 440 x 440, and 200/220 when the
    // shorter side is 200.
    double scale;
    // Pixel position of the dial's top-left corner, which centres the scaled dial along the longer
    // side of a non-square widget.
    QPointF offset;

    // Scales first, then shifts. With the 330 x 200 canvas the dial centre (110, 110) lands at (65
    // + 100, 0 + 100) = (165, 100).
    QPointF map(QPointF point) const { return offset + point * scale; }
    QPointF polar(double radius, double degrees) const
    {
        const double radians = qDegreesToRadians(degrees);
        // The sine is subtracted because image y grows downward, so positive angles turn upward.
        // Radius 85 at 90 degrees on the plain canvas gives (110, 25).
        return map(QPointF(110 + radius * std::cos(radians), 110 - radius * std::sin(radians)));
    }
};

} // namespace

// Lets Canvas be a column type in the data tables and be read back with QFETCH.
Q_DECLARE_METATYPE(Canvas)

class TestGaugeWidget : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void metaObject();
    void dial_data();
    void dial();
    void texts_data();
    void texts();
    void marks();
};

void TestGaugeWidget::defaults()
{
    QWidget parent;
    GaugeWidget widget(&parent);
    QCOMPARE(widget.parentWidget(), &parent);
    QCOMPARE(widget.minimum(), 0.0);
    QCOMPARE(widget.maximum(), 100.0);
    QCOMPARE(widget.value(), 45.0);
    QCOMPARE(widget.unit(), QStringLiteral("%"));
    QCOMPARE(widget.accessibleName(), QStringLiteral("圆形仪表"));
    // A layout may shrink the widget to its hint, no further; the widget itself sets no minimum.
    QCOMPARE(widget.minimumSizeHint(), QSize(120, 120));
    QCOMPARE(widget.minimumSize(), QSize(0, 0));
    QCOMPARE(widget.sizeHint(), QSize(330, 330));
    // The hint stays 330 x 330 after the range changes, so it does not follow the range.
    widget.setRange(-5, 5);
    QCOMPARE(widget.sizeHint(), QSize(330, 330));
}

void TestGaugeWidget::metaObject()
{
    const QMetaObject& meta = GaugeWidget::staticMetaObject;
    QCOMPARE(meta.className(), "Tessaline::GaugeWidget");
    QCOMPARE(meta.superClass(), &ValueWidget::staticMetaObject);
    // Equal count and offset mean GaugeWidget declares no signals, slots, invokable methods or
    // properties beyond those of ValueWidget.
    QCOMPARE(meta.methodCount(), meta.methodOffset());
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

void TestGaugeWidget::dial_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Canvas>("canvas");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("needleAngle");

    const Canvas plain{1, QPointF(0, 0)};
    // The dial is fitted to the shorter side. 200 pixels give scale 200/220, and the 130 spare
    // pixels of the longer side are split into an offset of 65 on each side.
    const Canvas wide{200.0 / 220, QPointF(65, 0)};
    const Canvas tall{200.0 / 220, QPointF(0, 65)};
    const Canvas doubled{2, QPointF(0, 0)};

    // needleAngle is 225 minus 270 times the value's fraction of the range, so the minimum sits at
    // 225 degrees and the maximum at -45.
    QTest::newRow("minimum") << QSize(220, 220) << plain << 0.0 << 100.0 << 0.0 << 225.0;
    QTest::newRow("middle") << QSize(220, 220) << plain << 0.0 << 100.0 << 50.0 << 90.0;
    QTest::newRow("maximum") << QSize(220, 220) << plain << 0.0 << 100.0 << 100.0 << -45.0;
    // The default value 45 is a fraction of 0.45, so the angle is 225 - 270 × 0.45 = 103.5
    // degrees.
    QTest::newRow("default") << QSize(220, 220) << plain << 0.0 << 100.0 << 45.0 << 103.5;
    QTest::newRow("330x200 minimum") << QSize(330, 200) << wide << 0.0 << 100.0 << 0.0 << 225.0;
    QTest::newRow("330x200 middle") << QSize(330, 200) << wide << 0.0 << 100.0 << 50.0 << 90.0;
    QTest::newRow("330x200 maximum") << QSize(330, 200) << wide << 0.0 << 100.0 << 100.0 << -45.0;
    QTest::newRow("200x330 middle") << QSize(200, 330) << tall << 0.0 << 100.0 << 50.0 << 90.0;
    // -25 on -50 to 50 is a fraction of 0.25, giving 225 - 67.5 = 157.5 degrees, here on a doubled
    // canvas.
    QTest::newRow("440 quarter") << QSize(440, 440) << doubled << -50.0 << 50.0 << -25.0 << 157.5;
}

// The value arc runs clockwise from 225 degrees to the needle; the track covers the rest of the
// 270 degrees.
void TestGaugeWidget::dial()
{
    QFETCH(QSize, size);
    QFETCH(Canvas, canvas);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QFETCH(double, needleAngle);

    GaugeWidget widget;
    // The range is set before the value, so the value is taken against this row's bounds. -25 lies
    // outside the default 0 to 100.
    widget.setRange(minimum, maximum);
    widget.setValue(value);
    const QImage image = renderWidget(widget, size);

    // Samples at radius 85 across the sweep. 222 and -42 stay three degrees inside the arc's ends.
    for (double angle : {222.0, 180.0, 135.0, 90.0, 45.0, 0.0, -42.0}) {
        // Samples within four degrees of the needle are skipped, since the needle and the boundary
        // between arc and track leave their colour uncertain.
        if (qAbs(angle - needleAngle) < 4)
            continue;
        // Angles above the needle lie between the start at 225 and the needle, which is the filled
        // part. In the middle row, with the needle at 90, the samples at 180 and 135 expect the
        // value arc and the one at 45 the track.
        PROBE(image, canvas.polar(85, angle), angle > needleAngle ? valueArc : track);
    }
    // 270 degrees points straight down, into the 90-degree gap between the arc's ends, where only
    // the face shows.
    PROBE(image, canvas.polar(85, 270), face);
    // The arc's ends are cut square at 225 and -45 degrees, not rounded past them.
    PROBE(image, canvas.polar(85, 228), face);
    PROBE(image, canvas.polar(85, -48), face);

    PROBE(image, canvas.polar(35, needleAngle), needle);
    PROBE(image, canvas.polar(50, needleAngle), needle);
    // Face 25 degrees to either side at radius 35 shows that the needle is narrow there.
    PROBE(image, canvas.polar(35, needleAngle + 25), face);
    PROBE(image, canvas.polar(35, needleAngle - 25), face);
    // Radius zero is the dial centre, which the needle covers in every row.
    PROBE(image, canvas.polar(0, 0), needle);

    // The face's rim lies between radius 100 and 104. (110, 6) and (214, 110) are 104 from the
    // centre and stay unpainted, while (110, 10) is 100 away and shows the face.
    PROBE(image, canvas.map(QPointF(6, 6)), transparent);
    PROBE(image, canvas.map(QPointF(110, 6)), transparent);
    PROBE(image, canvas.map(QPointF(214, 110)), transparent);
    PROBE(image, canvas.map(QPointF(110, 10)), face);
}

void TestGaugeWidget::texts_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Canvas>("canvas");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("reading");

    // Labels are six equal steps from minimum to maximum. The reading is the value with one
    // decimal, a space and the unit.
    QTest::newRow("default") << QSize(220, 220) << Canvas{1, QPointF(0, 0)} << 100.0
                             << QStringList{"0", "20", "40", "60", "80", "100"}
                             << QStringLiteral("45.0 %");
    QTest::newRow("330x200") << QSize(330, 200) << Canvas{200.0 / 220, QPointF(65, 0)} << 100.0
                             << QStringList{"0", "20", "40", "60", "80", "100"}
                             << QStringLiteral("45.0 %");
    // With a maximum of 1000 the top label is expected in the exponent form 1e+03, while 200 to
    // 800 stay plain.
    QTest::newRow("three digits") << QSize(220, 220) << Canvas{1, QPointF(0, 0)} << 1000.0
                                  << QStringList{"0", "200", "400", "600", "800", "1e+03"}
                                  << QStringLiteral("45.0 %");
    // The reading 1.0 shows the default value 45 brought down to the new maximum of 1.
    QTest::newRow("fractions") << QSize(440, 440) << Canvas{2, QPointF(0, 0)} << 1.0
                               << QStringList{"0", "0.2", "0.4", "0.6", "0.8", "1"}
                               << QStringLiteral("1.0 %");
}

void TestGaugeWidget::texts()
{
    QFETCH(QSize, size);
    QFETCH(Canvas, canvas);
    QFETCH(double, maximum);
    QFETCH(QStringList, labels);
    QFETCH(QString, reading);

    GaugeWidget widget;
    widget.setMaximum(maximum);
    const QVector<DrawnText> drawn = recordTexts(widget, size);
    // The six labels must be drawn first, in order, and the reading last, with no other text.
    QCOMPARE(textsOf(drawn), labels + QStringList{reading});

    // The allowed miss grows with the canvas: 1.5 pixels at scale 1, 3 at scale 2.
    const double tolerance = 1.5 * canvas.scale;
    for (int i = 0; i < labels.size(); ++i) {
        const DrawnText& label = drawn[i];
        QCOMPARE(label.font.pixelSize(), 9);
        QCOMPARE(label.colour, QColor("#23364c"));
        // Centred in a 38 x 16 box at radius 57.
        const QPointF centre = canvas.polar(57, 225 - 54 * i);
        QVERIFY2(qAbs(label.box.center().x() - centre.x()) <= tolerance, qPrintable(label.text));
        QVERIFY2(qAbs(label.box.center().y() - centre.y()) <= tolerance, qPrintable(label.text));
    }
    const DrawnText& value = drawn.last();
    QCOMPARE(value.font.pixelSize(), 18);
    // 75 is the bold weight in Qt 5's QFont numbering.
    QCOMPARE(value.font.weight(), 75);
    QCOMPARE(value.colour, QColor("#173b63"));
    // Centred in 22, 160, 176, 30.
    const QPointF centre = canvas.map(QPointF(110, 175));
    QVERIFY(qAbs(value.box.center().x() - centre.x()) <= tolerance);
    QVERIFY(qAbs(value.box.center().y() - centre.y()) <= tolerance);
}

// At twice the size a scale mark is two pixels wide: the one at 12 o'clock is drawn between
// radius 72 and 79, and the face shows between marks.
void TestGaugeWidget::marks()
{
    GaugeWidget widget;
    const QImage image = renderWidget(widget, QSize(440, 440));
    const Canvas doubled{2, QPointF(0, 0)};
    const QColor mark("#23364c");
    // Radii 73 and 78 lie inside the mark's 72 to 79 band at 90 degrees. Radius 70 falls just
    // inside the band, on the face.
    PROBE(image, doubled.polar(73, 90), mark);
    PROBE(image, doubled.polar(78, 90), mark);
    PROBE(image, doubled.polar(70, 90), face);
    // 90 degrees is midway between the labels at 117 and 63. 103.5 and 76.5 are halfway from it to
    // those labels, at the band's middle radius, where no mark is expected.
    PROBE(image, doubled.polar(75.5, 103.5), face);
    PROBE(image, doubled.polar(75.5, 76.5), face);
}

QTEST_MAIN(TestGaugeWidget)
#include "tst_gaugewidget.moc"
