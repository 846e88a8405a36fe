<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>Impossibile avviare %1 da una cartella che contiene uno dei seguenti caratteri: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Impossibile recuperare le proprietà di %1.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 è già in esecuzione.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 non è installato.  Installalo con il suo programma di installazione, quindi avvialo di nuovo.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher deve trovarsi nella stessa cartella di un gioco Vexmoor.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>Il programma di installazione di %1 non può essere eseguito da una cartella il cui nome contiene caratteri speciali (come i punti interrogativi). Spostalo in un'altra cartella (o rinomina la cartella) e riprova.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Errore sconosciuto del percorso del Tome (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Il gioco è già in esecuzione.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Impossibile aggiornare gli strumenti.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Si è verificato un errore interno, riavvia il programma.  Se il problema persiste, contatta l'assistenza clienti.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Si è verificato un errore di comunicazione, riavvia il programma.  Se il problema persiste, contatta l'assistenza clienti.</translation>
    </message>
</context>
</TS>
