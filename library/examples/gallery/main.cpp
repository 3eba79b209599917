// SPDX-FileCopyrightText: 2026 Corvanti
// SPDX-License-Identifier: LGPL-2.1-or-later

// Shows the four Tessaline widgets side by side. With "--screenshot file.png" it renders the
// window offscreen into that file and exits; "--dark" shows it with a dark palette.

#include <Tessaline/gaugewidget.h>
#include <Tessaline/statuslamp.h>
#include <Tessaline/thermometerwidget.h>
#include <Tessaline/valuewidget.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QString screenshot;
    bool dark = false;
    // Every argument is scanned: a "--screenshot" with no file name after it is ignored, a later
    // one wins over an earlier, and "--dark" counts anywhere.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
        dark = dark || std::strcmp(argv[i], "--dark") == 0;
    }
    // A picture needs no display.
    if (!screenshot.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The platform variable above must be set before this constructor runs, since the platform is
    // chosen here.
    QApplication app(argc, argv);
    if (dark) {
        // Fusion draws with the application palette, so the dark colours reach the slider and
        // check box too.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette palette;
        const QColor text("#e6e9ef");
        palette.setColor(QPalette::Window, QColor("#2b2f36"));
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, QColor("#1e2126"));
        palette.setColor(QPalette::AlternateBase, QColor("#2b2f36"));
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, QColor("#353a42"));
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Highlight, QColor("#3a7bd5"));
        palette.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(palette);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessaline 仪表示例"));

    // The plain value widget paints nothing; here it holds the shared value and shows it in a
    // label of its own.
    auto* value = new Tessaline::ValueWidget;
    // The same range as the slider, so every slider position is a value inside the range.
    value->setRange(-20, 100);
    auto* valueLabel = new QLabel;
    valueLabel->setAlignment(Qt::AlignCenter);
    auto* valueLayout = new QVBoxLayout(value);
    valueLayout->addWidget(valueLabel);
    // Shows the value with one decimal and the range; run once now and again on each valueChanged.
    const auto showValue = [value, valueLabel] {
        valueLabel->setText(QStringLiteral("数值部件\n%1\n%2 … %3")
                                .arg(value->value(), 0, 'f', 1)
                                .arg(value->minimum())
                                .arg(value->maximum()));
    };
    showValue();

    auto* thermometer = new Tessaline::ThermometerWidget;
    auto* gauge = new Tessaline::GaugeWidget;
    auto* lamp = new Tessaline::StatusLamp;
    lamp->setText(QStringLiteral("报警"));
    lamp->setColor(QColor("#c85a47"));

    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(-20, 100);
    auto* lampBox = new QCheckBox(QStringLiteral("点亮状态灯"));

    // The value widget is the one source: the slider sets it, and the thermometer, gauge and label
    // follow its valueChanged.
    QObject::connect(slider, &QSlider::valueChanged, value, &Tessaline::ValueWidget::setValue);
    QObject::connect(value, &Tessaline::ValueWidget::valueChanged, thermometer,
                     &Tessaline::ThermometerWidget::setValue);
    QObject::connect(value, &Tessaline::ValueWidget::valueChanged, gauge,
                     &Tessaline::GaugeWidget::setValue);
    // The label is the context object, so this connection ends when the label is destroyed.
    QObject::connect(value, &Tessaline::ValueWidget::valueChanged, valueLabel, showValue);
    QObject::connect(lampBox, &QCheckBox::toggled, lamp, &Tessaline::StatusLamp::setOn);

    auto* widgets = new QHBoxLayout;
    widgets->addWidget(value);
    widgets->addWidget(thermometer);
    widgets->addWidget(gauge);
    widgets->addWidget(lamp);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("数值")));
    controls->addWidget(slider, 1);
    controls->addWidget(lampBox);
    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(widgets, 1);
    layout->addLayout(controls);

    // Set after the connections, so 62 travels through setValue to every widget and toggled lights
    // the lamp.
    slider->setValue(62);
    lampBox->setChecked(true);

    // Every widget at its preferred size, beyond the default share of a small screen.
    window.resize(window.sizeHint());
    window.show();
    // Without "--screenshot" the event loop runs; otherwise the shown window is grabbed once and
    // the program returns without it.
    if (screenshot.isEmpty())
        return app.exec();
    // grab() renders the window into a pixmap; save() picks the format from the file name's suffix
    // and returns false on failure, giving exit code 1.
    if (!window.grab().save(screenshot)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(screenshot));
        return 1;
    }
    return 0;
}
