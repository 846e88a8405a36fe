<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Benvenuto in Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Esplora un mondo di rovine antiche</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Raduna alleati per le battaglie che ti attendono</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Padroneggia nuove abilità crescendo</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>La tua avventura inizia presto</translation>
    </message>
</context>
</TS>
