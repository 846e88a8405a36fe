<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>美洲</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>歐洲</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>亞洲</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>東南亞</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>韓國 / 台灣</translation>
    </message>
    <message>
        <source>China</source>
        <translation>中國</translation>
    </message>
</context>
</TS>
