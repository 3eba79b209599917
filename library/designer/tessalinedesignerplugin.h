// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// A forward declaration is enough: Drawing only takes a reference.
class QPainter;

// Describes one Tessaline widget to Qt Designer.
class TessalineWidgetPlugin : public QDesignerCustomWidgetInterface
{
public:
    using Factory = QWidget* (*)(QWidget* parent);
    // Draws the widget box's icon on a 64 × 64 canvas.
    using Drawing = void (*)(QPainter& painter);

    // className is what name() reports and the form XML names; objectName is the default name of a
    // dropped widget; header becomes includeFile(); geometry is the size written by domXml().
    TessalineWidgetPlugin(const QString& className, const QString& objectName,
                          const QString& header, const QString& toolTip, QSize geometry,
                          Factory factory, Drawing drawing);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget* createWidget(QWidget* parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface* core) override;
    QString domXml() const override;

private:
    QString m_className;
    QString m_objectName;
    QString m_header;
    QString m_toolTip;
    QSize m_geometry;
    // Set by the constructor; createWidget() and icon() call these.
    Factory m_factory = nullptr;
    Drawing m_drawing = nullptr;
    // Set by initialize() and only reported back by isInitialized().
    bool m_initialized = false;
};

// The four widgets of the library, in the widget box group "Tessaline".
class TessalineDesignerPlugin : public QObject, public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)

public:
    explicit TessalineDesignerPlugin(QObject* parent = nullptr);
    ~TessalineDesignerPlugin() override;

    QList<QDesignerCustomWidgetInterface*> customWidgets() const override;

private:
    // Owned: the four TessalineWidgetPlugin objects made in the constructor, deleted in the
    // destructor.
    QList<QDesignerCustomWidgetInterface*> m_widgets;
};
