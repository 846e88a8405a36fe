<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Cartella di installazione</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Cambia</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Accetto</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Scorri fino alla fine del contratto per continuare.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Lingue di installazione</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Cambia lingue</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 richiesti</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Scegli una cartella</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Impossibile installare.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Opzioni di installazione non valide. Riprova.</translation>
    </message>
</context>
</TS>
