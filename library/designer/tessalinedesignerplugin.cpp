// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tessalinedesignerplugin.h"

#include <Tessaline/gaugewidget.h>
#include <Tessaline/statuslamp.h>
#include <Tessaline/thermometerwidget.h>
#include <Tessaline/valuewidget.h>

#include <QIcon>
#include <QPixmap>
#include <QScopedPointer>

namespace {

template <typename Widget> QWidget* create(QWidget* parent)
{
    return new Widget(parent);
}

} // namespace

TessalineWidgetPlugin::TessalineWidgetPlugin(const QString& className, const QString& objectName,
                                             const QString& header, const QString& toolTip,
                                             QSize geometry, Factory factory)
    : m_className(className), m_objectName(objectName), m_header(header), m_toolTip(toolTip),
      m_geometry(geometry), m_factory(factory)
{}

QString TessalineWidgetPlugin::name() const
{
    return m_className;
}

QString TessalineWidgetPlugin::group() const
{
    return QStringLiteral("Tessaline");
}

QString TessalineWidgetPlugin::toolTip() const
{
    return m_toolTip;
}

QString TessalineWidgetPlugin::whatsThis() const
{
    return m_toolTip;
}

QString TessalineWidgetPlugin::includeFile() const
{
    return m_header;
}

// The widget box shows the widget's own picture.
QIcon TessalineWidgetPlugin::icon() const
{
    QScopedPointer<QWidget> widget(m_factory(nullptr));
    widget->resize(m_geometry);
    QPixmap pixmap(m_geometry);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return QIcon(pixmap);
}

bool TessalineWidgetPlugin::isContainer() const
{
    return false;
}

QWidget* TessalineWidgetPlugin::createWidget(QWidget* parent)
{
    return m_factory(parent);
}

bool TessalineWidgetPlugin::isInitialized() const
{
    return m_initialized;
}

void TessalineWidgetPlugin::initialize(QDesignerFormEditorInterface*)
{
    m_initialized = true;
}

QString TessalineWidgetPlugin::domXml() const
{
    return QStringLiteral("<ui language=\"c++\">\n"
                          " <widget class=\"%1\" name=\"%2\">\n"
                          "  <property name=\"geometry\">\n"
                          "   <rect>\n"
                          "    <x>0</x>\n"
                          "    <y>0</y>\n"
                          "    <width>%3</width>\n"
                          "    <height>%4</height>\n"
                          "   </rect>\n"
                          "  </property>\n"
                          " </widget>\n"
                          "</ui>\n")
        .arg(m_className, m_objectName)
        .arg(m_geometry.width())
        .arg(m_geometry.height());
}

TessalineDesignerPlugin::TessalineDesignerPlugin(QObject* parent) : QObject(parent)
{
    m_widgets = {
        new TessalineWidgetPlugin(QStringLiteral("Tessaline::ValueWidget"),
                                  QStringLiteral("valueWidget"),
                                  QStringLiteral("Tessaline/valuewidget.h"),
                                  QStringLiteral("数值部件：带范围和单位的数值"), QSize(120, 120),
                                  create<Tessaline::ValueWidget>),
        new TessalineWidgetPlugin(
            QStringLiteral("Tessaline::ThermometerWidget"), QStringLiteral("thermometerWidget"),
            QStringLiteral("Tessaline/thermometerwidget.h"), QStringLiteral("温度计"),
            QSize(210, 330), create<Tessaline::ThermometerWidget>),
        new TessalineWidgetPlugin(
            QStringLiteral("Tessaline::GaugeWidget"), QStringLiteral("gaugeWidget"),
            QStringLiteral("Tessaline/gaugewidget.h"), QStringLiteral("圆形仪表"), QSize(330, 330),
            create<Tessaline::GaugeWidget>),
        new TessalineWidgetPlugin(
            QStringLiteral("Tessaline::StatusLamp"), QStringLiteral("statusLamp"),
            QStringLiteral("Tessaline/statuslamp.h"), QStringLiteral("状态指示灯"), QSize(200, 160),
            create<Tessaline::StatusLamp>),
    };
}

TessalineDesignerPlugin::~TessalineDesignerPlugin()
{
    qDeleteAll(m_widgets);
}

QList<QDesignerCustomWidgetInterface*> TessalineDesignerPlugin::customWidgets() const
{
    return m_widgets;
}
