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
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>%1 başlatıcısı zaten çalışıyor. %2 başlatıcısını çalıştırmadan önce lütfen onu kapat.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Oynayabilmen için %1 kurulumunun optimize edilmesi gerekiyor. Bu işlem 15-60 dakika sürer ve başladıktan sonra iptal edilmemelidir. Devam etmek istiyor musun?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Başla</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Başlatıcıyı kapat</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Lütfen oyun başlatıcısını oyun dizininden çalıştır.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Ürün kodu (%1) tanınmadı.</translation>
    </message>
</context>
</TS>
