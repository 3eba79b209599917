// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "metacheck.h"
#include "paintprobe.h"

#include <Tessaline/statuslamp.h>

#include <QtTest>

using Tessaline::StatusLamp;

namespace {

// Probe colours: the ring around the lamp, the fill while off, the default lit colour, and the
// fully transparent value of an unpainted pixel.
const QColor outline("#aebdcc");
const QColor off("#dce3eb");
const QColor lit("#2b8a7d");
const QColor transparent(0, 0, 0, 0);

using PaintCounter = CountingPaints<StatusLamp>;

} // namespace

// Each private slot runs as one test. A slot ending in _data fills the rows for the slot of the
// same name.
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
    // Created with a parent, the lamp is a plain child widget, not a window.
    QCOMPARE(lamp.windowType(), Qt::Widget);
    // A new lamp is off, with the lit colour, the caption text and the two state words checked
    // below.
    QCOMPARE(lamp.isOn(), false);
    QCOMPARE(lamp.color(), QColor("#2b8a7d"));
    QCOMPARE(lamp.text(), QStringLiteral("状态"));
    QCOMPARE(lamp.onText(), QStringLiteral("亮"));
    QCOMPARE(lamp.offText(), QStringLiteral("灭"));
    // A layout may shrink the widget to its hint, no further; the widget itself sets no minimum.
    QCOMPARE(lamp.minimumSizeHint(), QSize(100, 90));
    QCOMPARE(lamp.minimumSize(), QSize(0, 0));
    QCOMPARE(lamp.sizeHint(), QSize(200, 160));
    QCOMPARE(lamp.accessibleName(), QStringLiteral("状态指示灯"));
}

void TestStatusLamp::metaObject()
{
    const QMetaObject& meta = StatusLamp::staticMetaObject;
    QCOMPARE(meta.className(), "Tessaline::StatusLamp");
    // StatusLamp derives from QWidget directly, unlike the gauge and thermometer, which derive
    // from ValueWidget.
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);

    // The three lists are parallel: each property with its type and its notify signal, in
    // declaration order. The helper returns an empty string on a match and a description
    // otherwise, which is printed on failure.
    const QStringList properties{"on", "color", "text", "onText", "offText"};
    const QList<int> types{QMetaType::Bool, QMetaType::QColor, QMetaType::QString,
                           QMetaType::QString, QMetaType::QString};
    const QStringList notifiers{"onChanged(bool)", "colorChanged(QColor)", "textChanged(QString)",
                                "onTextChanged(QString)", "offTextChanged(QString)"};
    const QString propertyProblem = propertiesMismatch(meta, properties, types, notifiers);
    QVERIFY2(propertyProblem.isEmpty(), qPrintable(propertyProblem));

    // Five change signals followed by five setters. The parameters list gives the expected
    // parameter name for each, so the word signals and setters call theirs text, not onText or
    // offText.
    const QStringList methods{"onChanged(bool)",         "colorChanged(QColor)",
                              "textChanged(QString)",    "onTextChanged(QString)",
                              "offTextChanged(QString)", "setOn(bool)",
                              "setColor(QColor)",        "setText(QString)",
                              "setOnText(QString)",      "setOffText(QString)"};
    const QList<QByteArray> parameters{"on", "color", "text", "text", "text",
                                       "on", "color", "text", "text", "text"};
    const QString methodProblem = methodsMismatch(meta, methods, parameters, 5);
    QVERIFY2(methodProblem.isEmpty(), qPrintable(methodProblem));
}

