<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>Americas</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europe</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>Asia</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>Southeast Asia</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>Korea / Taiwan</translation>
    </message>
    <message>
        <source>China</source>
        <translation>China</translation>
    </message>
</context>
</TS>
