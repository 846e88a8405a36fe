<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Bienvenido a Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Explora un mundo de ruinas antiguas</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Reúne aliados para las batallas que se avecinan</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Domina nuevas habilidades a medida que creces</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Tu aventura empieza pronto</translation>
    </message>
</context>
</TS>
