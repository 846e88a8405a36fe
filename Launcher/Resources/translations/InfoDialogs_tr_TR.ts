<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>İndirme bağlantı bilgileri alınamadı.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Devam eden bir indirme yok.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Tamamlanan: %1 / %2 (%%3)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>İndirilen: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>İndirme hızı: %1/sn</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Yerel adres: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Genel adres: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>P2P ile indirilen: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>P2P indirme hızı: %1/sn</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Doğrudan indirilen: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Doğrudan indirme hızı: %1/sn</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Yüklenen: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Yükleme hızı: %1/sn</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Bağlantı bilgileri</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Tamam</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>İndirici tercihleri</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Eşler arası aktarımı etkinleştir</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Ağ hızından bağımsız hızlı oyun</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Oynarken arka planda indir</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Çıktıktan sonra arka planda indir</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Lütfen en az bir dil seçin.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Kurulum dil(ler)i</translation>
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
</TS>
