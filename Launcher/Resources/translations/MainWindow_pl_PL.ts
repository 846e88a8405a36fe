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
</context>
</TS>
