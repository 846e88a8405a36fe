<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Instalowanie...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Ponowne konfigurowanie plików gry. Proszę czekać.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Czy na pewno chcesz przerwać proces optymalizacji?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Instalacja zakończona</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Anulowanie...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Inicjowanie...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Gra jest aktualna</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Pomiń</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Naprawianie...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Graj</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Naprawa zakończona.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Uruchamianie...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Pobieranie danych nadchodzącej łatki.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Ponowna kalibracja...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Aktualizowanie: %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Instalacja nie została ukończona.  Czy na pewno chcesz ją anulować?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Podczas pobierania danych wystąpił nieznany błąd (%1).</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>Najnowsze wiadomości pojawią się tutaj, gdy tylko będą dostępne.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>PRZYGOTOWANIE</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>GRYWALNA</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>OPTYMALNA</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>AKTUALIZOWANIE PLIKÓW</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>POZOSTAŁO DO POBRANIA:</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/s</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>Dotychczasowa historia</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Poradnik gry</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Graj</translation>
    </message>
</context>
</TS>