void TestStatusLamp::setters_data()
{
    // startOn is the state before the call and argument the value passed to the setter. result is
    // what the property reads afterwards, and emitted is the expected signal log.
    QTest::addColumn<bool>("startOn");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<QStringList>("emitted");

    QTest::newRow("switch on") << false << "on" << QVariant(true) << QVariant(true)
                               << QStringList{"onChanged(true)"};
    QTest::newRow("switch off") << true << "on" << QVariant(false) << QVariant(false)
                                << QStringList{"onChanged(false)"};
    // Setting the state the lamp already has emits nothing.
    QTest::newRow("on again") << true << "on" << QVariant(true) << QVariant(true) << QStringList();
    QTest::newRow("off again") << false << "on" << QVariant(false) << QVariant(false)
                               << QStringList();
    QTest::newRow("colour") << false << "color" << QVariant(QColor(Qt::red))
                            << QVariant(QColor(Qt::red)) << QStringList{"colorChanged(#ff0000)"};
    QTest::newRow("colour while on")
        << true << "color" << QVariant(QColor("#123456")) << QVariant(QColor("#123456"))
        << QStringList{"colorChanged(#123456)"};
    // The default colour equals lit, so passing it is no change.
    QTest::newRow("same colour") << false << "color" << QVariant(QColor("#2b8a7d")) << QVariant(lit)
                                 << QStringList();
    // An invalid QColor is refused: the colour stays lit and nothing is signalled.
    QTest::newRow("invalid colour")
        << false << "color" << QVariant(QColor()) << QVariant(lit) << QStringList();
    QTest::newRow("text") << false << "text" << QVariant(QStringLiteral("报警"))
                          << QVariant(QStringLiteral("报警"))
                          << QStringList{QStringLiteral("textChanged(报警)")};
    // An empty string is a real change from the default caption text. It is logged as
    // textChanged() with nothing inside.
    QTest::newRow("empty text") << false << "text" << QVariant(QString()) << QVariant(QString())
                                << QStringList{"textChanged()"};
    QTest::newRow("same text") << false << "text" << QVariant(QStringLiteral("状态"))
                               << QVariant(QStringLiteral("状态")) << QStringList();
    // The word of the state not shown is stored and signalled; only the shown one repaints.
    QTest::newRow("on word while on")
        << true << "onText" << QVariant(QStringLiteral("运行")) << QVariant(QStringLiteral("运行"))
        << QStringList{QStringLiteral("onTextChanged(运行)")};
    QTest::newRow("off word while off")
        << false << "offText" << QVariant(QStringLiteral("停止"))
        << QVariant(QStringLiteral("停止")) << QStringList{QStringLiteral("offTextChanged(停止)")};
    // Passing the default word again is no change.
    QTest::newRow("same on word") << true << "onText" << QVariant(QStringLiteral("亮"))
                                  << QVariant(QStringLiteral("亮")) << QStringList();
    QTest::newRow("same off word") << false << "offText" << QVariant(QStringLiteral("灭"))
                                   << QVariant(QStringLiteral("灭")) << QStringList();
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
    // The state is set before showing, so the first paint already shows it. Pending paints are
    // then flushed and the counter zeroed, so only paints caused by the setter are counted.
    lamp.setOn(startOn);
    lamp.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lamp));
    flushPaints();
    lamp.paints = 0;

    QStringList log;
    bool repaintedBeforeSignal = false;
    // Called from every signal handler. Flushing there makes a repaint that the setter requested
    // before emitting show up in the count. A setter that signals before requesting its repaint
    // leaves this false.
    const auto notePaints = [&] {
        flushPaints();
        repaintedBeforeSignal = lamp.paints > 0;
    };
    connect(&lamp, &StatusLamp::onChanged, &lamp, [&](bool on) {
        // Each handler checks that the getter already returns the emitted value, so the setter
        // stores before it signals. It then logs the signal in the form the data rows use.
        QCOMPARE(lamp.isOn(), on);
        QCOMPARE(lamp.on(), on);
        log << QStringLiteral("onChanged(%1)").arg(on ? "true" : "false");
        notePaints();
    });
    connect(&lamp, &StatusLamp::colorChanged, &lamp, [&](const QColor& colour) {
        QCOMPARE(lamp.color(), colour);
        // QColor::name gives #rrggbb in lower case, matching #ff0000 for Qt::red.
        log << QStringLiteral("colorChanged(%1)").arg(colour.name());
        notePaints();
    });
    connect(&lamp, &StatusLamp::textChanged, &lamp, [&](const QString& text) {
        QCOMPARE(lamp.text(), text);
        log << QStringLiteral("textChanged(%1)").arg(text);
        notePaints();
    });
    connect(&lamp, &StatusLamp::onTextChanged, &lamp, [&](const QString& text) {
        QCOMPARE(lamp.onText(), text);
        log << QStringLiteral("onTextChanged(%1)").arg(text);
        notePaints();
    });
    connect(&lamp, &StatusLamp::offTextChanged, &lamp, [&](const QString& text) {
        QCOMPARE(lamp.offText(), text);
        log << QStringLiteral("offTextChanged(%1)").arg(text);
        notePaints();
    });

    // Dispatch by property name. Any other name, here only "text", goes to setText.
    if (property == "on")
        lamp.setOn(argument.toBool());
    else if (property == "color")
        lamp.setColor(argument.value<QColor>());
    else if (property == "onText")
        lamp.setOnText(argument.toString());
    else if (property == "offText")
        lamp.setOffText(argument.toString());
    else
        lamp.setText(argument.toString());

    // Reads the value back through the meta-object by name, which also exercises the property's
    // READ accessor.
    QCOMPARE(lamp.property(qPrintable(property)), result);
    QCOMPARE(log, emitted);
    // A signal implies a repaint had already been requested before it fired. When no signal fires,
    // this stays false.
    QCOMPARE(repaintedBeforeSignal, !emitted.isEmpty());
    flushPaints();
    // After a final flush, paints must have happened exactly when something was signalled, so a
    // call that changes nothing repaints nothing.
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
    // In these rows the centre is (w / 2, 0.38 h) and the radius 0.26 h. A height of 160 gives
    // 60.8 and 41.6, and a height of 100 gives 38 and 26.
    QTest::newRow("200x160 off") << QSize(200, 160) << QPointF(100, 60.8) << 41.6 << false << lit
                                 << off;
    QTest::newRow("200x160 on") << QSize(200, 160) << QPointF(100, 60.8) << 41.6 << true << lit
                                << lit;
    QTest::newRow("400x100 on") << QSize(400, 100) << QPointF(200, 38) << 26.0 << true << red
                                << red;
    // A chosen colour shows only while the lamp is on. While off, it keeps the grey fill.
    QTest::newRow("400x100 colour while off")
        << QSize(400, 100) << QPointF(200, 38) << 26.0 << false << red << off;
    // Here 0.26 × 300 = 78 would not fit 100 pixels wide, so the radius is 25 instead, a quarter
    // of the width.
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

    // The fill is checked at the centre and 3 pixels inside the rim, to the right and at the top.
    PROBE(image, centre, fill);
    PROBE(image, centre + QPointF(radius - 3, 0), fill);
    PROBE(image, centre - QPointF(0, radius - 3), fill);
    // The outline pen, 2 wide, is centred on the circle.
    PROBE(image, centre + QPointF(radius, 0), outline);
    PROBE(image, centre - QPointF(radius, 0), outline);
    PROBE(image, centre - QPointF(0, radius), outline);
    PROBE(image, centre + QPointF(0, radius), outline);
    // Three pixels beyond the ring, and in the corner, nothing is painted, so the lamp draws no
    // background of its own.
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
    QTest::addColumn<QStringList>("words"); // on, off; none keeps the defaults
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("caption");

    // The caption is the text, a space, a middle dot, a space and the current state word.
    QTest::newRow("off") << QSize(200, 160) << false << QStringLiteral("状态") << QStringList()
                         << false << QStringLiteral("状态 · 灭");
    QTest::newRow("on") << QSize(200, 160) << true << QStringLiteral("状态") << QStringList()
                        << false << QStringLiteral("状态 · 亮");
    // With no text the separator stays, so the caption starts with a space.
    QTest::newRow("empty text") << QSize(200, 160) << false << QString() << QStringList() << false
                                << QStringLiteral(" · 灭");
    QTest::newRow("400x100") << QSize(400, 100) << true << QStringLiteral("Pump 2") << QStringList()
                             << false << QStringLiteral("Pump 2 · 亮");
    QTest::newRow("own words, on")
        << QSize(200, 160) << true << QStringLiteral("Pump 2") << QStringList{"running", "stopped"}
        << false << QStringLiteral("Pump 2 · running");
    QTest::newRow("own words, off")
        << QSize(200, 160) << false << QStringLiteral("Pump 2") << QStringList{"running", "stopped"}
        << false << QStringLiteral("Pump 2 · stopped");
    QTest::newRow("dark palette") << QSize(200, 160) << true << QStringLiteral("报警")
                                  << QStringList() << true << QStringLiteral("报警 · 亮");
}

