// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "tessalinedesignerplugin.h"

#include <Tessaline/gaugewidget.h>
#include <Tessaline/statuslamp.h>
#include <Tessaline/thermometerwidget.h>
#include <Tessaline/valuewidget.h>

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// Each instantiation is a plain function matching TessalineWidgetPlugin::Factory, so a plugin can
// store how to build its widget without a subclass of its own; Designer passes the form's parent.
template <typename Widget> QWidget* create(QWidget* parent)
{
    return new Widget(parent);
}

// The widget box's icons: each widget drawn small in its own colours on a 64 × 64 canvas, bold
// enough to read at 16 pixels (a rendered widget is mostly empty space there).
const QColor blue("#255c93");
const QColor green("#2b8a7d");
const QColor red("#c85a47");
// The unfilled part of the gauge icon's track.
const QColor pale("#e0e8f0");

// A framed rounded box with a green bar inside, for the plain value widget; coordinates are on the
// 64 × 64 canvas that drawnIcon scales.
void drawValue(QPainter& painter)
{
    painter.setPen(QPen(blue, 5));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(6, 16, 52, 32), 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    painter.drawRect(QRectF(13, 25, 24, 14));
}

// A tube with a bulb overlapping its lower end; the red column and bulb fill come after both
// outlines, so they cover the bulb's outline where the tube meets it.
void drawThermometer(QPainter& painter)
{
    painter.setPen(QPen(blue, 4));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(24, 4, 16, 44), 8, 8);
    painter.drawEllipse(QRectF(17, 38, 30, 24));
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawRect(QRectF(28, 20, 8, 28));
    painter.drawEllipse(QRectF(22, 43, 20, 15));
}

void drawGauge(QPainter& painter)
{
    const QRectF track(8, 8, 48, 48);
    painter.setPen(QPen(pale, 8, Qt::SolidLine, Qt::FlatCap));
    // QPainter takes arc angles in sixteenths of a degree, counter-clockwise from 3 o'clock;
    // starting at -45° and spanning 270° runs from half past four over the top to half past seven,
    // leaving the gap at the bottom.
    painter.drawArc(track, -45 * 16, 270 * 16);
    painter.setPen(QPen(green, 8, Qt::SolidLine, Qt::FlatCap));
    // Starts at the track's 225° end, and the negative span runs clockwise; 160 of 270 degrees
    // shows the dial about 59 % full, as GaugeWidget draws it.
    painter.drawArc(track, 225 * 16, -160 * 16);
    painter.setPen(QPen(blue, 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(32, 32), QPointF(46, 20));
    painter.setBrush(blue);
    painter.drawEllipse(QPointF(32, 32), 4, 4);
}

// A lit green lamp with a translucent white highlight at its upper left and a blue bar beneath for
// the caption.
void drawLamp(QPainter& painter)
{
    painter.setPen(QPen(blue, 4));
    painter.setBrush(green);
    painter.drawEllipse(QRectF(10, 6, 44, 44));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 150));
    painter.drawEllipse(QRectF(20, 14, 12, 10));
    painter.setBrush(blue);
    painter.drawRoundedRect(QRectF(14, 54, 36, 6), 3, 3);
}

// Draws the same picture once for each listed size, so QIcon has a pixmap drawn at each of them to
// choose from; the scale maps the 64 × 64 canvas onto the pixmap, e.g. 16 / 64.0 = 0.25 for the
// 16-pixel one.
QIcon drawnIcon(void (*draw)(QPainter&))
{
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new QPixmap's contents are undefined; the transparent fill keeps the corners outside
        // the drawing see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);
        draw(painter);
        // The painter is ended before the pixmap is copied into the icon, so the copy holds the
        // finished drawing.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Stores one widget's details; factory and drawing are called later by createWidget() and icon().
TessalineWidgetPlugin::TessalineWidgetPlugin(const QString& className, const QString& objectName,
                                             const QString& header, const QString& toolTip,
                                             QSize geometry, Factory factory, Drawing drawing)
    : m_className(className), m_objectName(objectName), m_header(header), m_toolTip(toolTip),
      m_geometry(geometry), m_factory(factory), m_drawing(drawing)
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

// The tooltip text serves as the What's This text as well.
QString TessalineWidgetPlugin::whatsThis() const
{
    return m_toolTip;
}

QString TessalineWidgetPlugin::includeFile() const
{
    return m_header;
}

// Redrawn at five sizes on every call; nothing is cached.
QIcon TessalineWidgetPlugin::icon() const
{
    return drawnIcon(m_drawing);
}

// Designer will not let other widgets be dropped into these.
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

// Only records that it ran; nothing is registered with the form editor.
void TessalineWidgetPlugin::initialize(QDesignerFormEditorInterface*)
{
    m_initialized = true;
}

// The snippet Designer inserts when the widget is dropped: its class, object name and a geometry
// from the stored size, e.g. 330 × 330 for the gauge. Both names are substituted in a single arg()
// call, so a '%' inside them is never taken for a later placeholder; the two integers then fill %3
// and %4 in turn.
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

// Builds the four plugin objects, which this collection owns; the tooltips are translated once,
// here.
TessalineDesignerPlugin::TessalineDesignerPlugin(QObject* parent) : QObject(parent)
{
    // Translated where the application that loads the plugin installs Tessaline's translation.
    const auto tip = [](const char* text) {
        return QCoreApplication::translate("TessalineDesignerPlugin", text);
    };
    m_widgets = {
        new TessalineWidgetPlugin(
            QStringLiteral("Tessaline::ValueWidget"), QStringLiteral("valueWidget"),
            QStringLiteral("Tessaline/valuewidget.h"),
            tip(QT_TRANSLATE_NOOP("TessalineDesignerPlugin", "数值部件：带范围和单位的数值")),
            QSize(120, 120), create<Tessaline::ValueWidget>, drawValue),
        new TessalineWidgetPlugin(
            QStringLiteral("Tessaline::ThermometerWidget"), QStringLiteral("thermometerWidget"),
            QStringLiteral("Tessaline/thermometerwidget.h"),
            tip(QT_TRANSLATE_NOOP("TessalineDesignerPlugin", "温度计")), QSize(210, 330),
            create<Tessaline::ThermometerWidget>, drawThermometer),
        new TessalineWidgetPlugin(QStringLiteral("Tessaline::GaugeWidget"),
                                  QStringLiteral("gaugeWidget"),
                                  QStringLiteral("Tessaline/gaugewidget.h"),
                                  tip(QT_TRANSLATE_NOOP("TessalineDesignerPlugin", "圆形仪表")),
                                  QSize(330, 330), create<Tessaline::GaugeWidget>, drawGauge),
        new TessalineWidgetPlugin(QStringLiteral("Tessaline::StatusLamp"),
                                  QStringLiteral("statusLamp"),
                                  QStringLiteral("Tessaline/statuslamp.h"),
                                  tip(QT_TRANSLATE_NOOP("TessalineDesignerPlugin", "状态指示灯")),
                                  QSize(200, 160), create<Tessaline::StatusLamp>, drawLamp),
    };
}

// Deletes the plugin objects made in the constructor; Designer only receives the list through
// customWidgets().
TessalineDesignerPlugin::~TessalineDesignerPlugin()
{
    qDeleteAll(m_widgets);
}

QList<QDesignerCustomWidgetInterface*> TessalineDesignerPlugin::customWidgets() const
{
    // A copy of the list; the objects it points to stay owned by this collection.
    return m_widgets;
}
