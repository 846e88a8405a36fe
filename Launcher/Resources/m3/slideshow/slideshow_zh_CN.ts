<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>欢迎来到 Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>探索遍布远古遗迹的世界</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>为即将到来的战斗召集盟友</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>在成长中掌握新技能</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>你的冒险即将开始</translation>
    </message>
</context>
</TS>
