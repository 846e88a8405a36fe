<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>Ameryka</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>Azja</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>Azja Południowo-Wschodnia</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>Korea / Tajwan</translation>
    </message>
    <message>
        <source>China</source>
        <translation>Chiny</translation>
    </message>
</context>
</TS>
