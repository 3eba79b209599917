// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Helpers that look at what a widget paints: its pixels on a transparent image, and the texts
// it draws with their place, font and colour, caught by a paint device of its own.

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextItem>
#include <QTransform>
#include <QVector>
#include <QWidget>
#include <QtGlobal>
#include <QtMath>
#include <climits>

// Only what the widget paints itself; everything else stays transparent.
inline QImage renderWidget(QWidget& widget, QSize size)
{
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The pixel that contains a point given in device coordinates.
inline QColor pixelAt(const QImage& image, QPointF point)
{
    return image.pixelColor(qFloor(point.x()), qFloor(point.y()));
}

// Antialiased edges blend a little; tolerance is per channel, alpha included.
inline bool sameColour(const QColor& actual, const QColor& expected, int tolerance = 24)
{
    return qAbs(actual.red() - expected.red()) <= tolerance &&
           qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance &&
           qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

inline QByteArray describe(const QColor& actual, const QColor& expected, QPointF point)
{
    return QStringLiteral("at (%1, %2): %3 (alpha %4), expected %5")
        .arg(point.x())
        .arg(point.y())
        .arg(actual.name())
        .arg(actual.alpha())
        .arg(expected.name())
        .toUtf8();
}

#define PROBE(image, point, expected)                                                              \
    do {                                                                                           \
        const QPointF probePoint_ = (point);                                                       \
        const QColor probeActual_ = pixelAt((image), probePoint_);                                 \
        QVERIFY2(sameColour(probeActual_, (expected)),                                             \
                 describe(probeActual_, (expected), probePoint_).constData());                     \
    } while (false)

struct DrawnText
{
    QString text;
    QRectF box; // baseline origin and advance, ascent and descent, in device coordinates
    QFont font;
    QColor colour;
};

class PaintRecorder : public QPaintDevice
{
public:
    explicit PaintRecorder(QSize size) : m_size(size) {}
    ~PaintRecorder() override = default;

    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QVector<DrawnText>& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return qRound(devicePixelRatioFScale());
        }
        return QPaintDevice::metric(metric);
    }

private:
    // Claims every feature so that the painter hands over text items, rectangles, ellipses and
    // lines as they are, instead of outlines.
    class Engine : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
            if (state.state() & DirtyPen)
                m_colour = state.pen().color();
        }

        // Shapes are looked at in pixels; here only the texts count.
        using QPaintEngine::drawEllipse;
        using QPaintEngine::drawLines;
        using QPaintEngine::drawPoints;
        using QPaintEngine::drawPolygon;
        using QPaintEngine::drawRects;
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

        // A line of mixed scripts arrives as several items, each starting where the last ended;
        // they make one text.
        void drawTextItem(const QPointF& origin, const QTextItem& item) override
        {
            const QRectF box =
                m_transform.mapRect(QRectF(origin.x(), origin.y() - item.ascent(), item.width(),
                                           item.ascent() + item.descent()));
            const bool continues = !texts.isEmpty() && m_end.y() == origin.y() &&
                                   qAbs(m_end.x() - origin.x()) < 0.01 &&
                                   m_transform == m_lastTransform;
            m_end = origin + QPointF(item.width(), 0);
            m_lastTransform = m_transform;
            if (continues) {
                texts.last().text += item.text();
                texts.last().box |= box;
                return;
            }
            texts.append({item.text(), box, item.font(), m_colour});
        }

        QVector<DrawnText> texts;

    private:
        QTransform m_transform;
        QColor m_colour;
        QTransform m_lastTransform;
        QPointF m_end;
    };

    QSize m_size;
    mutable Engine m_engine;
};

// The texts a widget draws at the given size, in drawing order.
inline QVector<DrawnText> recordTexts(QWidget& widget, QSize size)
{
    widget.resize(size);
    PaintRecorder recorder(size);
    widget.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    return recorder.texts();
}

inline QStringList textsOf(const QVector<DrawnText>& drawn)
{
    QStringList texts;
    for (const DrawnText& text : drawn)
        texts << text.text;
    return texts;
}

// A widget that counts the paints following the repaints its setters request.
template <class Widget> class CountingPaints : public Widget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A requested repaint is an update request posted to the window; delivering the posted events
// paints it.
inline void flushPaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
