<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>InstallScreen</name>
    <message>
        <source>Install</source>
        <comment>allcaps</comment>
        <translation>Установить</translation>
    </message>
    <message>
        <source>Manual</source>
        <comment>allcaps</comment>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Exit</source>
        <comment>allcaps</comment>
        <translation>Выход</translation>
    </message>
</context>
</TS>
