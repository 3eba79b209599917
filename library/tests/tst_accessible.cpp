// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <Tessaline/gaugewidget.h>
#include <Tessaline/statuslamp.h>
#include <Tessaline/thermometerwidget.h>
#include <Tessaline/valuewidget.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QtTest>
#include <functional>
#include <limits>
#include <memory>

using namespace Tessaline;

namespace {

// Selects which ValueWidget subclass make() builds. It is used as a test-data column, which is why
// Q_DECLARE_METATYPE appears further down.
enum class Kind { Value, Thermometer, Gauge };

// Owns the widget through a pointer to the base class. It returns nullptr only for a value outside
// the enumeration.
std::unique_ptr<ValueWidget> make(Kind kind)
{
    switch (kind) {
    case Kind::Value:
        return std::make_unique<ValueWidget>();
    case Kind::Thermometer:
        return std::make_unique<ThermometerWidget>();
    case Kind::Gauge:
        return std::make_unique<GaugeWidget>();
    }
    return nullptr;
}

// What assistive technology was told, in the order it was told.
struct Heard
{
    QObject* object;
    QAccessible::Event type;
    // The event's value and what the interface reads at that moment are kept apart. When both
    // match, the widget already held the new value when it announced it.
    QVariant value; // of a value change: the event's and what the interface reads by then
    QVariant reads;
    // Set only for StateChanged events; stays false for every other type.
    bool checked; // a state change that includes the checked state
};

// Filled by updateAccessibility below. The event tests clear it after building their widget, so
// events raised during construction are not counted.
QList<Heard> heard;

} // namespace

// Offscreen no screen reader can switch accessibility on, and Qt drops every event before its
// update handler. This definition takes the place of Qt's own for the calls that shared
// libraries make, the library under test among them, and hears what they announce.
void QAccessible::updateAccessibility(QAccessibleEvent* event)
{
    // Every event is recorded. The value fields stay empty unless the event is a value change.
    Heard entry{event->object(), event->type(), QVariant(), QVariant(), false};
    if (event->type() == QAccessible::ValueChanged) {
        entry.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        QAccessibleInterface* iface = event->accessibleInterface();
        // A widget without a value interface leaves reads empty.
        if (iface && iface->valueInterface())
            entry.reads = iface->valueInterface()->currentValue();
    }
    if (event->type() == QAccessible::StateChanged)
        entry.checked = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked;
    heard << entry;
}

namespace {

// Turns what was heard into readable lines for a failure message. Event types print as their
// integer values.
QString describe(const QList<Heard>& entries)
{
    QStringList lines;
    for (const Heard& entry : entries)
        lines << QStringLiteral("event %1 value %2 checked %3")
                     .arg(entry.type)
                     .arg(entry.value.toString())
                     .arg(entry.checked);
    return lines.join(QLatin1Char('\n'));
}

using ValueChange = std::function<void(ValueWidget&)>;
using LampChange = std::function<void(StatusLamp&)>;

} // namespace

// QTest columns need metatypes for the enum and for both std::function types.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(ValueChange)
Q_DECLARE_METATYPE(LampChange)

class TestAccessible : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void value_data();
    void value();
    void lamp_data();
    void lamp();
    void valueEvents_data();
    void valueEvents();
    void lampEvents_data();
    void lampEvents();
};

// QTest calls init before every test function and every data row, so no row sees events left over
// from an earlier one.
void TestAccessible::init()
{
    heard.clear();
}

// current is the value expected after clamping. The description is expected both as the
// Description text and as the Value text.
void TestAccessible::value_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("current");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    const QString celsius = QStringLiteral("°C");
    QTest::newRow("thermometer as built")
        << Kind::Thermometer << -20.0 << 80.0 << 25.0 << celsius << 25.0 << QStringLiteral("温度计")
        << QStringLiteral("25.0 °C");
    // -7.26 is shown with one decimal, as -7.3.
    QTest::newRow("thermometer below zero, rounded to one decimal")
        << Kind::Thermometer << -20.0 << 80.0 << -7.26 << celsius << -7.26
        << QStringLiteral("温度计") << QStringLiteral("-7.3 °C");
    QTest::newRow("thermometer clamped to its maximum")
        << Kind::Thermometer << -20.0 << 80.0 << 120.0 << celsius << 80.0
        << QStringLiteral("温度计") << QStringLiteral("80.0 °C");
    QTest::newRow("gauge as built")
        << Kind::Gauge << 0.0 << 100.0 << 45.0 << QStringLiteral("%") << 45.0
        << QStringLiteral("圆形仪表") << QStringLiteral("45.0 %");
    QTest::newRow("gauge on a wide range")
        << Kind::Gauge << 0.0 << 8000.0 << 2500.0 << QStringLiteral("rpm") << 2500.0
        << QStringLiteral("圆形仪表") << QStringLiteral("2500.0 rpm");
    // A value of 3 on a 10..20 range is clamped up to 10.
    QTest::newRow("gauge clamped to its minimum")
        << Kind::Gauge << 10.0 << 20.0 << 3.0 << QStringLiteral("%") << 10.0
        << QStringLiteral("圆形仪表") << QStringLiteral("10.0 %");
    // With no unit the separating space is still appended, and the name stays empty.
    QTest::newRow("bare value widget without a unit keeps the space")
        << Kind::Value << -1.0 << 1.0 << 0.5 << QString() << 0.5 << QString()
        << QStringLiteral("0.5 ");
}

