<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Tessaline::GaugeWidget</name>
    <message>
        <source>圆形仪表</source>
        <translation>Round gauge</translation>
    </message>
</context>
<context>
    <name>Tessaline::StatusLamp</name>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>亮</source>
        <translation>on</translation>
    </message>
    <message>
        <source>灭</source>
        <translation>off</translation>
    </message>
    <message>
        <source>状态指示灯</source>
        <translation>Status lamp</translation>
    </message>
</context>
<context>
    <name>Tessaline::ThermometerWidget</name>
    <message>
        <source>温度计</source>
        <translation>Thermometer</translation>
    </message>
</context>
<context>
    <name>TessalineDesignerPlugin</name>
    <message>
        <source>数值部件：带范围和单位的数值</source>
        <translation>Value widget: a value with a range and a unit</translation>
    </message>
    <message>
        <source>温度计</source>
        <translation>Thermometer</translation>
    </message>
    <message>
        <source>圆形仪表</source>
        <translation>Round gauge</translation>
    </message>
    <message>
        <source>状态指示灯</source>
        <translation>Status lamp</translation>
    </message>
</context>
</TS>
