<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>安裝目錄</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>變更</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>同意</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>您必須捲動到協議結尾才能繼續。</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>安裝語言</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>變更語言</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>需要 %1</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>選擇資料夾</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>無法安裝。</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>安裝選項無效。請再試一次。</translation>
    </message>
</context>
</TS>
