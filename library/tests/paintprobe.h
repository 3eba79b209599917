#pragma once

// Helpers that look at what a widget paints: its pixels on a transparent image, and the texts
// and shapes it draws, caught by a paint device whose engine records every operation.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QMetaEnum>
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

// Every digit of a number, so that two computations agree only if they give the same double.
inline QString exact(double value)
{
    return QString::number(value, 'g', 17);
}

inline QString exact(QPointF point)
{
    return exact(point.x()) + QLatin1Char(',') + exact(point.y());
}

template <typename Enum> QString key(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}

inline QString colourText(const QColor& colour)
{
    return colour.alpha() == 255 ? colour.name() : colour.name(QColor::HexArgb);
}

// One line per paint operation, in order: the operation with its geometry in the painter's
// coordinates, then the pen, the brush (for what is filled), the transform and antialiasing.
// The recorder writes it from what a widget paints; a test writes the expected one with the
// same calls, setting the state as the painter would be set.
class PaintScript
{
public:
    QTransform transform;
    QPen pen;
    QBrush brush;
    bool antialiased = false;

    void rect(const QRectF& rect) { add(QStringLiteral("rect ") + rectText(rect), true); }
    void ellipse(const QRectF& rect) { add(QStringLiteral("ellipse ") + rectText(rect), true); }
    void line(const QLineF& line)
    {
        add(QStringLiteral("line ") + exact(line.p1()) + QLatin1Char(' ') + exact(line.p2()),
            false);
    }
    void path(const QPainterPath& path)
    {
        QString elements;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element element = path.elementAt(i);
            elements += QLatin1Char(' ');
            elements += QLatin1Char("MLCc"[element.type]);
            elements += exact(QPointF(element.x, element.y));
        }
        add(QStringLiteral("path") + elements, true);
    }
    // As QPainter::drawArc strokes it: a path along the ellipse, never filled, and nothing at
    // all for an arc of no length.
    void arc(const QRectF& rect, int start, int span)
    {
        QPainterPath path;
        path.arcMoveTo(rect, start / 16.0);
        path.arcTo(rect, start / 16.0, span / 16.0);
        if (path.isEmpty())
            return;
        const QBrush filling = brush;
        brush = Qt::NoBrush;
        this->path(path);
        brush = filling;
    }
    void text(const QString& text) { add(QStringLiteral("text ") + text, false); }
    // A line of mixed scripts is drawn in several runs; they make one text.
    void continueText(const QString& more) { m_items.last().operation += more; }
    void other(const QString& operation) { add(operation, true); }

    QStringList lines() const
    {
        QStringList lines;
        for (const Item& item : m_items)
            lines << item.operation + item.state;
        return lines;
    }

private:
    struct Item
    {
        QString operation;
        QString state;
    };

    static QString rectText(const QRectF& rect)
    {
        return exact(rect.x()) + QLatin1Char(' ') + exact(rect.y()) + QLatin1Char(' ') +
               exact(rect.width()) + QLatin1Char(' ') + exact(rect.height());
    }

    void add(const QString& operation, bool filled)
    {
        QString state = QStringLiteral(" | ");
        if (pen.style() == Qt::NoPen)
            state += QStringLiteral("no pen");
        else
            state += QStringLiteral("pen %1 %2 %3 %4 %5")
                         .arg(colourText(pen.color()), exact(pen.widthF()), key(pen.style()),
                              key(pen.capStyle()), key(pen.joinStyle()));
        if (filled && brush.style() == Qt::NoBrush)
            state += QStringLiteral(" | no brush");
        else if (filled)
            state +=
                QStringLiteral(" | brush %1 %2").arg(key(brush.style()), colourText(brush.color()));
        state += QStringLiteral(" | at %1 %2 %3 %4 %5 %6")
                     .arg(exact(transform.m11()), exact(transform.m12()), exact(transform.m21()),
                          exact(transform.m22()), exact(transform.dx()), exact(transform.dy()));
        if (!antialiased)
            state += QStringLiteral(" | aliased");
        m_items.append({operation, state});
    }

    QVector<Item> m_items;
};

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
    QStringList script() const { return m_engine.script.lines(); }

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
            if (state.state() & DirtyTransform) {
                m_transform = state.transform();
                script.transform = state.transform();
            }
            if (state.state() & DirtyPen) {
                m_colour = state.pen().color();
                script.pen = state.pen();
            }
            if (state.state() & DirtyBrush)
                script.brush = state.brush();
            if (state.state() & DirtyHints)
                script.antialiased = state.renderHints() & QPainter::Antialiasing;
        }

        using QPaintEngine::drawEllipse;
        using QPaintEngine::drawLines;
        using QPaintEngine::drawPoints;
        using QPaintEngine::drawPolygon;
        using QPaintEngine::drawRects;
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                script.rect(rects[i]);
        }
        void drawLines(const QLineF* lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                script.line(lines[i]);
        }
        void drawEllipse(const QRectF& rect) override { script.ellipse(rect); }
        void drawPath(const QPainterPath& path) override { script.path(path); }
        void drawPoints(const QPointF*, int count) override
        {
            script.other(QStringLiteral("points %1").arg(count));
        }
        void drawPolygon(const QPointF*, int count, PolygonDrawMode) override
        {
            script.other(QStringLiteral("polygon %1").arg(count));
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override
        {
            script.other(QStringLiteral("pixmap"));
        }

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
                script.continueText(item.text());
                return;
            }
            texts.append({item.text(), box, item.font(), m_colour});
            script.text(item.text());
        }

        QVector<DrawnText> texts;
        PaintScript script;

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

// Everything a widget paints at the given size, as a PaintScript.
inline QStringList recordPainting(QWidget& widget, QSize size)
{
    widget.resize(size);
    PaintRecorder recorder(size);
    widget.render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    return recorder.script();
}

inline QStringList textsOf(const QVector<DrawnText>& drawn)
{
    QStringList texts;
    for (const DrawnText& text : drawn)
        texts << text.text;
    return texts;
}