void TestStatusLamp::caption()
{
    QFETCH(QSize, size);
    QFETCH(bool, on);
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(bool, dark);
    QFETCH(QString, caption);

    StatusLamp lamp;
    lamp.setOn(on);
    lamp.setText(text);
    // words holds the on word first and the off word second. Rows without words keep the defaults.
    if (!words.isEmpty()) {
        lamp.setOnText(words.at(0));
        lamp.setOffText(words.at(1));
    }
    // The caption sits on the widget's background: on a dark one it takes the palette's text.
    const QColor darkText("#e8ecf0");
    // A dark window with light window text, the pairing the caption colour should follow.
    if (dark) {
        QPalette palette;
        palette.setColor(QPalette::Window, QColor("#1e2126"));
        palette.setColor(QPalette::WindowText, darkText);
        lamp.setPalette(palette);
    }
    const QVector<DrawnText> drawn = recordTexts(lamp, size);
    // The caption is the only text the lamp draws.
    QCOMPARE(textsOf(drawn), QStringList{caption});

    const DrawnText& drawnCaption = drawn.first();
    // The caption uses the widget's own font family and point size, so a font set on the widget
    // carries through.
    QCOMPARE(drawnCaption.font.family(), lamp.font().family());
    QCOMPARE(drawnCaption.font.pointSizeF(), lamp.font().pointSizeF());
    // On the default palette the colour is a fixed dark blue, not the palette's text colour.
    QCOMPARE(drawnCaption.colour, dark ? darkText : QColor("#23364c"));
    // Centred in 4, 0.7 h, w - 8, 0.28 h.
    const QPointF centre(size.width() / 2.0, 0.84 * size.height());
    // The tolerance is a fixed 1.5 pixels, since the caption box is given directly in widget
    // pixels.
    QVERIFY(qAbs(drawnCaption.box.center().x() - centre.x()) <= 1.5);
    QVERIFY(qAbs(drawnCaption.box.center().y() - centre.y()) <= 1.5);
}

QTEST_MAIN(TestStatusLamp)
#include "tst_statuslamp.moc"
