// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "tessaline_export.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>

namespace Tessaline {

/**
 * \class Tessaline::StatusLamp statuslamp.h <Tessaline/statuslamp.h>
 * \brief A round indicator lamp with a caption naming its state.
 *
 * The lamp is lit in its color while on and pale grey-blue while off. Underneath, the caption
 * reads the text, " · " and the state word, onText (default "亮") or offText (default "灭"),
 * for example "报警 · 亮". A screen reader reads the same caption, and switching the lamp is
 * announced to it as a change of the checked state.
 *
 * A new lamp is off, with the color "#2b8a7d", the text "状态", a minimum size hint of
 * 100 × 90 pixels and the accessible name "状态指示灯". The default texts are translatable
 * (context "Tessaline::StatusLamp").
 */
class TESSALINE_EXPORT StatusLamp : public QWidget
{
    Q_OBJECT
    /**
     * \property Tessaline::StatusLamp::on
     * \brief Whether the lamp is lit; default off.
     * \sa setOn(), onChanged()
     */
    Q_PROPERTY(
        bool on READ isOn WRITE setOn NOTIFY onChanged STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::StatusLamp::color
     * \brief The color of the lit lamp; always valid, default "#2b8a7d".
     *
     * A change while the lamp is off is kept and shows when it is lit.
     * \sa setColor(), colorChanged()
     */
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::StatusLamp::text
     * \brief The caption shown before the state word; default "状态".
     * \sa setText(), textChanged()
     */
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::StatusLamp::onText
     * \brief The state word of the lit lamp; default "亮".
     * \sa setOnText(), onTextChanged()
     */
    Q_PROPERTY(QString onText READ onText WRITE setOnText NOTIFY onTextChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    /**
     * \property Tessaline::StatusLamp::offText
     * \brief The state word of the dark lamp; default "灭".
     * \sa setOffText(), offTextChanged()
     */
    Q_PROPERTY(QString offText READ offText WRITE setOffText NOTIFY offTextChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)

public:
    /** Constructs a lamp that is off, with the caption "状态", as a child of \a parent. */
    explicit StatusLamp(QWidget* parent = nullptr);
    /** Destroys the widget. */
    ~StatusLamp() override;

    /** Returns whether the lamp is lit. \sa setOn() */
    bool isOn() const;
    /** Returns whether the lamp is lit; the same as isOn(), kept for existing callers. */
    bool on() const;
    /** Returns the color of the lit lamp. \sa setColor() */
    QColor color() const;
    /** Returns the caption text. \sa setText() */
    QString text() const;
    /** Returns the state word of the lit lamp. \sa setOnText() */
    QString onText() const;
    /** Returns the state word of the dark lamp. \sa setOffText() */
    QString offText() const;

    /** Returns 200 × 160 pixels, whatever the state. */
    QSize sizeHint() const override;
    /** Returns 100 × 90 pixels: the smallest size at which the caption stays legible. */
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    /** Lights the lamp if \a on is true, switches it off otherwise; emits onChanged() on a change.
     */
    void setOn(bool on);
    /**
     * Sets the color of the lit lamp to \a color and emits colorChanged(); an invalid color or
     * the current one is ignored.
     */
    void setColor(const QColor& color);
    /** Sets the caption to \a text and emits textChanged() if it changed. */
    void setText(const QString& text);
    /** Sets the state word of the lit lamp to \a text and emits onTextChanged() if it changed. */
    void setOnText(const QString& text);
    /** Sets the state word of the dark lamp to \a text and emits offTextChanged() if it changed. */
    void setOffText(const QString& text);

protected:
    /** Paints the lamp and its caption; the whole widget is painted whatever the \a event's region.
     */
    void paintEvent(QPaintEvent* event) override;
    /**
     * On a change of the application's language, retranslates the default texts that the lamp
     * still shows (caption, state words, accessible name); texts set by the program stay.
     */
    void changeEvent(QEvent* event) override;

Q_SIGNALS:
    /** Emitted with the new state \a on whenever the lamp is switched. */
    void onChanged(bool on);
    /** Emitted with the new \a color whenever the color changes. */
    void colorChanged(const QColor& color);
    /** Emitted with the new \a text whenever the caption changes. */
    void textChanged(const QString& text);
    /** Emitted with the new \a text whenever the state word of the lit lamp changes. */
    void onTextChanged(const QString& text);
    /** Emitted with the new \a text whenever the state word of the dark lamp changes. */
    void offTextChanged(const QString& text);

private:
    class Private;
    std::unique_ptr<Private> const d;
};

} // namespace Tessaline
