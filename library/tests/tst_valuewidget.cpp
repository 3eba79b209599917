// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "metacheck.h"
#include "paintprobe.h"

#include <Tessaline/valuewidget.h>

#include <QtTest>
#include <limits>

using Tessaline::ValueWidget;

namespace {

// Values that are not finite, which every setter must ignore.
const double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

using PaintCounter = CountingPaints<ValueWidget>;

// A starting or expected state of the widget, given as a range and the value within it.
struct State
{
    double minimum;
    double maximum;
    double value;
};

QString describe(const ValueWidget& widget)
{
    // For a widget on the range 0 to 100 with the value 30 this gives "[0, 100] 30"; comparing
    // these strings checks the whole state at once.
    return QStringLiteral("[%1, %2] %3")
        .arg(widget.minimum())
        .arg(widget.maximum())
        .arg(widget.value());
}

// The signals in order of emission, each with the state its receiver saw, and whether the
// repaint had already been requested when the first one came.
class SignalLog
{
public:
    // Each connection uses the widget as its context object in the same thread, so the receivers
    // run during the setter call and see the state as it stands at emission.
    explicit SignalLog(PaintCounter& widget)
    {
        QObject::connect(&widget, &ValueWidget::valueChanged, &widget, [this, &widget](double v) {
            entries << QStringLiteral("valueChanged(%1)").arg(v);
            seen << describe(widget);
            notePaints(widget);
        });
        QObject::connect(&widget, &ValueWidget::rangeChanged, &widget, [this, &widget] {
            entries << QStringLiteral("rangeChanged()");
            seen << describe(widget);
            notePaints(widget);
        });
        // No state is recorded for unit changes, since describe() leaves the unit out.
        QObject::connect(&widget, &ValueWidget::unitChanged, &widget,
                         [this, &widget](const QString& unit) {
                             entries << QStringLiteral("unitChanged(%1)").arg(unit);
                             notePaints(widget);
                         });
    }

    QStringList entries;
    QStringList seen;
    // True when the widget had painted by the time the first signal arrived, counted after
    // flushPaints().
    bool repaintedBeforeSignal = false;

private:
    // Only the first signal is checked: its entry is already appended, so a size above one means
    // an earlier signal did it. The test resets the paint count to zero before the call, so a
    // positive count here means the setter requested the repaint before emitting.
    void notePaints(PaintCounter& widget)
    {
        if (entries.size() > 1)
            return;
        flushPaints();
        repaintedBeforeSignal = widget.paints > 0;
    }
};

} // namespace

Q_DECLARE_METATYPE(State)

class TestValueWidget : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void metaObject();
    void setters_data();
    void setters();
    void setUnit_data();
    void setUnit();
};

void TestValueWidget::defaults()
{
    QWidget parent;
    ValueWidget widget(&parent);
    QCOMPARE(widget.parentWidget(), &parent);
    QCOMPARE(widget.windowType(), Qt::Widget);
    QCOMPARE(widget.value(), 0.0);
    QCOMPARE(widget.minimum(), 0.0);
    QCOMPARE(widget.maximum(), 100.0);
    QCOMPARE(widget.unit(), QString());
    // A layout may shrink the widget to its hint, no further; the widget itself sets no minimum.
    QCOMPARE(widget.minimumSizeHint(), QSize(120, 120));
    QCOMPARE(widget.minimumSize(), QSize(0, 0));
    // The same hint as a plain QWidget: ValueWidget leaves sizeHint() alone, and subclasses such
    // as the thermometer give their own.
    QCOMPARE(widget.sizeHint(), QWidget().sizeHint());
}

void TestValueWidget::metaObject()
{
    const QMetaObject& meta = ValueWidget::staticMetaObject;
    QCOMPARE(meta.className(), "Tessaline::ValueWidget");
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);

    // The three lists run in parallel: property names, their types and their notifier signatures,
    // each in declaration order; minimum and maximum share rangeChanged().
    const QStringList properties{"minimum", "maximum", "value", "unit"};
    const QList<int> types{QMetaType::Double, QMetaType::Double, QMetaType::Double,
                           QMetaType::QString};
    const QStringList notifiers{"rangeChanged()", "rangeChanged()", "valueChanged(double)",
                                "unitChanged(QString)"};
    const QString propertyProblem = propertiesMismatch(meta, properties, types, notifiers);
    QVERIFY2(propertyProblem.isEmpty(), qPrintable(propertyProblem));
    // A form written by Designer sets the properties in the order they are declared: the range
    // first, so that a value outside the default range is not clamped.
    QVERIFY(meta.indexOfProperty("minimum") < meta.indexOfProperty("value"));
    QVERIFY(meta.indexOfProperty("maximum") < meta.indexOfProperty("value"));

    const QStringList methods{"valueChanged(double)",    "rangeChanged()",
                              "unitChanged(QString)",    "setValue(double)",
                              "setMinimum(double)",      "setMaximum(double)",
                              "setRange(double,double)", "setUnit(QString)"};
    // Parameter names for each method in the list above, comma-separated for setRange and empty
    // for the parameterless rangeChanged().
    const QList<QByteArray> parameters{"value",           "",    "unit", "value", "value", "value",
                                       "minimum,maximum", "unit"};
    const QString methodProblem = methodsMismatch(meta, methods, parameters, 3);
    QVERIFY2(methodProblem.isEmpty(), qPrintable(methodProblem));
}

