<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Opcje</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Informacje</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Pomoc</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Ustawienia gry</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Przywróć ustawienia gry</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Ustawienia pobierania</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Kontrola rodzicielska</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Pobierz test publiczny</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Graj w test publiczny</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Ustawienia języka</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Informacje o połączeniu</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Strona społeczności</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Fora</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Pomoc techniczna</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Narzędzie naprawy</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 zostanie zamknięty, aby uruchomić narzędzie naprawy.  Kontynuować?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>Launcher gry %1 jest już uruchomiony. Zamknij go przed uruchomieniem launchera gry %2.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Instalacja gry %1 musi zostać zoptymalizowana, zanim będzie można w nią zagrać. Ten proces trwa 15-60 minut i po rozpoczęciu nie należy go przerywać. Czy chcesz kontynuować?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Rozpocznij</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Zamknij launcher</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Uruchom launcher gry z katalogu gry.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Nie rozpoznano kodu produktu (%1).</translation>
    </message>
</context>
</TS>
