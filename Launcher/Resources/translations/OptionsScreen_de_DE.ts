<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Installationsverzeichnis</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Ändern</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Zustimmen</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Sie müssen bis zum Ende der Vereinbarung scrollen, um fortzufahren.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Installationssprachen</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Sprachen ändern</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 erforderlich</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Installation nicht möglich.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Ungültige Installationsoptionen. Bitte versuchen Sie es erneut.</translation>
    </message>
</context>
</TS>