void TestValueWidget::setters_data()
{
    // Each row names a starting state, a setter with its arguments (b is read only by setRange),
    // the state expected afterwards and the signals expected, in emission order.
    QTest::addColumn<State>("start");
    QTest::addColumn<QString>("setter");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<State>("end");
    QTest::addColumn<QStringList>("emitted");

    const State usual{0, 100, 30};
    const QStringList none;
    const QStringList range{"rangeChanged()"};

    QTest::newRow("value inside") << usual << "setValue" << 42.5 << 0.0 << State{0, 100, 42.5}
                                  << QStringList{"valueChanged(42.5)"};
    // 150 is clamped to the maximum: 30 becomes 100, which is a change, so valueChanged(100)
    // follows.
    QTest::newRow("value above") << usual << "setValue" << 150.0 << 0.0 << State{0, 100, 100}
                                 << QStringList{"valueChanged(100)"};
    QTest::newRow("value below") << usual << "setValue" << -5.0 << 0.0 << State{0, 100, 0}
                                 << QStringList{"valueChanged(0)"};
    // Clamping 150 gives 100 again, equal to the current value, so nothing is emitted.
    QTest::newRow("value above again")
        << State{0, 100, 100} << "setValue" << 150.0 << 0.0 << State{0, 100, 100} << none;
    QTest::newRow("value unchanged") << usual << "setValue" << 30.0 << 0.0 << usual << none;
    QTest::newRow("value NaN") << usual << "setValue" << notANumber << 0.0 << usual << none;
    QTest::newRow("value +inf") << usual << "setValue" << inf << 0.0 << usual << none;
    QTest::newRow("value -inf") << usual << "setValue" << -inf << 0.0 << usual << none;
    // 1e308 is finite, so it is clamped like any other large value instead of being ignored.
    QTest::newRow("value huge") << usual << "setValue" << 1e308 << 0.0 << State{0, 100, 100}
                                << QStringList{"valueChanged(100)"};

    // Raising the minimum past the value drags the value up with it: 30 becomes 40, and
    // rangeChanged() comes before valueChanged().
    QTest::newRow("minimum above value")
        << usual << "setMinimum" << 40.0 << 0.0 << State{40, 100, 40}
        << QStringList{"rangeChanged()", "valueChanged(40)"};
    QTest::newRow("minimum below value")
        << usual << "setMinimum" << 20.0 << 0.0 << State{20, 100, 30} << range;
    QTest::newRow("minimum lowered")
        << usual << "setMinimum" << -50.0 << 0.0 << State{-50, 100, 30} << range;
    QTest::newRow("minimum at value")
        << usual << "setMinimum" << 30.0 << 0.0 << State{30, 100, 30} << range;
    // A minimum equal to the maximum would leave an empty range and is rejected whole, not
    // clamped.
    QTest::newRow("minimum equal to maximum")
        << usual << "setMinimum" << 100.0 << 0.0 << usual << none;
    QTest::newRow("minimum above maximum")
        << usual << "setMinimum" << 100.5 << 0.0 << usual << none;
    QTest::newRow("minimum unchanged") << usual << "setMinimum" << 0.0 << 0.0 << usual << none;
    QTest::newRow("minimum NaN") << usual << "setMinimum" << notANumber << 0.0 << usual << none;
    QTest::newRow("minimum -inf") << usual << "setMinimum" << -inf << 0.0 << usual << none;
    // Both ends are finite, but the new width 1e308 - (-1e308) overflows to infinity, so the call
    // is ignored.
    QTest::newRow("minimum width not finite")
        << State{0, 1e308, 30} << "setMinimum" << -1e308 << 0.0 << State{0, 1e308, 30} << none;

    QTest::newRow("maximum below value") << usual << "setMaximum" << 20.0 << 0.0 << State{0, 20, 20}
                                         << QStringList{"rangeChanged()", "valueChanged(20)"};
    QTest::newRow("maximum above value")
        << usual << "setMaximum" << 50.0 << 0.0 << State{0, 50, 30} << range;
    QTest::newRow("maximum equal to minimum")
        << usual << "setMaximum" << 0.0 << 0.0 << usual << none;
    QTest::newRow("maximum below minimum") << usual << "setMaximum" << -1.0 << 0.0 << usual << none;
    QTest::newRow("maximum unchanged") << usual << "setMaximum" << 100.0 << 0.0 << usual << none;
    QTest::newRow("maximum NaN") << usual << "setMaximum" << notANumber << 0.0 << usual << none;
    QTest::newRow("maximum +inf") << usual << "setMaximum" << inf << 0.0 << usual << none;
    QTest::newRow("maximum width not finite")
        << State{-1e308, 0, -30} << "setMaximum" << 1e308 << 0.0 << State{-1e308, 0, -30} << none;

    // Moving the range wholly past the value puts the value at the nearer end: 30 below [200, 300]
    // becomes 200, and above [-300, -200] becomes -200.
    QTest::newRow("range above value")
        << usual << "setRange" << 200.0 << 300.0 << State{200, 300, 200}
        << QStringList{"rangeChanged()", "valueChanged(200)"};
    QTest::newRow("range below value")
        << usual << "setRange" << -300.0 << -200.0 << State{-300, -200, -200}
        << QStringList{"rangeChanged()", "valueChanged(-200)"};
    QTest::newRow("range around value")
        << usual << "setRange" << 10.0 << 50.0 << State{10, 50, 30} << range;
    // Moving only one end through setRange still counts as a range change.
    QTest::newRow("range one end moved")
        << usual << "setRange" << 0.0 << 50.0 << State{0, 50, 30} << range;
    QTest::newRow("range empty") << usual << "setRange" << 5.0 << 5.0 << usual << none;
    QTest::newRow("range crossed") << usual << "setRange" << 10.0 << 5.0 << usual << none;
    QTest::newRow("range width not finite")
        << usual << "setRange" << -1e308 << 1e308 << usual << none;
    QTest::newRow("range NaN") << usual << "setRange" << notANumber << 50.0 << usual << none;
    QTest::newRow("range +inf") << usual << "setRange" << 0.0 << inf << usual << none;
    // Passing the current range is a no-op and emits nothing.
    QTest::newRow("range unchanged") << usual << "setRange" << 0.0 << 100.0 << usual << none;
}

