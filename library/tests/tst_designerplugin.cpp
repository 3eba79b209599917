// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include <QFileInfo>
#include <QPluginLoader>
#include <QXmlStreamReader>
#include <QtTest>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// The plugin as Designer sees it: loaded from its file, through the collection interface only.
class TestDesignerPlugin : public QObject
{
    Q_OBJECT

private slots:
    // Loads the plugin once for all rows; if loading fails, the loader's error string explains
    // why.
    void initTestCase();
    void cleanupTestCase();
    void widgets_data();
    void widgets();

private:
    // The plugin's file path is supplied at build time through TESSALINE_DESIGNER_PLUGIN.
    QPluginLoader m_loader{QStringLiteral(TESSALINE_DESIGNER_PLUGIN)};
    // The order of this list matches the index column in the data rows.
    QList<QDesignerCustomWidgetInterface*> m_widgets;
    // Holds the icons of the rows already run, so each new icon can be compared with all of the
    // earlier ones.
    QList<QImage> m_icons;
};

void TestDesignerPlugin::initTestCase()
{
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
    // This cast yields null unless the plugin instance declares the collection interface.
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(m_loader.instance());
    QVERIFY(collection);
    m_widgets = collection->customWidgets();
    // Exactly four widgets are expected.
    QCOMPARE(m_widgets.size(), 4);
}

void TestDesignerPlugin::cleanupTestCase()
{
    // Unloading happens last, because the interface pointers in m_widgets belong to the loaded
    // plugin.
    m_loader.unload();
}

void TestDesignerPlugin::widgets_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("header");
    // geometry is the default size the widget's DOM XML must give a form.
    QTest::addColumn<QSize>("geometry");

    QTest::newRow("value") << 0 << "Tessaline::ValueWidget"
                           << "Tessaline/valuewidget.h" << QSize(120, 120);
    QTest::newRow("thermometer") << 1 << "Tessaline::ThermometerWidget"
                                 << "Tessaline/thermometerwidget.h" << QSize(210, 330);
    QTest::newRow("gauge") << 2 << "Tessaline::GaugeWidget"
                           << "Tessaline/gaugewidget.h" << QSize(330, 330);
    QTest::newRow("lamp") << 3 << "Tessaline::StatusLamp"
                          << "Tessaline/statuslamp.h" << QSize(200, 160);
}

void TestDesignerPlugin::widgets()
{
    QFETCH(int, index);
    QFETCH(QString, className);
    QFETCH(QString, header);
    QFETCH(QSize, geometry);

    QDesignerCustomWidgetInterface* plugin = m_widgets.at(index);
    QCOMPARE(plugin->name(), className);
    QCOMPARE(plugin->group(), QStringLiteral("Tessaline"));
    QCOMPARE(plugin->includeFile(), header);
    // The named header must exist under the include directory.
    QVERIFY(QFileInfo::exists(QStringLiteral(TESSALINE_INCLUDE_DIR "/") + header));
    QVERIFY(!plugin->isContainer());
    QVERIFY(!plugin->toolTip().isEmpty());
    // An icon that reads at the widget box's size: mostly drawn, in strong colours.
    const QImage icon = plugin->icon().pixmap(32, 32).toImage();
    QCOMPARE(icon.size(), QSize(32, 32));
    // Of the 32 × 32 = 1024 pixels, more than 200 must be nearly opaque (alpha > 200), and more
    // than 100 must also have HSV saturation above 100 on the 0–255 scale.
    int drawn = 0;
    int strong = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor colour = icon.pixelColor(x, y);
            drawn += colour.alpha() > 200 ? 1 : 0;
            strong += colour.alpha() > 200 && colour.hsvSaturation() > 100 ? 1 : 0;
        }
    }
    QVERIFY2(drawn > 200 && strong > 100,
             qPrintable(QStringLiteral("%1 drawn, %2 strong").arg(drawn).arg(strong)));
    // QImage equality compares pixels, so two identical drawings count as a duplicate.
    QVERIFY2(!m_icons.contains(icon), "each widget has an icon of its own");
    m_icons << icon;

    QWidget parent;
    // The widget is created as a child of parent, so it is destroyed when parent goes out of
    // scope.
    QWidget* widget = plugin->createWidget(&parent);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), &parent);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);

    // The form gets the widget class and its default geometry.
    QXmlStreamReader xml(plugin->domXml());
    QString widgetClass;
    QSize size;
    // Walks the DOM XML. The class comes from the last widget element, and width and height are
    // taken wherever they appear.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("widget"))
            widgetClass = xml.attributes().value(QLatin1String("class")).toString();
        else if (xml.name() == QLatin1String("width"))
            size.setWidth(xml.readElementText().toInt());
        else if (xml.name() == QLatin1String("height"))
            size.setHeight(xml.readElementText().toInt());
    }
    // A malformed document stops the loop early, and its error string becomes the failure message.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(widgetClass, className);
    QCOMPARE(size, geometry);
}

QTEST_MAIN(TestDesignerPlugin)
#include "tst_designerplugin.moc"
