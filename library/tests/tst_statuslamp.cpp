// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "paintprobe.h"

#include <Tessaline/statuslamp.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QtTest>

using Tessaline::StatusLamp;

namespace {

const QColor outline("#aebdcc");
const QColor off("#dce3eb");
const QColor lit("#2b8a7d");
const QColor transparent(0, 0, 0, 0);

class PaintCounter : public StatusLamp
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

void flushPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestStatusLamp : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void metaObject();
    void setters_data();
    void setters();
    void lamp_data();
    void lamp();
    void caption_data();
    void caption();
};

void TestStatusLamp::defaults()
{
    QWidget parent;
    StatusLamp lamp(&parent);
    QCOMPARE(lamp.parentWidget(), &parent);
    QCOMPARE(lamp.windowType(), Qt::Widget);
    QCOMPARE(lamp.on(), false);
    QCOMPARE(lamp.color(), QColor("#2b8a7d"));
    QCOMPARE(lamp.text(), QStringLiteral("状态"));
    QCOMPARE(lamp.minimumSize(), QSize(100, 90));
    QCOMPARE(lamp.sizeHint(), QSize(200, 160));
    QCOMPARE(lamp.accessibleName(), QStringLiteral("状态指示灯"));
}

void TestStatusLamp::metaObject()
{
    const QMetaObject& meta = StatusLamp::staticMetaObject;
    QCOMPARE(meta.className(), "Tessaline::StatusLamp");
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);

    const QStringList properties{"on", "color", "text"};
    const QList<int> types{QMetaType::Bool, QMetaType::QColor, QMetaType::QString};
    const QStringList notifiers{"onChanged(bool)", "colorChanged(QColor)", "textChanged(QString)"};
    for (int i = 0; i < properties.size(); ++i) {
        const int index = meta.indexOfProperty(qPrintable(properties[i]));
        QVERIFY2(index >= meta.propertyOffset(), qPrintable(properties[i]));
        const QMetaProperty property = meta.property(index);
        QCOMPARE(property.userType(), types[i]);
        QVERIFY(property.isReadable());
        QVERIFY(property.isWritable());
        QVERIFY(property.isStored());
        QVERIFY(property.isDesignable());
        QVERIFY(property.isScriptable());
        QCOMPARE(QString::fromLatin1(property.notifySignal().methodSignature()), notifiers[i]);
    }

    const QStringList methods{"onChanged(bool)", "colorChanged(QColor)", "textChanged(QString)",
                              "setOn(bool)",     "setColor(QColor)",     "setText(QString)"};
    const QList<QByteArray> parameters{"on", "color", "text", "on", "color", "text"};
    for (int i = 0; i < methods.size(); ++i) {
        const int index = meta.indexOfMethod(qPrintable(methods[i]));
        QVERIFY2(index >= meta.methodOffset(), qPrintable(methods[i]));
        const QMetaMethod method = meta.method(index);
        QCOMPARE(method.parameterNames().join(','), parameters[i]);
        QCOMPARE(method.methodType(), i < 3 ? QMetaMethod::Signal : QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
    }
}

void TestStatusLamp::setters_data()
{
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<QStringList>("emitted");

    QTest::newRow("switch on") << false << "on" << QVariant(true) << QVariant(true)
                               << QStringList{"onChanged(true)"};
    QTest::newRow("switch off") << true << "on" << QVariant(false) << QVariant(false)
                                << QStringList{"onChanged(false)"};
    QTest::newRow("on again") << true << "on" << QVariant(true) << QVariant(true) << QStringList();
    QTest::newRow("off again") << false << "on" << QVariant(false) << QVariant(false)
                               << QStringList();
    QTest::newRow("colour") << false << "color" << QVariant(QColor(Qt::red))
                            << QVariant(QColor(Qt::red)) << QStringList{"colorChanged(#ff0000)"};
    QTest::newRow("colour while on")
        << true << "color" << QVariant(QColor("#123456")) << QVariant(QColor("#123456"))
        << QStringList{"colorChanged(#123456)"};
    QTest::newRow("same colour") << false << "color" << QVariant(QColor("#2b8a7d")) << QVariant(lit)
                                 << QStringList();
    QTest::newRow("invalid colour")
        << false << "color" << QVariant(QColor()) << QVariant(lit) << QStringList();
    QTest::newRow("text") << false << "text" << QVariant(QStringLiteral("报警"))
                          << QVariant(QStringLiteral("报警"))
                          << QStringList{QStringLiteral("textChanged(报警)")};
    QTest::newRow("empty text") << false << "text" << QVariant(QString()) << QVariant(QString())
                                << QStringList{"textChanged()"};
    QTest::newRow("same text") << false << "text" << QVariant(QStringLiteral("状态"))
                               << QVariant(QStringLiteral("状态")) << QStringList();
}

