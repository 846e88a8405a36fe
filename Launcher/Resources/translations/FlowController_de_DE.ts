<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>%1 kann nicht aus einem Ordner gestartet werden, der eines der folgenden Zeichen enthält: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Die Eigenschaften von %1 konnten nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 wird bereits ausgeführt.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 ist nicht installiert.  Bitte installiere es mit seinem Installationsprogramm und starte es dann erneut.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Der Vexmoor Launcher muss sich im selben Ordner wie ein Vexmoor-Spiel befinden.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>Das Installationsprogramm von %1 kann nicht ausgeführt werden, solange es sich in einem Ordner befindet, dessen Name Sonderzeichen (z. B. Fragezeichen) enthält. Bitte verschiebe es in einen anderen Ordner (oder benenne den Ordner um) und versuche es erneut.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Unbekannter Fehler beim Tome-Pfad (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Das Spiel wird bereits ausgeführt.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Die Tools konnten nicht aktualisiert werden.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Ein interner Fehler ist aufgetreten, bitte starte das Programm neu.  Wenn das Problem weiterhin besteht, wende dich an den Kundendienst.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Ein Kommunikationsfehler ist aufgetreten, bitte starte das Programm neu.  Wenn das Problem weiterhin besteht, wende dich an den Kundendienst.</translation>
    </message>
</context>
</TS>