void TestAccessible::value()
{
    QFETCH(Kind, kind);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, value);
    QFETCH(QString, unit);
    QFETCH(double, current);
    QFETCH(QString, name);
    QFETCH(QString, description);

    const std::unique_ptr<ValueWidget> widget = make(kind);
    // The range is set before the value, so the value is clamped against the new range. For
    // example, 3 on 10..20 becomes 10.
    widget->setRange(minimum, maximum);
    widget->setUnit(unit);
    widget->setValue(value);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget.get());
    QVERIFY(iface);
    QAccessibleValueInterface* values = iface->valueInterface();
    QVERIFY2(values, "no value interface");
    QCOMPARE(values->currentValue().toDouble(), current);
    QCOMPARE(values->minimumValue().toDouble(), minimum);
    QCOMPARE(values->maximumValue().toDouble(), maximum);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
    QCOMPARE(iface->text(QAccessible::Value), description);

    // A reader cannot move an instrument.
    values->setCurrentValue(minimum + (maximum - minimum) / 3);
    QCOMPARE(widget->value(), current);
}

void TestAccessible::lamp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("description");

    // The description is the caption, " · ", then the word for the current state. With no caption
    // it therefore starts with the separator.
    QTest::newRow("as built") << QStringLiteral("状态") << false << QStringLiteral("状态 · 灭");
    QTest::newRow("alarm lit") << QStringLiteral("报警") << true << QStringLiteral("报警 · 亮");
    QTest::newRow("alarm off") << QStringLiteral("报警") << false << QStringLiteral("报警 · 灭");
    QTest::newRow("no caption") << QString() << true << QStringLiteral(" · 亮");
    QTest::newRow("own word") << QStringLiteral("Pump") << true << QStringLiteral("Pump · running");
}

void TestAccessible::lamp()
{
    QFETCH(QString, text);
    QFETCH(bool, on);
    QFETCH(QString, description);

    StatusLamp lamp;
    lamp.setText(text);
    lamp.setOn(on);
    // Only the "Pump" row replaces the lit word with its own word.
    if (text == QLatin1String("Pump"))
        lamp.setOnText(QStringLiteral("running"));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&lamp);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("状态指示灯"));
    QCOMPARE(iface->text(QAccessible::Description), description);
    QCOMPARE(iface->text(QAccessible::Value), description);
    // The accessible checked state mirrors whether the lamp is on.
    QCOMPARE(bool(iface->state().checked), on);
    QVERIFY2(!iface->valueInterface(), "a lamp has no value to read");
}

