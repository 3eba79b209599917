#pragma once

#include "tessaline_export.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace Tessaline {

// A round indicator lamp with a caption naming its state.
class TESSALINE_EXPORT StatusLamp : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(
        bool on READ on WRITE setOn NOTIFY onChanged STORED true DESIGNABLE true SCRIPTABLE true)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)

public:
    explicit StatusLamp(QWidget* parent = nullptr);
    ~StatusLamp() override;

    bool on() const { return m_on; }
    QColor color() const { return m_color; }
    QString text() const { return m_text; }

    QSize sizeHint() const override;

public slots:
    void setOn(bool on);
    void setColor(const QColor& color);
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    void onChanged(bool on);
    void colorChanged(const QColor& color);
    void textChanged(const QString& text);

private:
    bool m_on = false;
    QColor m_color = QColor("#2b8a7d");
    QString m_text = QStringLiteral("状态");
};

} // namespace Tessaline
