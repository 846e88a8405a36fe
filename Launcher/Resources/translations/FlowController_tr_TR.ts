<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>%1, şu karakterlerden birini içeren bir klasörden başlatılamaz: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>%1 özellikleri alınamadı.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 zaten çalışıyor.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 yüklü değil.  Lütfen oyunu kendi kurulum programıyla yükle, ardından yeniden başlat.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher, bir Vexmoor oyunuyla aynı klasörde olmalıdır.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>%1 kurulum programı, adında özel karakterler (soru işareti gibi) bulunan bir klasördeyken çalışamaz. Lütfen programı başka bir klasöre taşı (veya klasörün adını değiştir) ve tekrar dene.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Bilinmeyen Tome Yolu Hatası (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Oyun zaten çalışıyor.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Araçlar güncellenemedi.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Araçlar</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Dahili bir hata oluştu, lütfen programı yeniden başlat.  Sorun devam ederse Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Bir iletişim hatası oluştu, lütfen programı yeniden başlat.  Sorun devam ederse Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
</context>
</TS>
