// The Bootstrapper's texts. English is the reference column; each other locale lists its own
// wording of every key, except where the locale shows the English text by rule (csCZ and jaJP
// throughout, the secondary-logon text everywhere, three Turkish texts). Every translation keeps
// the English text's "%s" placeholders in the same number.
#include "Bootstrapper/Setup/LocalizedTextsData.h"

namespace Bootstrapper::Detail {

namespace {

// Sets both the default wording and the list of keys, in the order Keys() returns. A new text must
// be added here first; the other locales then show it in English until they get a row of their
// own. Renaming a key here alone leaves the old name behind in the translated columns, where it no
// longer replaces the English text. A key listed twice would also appear twice in Keys(). Three
// pairs share one wording: Downloading_Data with Downloading_Setup, Err_File_Write_Title with
// Err_IO_Title, and Err_No_Agent_Title with Err_No_Client_Title. The translations keep these pairs
// alike too.
constexpr TextRow kEnUS[] = {
    {"Checking_Version", "Checking for updates"},
    {"Downloading_Data", "Downloading new files"},
    {"Downloading_Setup", "Downloading new files"},
    {"Err_Admin_Required_Title",
     "To install this game, please run the Vexmoor Setup program while logged into this computer as an "
     "administrator."},
    {"Err_Agent_Launch_Title",
     "Failed to run a required program (Agent). Wait one minute and try again and if that doesn't work "
     "please "
     "restart your computer and try again."},
    {"Err_Client_Launch_Title",
     "Failed to launch the Vexmoor Launcher. Please restart your computer and try again."},
    {"Err_Client_Update_Title",
     "Failed to update the Vexmoor Launcher. Please check your internet connection and try again."},
    {"Err_Connection_Title",
     "We could not connect to the Orvalis patch service. Please check your internet connection and try "
     "again."},
    {"Err_Dir_Create_Title",
     "Failed to create a required directory(\"%s\"). Please make sure you are running this program as an "
     "administrator and try again."},
    {"Err_Disk_Full_Title",
     "Failed to install a required program due to insufficient space on your hard drive. Please clear some "
     "space "
     "on your hard drive and try again."},
    {"Err_Download_Title",
     "Failed to download a required update. Please check your internet connection and try again."},
    {"Err_Extract_Failed_Title", "Failed to extract required files from an archive. Please try again."},
    {"Err_File_Create_Title",
     "Failed to create a required file. Please make sure you are running this program as an administrator "
     "and "
     "try again."},
    {"Err_File_Open_Title",
     "Failed to open a required file. Please check your internet connection and try again."},
    {"Err_File_Write_Title",
     "An error occurred while writing to your hard drive. Please make sure your hard drive is not full and "
     "try "
     "again."},
    {"Err_Generic_Title", "An unexpected error has occurred. Please try again."},
    {"Err_IO_Title",
     "An error occurred while writing to your hard drive. Please make sure your hard drive is not full and "
     "try "
     "again."},
    {"Err_No_Agent_Title",
     "Failed to install a required program. Please check your internet connection and try again."},
    {"Err_No_Client_Title",
     "Failed to install a required program. Please check your internet connection and try again."},
    {"Err_SecondLogin_Disabled_Title",
     "Failed to run Vexmoor Setup as administrator. Please enable Secondary Logon service from "
     "Administrative "
     "Tools in your Control Panel."},
    {"Err_Server_Title", "Server error occurred."},
    {"Err_Setup_Launch_Title",
     "Failed to run a required program (Vexmoor Setup). Wait one minute and try again and if that doesn't "
     "work "
     "please restart your computer and try again."},
    {"Error",
     "%s\n\nPlease click the link below for more information or contact Customer Support if the problem "
     "persists."},
    {"ErrorCode", "Error code: %s"},
    {"Launching_Client", "Starting Vexmoor Launcher"},
    {"Menu_About", "About Vexmoor Setup"},
    {"Menu_Hide", "Hide Vexmoor Setup"},
    {"Menu_HideOthers", "Hide Others"},
    {"Menu_Quit", "Quit Vexmoor Setup"},
    {"Menu_ShowAll", "Show All"},
    {"Preparing_Install", "Preparing to install"},
    {"Updating_Agent", "Updating Vexmoor Update Agent"},
    {"Updating_Client", "Updating Vexmoor Launcher"},
    {"Updating_Files", "Updating installation files"},
    {"Updating_Setup", "Updating setup files"},
    {"WindowTitle_Choose_Folder", "Please choose a directory to install to:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Morrik III Setup"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Tharvex II Setup"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Dravoth Realms Setup"},
};

// Serves any system language whose first part is "de", so "de_AT" and "de_CH" show it too. The
// texts address the user formally with "Sie", and new ones need the same tone. Long texts are
// split into adjacent string literals, which the compiler joins with nothing between them, so the
// space at the end of a piece is part of the sentence. Removing it in "Minute und versuchen "
// would run two words together. Product setup titles say "Installation", while WindowTitle_Generic
// keeps the English name. This is also the one locale in which LocalizeDecimalSeparator changes
// number text.
constexpr TextRow kDeDE[] = {
    {"Checking_Version", "Suche nach Updates"},
    {"Downloading_Data", "Neue Dateien werden heruntergeladen"},
    {"Downloading_Setup", "Neue Dateien werden heruntergeladen"},
    {"Err_Admin_Required_Title",
     "Um dieses Spiel zu installieren, starten Sie das Programm Vexmoor Setup bitte, während Sie an diesem "
     "Computer als Administrator angemeldet sind."},
    {"Err_Agent_Launch_Title",
     "Ein benötigtes Programm (Agent) konnte nicht ausgeführt werden. Warten Sie eine Minute und versuchen "
     "Sie es "
     "erneut. Falls das nicht hilft, starten Sie Ihren Computer bitte neu und versuchen Sie es noch einmal."},
    {"Err_Client_Launch_Title",
     "Der Vexmoor Launcher konnte nicht gestartet werden. Bitte starten Sie Ihren Computer neu und versuchen "
     "Sie "
     "es erneut."},
    {"Err_Client_Update_Title",
     "Der Vexmoor Launcher konnte nicht aktualisiert werden. Bitte überprüfen Sie Ihre Internetverbindung "
     "und "
     "versuchen Sie es erneut."},
    {"Err_Connection_Title",
     "Wir konnten keine Verbindung zum Orvalis-Patchdienst herstellen. Bitte überprüfen Sie Ihre "
     "Internetverbindung und versuchen Sie es erneut."},
    {"Err_Dir_Create_Title",
     "Ein benötigtes Verzeichnis konnte nicht erstellt werden (\"%s\"). Bitte stellen Sie sicher, dass Sie "
     "dieses "
     "Programm als Administrator ausführen, und versuchen Sie es erneut."},
    {"Err_Disk_Full_Title",
     "Ein benötigtes Programm konnte wegen zu wenig Speicherplatz auf Ihrer Festplatte nicht installiert "
     "werden. "
     "Bitte schaffen Sie Platz auf Ihrer Festplatte und versuchen Sie es erneut."},
    {"Err_Download_Title",
     "Ein benötigtes Update konnte nicht heruntergeladen werden. Bitte überprüfen Sie Ihre "
     "Internetverbindung und "
     "versuchen Sie es erneut."},
    {"Err_Extract_Failed_Title",
     "Benötigte Dateien konnten nicht aus einem Archiv entpackt werden. Bitte versuchen Sie es erneut."},
    {"Err_File_Create_Title",
     "Eine benötigte Datei konnte nicht erstellt werden. Bitte stellen Sie sicher, dass Sie dieses Programm "
     "als "
     "Administrator ausführen, und versuchen Sie es erneut."},
    {"Err_File_Open_Title",
     "Eine benötigte Datei konnte nicht geöffnet werden. Bitte überprüfen Sie Ihre Internetverbindung und "
     "versuchen Sie es erneut."},
    {"Err_File_Write_Title",
     "Beim Schreiben auf Ihre Festplatte ist ein Fehler aufgetreten. Bitte stellen Sie sicher, dass Ihre "
     "Festplatte nicht voll ist, und versuchen Sie es erneut."},
    {"Err_Generic_Title", "Ein unerwarteter Fehler ist aufgetreten. Bitte versuchen Sie es erneut."},
    {"Err_IO_Title",
     "Beim Schreiben auf Ihre Festplatte ist ein Fehler aufgetreten. Bitte stellen Sie sicher, dass Ihre "
     "Festplatte nicht voll ist, und versuchen Sie es erneut."},
    {"Err_No_Agent_Title",
     "Ein benötigtes Programm konnte nicht installiert werden. Bitte überprüfen Sie Ihre Internetverbindung "
     "und "
     "versuchen Sie es erneut."},
    {"Err_No_Client_Title",
     "Ein benötigtes Programm konnte nicht installiert werden. Bitte überprüfen Sie Ihre Internetverbindung "
     "und "
     "versuchen Sie es erneut."},
    {"Err_Server_Title", "Ein Serverfehler ist aufgetreten."},
    {"Err_Setup_Launch_Title",
     "Ein benötigtes Programm (Vexmoor Setup) konnte nicht ausgeführt werden. Warten Sie eine Minute und "
     "versuchen "
     "Sie es erneut. Falls das nicht hilft, starten Sie Ihren Computer bitte neu und versuchen Sie es noch "
     "einmal."},
    {"Error",
     "%s\n\nBitte klicken Sie auf den Link unten, um weitere Informationen zu erhalten, oder wenden Sie sich "
     "an "
     "den Kundendienst, falls das Problem weiterhin besteht."},
    {"ErrorCode", "Fehlercode: %s"},
    {"Launching_Client", "Vexmoor Launcher wird gestartet"},
    {"Menu_About", "Über Vexmoor Setup"},
    {"Menu_Hide", "Vexmoor Setup ausblenden"},
    {"Menu_HideOthers", "Andere ausblenden"},
    {"Menu_Quit", "Vexmoor Setup beenden"},
    {"Menu_ShowAll", "Alle einblenden"},
    {"Preparing_Install", "Installation wird vorbereitet"},
    {"Updating_Agent", "Vexmoor Update Agent wird aktualisiert"},
    {"Updating_Client", "Vexmoor Launcher wird aktualisiert"},
    {"Updating_Files", "Installationsdateien werden aktualisiert"},
    {"Updating_Setup", "Setup-Dateien werden aktualisiert"},
    {"WindowTitle_Choose_Folder", "Bitte wählen Sie ein Verzeichnis für die Installation:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Morrik III Installation"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Tharvex II Installation"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Dravoth Realms Installation"},
};

// Spanish for Spain, chosen for a bare "es" or for region ES; other regions get the esMX column.
// The two columns are kept as separate full texts because wording differs throughout: here the
// computer is "ordenador", failures read "No se ha podido", and the user is told "vuelve a
// intentarlo". The tone is informal. Setup titles put the word first and join it with "de", as in
// "Instalación de", so a title cannot be built by adding a fixed suffix to a product name; that is
// why each title is a complete text.
constexpr TextRow kEsES[] = {
    {"Checking_Version", "Buscando actualizaciones"},
    {"Downloading_Data", "Descargando archivos nuevos"},
    {"Downloading_Setup", "Descargando archivos nuevos"},
    {"Err_Admin_Required_Title",
     "Para instalar este juego, ejecuta el programa Vexmoor Setup habiendo iniciado sesión en este ordenador "
     "como administrador."},
    {"Err_Agent_Launch_Title",
     "No se ha podido ejecutar un programa necesario (Agent). Espera un minuto y vuelve a intentarlo; si no "
     "funciona, reinicia el ordenador y vuelve a intentarlo."},
    {"Err_Client_Launch_Title",
     "No se ha podido iniciar Vexmoor Launcher. Reinicia el ordenador y vuelve a intentarlo."},
    {"Err_Client_Update_Title",
     "No se ha podido actualizar Vexmoor Launcher. Comprueba tu conexión a Internet y vuelve a intentarlo."},
    {"Err_Connection_Title",
     "No hemos podido conectar con el servicio de parches de Orvalis. Comprueba tu conexión a Internet y "
     "vuelve a "
     "intentarlo."},
    {"Err_Dir_Create_Title",
     "No se ha podido crear un directorio necesario (\"%s\"). Asegúrate de ejecutar este programa como "
     "administrador y vuelve a intentarlo."},
    {"Err_Disk_Full_Title",
     "No se ha podido instalar un programa necesario por falta de espacio en el disco duro. Libera espacio "
     "en el "
     "disco duro y vuelve a intentarlo."},
    {"Err_Download_Title",
     "No se ha podido descargar una actualización necesaria. Comprueba tu conexión a Internet y vuelve a "
     "intentarlo."},
    {"Err_Extract_Failed_Title",
     "No se han podido extraer archivos necesarios de un archivo comprimido. Vuelve a intentarlo."},
    {"Err_File_Create_Title",
     "No se ha podido crear un archivo necesario. Asegúrate de ejecutar este programa como administrador y "
     "vuelve "
     "a intentarlo."},
    {"Err_File_Open_Title",
     "No se ha podido abrir un archivo necesario. Comprueba tu conexión a Internet y vuelve a intentarlo."},
    {"Err_File_Write_Title",
     "Se ha producido un error al escribir en el disco duro. Asegúrate de que el disco duro no esté lleno y "
     "vuelve a intentarlo."},
    {"Err_Generic_Title", "Se ha producido un error inesperado. Vuelve a intentarlo."},
    {"Err_IO_Title",
     "Se ha producido un error al escribir en el disco duro. Asegúrate de que el disco duro no esté lleno y "
     "vuelve a intentarlo."},
    {"Err_No_Agent_Title",
     "No se ha podido instalar un programa necesario. Comprueba tu conexión a Internet y vuelve a "
     "intentarlo."},
    {"Err_No_Client_Title",
     "No se ha podido instalar un programa necesario. Comprueba tu conexión a Internet y vuelve a "
     "intentarlo."},
    {"Err_Server_Title", "Se ha producido un error del servidor."},
    {"Err_Setup_Launch_Title",
     "No se ha podido ejecutar un programa necesario (Vexmoor Setup). Espera un minuto y vuelve a "
     "intentarlo; si "
     "no funciona, reinicia el ordenador y vuelve a intentarlo."},
    {"Error",
     "%s\n\nHaz clic en el enlace de abajo para obtener más información o ponte en contacto con Atención al "
     "cliente si el problema continúa."},
    {"ErrorCode", "Código de error: %s"},
    {"Launching_Client", "Iniciando Vexmoor Launcher"},
    {"Menu_About", "Acerca de Vexmoor Setup"},
    {"Menu_Hide", "Ocultar Vexmoor Setup"},
    {"Menu_HideOthers", "Ocultar otros"},
    {"Menu_Quit", "Salir de Vexmoor Setup"},
    {"Menu_ShowAll", "Mostrar todo"},
    {"Preparing_Install", "Preparando la instalación"},
    {"Updating_Agent", "Actualizando Vexmoor Update Agent"},
    {"Updating_Client", "Actualizando Vexmoor Launcher"},
    {"Updating_Files", "Actualizando archivos de instalación"},
    {"Updating_Setup", "Actualizando archivos de configuración"},
    {"WindowTitle_Choose_Folder", "Elige un directorio de instalación:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Instalación de Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Instalación de Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Instalación de Dravoth Realms"},
};

// Spanish for the regions outside Spain: "es_MX", "es_AR" and "es-419" all arrive here through the
// "es-419" localisation. It uses "computadora", "No se pudo" and "inténtalo de nuevo" where the
// esES column has other words, and its setup titles say "Instalador de" instead of "Instalación
// de". A missing row falls back to English, not to the esES text, so a text added to one Spanish
// column has to be added to the other as well. The language name "Spanish" in SetTextLocale
// selects esES; this column needs "es_MX" or "esMX".
constexpr TextRow kEsMX[] = {
    {"Checking_Version", "Buscando actualizaciones"},
    {"Downloading_Data", "Descargando archivos nuevos"},
    {"Downloading_Setup", "Descargando archivos nuevos"},
    {"Err_Admin_Required_Title",
     "Para instalar este juego, ejecuta el programa Vexmoor Setup con una sesión de administrador en esta "
     "computadora."},
    {"Err_Agent_Launch_Title",
     "No se pudo ejecutar un programa requerido (Agent). Espera un minuto e inténtalo de nuevo; si eso no "
     "funciona, reinicia tu computadora e inténtalo otra vez."},
    {"Err_Client_Launch_Title",
     "No se pudo iniciar Vexmoor Launcher. Reinicia tu computadora e inténtalo de nuevo."},
    {"Err_Client_Update_Title",
     "No se pudo actualizar Vexmoor Launcher. Revisa tu conexión a internet e inténtalo de nuevo."},
    {"Err_Connection_Title",
     "No pudimos conectarnos al servicio de parches de Orvalis. Revisa tu conexión a internet e inténtalo de "
     "nuevo."},
    {"Err_Dir_Create_Title",
     "No se pudo crear un directorio requerido (\"%s\"). Asegúrate de ejecutar este programa como "
     "administrador e "
     "inténtalo de nuevo."},
    {"Err_Disk_Full_Title",
     "No se pudo instalar un programa requerido porque no hay suficiente espacio en tu disco duro. Libera "
     "espacio "
     "en tu disco duro e inténtalo de nuevo."},
    {"Err_Download_Title",
     "No se pudo descargar una actualización requerida. Revisa tu conexión a internet e inténtalo de nuevo."},
    {"Err_Extract_Failed_Title",
     "No se pudieron extraer archivos requeridos de un archivo. Inténtalo de nuevo."},
    {"Err_File_Create_Title",
     "No se pudo crear un archivo requerido. Asegúrate de ejecutar este programa como administrador e "
     "inténtalo "
     "de nuevo."},
    {"Err_File_Open_Title",
     "No se pudo abrir un archivo requerido. Revisa tu conexión a internet e inténtalo de nuevo."},
    {"Err_File_Write_Title",
     "Ocurrió un error al escribir en tu disco duro. Asegúrate de que tu disco duro no esté lleno e "
     "inténtalo de "
     "nuevo."},
    {"Err_Generic_Title", "Ocurrió un error inesperado. Inténtalo de nuevo."},
    {"Err_IO_Title",
     "Ocurrió un error al escribir en tu disco duro. Asegúrate de que tu disco duro no esté lleno e "
     "inténtalo de "
     "nuevo."},
    {"Err_No_Agent_Title",
     "No se pudo instalar un programa requerido. Revisa tu conexión a internet e inténtalo de nuevo."},
    {"Err_No_Client_Title",
     "No se pudo instalar un programa requerido. Revisa tu conexión a internet e inténtalo de nuevo."},
    {"Err_Server_Title", "Ocurrió un error del servidor."},
    {"Err_Setup_Launch_Title",
     "No se pudo ejecutar un programa requerido (Vexmoor Setup). Espera un minuto e inténtalo de nuevo; si "
     "eso no "
     "funciona, reinicia tu computadora e inténtalo otra vez."},
    {"Error",
     "%s\n\nHaz clic en el enlace de abajo para obtener más información o comunícate con Soporte al cliente "
     "si el "
     "problema persiste."},
    {"ErrorCode", "Código de error: %s"},
    {"Launching_Client", "Iniciando Vexmoor Launcher"},
    {"Menu_About", "Acerca de Vexmoor Setup"},
    {"Menu_Hide", "Ocultar Vexmoor Setup"},
    {"Menu_HideOthers", "Ocultar otros"},
    {"Menu_Quit", "Salir de Vexmoor Setup"},
    {"Menu_ShowAll", "Mostrar todo"},
    {"Preparing_Install", "Preparando la instalación"},
    {"Updating_Agent", "Actualizando Vexmoor Update Agent"},
    {"Updating_Client", "Actualizando Vexmoor Launcher"},
    {"Updating_Files", "Actualizando archivos de instalación"},
    {"Updating_Setup", "Actualizando archivos del instalador"},
    {"WindowTitle_Choose_Folder", "Elige un directorio para la instalación:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Instalador de Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Instalador de Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Instalador de Dravoth Realms"},
};

// Uses the formal "vous" form and the French habit of a space before a colon or semicolon, as in
// "Code d'erreur : %s"; that space is intended and should survive edits. Apostrophes need no
// escape inside these string literals, but the double quotes around the directory placeholder do.
// The column is used for any "fr" system language, so "fr_CA" and "fr_BE" show the same wording.
// Number text keeps its dot under this locale, since LocalizeDecimalSeparator acts for deDE alone.
constexpr TextRow kFrFR[] = {
    {"Checking_Version", "Recherche de mises à jour"},
    {"Downloading_Data", "Téléchargement des nouveaux fichiers"},
    {"Downloading_Setup", "Téléchargement des nouveaux fichiers"},
    {"Err_Admin_Required_Title",
     "Pour installer ce jeu, lancez le programme Vexmoor Setup en étant connecté à cet ordinateur en tant "
     "qu'administrateur."},
    {"Err_Agent_Launch_Title",
     "Impossible de lancer un programme nécessaire (Agent). Patientez une minute et réessayez ; si cela ne "
     "fonctionne pas, redémarrez votre ordinateur et réessayez."},
    {"Err_Client_Launch_Title",
     "Impossible de lancer Vexmoor Launcher. Redémarrez votre ordinateur et réessayez."},
    {"Err_Client_Update_Title",
     "Impossible de mettre à jour Vexmoor Launcher. Vérifiez votre connexion Internet et réessayez."},
    {"Err_Connection_Title",
     "Nous n'avons pas pu nous connecter au service de mise à jour d'Orvalis. Vérifiez votre connexion "
     "Internet "
     "et réessayez."},
    {"Err_Dir_Create_Title",
     "Impossible de créer un répertoire nécessaire (\"%s\"). Assurez-vous de lancer ce programme en tant "
     "qu'administrateur et réessayez."},
    {"Err_Disk_Full_Title",
     "Impossible d'installer un programme nécessaire faute d'espace sur votre disque dur. Libérez de "
     "l'espace sur "
     "votre disque dur et réessayez."},
    {"Err_Download_Title",
     "Impossible de télécharger une mise à jour nécessaire. Vérifiez votre connexion Internet et réessayez."},
    {"Err_Extract_Failed_Title",
     "Impossible d'extraire les fichiers nécessaires d'une archive. Veuillez réessayer."},
    {"Err_File_Create_Title",
     "Impossible de créer un fichier nécessaire. Assurez-vous de lancer ce programme en tant "
     "qu'administrateur et "
     "réessayez."},
    {"Err_File_Open_Title",
     "Impossible d'ouvrir un fichier nécessaire. Vérifiez votre connexion Internet et réessayez."},
    {"Err_File_Write_Title",
     "Une erreur s'est produite lors de l'écriture sur votre disque dur. Assurez-vous que votre disque dur "
     "n'est "
     "pas plein et réessayez."},
    {"Err_Generic_Title", "Une erreur inattendue s'est produite. Veuillez réessayer."},
    {"Err_IO_Title",
     "Une erreur s'est produite lors de l'écriture sur votre disque dur. Assurez-vous que votre disque dur "
     "n'est "
     "pas plein et réessayez."},
    {"Err_No_Agent_Title",
     "Impossible d'installer un programme nécessaire. Vérifiez votre connexion Internet et réessayez."},
    {"Err_No_Client_Title",
     "Impossible d'installer un programme nécessaire. Vérifiez votre connexion Internet et réessayez."},
    {"Err_Server_Title", "Une erreur de serveur s'est produite."},
    {"Err_Setup_Launch_Title",
     "Impossible de lancer un programme nécessaire (Vexmoor Setup). Patientez une minute et réessayez ; si "
     "cela "
     "ne fonctionne pas, redémarrez votre ordinateur et réessayez."},
    {"Error",
     "%s\n\nCliquez sur le lien ci-dessous pour plus d'informations ou contactez le service client si le "
     "problème "
     "persiste."},
    {"ErrorCode", "Code d'erreur : %s"},
    {"Launching_Client", "Lancement de Vexmoor Launcher"},
    {"Menu_About", "À propos de Vexmoor Setup"},
    {"Menu_Hide", "Masquer Vexmoor Setup"},
    {"Menu_HideOthers", "Masquer les autres"},
    {"Menu_Quit", "Quitter Vexmoor Setup"},
    {"Menu_ShowAll", "Tout afficher"},
    {"Preparing_Install", "Préparation de l'installation"},
    {"Updating_Agent", "Mise à jour de Vexmoor Update Agent"},
    {"Updating_Client", "Mise à jour de Vexmoor Launcher"},
    {"Updating_Files", "Mise à jour des fichiers d'installation"},
    {"Updating_Setup", "Mise à jour des fichiers du programme d'installation"},
    {"WindowTitle_Choose_Folder", "Veuillez choisir un répertoire d'installation :"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Installation de Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Installation de Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Installation de Dravoth Realms"},
};

// Addresses the user informally ("esegui", "riprova") and calls a directory "cartella", both in
// Err_Dir_Create_Title and in WindowTitle_Choose_Folder; the two should keep the same word. Any
// "it" system language leads here, for example "it_CH". SetTextLocale knows this locale only as
// "it_IT" or "itIT": the English word for the language is not in its list and would select enUS.
// Menu_HideOthers and Menu_ShowAll use feminine forms ("altre", "tutte"), so they have to be
// changed together.
constexpr TextRow kItIT[] = {
    {"Checking_Version", "Ricerca di aggiornamenti"},
    {"Downloading_Data", "Download dei nuovi file"},
    {"Downloading_Setup", "Download dei nuovi file"},
    {"Err_Admin_Required_Title",
     "Per installare questo gioco, esegui il programma Vexmoor Setup dopo aver effettuato l'accesso a questo "
     "computer come amministratore."},
    {"Err_Agent_Launch_Title",
     "Impossibile eseguire un programma necessario (Agent). Attendi un minuto e riprova; se il problema "
     "persiste, "
     "riavvia il computer e riprova."},
    {"Err_Client_Launch_Title", "Impossibile avviare Vexmoor Launcher. Riavvia il computer e riprova."},
    {"Err_Client_Update_Title",
     "Impossibile aggiornare Vexmoor Launcher. Controlla la connessione a Internet e riprova."},
    {"Err_Connection_Title",
     "Impossibile connettersi al servizio di aggiornamento di Orvalis. Controlla la connessione a Internet e "
     "riprova."},
    {"Err_Dir_Create_Title",
     "Impossibile creare una cartella necessaria (\"%s\"). Assicurati di eseguire questo programma come "
     "amministratore e riprova."},
    {"Err_Disk_Full_Title",
     "Impossibile installare un programma necessario per mancanza di spazio sul disco rigido. Libera spazio "
     "sul "
     "disco rigido e riprova."},
    {"Err_Download_Title",
     "Impossibile scaricare un aggiornamento necessario. Controlla la connessione a Internet e riprova."},
    {"Err_Extract_Failed_Title", "Impossibile estrarre i file necessari da un archivio. Riprova."},
    {"Err_File_Create_Title",
     "Impossibile creare un file necessario. Assicurati di eseguire questo programma come amministratore e "
     "riprova."},
    {"Err_File_Open_Title",
     "Impossibile aprire un file necessario. Controlla la connessione a Internet e riprova."},
    {"Err_File_Write_Title",
     "Si è verificato un errore durante la scrittura sul disco rigido. Assicurati che il disco rigido non "
     "sia "
     "pieno e riprova."},
    {"Err_Generic_Title", "Si è verificato un errore imprevisto. Riprova."},
    {"Err_IO_Title",
     "Si è verificato un errore durante la scrittura sul disco rigido. Assicurati che il disco rigido non "
     "sia "
     "pieno e riprova."},
    {"Err_No_Agent_Title",
     "Impossibile installare un programma necessario. Controlla la connessione a Internet e riprova."},
    {"Err_No_Client_Title",
     "Impossibile installare un programma necessario. Controlla la connessione a Internet e riprova."},
    {"Err_Server_Title", "Si è verificato un errore del server."},
    {"Err_Setup_Launch_Title",
     "Impossibile eseguire un programma necessario (Vexmoor Setup). Attendi un minuto e riprova; se il "
     "problema "
     "persiste, riavvia il computer e riprova."},
    {"Error",
     "%s\n\nFai clic sul collegamento qui sotto per maggiori informazioni o contatta l'Assistenza clienti se "
     "il "
     "problema persiste."},
    {"ErrorCode", "Codice di errore: %s"},
    {"Launching_Client", "Avvio di Vexmoor Launcher"},
    {"Menu_About", "Informazioni su Vexmoor Setup"},
    {"Menu_Hide", "Nascondi Vexmoor Setup"},
    {"Menu_HideOthers", "Nascondi altre"},
    {"Menu_Quit", "Esci da Vexmoor Setup"},
    {"Menu_ShowAll", "Mostra tutte"},
    {"Preparing_Install", "Preparazione dell'installazione"},
    {"Updating_Agent", "Aggiornamento di Vexmoor Update Agent"},
    {"Updating_Client", "Aggiornamento di Vexmoor Launcher"},
    {"Updating_Files", "Aggiornamento dei file di installazione"},
    {"Updating_Setup", "Aggiornamento dei file del programma di installazione"},
    {"WindowTitle_Choose_Folder", "Scegli una cartella di installazione:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Installazione di Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Installazione di Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Installazione di Dravoth Realms"},
};

// Launcher and setup window titles translate the words for launcher and setup, and so does
// WindowTitle_Generic, while messages and menu entries keep the program names in Latin letters. In
// Err_Dir_Create_Title the particle after the bracket belongs to the Korean noun before it, so the
// sentence stays correct whatever path replaces "%s". Placing the placeholder directly before a
// particle would lose that, because the particle's form depends on the sound it follows. One
// syllable takes several bytes in UTF-8, so these texts must not be cut or measured by byte as if
// they were letters.
constexpr TextRow kKoKR[] = {
    {"Checking_Version", "업데이트 확인 중"},
    {"Downloading_Data", "새 파일 다운로드 중"},
    {"Downloading_Setup", "새 파일 다운로드 중"},
    {"Err_Admin_Required_Title",
     "이 게임을 설치하려면 이 컴퓨터에 관리자로 로그인한 상태에서 Vexmoor Setup 프로그램을 실행하십시오."},
    {"Err_Agent_Launch_Title",
     "필요한 프로그램(Agent)을 실행하지 못했습니다. 1분 후 다시 시도하고, 그래도 안 되면 컴퓨터를 다시 "
     "시작한 후 "
     "다시 시도하십시오."},
    {"Err_Client_Launch_Title",
     "Vexmoor Launcher를 시작하지 못했습니다. 컴퓨터를 다시 시작한 후 다시 시도하십시오."},
    {"Err_Client_Update_Title",
     "Vexmoor Launcher를 업데이트하지 못했습니다. 인터넷 연결을 확인한 후 다시 시도하십시오."},
    {"Err_Connection_Title",
     "Orvalis 패치 서비스에 연결할 수 없습니다. 인터넷 연결을 확인한 후 다시 시도하십시오."},
    {"Err_Dir_Create_Title",
     "필요한 디렉터리(\"%s\")를 만들지 못했습니다. 이 프로그램을 관리자로 실행하고 있는지 확인한 후 다시 "
     "시도하십시오."},
    {"Err_Disk_Full_Title",
     "하드 드라이브의 공간이 부족하여 필요한 프로그램을 설치하지 못했습니다. 하드 드라이브의 공간을 확보한 "
     "후 다시 "
     "시도하십시오."},
    {"Err_Download_Title",
     "필요한 업데이트를 다운로드하지 못했습니다. 인터넷 연결을 확인한 후 다시 시도하십시오."},
    {"Err_Extract_Failed_Title", "압축 파일에서 필요한 파일을 추출하지 못했습니다. 다시 시도하십시오."},
    {"Err_File_Create_Title",
     "필요한 파일을 만들지 못했습니다. 이 프로그램을 관리자로 실행하고 있는지 확인한 후 다시 시도하십시오."},
    {"Err_File_Open_Title", "필요한 파일을 열지 못했습니다. 인터넷 연결을 확인한 후 다시 시도하십시오."},
    {"Err_File_Write_Title",
     "하드 드라이브에 쓰는 중 오류가 발생했습니다. 하드 드라이브가 가득 차 있지 않은지 확인한 후 다시 "
     "시도하십시오."},
    {"Err_Generic_Title", "예기치 않은 오류가 발생했습니다. 다시 시도하십시오."},
    {"Err_IO_Title",
     "하드 드라이브에 쓰는 중 오류가 발생했습니다. 하드 드라이브가 가득 차 있지 않은지 확인한 후 다시 "
     "시도하십시오."},
    {"Err_No_Agent_Title",
     "필요한 프로그램을 설치하지 못했습니다. 인터넷 연결을 확인한 후 다시 시도하십시오."},
    {"Err_No_Client_Title",
     "필요한 프로그램을 설치하지 못했습니다. 인터넷 연결을 확인한 후 다시 시도하십시오."},
    {"Err_Server_Title", "서버 오류가 발생했습니다."},
    {"Err_Setup_Launch_Title",
     "필요한 프로그램(Vexmoor Setup)을 실행하지 못했습니다. 1분 후 다시 시도하고, 그래도 안 되면 컴퓨터를 "
     "다시 "
     "시작한 후 다시 시도하십시오."},
    {"Error", "%s\n\n자세한 내용은 아래 링크를 클릭하십시오. 문제가 계속되면 고객 지원에 문의하십시오."},
    {"ErrorCode", "오류 코드: %s"},
    {"Launching_Client", "Vexmoor Launcher 시작 중"},
    {"Menu_About", "Vexmoor Setup 정보"},
    {"Menu_Hide", "Vexmoor Setup 가리기"},
    {"Menu_HideOthers", "기타 가리기"},
    {"Menu_Quit", "Vexmoor Setup 종료"},
    {"Menu_ShowAll", "모두 보기"},
    {"Preparing_Install", "설치 준비 중"},
    {"Updating_Agent", "Vexmoor Update Agent 업데이트 중"},
    {"Updating_Client", "Vexmoor Launcher 업데이트 중"},
    {"Updating_Files", "설치 파일 업데이트 중"},
    {"Updating_Setup", "설치 프로그램 파일 업데이트 중"},
    {"WindowTitle_Choose_Folder", "설치할 디렉터리를 선택하십시오:"},
    {"WindowTitle_M3Launcher", "Morrik III 런처"},
    {"WindowTitle_M3Setup", "Morrik III 설치"},
    {"WindowTitle_Generic", "Vexmoor 설치"},
    {"WindowTitle_TX2Launcher", "Tharvex II 런처"},
    {"WindowTitle_TX2Setup", "Tharvex II 설치"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms 런처"},
    {"WindowTitle_DRVSetup", "Dravoth Realms 설치"},
};

// Polish nouns change their ending with their role in the sentence. Messages about the launcher
// avoid this by putting "programu" before its name: that word carries the ending and the name
// stays as it is. New texts that mention a program are easiest to keep correct in the same way.
// Menu_About is turned round, with the name first, then a dash and "informacje", for the same
// effect. The tone is informal ("uruchom", "spróbuj"). SetTextLocale finds this column as "pl_PL"
// or "plPL", and the system language finds it by "pl" with any region.
constexpr TextRow kPlPL[] = {
    {"Checking_Version", "Sprawdzanie aktualizacji"},
    {"Downloading_Data", "Pobieranie nowych plików"},
    {"Downloading_Setup", "Pobieranie nowych plików"},
    {"Err_Admin_Required_Title",
     "Aby zainstalować tę grę, uruchom program Vexmoor Setup po zalogowaniu się na tym komputerze jako "
     "administrator."},
    {"Err_Agent_Launch_Title",
     "Nie udało się uruchomić wymaganego programu (Agent). Odczekaj minutę i spróbuj ponownie, a jeśli to "
     "nie "
     "pomoże, uruchom ponownie komputer i spróbuj jeszcze raz."},
    {"Err_Client_Launch_Title",
     "Nie udało się uruchomić programu Vexmoor Launcher. Uruchom ponownie komputer i spróbuj jeszcze raz."},
    {"Err_Client_Update_Title",
     "Nie udało się zaktualizować programu Vexmoor Launcher. Sprawdź połączenie z internetem i spróbuj "
     "ponownie."},
    {"Err_Connection_Title",
     "Nie udało się połączyć z usługą aktualizacji Orvalis. Sprawdź połączenie z internetem i spróbuj "
     "ponownie."},
    {"Err_Dir_Create_Title",
     "Nie udało się utworzyć wymaganego katalogu (\"%s\"). Upewnij się, że uruchamiasz ten program jako "
     "administrator, i spróbuj ponownie."},
    {"Err_Disk_Full_Title",
     "Nie udało się zainstalować wymaganego programu z powodu braku miejsca na dysku twardym. Zwolnij "
     "miejsce na "
     "dysku i spróbuj ponownie."},
    {"Err_Download_Title",
     "Nie udało się pobrać wymaganej aktualizacji. Sprawdź połączenie z internetem i spróbuj ponownie."},
    {"Err_Extract_Failed_Title", "Nie udało się wypakować wymaganych plików z archiwum. Spróbuj ponownie."},
    {"Err_File_Create_Title",
     "Nie udało się utworzyć wymaganego pliku. Upewnij się, że uruchamiasz ten program jako administrator, i "
     "spróbuj ponownie."},
    {"Err_File_Open_Title",
     "Nie udało się otworzyć wymaganego pliku. Sprawdź połączenie z internetem i spróbuj ponownie."},
    {"Err_File_Write_Title",
     "Wystąpił błąd podczas zapisu na dysk twardy. Upewnij się, że dysk nie jest pełny, i spróbuj ponownie."},
    {"Err_Generic_Title", "Wystąpił nieoczekiwany błąd. Spróbuj ponownie."},
    {"Err_IO_Title",
     "Wystąpił błąd podczas zapisu na dysk twardy. Upewnij się, że dysk nie jest pełny, i spróbuj ponownie."},
    {"Err_No_Agent_Title",
     "Nie udało się zainstalować wymaganego programu. Sprawdź połączenie z internetem i spróbuj ponownie."},
    {"Err_No_Client_Title",
     "Nie udało się zainstalować wymaganego programu. Sprawdź połączenie z internetem i spróbuj ponownie."},
    {"Err_Server_Title", "Wystąpił błąd serwera."},
    {"Err_Setup_Launch_Title",
     "Nie udało się uruchomić wymaganego programu (Vexmoor Setup). Odczekaj minutę i spróbuj ponownie, a "
     "jeśli to "
     "nie pomoże, uruchom ponownie komputer i spróbuj jeszcze raz."},
    {"Error",
     "%s\n\nKliknij poniższy link, aby uzyskać więcej informacji, lub skontaktuj się z obsługą klienta, "
     "jeśli "
     "problem nie ustąpi."},
    {"ErrorCode", "Kod błędu: %s"},
    {"Launching_Client", "Uruchamianie programu Vexmoor Launcher"},
    {"Menu_About", "Vexmoor Setup – informacje"},
    {"Menu_Hide", "Ukryj Vexmoor Setup"},
    {"Menu_HideOthers", "Ukryj pozostałe"},
    {"Menu_Quit", "Zakończ Vexmoor Setup"},
    {"Menu_ShowAll", "Pokaż wszystko"},
    {"Preparing_Install", "Przygotowywanie instalacji"},
    {"Updating_Agent", "Aktualizowanie programu Vexmoor Update Agent"},
    {"Updating_Client", "Aktualizowanie programu Vexmoor Launcher"},
    {"Updating_Files", "Aktualizowanie plików instalacyjnych"},
    {"Updating_Setup", "Aktualizowanie plików instalatora"},
    {"WindowTitle_Choose_Folder", "Wybierz katalog instalacji:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Instalator Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Instalator Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Instalator Dravoth Realms"},
};

// Brazilian Portuguese, and the column that the system language selects for every "pt" tag,
// "pt_PT" included, because the localisation list has a single "pt" row. In this variant "arquivo"
// means a file, so Err_Extract_Failed_Title calls the archive "pacote" to keep the two apart.
// Downloading is "baixar" and a directory is "diretório". These words differ from those in the
// ptPT column, so copying a text from one column to the other without rewording would mix the
// variants.
constexpr TextRow kPtBR[] = {
    {"Checking_Version", "Procurando atualizações"},
    {"Downloading_Data", "Baixando novos arquivos"},
    {"Downloading_Setup", "Baixando novos arquivos"},
    {"Err_Admin_Required_Title",
     "Para instalar este jogo, execute o programa Vexmoor Setup conectado a este computador como "
     "administrador."},
    {"Err_Agent_Launch_Title",
     "Não foi possível executar um programa necessário (Agent). Aguarde um minuto e tente novamente; se não "
     "funcionar, reinicie o computador e tente novamente."},
    {"Err_Client_Launch_Title",
     "Não foi possível iniciar o Vexmoor Launcher. Reinicie o computador e tente novamente."},
    {"Err_Client_Update_Title",
     "Não foi possível atualizar o Vexmoor Launcher. Verifique sua conexão com a internet e tente "
     "novamente."},
    {"Err_Connection_Title",
     "Não conseguimos nos conectar ao serviço de atualização da Orvalis. Verifique sua conexão com a "
     "internet e "
     "tente novamente."},
    {"Err_Dir_Create_Title",
     "Não foi possível criar um diretório necessário (\"%s\"). Verifique se está executando este programa "
     "como "
     "administrador e tente novamente."},
    {"Err_Disk_Full_Title",
     "Não foi possível instalar um programa necessário por falta de espaço no disco rígido. Libere espaço no "
     "disco rígido e tente novamente."},
    {"Err_Download_Title",
     "Não foi possível baixar uma atualização necessária. Verifique sua conexão com a internet e tente "
     "novamente."},
    {"Err_Extract_Failed_Title",
     "Não foi possível extrair arquivos necessários de um pacote. Tente novamente."},
    {"Err_File_Create_Title",
     "Não foi possível criar um arquivo necessário. Verifique se está executando este programa como "
     "administrador "
     "e tente novamente."},
    {"Err_File_Open_Title",
     "Não foi possível abrir um arquivo necessário. Verifique sua conexão com a internet e tente novamente."},
    {"Err_File_Write_Title",
     "Ocorreu um erro ao gravar no disco rígido. Verifique se o disco rígido não está cheio e tente "
     "novamente."},
    {"Err_Generic_Title", "Ocorreu um erro inesperado. Tente novamente."},
    {"Err_IO_Title",
     "Ocorreu um erro ao gravar no disco rígido. Verifique se o disco rígido não está cheio e tente "
     "novamente."},
    {"Err_No_Agent_Title",
     "Não foi possível instalar um programa necessário. Verifique sua conexão com a internet e tente "
     "novamente."},
    {"Err_No_Client_Title",
     "Não foi possível instalar um programa necessário. Verifique sua conexão com a internet e tente "
     "novamente."},
    {"Err_Server_Title", "Ocorreu um erro no servidor."},
    {"Err_Setup_Launch_Title",
     "Não foi possível executar um programa necessário (Vexmoor Setup). Aguarde um minuto e tente novamente; "
     "se "
     "não funcionar, reinicie o computador e tente novamente."},
    {"Error",
     "%s\n\nClique no link abaixo para obter mais informações ou entre em contato com o Suporte ao Cliente "
     "se o "
     "problema persistir."},
    {"ErrorCode", "Código de erro: %s"},
    {"Launching_Client", "Iniciando o Vexmoor Launcher"},
    {"Menu_About", "Sobre o Vexmoor Setup"},
    {"Menu_Hide", "Ocultar Vexmoor Setup"},
    {"Menu_HideOthers", "Ocultar outros"},
    {"Menu_Quit", "Sair do Vexmoor Setup"},
    {"Menu_ShowAll", "Mostrar tudo"},
    {"Preparing_Install", "Preparando a instalação"},
    {"Updating_Agent", "Atualizando o Vexmoor Update Agent"},
    {"Updating_Client", "Atualizando o Vexmoor Launcher"},
    {"Updating_Files", "Atualizando arquivos de instalação"},
    {"Updating_Setup", "Atualizando arquivos do instalador"},
    {"WindowTitle_Choose_Folder", "Escolha um diretório para a instalação:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Instalação de Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Instalação de Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Instalação de Dravoth Realms"},
};

// European Portuguese. The system language does not lead here; the column is selected by
// SetTextLocale with "pt_PT" or "ptPT", or by passing its code to SelectLocale. A file is
// "ficheiro" and "arquivo" means an archive, the reverse of what a reader of the ptBR column might
// expect. Progress texts use "A" with an infinitive ("A transferir") where ptBR has "Baixando". A
// directory is "pasta" in both the error text and the folder prompt. Being separate from ptBR, it
// falls back to English for a missing row, not to the Brazilian wording.
constexpr TextRow kPtPT[] = {
    {"Checking_Version", "A procurar atualizações"},
    {"Downloading_Data", "A transferir ficheiros novos"},
    {"Downloading_Setup", "A transferir ficheiros novos"},
    {"Err_Admin_Required_Title",
     "Para instalar este jogo, execute o programa Vexmoor Setup com sessão iniciada neste computador como "
     "administrador."},
    {"Err_Agent_Launch_Title",
     "Não foi possível executar um programa necessário (Agent). Aguarde um minuto e tente novamente; se não "
     "resultar, reinicie o computador e tente novamente."},
    {"Err_Client_Launch_Title",
     "Não foi possível iniciar o Vexmoor Launcher. Reinicie o computador e tente novamente."},
    {"Err_Client_Update_Title",
     "Não foi possível atualizar o Vexmoor Launcher. Verifique a sua ligação à Internet e tente novamente."},
    {"Err_Connection_Title",
     "Não foi possível estabelecer ligação ao serviço de atualizações da Orvalis. Verifique a sua ligação à "
     "Internet e tente novamente."},
    {"Err_Dir_Create_Title",
     "Não foi possível criar uma pasta necessária (\"%s\"). Certifique-se de que está a executar este "
     "programa "
     "como administrador e tente novamente."},
    {"Err_Disk_Full_Title",
     "Não foi possível instalar um programa necessário por falta de espaço no disco rígido. Liberte espaço "
     "no "
     "disco rígido e tente novamente."},
    {"Err_Download_Title",
     "Não foi possível transferir uma atualização necessária. Verifique a sua ligação à Internet e tente "
     "novamente."},
    {"Err_Extract_Failed_Title",
     "Não foi possível extrair ficheiros necessários de um arquivo. Tente novamente."},
    {"Err_File_Create_Title",
     "Não foi possível criar um ficheiro necessário. Certifique-se de que está a executar este programa como "
     "administrador e tente novamente."},
    {"Err_File_Open_Title",
     "Não foi possível abrir um ficheiro necessário. Verifique a sua ligação à Internet e tente novamente."},
    {"Err_File_Write_Title",
     "Ocorreu um erro ao escrever no disco rígido. Certifique-se de que o disco rígido não está cheio e "
     "tente "
     "novamente."},
    {"Err_Generic_Title", "Ocorreu um erro inesperado. Tente novamente."},
    {"Err_IO_Title",
     "Ocorreu um erro ao escrever no disco rígido. Certifique-se de que o disco rígido não está cheio e "
     "tente "
     "novamente."},
    {"Err_No_Agent_Title",
     "Não foi possível instalar um programa necessário. Verifique a sua ligação à Internet e tente "
     "novamente."},
    {"Err_No_Client_Title",
     "Não foi possível instalar um programa necessário. Verifique a sua ligação à Internet e tente "
     "novamente."},
    {"Err_Server_Title", "Ocorreu um erro no servidor."},
    {"Err_Setup_Launch_Title",
     "Não foi possível executar um programa necessário (Vexmoor Setup). Aguarde um minuto e tente novamente; "
     "se "
     "não resultar, reinicie o computador e tente novamente."},
    {"Error",
     "%s\n\nClique na ligação abaixo para obter mais informações ou contacte o Apoio ao Cliente se o "
     "problema "
     "persistir."},
    {"ErrorCode", "Código de erro: %s"},
    {"Launching_Client", "A iniciar o Vexmoor Launcher"},
    {"Menu_About", "Acerca do Vexmoor Setup"},
    {"Menu_Hide", "Ocultar Vexmoor Setup"},
    {"Menu_HideOthers", "Ocultar outros"},
    {"Menu_Quit", "Sair do Vexmoor Setup"},
    {"Menu_ShowAll", "Mostrar tudo"},
    {"Preparing_Install", "A preparar a instalação"},
    {"Updating_Agent", "A atualizar o Vexmoor Update Agent"},
    {"Updating_Client", "A atualizar o Vexmoor Launcher"},
    {"Updating_Files", "A atualizar os ficheiros de instalação"},
    {"Updating_Setup", "A atualizar os ficheiros do instalador"},
    {"WindowTitle_Choose_Folder", "Escolha uma pasta para a instalação:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Instalação de Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Instalação de Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Instalação de Dravoth Realms"},
};

// Shown for Belarusian system languages as well as Russian ones, since the localisation list maps
// both "ru" and "be" to this locale. The texts use the polite plural imperative ("запустите",
// "повторите"). Program names stay in Latin letters and take no case endings; where a sentence
// needs an inflected noun, it uses "программу" and puts the name in brackets. A directory is
// "папка" in the error text and in the folder prompt. Cyrillic letters take two bytes each in
// UTF-8, so a text's byte length is well above its letter count.
constexpr TextRow kRuRU[] = {
    {"Checking_Version", "Проверка обновлений"},
    {"Downloading_Data", "Загрузка новых файлов"},
    {"Downloading_Setup", "Загрузка новых файлов"},
    {"Err_Admin_Required_Title",
     "Чтобы установить эту игру, запустите программу Vexmoor Setup, войдя в систему на этом компьютере как "
     "администратор."},
    {"Err_Agent_Launch_Title",
     "Не удалось запустить необходимую программу (Agent). Подождите минуту и повторите попытку; если это не "
     "поможет, перезагрузите компьютер и попробуйте снова."},
    {"Err_Client_Launch_Title",
     "Не удалось запустить Vexmoor Launcher. Перезагрузите компьютер и повторите попытку."},
    {"Err_Client_Update_Title",
     "Не удалось обновить Vexmoor Launcher. Проверьте подключение к Интернету и повторите попытку."},
    {"Err_Connection_Title",
     "Не удалось подключиться к службе обновлений Orvalis. Проверьте подключение к Интернету и повторите "
     "попытку."},
    {"Err_Dir_Create_Title",
     "Не удалось создать необходимую папку (\"%s\"). Убедитесь, что программа запущена от имени "
     "администратора, и "
     "повторите попытку."},
    {"Err_Disk_Full_Title",
     "Не удалось установить необходимую программу из-за нехватки места на жестком диске. Освободите место на "
     "диске и повторите попытку."},
    {"Err_Download_Title",
     "Не удалось загрузить необходимое обновление. Проверьте подключение к Интернету и повторите попытку."},
    {"Err_Extract_Failed_Title", "Не удалось извлечь необходимые файлы из архива. Повторите попытку."},
    {"Err_File_Create_Title",
     "Не удалось создать необходимый файл. Убедитесь, что программа запущена от имени администратора, и "
     "повторите попытку."},
    {"Err_File_Open_Title",
     "Не удалось открыть необходимый файл. Проверьте подключение к Интернету и повторите попытку."},
    {"Err_File_Write_Title",
     "При записи на жесткий диск произошла ошибка. Убедитесь, что диск не заполнен, и повторите попытку."},
    {"Err_Generic_Title", "Произошла непредвиденная ошибка. Повторите попытку."},
    {"Err_IO_Title",
     "При записи на жесткий диск произошла ошибка. Убедитесь, что диск не заполнен, и повторите попытку."},
    {"Err_No_Agent_Title",
     "Не удалось установить необходимую программу. Проверьте подключение к Интернету и повторите попытку."},
    {"Err_No_Client_Title",
     "Не удалось установить необходимую программу. Проверьте подключение к Интернету и повторите попытку."},
    {"Err_Server_Title", "Произошла ошибка сервера."},
    {"Err_Setup_Launch_Title",
     "Не удалось запустить необходимую программу (Vexmoor Setup). Подождите минуту и повторите попытку; если "
     "это "
     "не поможет, перезагрузите компьютер и попробуйте снова."},
    {"Error",
     "%s\n\nНажмите на ссылку ниже, чтобы узнать подробнее, или обратитесь в службу поддержки, если проблема "
     "не "
     "исчезнет."},
    {"ErrorCode", "Код ошибки: %s"},
    {"Launching_Client", "Запуск Vexmoor Launcher"},
    {"Menu_About", "О программе Vexmoor Setup"},
    {"Menu_Hide", "Скрыть Vexmoor Setup"},
    {"Menu_HideOthers", "Скрыть остальные"},
    {"Menu_Quit", "Завершить Vexmoor Setup"},
    {"Menu_ShowAll", "Показать все"},
    {"Preparing_Install", "Подготовка к установке"},
    {"Updating_Agent", "Обновление Vexmoor Update Agent"},
    {"Updating_Client", "Обновление Vexmoor Launcher"},
    {"Updating_Files", "Обновление установочных файлов"},
    {"Updating_Setup", "Обновление файлов установщика"},
    {"WindowTitle_Choose_Folder", "Выберите папку для установки:"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Установка Morrik III"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Установка Tharvex II"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Установка Dravoth Realms"},
};

// Updating_Agent, Updating_Client and WindowTitle_Choose_Folder show the English text.
constexpr TextRow kTrTR[] = {
    {"Checking_Version", "Güncellemeler denetleniyor"},
    {"Downloading_Data", "Yeni dosyalar indiriliyor"},
    {"Downloading_Setup", "Yeni dosyalar indiriliyor"},
    {"Err_Admin_Required_Title",
     "Bu oyunu yüklemek için lütfen Vexmoor Setup programını bu bilgisayarda yönetici olarak oturum açmışken "
     "çalıştırın."},
    {"Err_Agent_Launch_Title",
     "Gerekli bir program (Agent) çalıştırılamadı. Bir dakika bekleyip yeniden deneyin; bu işe yaramazsa "
     "lütfen "
     "bilgisayarınızı yeniden başlatıp tekrar deneyin."},
    {"Err_Client_Launch_Title",
     "Vexmoor Launcher başlatılamadı. Lütfen bilgisayarınızı yeniden başlatıp tekrar deneyin."},
    {"Err_Client_Update_Title",
     "Vexmoor Launcher güncellenemedi. Lütfen internet bağlantınızı denetleyip tekrar deneyin."},
    {"Err_Connection_Title",
     "Orvalis yama hizmetine bağlanılamadı. Lütfen internet bağlantınızı denetleyip tekrar deneyin."},
    {"Err_Dir_Create_Title",
     "Gerekli bir dizin oluşturulamadı (\"%s\"). Lütfen bu programı yönetici olarak çalıştırdığınızdan emin "
     "olup "
     "tekrar deneyin."},
    {"Err_Disk_Full_Title",
     "Sabit diskinizde yeterli alan olmadığı için gerekli bir program yüklenemedi. Lütfen sabit diskinizde "
     "yer "
     "açıp tekrar deneyin."},
    {"Err_Download_Title",
     "Gerekli bir güncelleme indirilemedi. Lütfen internet bağlantınızı denetleyip tekrar deneyin."},
    {"Err_Extract_Failed_Title", "Gerekli dosyalar bir arşivden çıkarılamadı. Lütfen tekrar deneyin."},
    {"Err_File_Create_Title",
     "Gerekli bir dosya oluşturulamadı. Lütfen bu programı yönetici olarak çalıştırdığınızdan emin olup "
     "tekrar "
     "deneyin."},
    {"Err_File_Open_Title",
     "Gerekli bir dosya açılamadı. Lütfen internet bağlantınızı denetleyip tekrar deneyin."},
    {"Err_File_Write_Title",
     "Sabit diskinize yazılırken bir hata oluştu. Lütfen sabit diskinizin dolu olmadığından emin olup tekrar "
     "deneyin."},
    {"Err_Generic_Title", "Beklenmeyen bir hata oluştu. Lütfen tekrar deneyin."},
    {"Err_IO_Title",
     "Sabit diskinize yazılırken bir hata oluştu. Lütfen sabit diskinizin dolu olmadığından emin olup tekrar "
     "deneyin."},
    {"Err_No_Agent_Title",
     "Gerekli bir program yüklenemedi. Lütfen internet bağlantınızı denetleyip tekrar deneyin."},
    {"Err_No_Client_Title",
     "Gerekli bir program yüklenemedi. Lütfen internet bağlantınızı denetleyip tekrar deneyin."},
    {"Err_Server_Title", "Sunucu hatası oluştu."},
    {"Err_Setup_Launch_Title",
     "Gerekli bir program (Vexmoor Setup) çalıştırılamadı. Bir dakika bekleyip yeniden deneyin; bu işe "
     "yaramazsa "
     "lütfen bilgisayarınızı yeniden başlatıp tekrar deneyin."},
    {"Error",
     "%s\n\nDaha fazla bilgi için lütfen aşağıdaki bağlantıya tıklayın; sorun devam ederse Müşteri "
     "Hizmetleri ile "
     "iletişime geçin."},
    {"ErrorCode", "Hata kodu: %s"},
    {"Launching_Client", "Vexmoor Launcher başlatılıyor"},
    {"Menu_About", "Vexmoor Setup Hakkında"},
    {"Menu_Hide", "Vexmoor Setup'ı Gizle"},
    {"Menu_HideOthers", "Diğerlerini Gizle"},
    {"Menu_Quit", "Vexmoor Setup'tan Çık"},
    {"Menu_ShowAll", "Tümünü Göster"},
    {"Preparing_Install", "Yükleme hazırlanıyor"},
    {"Updating_Files", "Yükleme dosyaları güncelleniyor"},
    {"Updating_Setup", "Kurulum dosyaları güncelleniyor"},
    {"WindowTitle_M3Launcher", "Morrik III Launcher"},
    {"WindowTitle_M3Setup", "Morrik III Kurulumu"},
    {"WindowTitle_Generic", "Vexmoor Setup"},
    {"WindowTitle_TX2Launcher", "Tharvex II Launcher"},
    {"WindowTitle_TX2Setup", "Tharvex II Kurulumu"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms Launcher"},
    {"WindowTitle_DRVSetup", "Dravoth Realms Kurulumu"},
};

// Simplified Chinese, selected by a "Hans" script or by region CN or SG, and by the names "zh_CN",
// "zhCN" and "enCN" in SetTextLocale. Sentences use full-width punctuation, brackets and colons
// included, and so need no space after them; the quotes around the directory placeholder remain
// plain escaped ones. Latin names are set off from Chinese characters by a space, except next to
// full-width punctuation. Window titles translate the words for launcher and setup, while messages
// and menu entries keep the English program names.
constexpr TextRow kZhCN[] = {
    {"Checking_Version", "正在检查更新"},
    {"Downloading_Data", "正在下载新文件"},
    {"Downloading_Setup", "正在下载新文件"},
    {"Err_Admin_Required_Title", "要安装此游戏，请以管理员身份登录此计算机后运行 Vexmoor Setup 程序。"},
    {"Err_Agent_Launch_Title",
     "无法运行所需的程序（Agent）。请等待一分钟后重试；如果仍然无效，请重新启动计算机后再试。"},
    {"Err_Client_Launch_Title", "无法启动 Vexmoor Launcher。请重新启动计算机后再试。"},
    {"Err_Client_Update_Title", "无法更新 Vexmoor Launcher。请检查您的网络连接后再试。"},
    {"Err_Connection_Title", "无法连接到 Orvalis 更新服务。请检查您的网络连接后再试。"},
    {"Err_Dir_Create_Title", "无法创建所需的目录（\"%s\"）。请确认您以管理员身份运行此程序后再试。"},
    {"Err_Disk_Full_Title", "由于硬盘空间不足，无法安装所需的程序。请释放一些硬盘空间后再试。"},
    {"Err_Download_Title", "无法下载所需的更新。请检查您的网络连接后再试。"},
    {"Err_Extract_Failed_Title", "无法从压缩包中解压所需的文件。请重试。"},
    {"Err_File_Create_Title", "无法创建所需的文件。请确认您以管理员身份运行此程序后再试。"},
    {"Err_File_Open_Title", "无法打开所需的文件。请检查您的网络连接后再试。"},
    {"Err_File_Write_Title", "写入硬盘时发生错误。请确认硬盘未满后再试。"},
    {"Err_Generic_Title", "发生意外错误。请重试。"},
    {"Err_IO_Title", "写入硬盘时发生错误。请确认硬盘未满后再试。"},
    {"Err_No_Agent_Title", "无法安装所需的程序。请检查您的网络连接后再试。"},
    {"Err_No_Client_Title", "无法安装所需的程序。请检查您的网络连接后再试。"},
    {"Err_Server_Title", "发生服务器错误。"},
    {"Err_Setup_Launch_Title",
     "无法运行所需的程序（Vexmoor Setup）。请等待一分钟后重试；如果仍然无效，请重新启动计算机后再试。"},
    {"Error", "%s\n\n请点击下方链接了解详情；如果问题仍然存在，请联系客户服务。"},
    {"ErrorCode", "错误代码：%s"},
    {"Launching_Client", "正在启动 Vexmoor Launcher"},
    {"Menu_About", "关于 Vexmoor Setup"},
    {"Menu_Hide", "隐藏 Vexmoor Setup"},
    {"Menu_HideOthers", "隐藏其他"},
    {"Menu_Quit", "退出 Vexmoor Setup"},
    {"Menu_ShowAll", "全部显示"},
    {"Preparing_Install", "正在准备安装"},
    {"Updating_Agent", "正在更新 Vexmoor Update Agent"},
    {"Updating_Client", "正在更新 Vexmoor Launcher"},
    {"Updating_Files", "正在更新安装文件"},
    {"Updating_Setup", "正在更新安装程序文件"},
    {"WindowTitle_Choose_Folder", "请选择安装目录："},
    {"WindowTitle_M3Launcher", "Morrik III 启动器"},
    {"WindowTitle_M3Setup", "Morrik III 安装程序"},
    {"WindowTitle_Generic", "Vexmoor 安装程序"},
    {"WindowTitle_TX2Launcher", "Tharvex II 启动器"},
    {"WindowTitle_TX2Setup", "Tharvex II 安装程序"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms 启动器"},
    {"WindowTitle_DRVSetup", "Dravoth Realms 安装程序"},
};

// Traditional Chinese, used for a "Hant" script, for regions TW, HK and MO, and for a bare "zh"
// with neither script nor region. It differs from zhCN in vocabulary as well as in characters: a
// file is "檔案" rather than "文件", a program "程式" rather than "程序", and a network connection "網路連線"
// rather than "网络连接". Converting the characters of a zhCN text is therefore not enough for a new
// row here. SetTextLocale also accepts "enTW" for this column.
constexpr TextRow kZhTW[] = {
    {"Checking_Version", "正在檢查更新"},
    {"Downloading_Data", "正在下載新檔案"},
    {"Downloading_Setup", "正在下載新檔案"},
    {"Err_Admin_Required_Title", "若要安裝此遊戲，請以系統管理員身分登入這台電腦後執行 Vexmoor Setup 程式。"},
    {"Err_Agent_Launch_Title",
     "無法執行必要的程式（Agent）。請稍候一分鐘再試一次；若仍無法解決，請重新啟動電腦後再試。"},
    {"Err_Client_Launch_Title", "無法啟動 Vexmoor Launcher。請重新啟動電腦後再試。"},
    {"Err_Client_Update_Title", "無法更新 Vexmoor Launcher。請檢查您的網路連線後再試。"},
    {"Err_Connection_Title", "無法連線至 Orvalis 更新服務。請檢查您的網路連線後再試。"},
    {"Err_Dir_Create_Title", "無法建立必要的目錄（\"%s\"）。請確認您以系統管理員身分執行此程式後再試。"},
    {"Err_Disk_Full_Title", "由於硬碟空間不足，無法安裝必要的程式。請清出一些硬碟空間後再試。"},
    {"Err_Download_Title", "無法下載必要的更新。請檢查您的網路連線後再試。"},
    {"Err_Extract_Failed_Title", "無法從壓縮檔中解壓縮必要的檔案。請再試一次。"},
    {"Err_File_Create_Title", "無法建立必要的檔案。請確認您以系統管理員身分執行此程式後再試。"},
    {"Err_File_Open_Title", "無法開啟必要的檔案。請檢查您的網路連線後再試。"},
    {"Err_File_Write_Title", "寫入硬碟時發生錯誤。請確認硬碟未滿後再試。"},
    {"Err_Generic_Title", "發生未預期的錯誤。請再試一次。"},
    {"Err_IO_Title", "寫入硬碟時發生錯誤。請確認硬碟未滿後再試。"},
    {"Err_No_Agent_Title", "無法安裝必要的程式。請檢查您的網路連線後再試。"},
    {"Err_No_Client_Title", "無法安裝必要的程式。請檢查您的網路連線後再試。"},
    {"Err_Server_Title", "發生伺服器錯誤。"},
    {"Err_Setup_Launch_Title",
     "無法執行必要的程式（Vexmoor Setup）。請稍候一分鐘再試一次；若仍無法解決，請重新啟動電腦後再試。"},
    {"Error", "%s\n\n請點選下方連結以取得更多資訊；若問題持續發生，請聯絡客服。"},
    {"ErrorCode", "錯誤代碼：%s"},
    {"Launching_Client", "正在啟動 Vexmoor Launcher"},
    {"Menu_About", "關於 Vexmoor Setup"},
    {"Menu_Hide", "隱藏 Vexmoor Setup"},
    {"Menu_HideOthers", "隱藏其他"},
    {"Menu_Quit", "結束 Vexmoor Setup"},
    {"Menu_ShowAll", "顯示全部"},
    {"Preparing_Install", "正在準備安裝"},
    {"Updating_Agent", "正在更新 Vexmoor Update Agent"},
    {"Updating_Client", "正在更新 Vexmoor Launcher"},
    {"Updating_Files", "正在更新安裝檔案"},
    {"Updating_Setup", "正在更新安裝程式檔案"},
    {"WindowTitle_Choose_Folder", "請選擇安裝目錄："},
    {"WindowTitle_M3Launcher", "Morrik III 啟動器"},
    {"WindowTitle_M3Setup", "Morrik III 安裝程式"},
    {"WindowTitle_Generic", "Vexmoor 安裝程式"},
    {"WindowTitle_TX2Launcher", "Tharvex II 啟動器"},
    {"WindowTitle_TX2Setup", "Tharvex II 安裝程式"},
    {"WindowTitle_DRVLauncher", "Dravoth Realms 啟動器"},
    {"WindowTitle_DRVSetup", "Dravoth Realms 安裝程式"},
};

// Takes the rows as a reference to an array, so the compiler works out N and a row added to a
// table is counted without a second edit. A pointer would have lost that length. The columns
// without rows cannot go through here, as there is no array to pass, so they are written out with
// a null pointer and 0.
template <std::size_t N>
constexpr TextColumn Column(const char* locale, const TextRow (&rows)[N]) {
    // Keeps a pointer to the rows and does not copy them, so the array must live as long as the
    // column; the tables above are namespace-scope constants and do. The locale text needs exactly
    // four characters, because the table builder packs it with PackLocaleCode and would otherwise
    // file the column under 0, where no locale name leads.
    return TextColumn{locale, rows, N};
}

// The English secondary-logon text stands in every column (the service it names is not ours to
// translate); csCZ and jaJP show English throughout.
constexpr TextColumn kColumns[] = {
    Column("enUS", kEnUS), {"csCZ", nullptr, 0},  Column("deDE", kDeDE), Column("esES", kEsES),
    Column("esMX", kEsMX), Column("frFR", kFrFR), Column("itIT", kItIT), {"jaJP", nullptr, 0},
    Column("koKR", kKoKR), Column("plPL", kPlPL), Column("ptBR", kPtBR), Column("ptPT", kPtPT),
    Column("ruRU", kRuRU), Column("trTR", kTrTR), Column("zhCN", kZhCN), Column("zhTW", kZhTW),
};

}  // namespace

// Gives the table builder a read-only view of the columns, with English first; the constructor of
// LocalizedTextTable depends on that position and not on the locale name. The order of the
// remaining columns has no effect on lookups, since each goes into a map under its own code.
// Supporting another locale takes a column here and, for selection by name or by system language,
// a row in kLocaleNames or kLocalizations.
std::span<const TextColumn> TextColumns() {
    // The span takes its length from the array and points at static, constant-initialised data. It
    // stays valid for the whole run and can be read during the static initialisation of other
    // source files, which is when the text table is built.
    return kColumns;
}

}  // namespace Bootstrapper::Detail
