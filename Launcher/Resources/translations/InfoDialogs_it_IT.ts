<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Impossibile ottenere le informazioni di connessione del download.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Nessun download in corso.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Completato: %1 di %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Scaricato: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Velocità di download: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Indirizzo locale: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Indirizzo pubblico: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>Scaricato via P2P: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>Velocità P2P: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Scaricato direttamente: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Velocità diretta: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Caricato: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Velocità di upload: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Informazioni di connessione</translation>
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
        <translation>Preferenze del downloader</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Attiva il trasferimento peer-to-peer</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Gioco rapido indipendentemente dalla velocità di rete</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Scarica in background durante il gioco</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Scarica in background dopo l'uscita</translation>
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
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Scegli almeno una lingua.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Lingua/e di installazione</translation>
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
</TS>
