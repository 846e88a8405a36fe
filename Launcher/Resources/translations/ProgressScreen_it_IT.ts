<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Installazione in corso...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Riconfigurazione dei file di gioco. Attendere.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Vuoi davvero interrompere il processo di ottimizzazione?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Installazione completata</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Annullamento in corso...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Inizializzazione...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Il gioco è aggiornato</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Salta</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Riparazione in corso...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Gioca</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Riparazione completata.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Avvio in corso...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Download dei dati per una patch in arrivo.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Ricalibrazione...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Aggiornamento di %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Installazione non completata.  Vuoi davvero annullare?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>Si è verificato un errore sconosciuto (%1) durante il download dei dati.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>Le ultime notizie appariranno qui non appena saranno raggiungibili.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>PREPARAZIONE</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>GIOCABILE</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>OTTIMALE</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>AGGIORNAMENTO FILE</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>DOWNLOAD RIMANENTE TOTALE:</translation>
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
        <translation>La storia finora</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Guida al gioco</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Gioca</translation>
    </message>
</context>
</TS>
