<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Installieren...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Spieldateien werden neu konfiguriert. Bitte warten.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Möchten Sie den Optimierungsvorgang wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Installation abgeschlossen</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Wird abgebrochen...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Initialisierung...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Das Spiel ist auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Reparatur läuft...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Spielen</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Reparatur abgeschlossen.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Wird gestartet...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Daten für einen kommenden Patch werden heruntergeladen.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Neukalibrierung...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>%1 wird aktualisiert</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Installation nicht abgeschlossen.  Möchten Sie wirklich abbrechen?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Beim Herunterladen der Daten ist ein unbekannter Fehler (%1) aufgetreten.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>Die neuesten Nachrichten erscheinen hier, sobald sie erreichbar sind.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>EINRICHTUNG</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>SPIELBAR</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>OPTIMAL</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>DATEIEN WERDEN AKTUALISIERT</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>VERBLEIBENDER DOWNLOAD:</translation>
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
        <translation>Die Geschichte bisher</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Spielanleitung</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Spielen</translation>
    </message>
</context>
</TS>
