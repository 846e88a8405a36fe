<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Spieleinstellungen</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Spieleinstellungen zurücksetzen</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Downloader-Einstellungen</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Jugendschutz</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Öffentlichen Test herunterladen</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Öffentlichen Test spielen</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Spracheinstellungen</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Verbindungsinformationen</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Community-Website</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Foren</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Technischer Support</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Reparaturprogramm</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 wird für das Reparaturprogramm beendet.  Möchtest du fortfahren?</translation>
    </message>
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>Der Launcher von %1 wird bereits ausgeführt. Bitte schließe ihn, bevor du den Launcher von %2 startest.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Deine Installation von %1 muss optimiert werden, bevor du spielen kannst. Dieser Vorgang dauert 15-60 Minuten und sollte nach dem Start nicht abgebrochen werden. Möchtest du fortfahren?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Launcher schließen</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Bitte starte den Spiel-Launcher aus deinem Spielverzeichnis.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Produktcode (%1) nicht erkannt.</translation>
    </message>
</context>
</TS>
