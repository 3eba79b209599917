// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <Tessaline/GaugeWidget>
#include <Tessaline/StatusLamp>
#include <Tessaline/ThermometerWidget>

#include <QTranslator>
#include <QtTest>

using Tessaline::GaugeWidget;
using Tessaline::StatusLamp;
using Tessaline::ThermometerWidget;

// The default texts are Chinese; an application that installs the library's English translation
// before making the widgets gets them in English, names and lamp words alike.
class TestTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void english();
    void languageChange();
};

// Texts are read when a widget is made, so the lamp inside the braces, made before installation,
// still shows the Chinese source text, and only the widgets made afterwards come out in English.
void TestTranslation::english()
{
    QTranslator translator;
    // This form of load() builds the file name from the prefix, the separator and the locale's
    // names, so English finds a tessaline_en file in the resource directory; a missing file fails
    // here rather than in the comparisons.
    QVERIFY(translator.load(QLocale(QLocale::English), QStringLiteral("tessaline"),
                            QStringLiteral("_"), QStringLiteral(":/tessaline/translations")));
    // Chinese is the source language and has to come from the strings themselves, not from a file,
    // for the comparisons after removal to mean anything.
    QVERIFY(!QFile::exists(QStringLiteral(":/tessaline/translations/tessaline_zh.qm")));
    {
        StatusLamp lamp;
        QCOMPARE(lamp.text(), QStringLiteral("状态"));
    }
    QVERIFY(QCoreApplication::installTranslator(&translator));

    StatusLamp lamp;
    QCOMPARE(lamp.accessibleName(), QStringLiteral("Status lamp"));
    QCOMPARE(lamp.text(), QStringLiteral("Status"));
    QCOMPARE(lamp.onText(), QStringLiteral("on"));
    QCOMPARE(lamp.offText(), QStringLiteral("off"));
    QCOMPARE(ThermometerWidget().accessibleName(), QStringLiteral("Thermometer"));
    QCOMPARE(GaugeWidget().accessibleName(), QStringLiteral("Round gauge"));
    // The designer plugin's strings are looked up under their own context in the same installed
    // translation.
    QCOMPARE(QCoreApplication::translate("TessalineDesignerPlugin", "数值部件：带范围和单位的数值"),
             QStringLiteral("Value widget: a value with a range and a unit"));

    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QCOMPARE(StatusLamp().onText(), QStringLiteral("亮"));
}

// Widgets made before the translation is installed follow it where they still show their
// defaults; what the program set stays, and removing the translation brings the Chinese back.
void TestTranslation::languageChange()
{
    QWidget window;
    auto* lamp = new StatusLamp(&window);
    auto* named = new StatusLamp(&window);
    auto* thermometer = new ThermometerWidget(&window);
    auto* gauge = new GaugeWidget(&window);
    lamp->setOn(true);
    // This lamp overrides its text and on-text but not its off-text, so each text is followed or
    // kept on its own.
    named->setText(QStringLiteral("Pump"));
    named->setOnText(QStringLiteral("running"));
    gauge->setAccessibleName(QStringLiteral("Pressure"));
    // Retranslation emits textChanged once for the lamp still showing its default text and never
    // for the one whose text the program set.
    QSignalSpy texts(lamp, &StatusLamp::textChanged);
    QSignalSpy namedTexts(named, &StatusLamp::textChanged);

    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral("tessaline_en"),
                            QStringLiteral(":/tessaline/translations")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Installing a translator sends LanguageChange on to the widgets; delivering posted and
    // pending events first makes sure they have it before the checks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QCOMPARE(lamp->text(), QStringLiteral("Status"));
    QCOMPARE(lamp->onText(), QStringLiteral("on"));
    QCOMPARE(lamp->accessibleName(), QStringLiteral("Status lamp"));
    QCOMPARE(texts.count(), 1);
    QCOMPARE(named->text(), QStringLiteral("Pump"));
    QCOMPARE(named->onText(), QStringLiteral("running"));
    QCOMPARE(named->offText(), QStringLiteral("off"));
    QCOMPARE(namedTexts.count(), 0);
    QCOMPARE(thermometer->accessibleName(), QStringLiteral("Thermometer"));
    QCOMPARE(gauge->accessibleName(), QStringLiteral("Pressure"));

    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(lamp->text(), QStringLiteral("状态"));
    QCOMPARE(lamp->onText(), QStringLiteral("亮"));
    QCOMPARE(thermometer->accessibleName(), QStringLiteral("温度计"));
    QCOMPARE(named->text(), QStringLiteral("Pump"));
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
