#pragma once

#include "tessaline_export.h"

#include <QString>
#include <QWidget>

namespace Tessaline {

// Holds a value inside a range, plus a unit; the painted instruments derive from it.
class TESSALINE_EXPORT ValueWidget : public QWidget
{
    Q_OBJECT
    // The range comes before the value, so that a form sets a value inside its own range.
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum NOTIFY rangeChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum NOTIFY rangeChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)
    Q_PROPERTY(QString unit READ unit WRITE setUnit NOTIFY unitChanged
                   STORED true DESIGNABLE true SCRIPTABLE true)

public:
    explicit ValueWidget(QWidget* parent = nullptr);
    ~ValueWidget() override;

    double value() const { return m_value; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    QString unit() const { return m_unit; }

public slots:
    void setValue(double value);
    void setMinimum(double value);
    void setMaximum(double value);
    void setRange(double minimum, double maximum);
    void setUnit(const QString& unit);

signals:
    void valueChanged(double value);
    void rangeChanged();
    void unitChanged(const QString& unit);

private:
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    QString m_unit;
};

} // namespace Tessaline