// Each call either stores, requests a repaint and then signals, or does nothing at all.
void TestStatusLamp::setters()
{
    QFETCH(bool, startOn);
    QFETCH(QString, property);
    QFETCH(QVariant, argument);
    QFETCH(QVariant, result);
    QFETCH(QStringList, emitted);

    PaintCounter lamp;
    lamp.setOn(startOn);
    lamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lamp));
    flushPaints();
    lamp.paints = 0;

    QStringList log;
    bool repaintedBeforeSignal = false;
    const auto notePaints = [&] {
        flushPaints();
        repaintedBeforeSignal = lamp.paints > 0;
    };
    connect(&lamp, &StatusLamp::onChanged, &lamp, [&](bool on) {
        QCOMPARE(lamp.on(), on);
        log << QStringLiteral("onChanged(%1)").arg(on ? "true" : "false");
        notePaints();
    });
    connect(&lamp, &StatusLamp::colorChanged, &lamp, [&](const QColor& colour) {
        QCOMPARE(lamp.color(), colour);
        log << QStringLiteral("colorChanged(%1)").arg(colour.name());
        notePaints();
    });
    connect(&lamp, &StatusLamp::textChanged, &lamp, [&](const QString& text) {
        QCOMPARE(lamp.text(), text);
        log << QStringLiteral("textChanged(%1)").arg(text);
        notePaints();
    });

    if (property == "on")
        lamp.setOn(argument.toBool());
    else if (property == "color")
        lamp.setColor(argument.value<QColor>());
    else
        lamp.setText(argument.toString());

    QCOMPARE(lamp.property(qPrintable(property)), result);
    QCOMPARE(log, emitted);
    QCOMPARE(repaintedBeforeSignal, !emitted.isEmpty());
    flushPaints();
    QCOMPARE(lamp.paints > 0, !emitted.isEmpty());
}

void TestStatusLamp::lamp_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("fill");

    const QColor red("#c85a47");
    QTest::newRow("200x160 off") << QSize(200, 160) << QPointF(100, 60.8) << 41.6 << false << lit
                                 << off;
    QTest::newRow("200x160 on") << QSize(200, 160) << QPointF(100, 60.8) << 41.6 << true << lit
                                << lit;
    QTest::newRow("400x100 on") << QSize(400, 100) << QPointF(200, 38) << 26.0 << true << red
                                << red;
    QTest::newRow("400x100 colour while off")
        << QSize(400, 100) << QPointF(200, 38) << 26.0 << false << red << off;
    QTest::newRow("100x300 width bound")
        << QSize(100, 300) << QPointF(50, 114) << 25.0 << true << lit << lit;
}

void TestStatusLamp::lamp()
{
    QFETCH(QSize, size);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(bool, on);
    QFETCH(QColor, colour);
    QFETCH(QColor, fill);

    StatusLamp lamp;
    lamp.setColor(colour);
    lamp.setOn(on);
    const QImage image = renderWidget(lamp, size);

    PROBE(image, centre, fill);
    PROBE(image, centre + QPointF(radius - 3, 0), fill);
    PROBE(image, centre - QPointF(0, radius - 3), fill);
    // The outline pen, 2 wide, is centred on the circle.
    PROBE(image, centre + QPointF(radius, 0), outline);
    PROBE(image, centre - QPointF(radius, 0), outline);
    PROBE(image, centre - QPointF(0, radius), outline);
    PROBE(image, centre + QPointF(0, radius), outline);
    PROBE(image, centre + QPointF(radius + 3, 0), transparent);
    PROBE(image, centre - QPointF(radius + 3, 0), transparent);
    PROBE(image, centre - QPointF(0, radius + 3), transparent);
    PROBE(image, QPointF(2, 2), transparent);
}

void TestStatusLamp::caption_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");

    QTest::newRow("off") << QSize(200, 160) << false << QStringLiteral("状态")
                         << QStringLiteral("状态 · 灭");
    QTest::newRow("on") << QSize(200, 160) << true << QStringLiteral("状态")
                        << QStringLiteral("状态 · 亮");
    QTest::newRow("empty text") << QSize(200, 160) << false << QString() << QStringLiteral(" · 灭");
    QTest::newRow("400x100") << QSize(400, 100) << true << QStringLiteral("Pump 2")
                             << QStringLiteral("Pump 2 · 亮");
}

void TestStatusLamp::caption()
{
    QFETCH(QSize, size);
    QFETCH(bool, on);
    QFETCH(QString, text);
    QFETCH(QString, caption);

    StatusLamp lamp;
    lamp.setOn(on);
    lamp.setText(text);
    const QVector<DrawnText> drawn = recordTexts(lamp, size);
    QCOMPARE(textsOf(drawn), QStringList{caption});

    const DrawnText& drawnCaption = drawn.first();
    QCOMPARE(drawnCaption.font.family(), lamp.font().family());
    QCOMPARE(drawnCaption.font.pointSizeF(), lamp.font().pointSizeF());
    QCOMPARE(drawnCaption.colour, QColor("#23364c"));
    // Centred in 4, 0.7 h, w - 8, 0.28 h.
    const QPointF centre(size.width() / 2.0, 0.84 * size.height());
    QVERIFY(qAbs(drawnCaption.box.center().x() - centre.x()) <= 1.5);
    QVERIFY(qAbs(drawnCaption.box.center().y() - centre.y()) <= 1.5);
}

QTEST_MAIN(TestStatusLamp)
#include "tst_statuslamp.moc"
