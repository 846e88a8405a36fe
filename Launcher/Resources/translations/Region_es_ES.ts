<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>América</translation>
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
        <translation>Sudeste Asiático</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>Corea / Taiwán</translation>
    </message>
    <message>
        <source>China</source>
        <translation>China</translation>
    </message>
</context>
</TS>
