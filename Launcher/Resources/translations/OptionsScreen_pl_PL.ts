<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Katalog instalacji</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Zmień</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Akceptuję</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Aby kontynuować, przewiń umowę do końca.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Języki instalacji</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Zmień języki</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>Wymagane: %1</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Wybierz folder</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Nie można zainstalować.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Nieprawidłowe opcje instalacji. Spróbuj ponownie.</translation>
    </message>
</context>
</TS>
