<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_SG">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Game Preferences</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Display Mode:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Windowed</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Windowed (Fullscreen)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Fullscreen</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Sound Hardware Acceleration</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Graphics Interface:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Launch the 32-bit Client</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Restore Defaults</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Text Language:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Speech Language:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Region:</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Are you sure you want to reset all game preferences?</translation>
    </message>
</context>
</TS>
