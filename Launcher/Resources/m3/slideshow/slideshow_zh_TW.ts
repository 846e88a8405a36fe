<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>歡迎來到 Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>探索遍布遠古遺跡的世界</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>為即將到來的戰鬥召集盟友</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>在成長中掌握新技能</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>你的冒險即將開始</translation>
    </message>
</context>
</TS>
