<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Yükleniyor...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Oyun dosyaları yeniden yapılandırılıyor. Lütfen bekleyin.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Optimizasyon işlemini durdurmak istediğinize emin misiniz?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Yükleme tamamlandı</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>İptal ediliyor...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Başlatılıyor...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Oyun güncel</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Atla</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Onarılıyor...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Oyna</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Onarım tamamlandı.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Oyun başlatılıyor...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Yaklaşan bir yama için veriler indiriliyor.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Yeniden ayarlanıyor...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>%1 güncelleniyor</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Yükleme tamamlanmadı.  İptal etmek istediğinize emin misiniz?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Veriler indirilirken bilinmeyen bir hata (%1) oluştu.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>En son haberler, erişilebilir olduğunda burada görünecek.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>KURULUM</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>OYNANABİLİR</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>EN İYİ</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>DOSYALAR GÜNCELLENİYOR</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>KALAN TOPLAM İNDİRME:</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/sn</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>Şimdiye Kadarki Hikâye</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Oyun Rehberi</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Oyna</translation>
    </message>
</context>
</TS>
