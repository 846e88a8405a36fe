<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>AgentErrors</name>
    <message>
        <source>An unexpected disk error occurred.  Please contact Customer Support.</source>
        <translation>Wystąpił nieoczekiwany błąd dysku.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected file management error has occurred.  Please try again.</source>
        <translation>Wystąpił nieoczekiwany błąd zarządzania plikami.  Spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to read a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Nie udało się odczytać wymaganego pliku.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to write to a required file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Nie udało się zapisać wymaganego pliku.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to change permissions on a critical file.  Please log in as an administrator and try again.</source>
        <translation>Nie udało się zmienić uprawnień ważnego pliku.  Zaloguj się jako administrator i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to launch a critical file.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Nie udało się uruchomić ważnego pliku.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.  Możesz też zalogować się jako administrator i spróbować ponownie.</translation>
    </message>
    <message>
        <source>A required file is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Wymagany plik jest zablokowany przez inną aplikację.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>A folder could not be accessed because it is locked by another application.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.</source>
        <translation>Nie udało się uzyskać dostępu do folderu, ponieważ jest zablokowany przez inną aplikację.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>W rejestrze Orvalis Update Agent wystąpił nieoczekiwany błąd.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Failed to read from the Orvalis Update Agent registry. Please contact Customer Support.</source>
        <translation>Nie udało się odczytać rejestru Orvalis Update Agent. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Failed to write to the Orvalis Update Agent registry.  Please contact Customer Support.</source>
        <translation>Nie udało się zapisać rejestru Orvalis Update Agent.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected decryption error occurred.  Please contact Customer Support.</source>
        <translation>Wystąpił nieoczekiwany błąd odszyfrowywania.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected threading error has occurred.  Please restart your computer and try again.</source>
        <translation>Wystąpił nieoczekiwany błąd wątku.  Uruchom ponownie komputer i spróbuj jeszcze raz.</translation>
    </message>
    <message>
        <source>Failed to create thread.  Please restart your computer and try again.</source>
        <translation>Nie udało się utworzyć wątku.  Uruchom ponownie komputer i spróbuj jeszcze raz.</translation>
    </message>
    <message>
        <source>You do not have permission to perform this action because you lack the necessary privileges. Please make sure you are running this program as an administrator and try again. If you are running Windows, select "yes" if a window pops up asking you to allow changes to your computer.

If this error reoccurs, please speak with your system administrator, or contact Customer Support.</source>
        <translation>Nie masz uprawnień do wykonania tej czynności. Upewnij się, że uruchamiasz ten program jako administrator, i spróbuj ponownie. Jeśli używasz systemu Windows, wybierz „tak”, gdy pojawi się okno z pytaniem o zezwolenie na zmiany na komputerze.

