<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Willkommen bei Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Erkunden Sie eine Welt uralter Ruinen</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Sammeln Sie Verbündete für die kommenden Schlachten</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Meistern Sie neue Fähigkeiten</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Ihr Abenteuer beginnt bald</translation>
    </message>
</context>
</TS>
