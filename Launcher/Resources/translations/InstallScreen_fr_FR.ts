<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>InstallScreen</name>
    <message>
        <source>Install</source>
        <comment>allcaps</comment>
        <translation>Installer</translation>
    </message>
    <message>
        <source>Manual</source>
        <comment>allcaps</comment>
        <translation>Manuel</translation>
    </message>
    <message>
        <source>Exit</source>
        <comment>allcaps</comment>
        <translation>Quitter</translation>
    </message>
</context>
</TS>
