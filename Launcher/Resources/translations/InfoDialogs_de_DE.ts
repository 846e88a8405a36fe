<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Die Verbindungsinformationen des Downloads konnten nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Es läuft kein Download.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Abgeschlossen: %1 von %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Heruntergeladen: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Downloadrate: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Lokale Adresse: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Öffentliche Adresse: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>P2P heruntergeladen: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>P2P-Downloadrate: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Direkt heruntergeladen: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Direkte Downloadrate: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Hochgeladen: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Uploadrate: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Verbindungsinformationen</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>Downloader-Einstellungen</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Peer-to-Peer-Übertragung aktivieren</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Schnellstart unabhängig von der Netzwerkgeschwindigkeit</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Während des Spielens im Hintergrund herunterladen</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Nach dem Beenden im Hintergrund herunterladen</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Bitte wählen Sie mindestens eine Sprache.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Installationssprache(n)</translation>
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
</TS>
