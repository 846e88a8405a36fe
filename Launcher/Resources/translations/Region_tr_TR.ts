<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Region</name>
    <message>
        <source>Americas</source>
        <translation>Amerika</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Avrupa</translation>
    </message>
    <message>
        <source>Asia</source>
        <translation>Asya</translation>
    </message>
    <message>
        <source>Southeast Asia</source>
        <translation>Güneydoğu Asya</translation>
    </message>
    <message>
        <source>Korea / Taiwan</source>
        <translation>Kore / Tayvan</translation>
    </message>
    <message>
        <source>China</source>
        <translation>Çin</translation>
    </message>
</context>
</TS>
