<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Spieleinstellungen</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Anzeigemodus:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Fenster (Vollbild)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Hardware-Klangbeschleunigung</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Grafikschnittstelle:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>32-Bit-Client starten</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Sprache:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Standard</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Textsprache:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Sprachausgabe:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Region:</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Möchtest du wirklich alle Spieleinstellungen zurücksetzen?</translation>
    </message>
</context>
</TS>