// Each call either changes the state, requests a repaint and then signals, or does nothing at all.
void TestValueWidget::setters()
{
    QFETCH(State, start);
    QFETCH(QString, setter);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(State, end);
    QFETCH(QStringList, emitted);

    PaintCounter widget;
    // The range is set before the value, so a start value outside the default 0 to 100, such as
    // -30 on [-1e308, 0], is not clamped on the way in.
    widget.setRange(start.minimum, start.maximum);
    widget.setValue(start.value);
    QCOMPARE(widget.minimum(), start.minimum);
    QCOMPARE(widget.maximum(), start.maximum);
    QCOMPARE(widget.value(), start.value);
    // The widget is shown and exposed so that update() leads to painting; the paints from showing
    // are flushed and the count reset, so only the call under test is counted.
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    flushPaints();
    widget.paints = 0;

    // Connected only now, so the signals emitted while setting up the start state are not logged.
    SignalLog log(widget);
    if (setter == "setValue")
        widget.setValue(a);
    else if (setter == "setMinimum")
        widget.setMinimum(a);
    else if (setter == "setMaximum")
        widget.setMaximum(a);
    else
        widget.setRange(a, b);

    QCOMPARE(widget.minimum(), end.minimum);
    QCOMPARE(widget.maximum(), end.maximum);
    QCOMPARE(widget.value(), end.value);
    QCOMPARE(log.entries, emitted);
    // Receivers already see the whole new state.
    for (const QString& seen : qAsConst(log.seen))
        QCOMPARE(seen, describe(widget));

    // A repaint had been requested by the first signal exactly when any signal is expected, and
    // ignored calls paint nothing at all.
    QCOMPARE(log.repaintedBeforeSignal, !emitted.isEmpty());
    flushPaints();
    QCOMPARE(widget.paints > 0, !emitted.isEmpty());
}

void TestValueWidget::setUnit_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("emitted");

    // Units are compared as strings, so the same text set again emits nothing, and clearing gives
    // unitChanged() with an empty argument.
    QTest::newRow("set") << QString() << QStringLiteral("°C")
                         << QStringList{QStringLiteral("unitChanged(°C)")};
    QTest::newRow("same") << QStringLiteral("°C") << QStringLiteral("°C") << QStringList();
    QTest::newRow("both empty") << QString() << QString() << QStringList();
    QTest::newRow("cleared") << QStringLiteral("%") << QString() << QStringList{"unitChanged()"};
}

void TestValueWidget::setUnit()
{
    QFETCH(QString, start);
    QFETCH(QString, unit);
    QFETCH(QStringList, emitted);

    PaintCounter widget;
    // The start unit is set before the log exists, so only the change under test is recorded.
    widget.setUnit(start);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    flushPaints();
    widget.paints = 0;

    SignalLog log(widget);
    widget.setUnit(unit);
    QCOMPARE(widget.unit(), unit);
    QCOMPARE(log.entries, emitted);
    // The unit follows the same rule as the range and value: repaint requested before the signal,
    // and nothing at all for an unchanged unit.
    QCOMPARE(log.repaintedBeforeSignal, !emitted.isEmpty());
    flushPaints();
    QCOMPARE(widget.paints > 0, !emitted.isEmpty());
}

QTEST_MAIN(TestValueWidget)
#include "tst_valuewidget.moc"
