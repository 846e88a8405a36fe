<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>Америка</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Европа</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>Азия</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>Юго-Восточная Азия</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>Корея / Тайвань</translation>
    </message>
    <message>
        <source>China</source>
        <translation>Китай</translation>
    </message>
</context>
</TS>
