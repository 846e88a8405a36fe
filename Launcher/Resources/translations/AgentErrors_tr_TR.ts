<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="tr_TR">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Beklenmeyen bir disk hatası oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Beklenmeyen bir dosya yönetimi hatası oluştu.  Lütfen tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Gerekli bir dosya okunamadı.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Gerekli bir dosyaya yazılamadı.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Önemli bir dosyanın izinleri değiştirilemedi.  Lütfen yönetici olarak oturum aç ve tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Önemli bir dosya başlatılamadı.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.  Alternatif olarak yönetici olarak oturum açıp tekrar dene.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Gerekli bir dosya başka bir uygulama tarafından kilitlendi.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Bir klasöre başka bir uygulama tarafından kilitlendiği için erişilemedi.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent kayıt defterinde beklenmeyen bir hata oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Orvalis Update Agent kayıt defteri okunamadı. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent kayıt defterine yazılamadı.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Beklenmeyen bir şifre çözme hatası oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Beklenmeyen bir iş parçacığı hatası oluştu.  Lütfen bilgisayarını yeniden başlat ve tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>İş parçacığı oluşturulamadı.  Lütfen bilgisayarını yeniden başlat ve tekrar dene.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>Gerekli ayrıcalıklara sahip olmadığın için bu işlemi yapma iznin yok. Lütfen bu programı yönetici olarak çalıştırdığından emin ol ve tekrar dene. Windows kullanıyorsan, bilgisayarında değişikliklere izin vermek isteyip istemediğini soran bir pencere açılırsa "evet"i seç.

Bu hata tekrarlanırsa lütfen sistem yöneticinle konuş veya Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>İnternete bağlanılamadı.  Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Gerekli bir dosya indirilemedi.  Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>Bu indirme Vexmoor Tracker tarafından yetkilendirilmedi.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Sonraki yamayla ilgili bilgiler indirilemedi. Ağ bağlantını kontrol et.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Beklenmeyen bir akış hatası oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Akışlı indirme başlatılamadı. Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Beklenmeyen bir iletişim hatası oluştu.  Lütfen tekrar dene veya Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Beklenmeyen bir JSON iletişim hatası oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent'ta beklenmeyen bir hata oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Bu ürün veya oyun kimliği tanınmadı. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Orvalis Update Agent kayıt defteri için gereken bilgiler bulunamadı.  Lütfen tekrar dene.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent kayıt defteri için gereken bilgiler anlaşılamadı.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Orvalis Update Agent kayıt defteri için gereken bilgiler bulunamadı veya anlaşılamadı.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Bir yedek dosya indirilirken beklenmeyen bir hata oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Bir kaynak işlenirken beklenmeyen bir hata oluştu. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Bir alt kaynak eklenirken beklenmeyen bir hata oluştu. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Bu kaynak için bir görev aranırken beklenmeyen bir hata oluştu. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Bir kaynak oluşturulurken beklenmeyen bir hata oluştu. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Beklenmeyen bir sistem hatası oluştu. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Bilgisayarındaki İkincil Oturum Açma (Farklı Çalıştır...) hizmeti devre dışı; bu yüzden Vexmoor Agent beklendiği gibi çalışamıyor. Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.  Alternatif olarak yönetici olarak oturum açıp tekrar dene.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Yükleme sırasında beklenmeyen bir hata oluştu. Lütfen tekrar dene veya Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>Seçtiğin klasör kullanılamıyor. Lütfen başka bir klasör seç.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>Sabit diskinde yeterli alan yok. Lütfen biraz yer aç veya başka bir sürücü seçip tekrar dene.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Gerekli bir güncelleme indirilemedi. Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>Bu klasörü kullanma iznin yok.  Lütfen başka bir klasör seç veya bu programı yönetici olarak çalıştırdığından emin olup tekrar dene.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Beklenmeyen bir indirme hatası oluştu.  Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Devam etmek için Son Kullanıcı Lisans Sözleşmesi'ni kabul etmelisin.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>Seçtiğin yükleme tercihleri kullanılamıyor. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Bu oyunu yüklemek için gereken veriler bulunamadı.  Lütfen tekrar dene. Bu hata tekrarlanırsa %1 oyununu Orvalis üzerinden dijital indirme olarak yüklemeyi dene.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>Diskte %1 yüklemek için yeterli boş alan yok. Lütfen yer aç.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>İşletim sistemin %1 için minimum gereksinimleri karşılamıyor. Bu yükleme iptal edilecek.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Lütfen %1 etiketli diski tak.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>Bu konumda %1 adlı bir klasör zaten var.  Mevcut klasör değiştirilecek ve içindeki tüm dosyalar silinecek.  Onaylıyor musun?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>Dosya yolunun uzunluğu %1 olan en büyük boyutu aşıyor. Lütfen daha kısa adlı bir yola yüklemeyi dene.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Gerekli bir yükleme dosyası (%1) indirilemedi.  Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Yüklemen başlatılamadı.  Lütfen tekrar dene. Bu hata tekrarlanırsa %1 oyununu Orvalis üzerinden dijital indirme olarak yüklemeyi dene.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Kaldırma sırasında beklenmeyen bir hata oluştu. Lütfen tekrar dene veya %1 dosyalarını elle sil.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>%1 konumundaki klasör okunamadı.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.  Alternatif olarak yönetici olarak oturum açıp tekrar dene.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>%1 içinde beklenmeyen bir hata oluştu.  Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Bir seçenek (%1) Orvalis Update Agent'a iletilemedi. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Gerekli güncellemeleri denetlemek için sunucuya (%1) bağlanılamadı. Lütfen internet bağlantını kontrol et ve tekrar dene.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>%1, Orvalis ile yamalanamaz.  Güncellemek istiyorsan lütfen %1 üzerinde oturum aç.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>%1 konumundaki klasöre erişilemedi.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.  Alternatif olarak yönetici olarak oturum açıp tekrar dene.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis, sunucudan (%1) alınan güncelleme bilgilerini işleyemedi. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Bu seçenek değiştirilirken beklenmeyen bir hata oluştu: %1. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Sistemin %1 için önerilen minimum gereksinimleri karşılamıyor.  Devam edersen oyun deneyimin tatmin edici olmayabilir.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>%1 konumundaki klasöre yazılamadı.  Lütfen diğer tüm uygulamaları kapat, virüsten koruma yazılımını geçici olarak devre dışı bırak ve tekrar dene.  Alternatif olarak yönetici olarak oturum açıp tekrar dene.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>Uygulama (%1) ve sunucu (%2) düzgün iletişim kuramadı. Lütfen tekrar dene veya Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>%1 %2 denenirken beklenmeyen bir hata oluştu. Lütfen tekrar dene veya Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>%2 sürerken %1 yapamazsın.  Lütfen bekle veya %2 işlemini durdurup tekrar dene.  Bu hata tekrarlanırsa lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>İşlemcin %1 için önerilen minimum gereksinimleri karşılamıyor (minimum: %2).  Devam edersen oyun deneyimin tatmin edici olmayabilir.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>Uygulama (%1) ve sunucu (%2) düzgün iletişim kuramadı. Lütfen Müşteri Hizmetleri ile iletişime geç.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Sistem belleğin %1 için önerilen minimum gereksinimleri karşılamıyor (minimum: %2). Devam edersen oyun deneyimin tatmin edici olmayabilir.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Tercih ettiğin diller (%1, %2) %3 için kullanılamıyor.  Devam edersen %3 şu dilde yüklenecek: %4.</translation>
    </message>
</context>
</TS>
