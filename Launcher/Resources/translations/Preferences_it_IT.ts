<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Preferenze di gioco</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Modalità video:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>Finestra</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>Finestra (schermo intero)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Schermo intero</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Accelerazione audio hardware</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Interfaccia grafica:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Avvia il client a 32 bit</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Lingua:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Predefiniti</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Lingua del testo:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Lingua del parlato:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Regione:</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Vuoi davvero ripristinare tutte le preferenze di gioco?</translation>
    </message>
</context>
</TS>
