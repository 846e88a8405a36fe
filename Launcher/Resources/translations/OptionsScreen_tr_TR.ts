<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Kurulum Dizini</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Değiştir</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Kabul Et</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Devam etmek için sözleşmeyi sonuna kadar kaydırmalısınız.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Kurulum Dilleri</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Dilleri Değiştir</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>%1 gerekli</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Bir Klasör Seçin</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Kurulamadı.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Geçersiz kurulum seçenekleri. Lütfen tekrar deneyin.</translation>
    </message>
</context>
</TS>