void TestAccessible::valueEvents_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<ValueChange>("change");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QVariant>("announced");

    using Change = ValueChange;
    // Lists the event types expected, in the order they should be heard. announced is the value a
    // ValueChanged must carry and read back.
    const QList<int> valueOnly{QAccessible::ValueChanged};
    const QList<int> none;
    const double nan = std::numeric_limits<double>::quiet_NaN();

    QTest::newRow("thermometer value")
        << Kind::Thermometer << Change([](ValueWidget& w) { w.setValue(30); }) << valueOnly
        << QVariant(30.0);
    QTest::newRow("gauge value clamped")
        << Kind::Gauge << Change([](ValueWidget& w) { w.setValue(250); }) << valueOnly
        << QVariant(100.0);
    // A gauge as built holds 45, so the range 50..60 pulls it up to 50 and announces 50.
    QTest::newRow("range that moves the value")
        << Kind::Gauge << Change([](ValueWidget& w) { w.setRange(50, 60); }) << valueOnly
        << QVariant(50.0);
    QTest::newRow("maximum below the value")
        << Kind::Thermometer << Change([](ValueWidget& w) { w.setMaximum(10); }) << valueOnly
        << QVariant(10.0);
    // 45 already lies inside 0..50, so nothing changes and nothing is announced.
    QTest::newRow("range around the value")
        << Kind::Gauge << Change([](ValueWidget& w) { w.setRange(0, 50); }) << none << QVariant();
    // The thermometer as built already holds 25, so setting 25 again raises no event.
    QTest::newRow("same value") << Kind::Thermometer
                                << Change([](ValueWidget& w) { w.setValue(25); }) << none
                                << QVariant();
    // Setting NaN must raise no event.
    QTest::newRow("not a number") << Kind::Value
                                  << Change([nan](ValueWidget& w) { w.setValue(nan); }) << none
                                  << QVariant();
    // A new unit changes only the description, not the value.
    QTest::newRow("unit") << Kind::Thermometer
                          << Change([](ValueWidget& w) { w.setUnit(QStringLiteral("K")); })
                          << QList<int>{QAccessible::DescriptionChanged} << QVariant();
}

void TestAccessible::valueEvents()
{
    QFETCH(Kind, kind);
    QFETCH(ValueChange, change);
    QFETCH(QList<int>, types);
    QFETCH(QVariant, announced);

    const std::unique_ptr<ValueWidget> widget = make(kind);
    // Cleared after construction, so only the change made by the row is counted.
    heard.clear();
    change(*widget);

    QList<int> heardTypes;
    for (const Heard& entry : qAsConst(heard)) {
        // Every event must name the widget itself as its object.
        QCOMPARE(entry.object, widget.get());
        heardTypes << entry.type;
    }
    QVERIFY2(heardTypes == types, qPrintable(describe(heard)));
    if (types.contains(QAccessible::ValueChanged)) {
        // Both the value carried by the event and the value read through the interface must match,
        // and so must the widget's own value.
        QCOMPARE(heard.first().value.toDouble(), announced.toDouble());
        QCOMPARE(heard.first().reads.toDouble(), announced.toDouble());
        QCOMPARE(widget->value(), announced.toDouble());
    }
}

void TestAccessible::lampEvents_data()
{
    QTest::addColumn<LampChange>("change");
    QTest::addColumn<QList<int>>("types");

    using Change = LampChange;
    // Each switch of the lamp announces the checked state first, then the new description.
    const QList<int> switched{QAccessible::StateChanged, QAccessible::DescriptionChanged};

    QTest::newRow("lit") << Change([](StatusLamp& l) { l.setOn(true); }) << switched;
    QTest::newRow("lit and off again") << Change([](StatusLamp& l) {
        l.setOn(true);
        l.setOn(false);
    }) << switched + switched;
    // A lamp as built is off, so switching it off again announces nothing.
    QTest::newRow("already off") << Change([](StatusLamp& l) { l.setOn(false); }) << QList<int>();
    QTest::newRow("caption") << Change([](StatusLamp& l) { l.setText(QStringLiteral("报警")); })
                             << QList<int>{QAccessible::DescriptionChanged};
    // Only the word of the state shown is read out.
    QTest::newRow("word shown") << Change([](StatusLamp& l) {
        // The lamp is off, so the off word is the one shown and changing it changes the
        // description.
        l.setOffText(QStringLiteral("停止"));
    }) << QList<int>{QAccessible::DescriptionChanged};
    QTest::newRow("word not shown")
        << Change([](StatusLamp& l) { l.setOnText(QStringLiteral("运行")); }) << QList<int>();
    QTest::newRow("colour is not read out")
        << Change([](StatusLamp& l) { l.setColor(Qt::red); }) << QList<int>();
}

// Builds the lamp before clearing heard, then checks the order of event types. Every StateChanged
// must carry the checked flag.
void TestAccessible::lampEvents()
{
    QFETCH(LampChange, change);
    QFETCH(QList<int>, types);

    StatusLamp lamp;
    heard.clear();
    change(lamp);

    QList<int> heardTypes;
    for (const Heard& entry : qAsConst(heard)) {
        QCOMPARE(entry.object, &lamp);
        heardTypes << entry.type;
        if (entry.type == QAccessible::StateChanged)
            QVERIFY2(entry.checked, "the switch is announced as the checked state");
    }
    QVERIFY2(heardTypes == types, qPrintable(describe(heard)));
}

// Creates the application object and runs every slot of TestAccessible with its data rows.
QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
