<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>Americhe</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>Asia</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>Sud-est asiatico</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>Corea / Taiwan</translation>
    </message>
    <message>
        <source>China</source>
        <translation>Cina</translation>
    </message>
</context>
</TS>
