<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Install Directory</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Change</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Agree</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>You must scroll to the end of the agreement to continue.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Install Languages</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Change Languages</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 required</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Choose a Folder</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Could not install.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Invalid installation options. Please try again.</translation>
    </message>
</context>
</TS>
