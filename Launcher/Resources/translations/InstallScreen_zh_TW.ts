<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>InstallScreen</name>
    <message>
        <source>Install</source>
        <comment>allcaps</comment>
        <translation>安裝</translation>
    </message>
    <message>
        <source>Manual</source>
        <comment>allcaps</comment>
        <translation>手冊</translation>
    </message>
    <message>
        <source>Exit</source>
        <comment>allcaps</comment>
        <translation>離開</translation>
    </message>
</context>
</TS>
