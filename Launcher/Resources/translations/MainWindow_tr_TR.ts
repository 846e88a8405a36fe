<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Seçenekler</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Bilgi</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Yardım</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Oyun tercihleri</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Oyun tercihlerini sıfırla</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>İndirme tercihleri</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Ebeveyn denetimi</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Açık testi indir</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Açık testi oyna</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Dil tercihleri</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Bağlantı bilgileri</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Topluluk sitesi</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Forumlar</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Teknik destek</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Onarım aracı</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>Onarım aracını çalıştırmak için %1 kapatılacak.  Devam etmek istiyor musun?</translation>
    </message>
</context>
</TS>
