<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Ustawienia gry</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Tryb wyświetlania:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Okno</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Okno (pełny ekran)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Pełny ekran</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Sprzętowa akceleracja dźwięku</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Interfejs graficzny:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Uruchom klienta 32-bitowego</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Język:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Domyślne</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Język tekstu:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Język mowy:</translation>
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
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Czy na pewno przywrócić wszystkie ustawienia gry?</translation>
    </message>
</context>
</TS>
