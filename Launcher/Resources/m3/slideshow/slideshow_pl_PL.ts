<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Slideshow</name>
    <message>
        <source>slide01</source>
        <translation>Witaj w Morrik III</translation>
    </message>
    <message>
        <source>slide02</source>
        <translation>Odkryj świat starożytnych ruin</translation>
    </message>
    <message>
        <source>slide03</source>
        <translation>Zbierz sojuszników na nadchodzące bitwy</translation>
    </message>
    <message>
        <source>slide04</source>
        <translation>Opanuj nowe umiejętności, rozwijając się</translation>
    </message>
    <message>
        <source>slide05</source>
        <translation>Twoja przygoda wkrótce się zacznie</translation>
    </message>
</context>
</TS>