Jeśli błąd się powtórzy, porozmawiaj z administratorem systemu lub skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Failed to connect to the internet.  Please check your internet connection and try again.</source>
        <translation>Nie udało się połączyć z internetem.  Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to download a required file.  Please check your internet connection and try again.</source>
        <translation>Nie udało się pobrać wymaganego pliku.  Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>This download isn't authorized by the Vexmoor Tracker.  Please contact Customer Support.</source>
        <translation>To pobieranie nie jest autoryzowane przez Vexmoor Tracker.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Failed to download information about the next patch. Check your network connection.</source>
        <translation>Nie udało się pobrać informacji o następnej łatce. Sprawdź połączenie sieciowe.</translation>
    </message>
    <message>
        <source>An unexpected streaming error occurred.  Please contact Customer Support.</source>
        <translation>Wystąpił nieoczekiwany błąd przesyłania strumieniowego.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Failed to start the streaming download. Please check your internet connection and try again.</source>
        <translation>Nie udało się rozpocząć pobierania strumieniowego. Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>An unexpected communication error occurred.  Please try again or contact Customer Support.</source>
        <translation>Wystąpił nieoczekiwany błąd komunikacji.  Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected JSON communication error occurred.  Please contact Customer Support.</source>
        <translation>Wystąpił nieoczekiwany błąd komunikacji JSON.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred in the Orvalis Update Agent.  Please contact Customer Support.</source>
        <translation>W Orvalis Update Agent wystąpił nieoczekiwany błąd.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>This product or game identifier was not recognized. Please contact Customer Support.</source>
        <translation>Nie rozpoznano tego identyfikatora produktu lub gry. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found.  Please try again.</source>
        <translation>Nie znaleziono informacji potrzebnych w rejestrze Orvalis Update Agent.  Spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not understood.  Please contact Customer Support.</source>
        <translation>Nie zrozumiano informacji potrzebnych w rejestrze Orvalis Update Agent.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Information needed for the Orvalis Update Agent registry was not found or was not understood.  Please contact Customer Support.</source>
        <translation>Nie znaleziono lub nie zrozumiano informacji potrzebnych w rejestrze Orvalis Update Agent.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while downloading a backup file.  Please contact Customer Support.</source>
        <translation>Podczas pobierania pliku kopii zapasowej wystąpił nieoczekiwany błąd.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while handling a resource. Please contact Customer Support.</source>
        <translation>Podczas obsługi zasobu wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while adding a child resource. Please contact Customer Support.</source>
        <translation>Podczas dodawania zasobu podrzędnego wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while finding a task for this resource. Please contact Customer Support.</source>
        <translation>Podczas wyszukiwania zadania dla tego zasobu wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while creating a resource. Please contact Customer Support.</source>
        <translation>Podczas tworzenia zasobu wystąpił nieoczekiwany błąd. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected system error occurred. Please contact customer support.</source>
        <translation>Wystąpił nieoczekiwany błąd systemu. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Your computer's Secondary Logon (Run As....) service is disabled, preventing Vexmoor Agent from working as intended. Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Usługa Logowanie pomocnicze (Uruchom jako...) na tym komputerze jest wyłączona, przez co Vexmoor Agent nie działa prawidłowo. Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.  Możesz też zalogować się jako administrator i spróbować ponownie.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to install. Please try again or contact Customer Support.</source>
        <translation>Podczas instalacji wystąpił nieoczekiwany błąd. Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>The folder you selected cannot be used. Please select a different folder.</source>
        <translation>Nie można użyć wybranego folderu. Wybierz inny folder.</translation>
    </message>
    <message>
        <source>There is insufficient space on your hard drive. Please clear some space or select a different drive and try again.</source>
        <translation>Na dysku twardym brakuje miejsca. Zwolnij miejsce lub wybierz inny dysk i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Failed to download a required update. Please check your internet connection and try again.</source>
        <translation>Nie udało się pobrać wymaganej aktualizacji. Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>You do not have permission to use this folder.  Please choose another folder, or make sure you are running this program as an administrator, and try again.</source>
        <translation>Nie masz uprawnień do korzystania z tego folderu.  Wybierz inny folder lub upewnij się, że uruchamiasz ten program jako administrator, i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>An unexpected downloading error has occurred.  Please check your internet connection and try again.</source>
        <translation>Podczas pobierania wystąpił nieoczekiwany błąd.  Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>You must agree to the End User License Agreement to continue.</source>
        <translation>Aby kontynuować, musisz zaakceptować umowę licencyjną użytkownika końcowego.</translation>
    </message>
    <message>
        <source>The installation preferences you selected cannot be used. Please contact Customer Support.</source>
        <translation>Nie można użyć wybranych preferencji instalacji. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Data required to install this game could not be found.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Nie znaleziono danych potrzebnych do zainstalowania tej gry.  Spróbuj ponownie. Jeśli błąd się powtórzy, zainstaluj %1 jako wersję cyfrową w Orvalis.</translation>
    </message>
    <message>
        <source>The disk doesn't have enough free space to install %1. Please free up space.</source>
        <translation>Na dysku nie ma wystarczająco dużo wolnego miejsca, aby zainstalować %1. Zwolnij miejsce.</translation>
    </message>
    <message>
        <source>Your operating system does not meet the minimum specs for %1. This installation will be canceled.</source>
        <translation>Twój system operacyjny nie spełnia minimalnych wymagań gry %1. Instalacja zostanie anulowana.</translation>
    </message>
    <message>
        <source>Please insert the disc labeled %1.</source>
        <translation>Włóż płytę z etykietą %1.</translation>
    </message>
    <message>
        <source>There is already a folder named %1 in this location.  The existing folder will be replaced and any files in it will be deleted.  Is this ok?</source>
        <translation>W tej lokalizacji istnieje już folder o nazwie %1.  Istniejący folder zostanie zastąpiony, a wszystkie znajdujące się w nim pliki zostaną usunięte.  Czy kontynuować?</translation>
    </message>
    <message>
        <source>The file path's length exceeds the maximum size of %1. Please try installing to a path with a shorter name.</source>
        <translation>Długość ścieżki pliku przekracza maksymalny rozmiar %1. Spróbuj zainstalować w ścieżce o krótszej nazwie.</translation>
    </message>
    <message>
        <source>Failed to download a required installation file (%1).  Please check your internet connection and try again.</source>
        <translation>Nie udało się pobrać wymaganego pliku instalacyjnego (%1).  Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Your installation could not be started.  Please try again. If this error reoccurs, please try installing %1 as a digital download on Orvalis.</source>
        <translation>Nie udało się rozpocząć instalacji.  Spróbuj ponownie. Jeśli błąd się powtórzy, zainstaluj %1 jako wersję cyfrową w Orvalis.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to uninstall. Please try again or delete %1 files manually.</source>
        <translation>Podczas odinstalowywania wystąpił nieoczekiwany błąd. Spróbuj ponownie lub usuń pliki %1 ręcznie.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be read.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Nie udało się odczytać folderu %1.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.  Możesz też zalogować się jako administrator i spróbować ponownie.</translation>
    </message>
    <message>
        <source>An unexpected error has occurred in %1.  Please contact Customer Support.</source>
        <translation>W %1 wystąpił nieoczekiwany błąd.  Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An option (%1) could not be passed to the Orvalis Update Agent. Please contact Customer Support.</source>
        <translation>Nie udało się przekazać opcji (%1) do Orvalis Update Agent. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Failed to connect to the server (%1) to check for required updates. Please check your internet connection and try again.</source>
        <translation>Nie udało się połączyć z serwerem (%1) w celu sprawdzenia wymaganych aktualizacji. Sprawdź połączenie internetowe i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>%1 cannot be patched using Orvalis.  Please log in to %1 if you wish to update it.</source>
        <translation>Nie można zaktualizować %1 za pomocą Orvalis.  Zaloguj się do %1, jeśli chcesz go zaktualizować.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be accessed.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Nie udało się uzyskać dostępu do folderu %1.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.  Możesz też zalogować się jako administrator i spróbować ponownie.</translation>
    </message>
    <message>
        <source>Orvalis could not process update information received from the server (%1). Please contact Customer Support.</source>
        <translation>Orvalis nie może przetworzyć informacji o aktualizacji otrzymanych z serwera (%1). Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to change this option: %1. Please contact Customer Support.</source>
        <translation>Podczas zmiany tej opcji wystąpił nieoczekiwany błąd: %1. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Your system does not meet the minimum recommended specs for %1.  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Twój system nie spełnia minimalnych zalecanych wymagań gry %1.  Jeśli będziesz kontynuować, gra może działać niezadowalająco.</translation>
    </message>
    <message>
        <source>The folder located at %1 could not be written to.  Please close all other applications, temporarily deactivate your anti-virus software, and try again.  Alternatively, log in as an administrator and try again.</source>
        <translation>Nie udało się zapisać w folderze %1.  Zamknij wszystkie inne aplikacje, tymczasowo wyłącz program antywirusowy i spróbuj ponownie.  Możesz też zalogować się jako administrator i spróbować ponownie.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please try again or contact Customer Support.</source>
        <translation>Aplikacja (%1) i serwer (%2) nie mogły się prawidłowo komunikować. Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>An unexpected error occurred while trying to %1 %2. Please try again or contact Customer Support.</source>
        <translation>Podczas próby %1 %2 wystąpił nieoczekiwany błąd. Spróbuj ponownie lub skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>You can't %1 while %2.  Please wait, or stop %2, and try again.  If this error reoccurs, please contact Customer Support.</source>
        <translation>Nie można %1, gdy %2.  Poczekaj lub zatrzymaj %2 i spróbuj ponownie.  Jeśli błąd się powtórzy, skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Your CPU does not meet the minimum recommended specs for %1 (minimum: %2).  If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Twój procesor nie spełnia minimalnych zalecanych wymagań gry %1 (minimum: %2).  Jeśli będziesz kontynuować, gra może działać niezadowalająco.</translation>
    </message>
    <message>
        <source>The application (%1) and the server (%2) could not communicate properly. Please contact Customer Support.</source>
        <translation>Aplikacja (%1) i serwer (%2) nie mogły się prawidłowo komunikować. Skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>Your system memory does not meet the minimum recommended specs for %1 (minimum: %2). If you continue, your gameplay experience may be unsatisfactory.</source>
        <translation>Pamięć systemu nie spełnia minimalnych zalecanych wymagań gry %1 (minimum: %2). Jeśli będziesz kontynuować, gra może działać niezadowalająco.</translation>
    </message>
    <message>
        <source>Your preferred language[s]; %1, %2 are not available for %3.  If you continue, %3 will be installed in %4.</source>
        <translation>Preferowane języki %1, %2 nie są dostępne dla %3.  Jeśli będziesz kontynuować, %3 zostanie zainstalowana w języku: %4.</translation>
    </message>
</context>
</TS>
