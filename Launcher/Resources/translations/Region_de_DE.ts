<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>Amerika</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europa</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>Asien</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>Südostasien</translation>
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
