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
};

void TestTranslation::english()
{
    QTranslator translator;
    QVERIFY(translator.load(QLocale(QLocale::English), QStringLiteral("tessaline"),
                            QStringLiteral("_"), QStringLiteral(":/tessaline/translations")));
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
    QCOMPARE(QCoreApplication::translate("TessalineDesignerPlugin", "数值部件：带范围和单位的数值"),
             QStringLiteral("Value widget: a value with a range and a unit"));

    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QCOMPARE(StatusLamp().onText(), QStringLiteral("亮"));
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
