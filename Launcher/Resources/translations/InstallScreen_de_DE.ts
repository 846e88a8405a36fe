<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>InstallScreen</name>
    <message>
        <source>Install</source>
        <comment>allcaps</comment>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Manual</source>
        <comment>allcaps</comment>
        <translation>Handbuch</translation>
    </message>
    <message>
        <source>Exit</source>
        <comment>allcaps</comment>
        <translation>Beenden</translation>
    </message>
</context>
</TS>
