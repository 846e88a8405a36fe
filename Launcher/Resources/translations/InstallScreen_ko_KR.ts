<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>InstallScreen</name>
    <message>
        <source>Install</source>
        <comment>allcaps</comment>
        <translation>설치</translation>
    </message>
    <message>
        <source>Manual</source>
        <comment>allcaps</comment>
        <translation>설명서</translation>
    </message>
    <message>
        <source>Exit</source>
        <comment>allcaps</comment>
        <translation>종료</translation>
    </message>
</context>
</TS>
