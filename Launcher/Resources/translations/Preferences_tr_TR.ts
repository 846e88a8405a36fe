<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Oyun tercihleri</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Görüntü modu:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Pencere</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Pencere (tam ekran)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Tam ekran</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Donanım ses hızlandırma</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Grafik arabirimi:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>32 bit istemciyi başlat</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Dil:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Varsayılan</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>İptal</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Metin dili:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Konuşma dili:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Bölge:</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Tamam</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>İptal</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Tüm oyun tercihlerini sıfırlamak istediğinden emin misin?</translation>
    </message>
</context>
</TS>
