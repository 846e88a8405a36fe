<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>Nie można uruchomić gry %1 z folderu, którego nazwa zawiera jeden z następujących znaków: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Nie udało się pobrać właściwości programu %1.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>Gra %1 jest już uruchomiona.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>Gra %1 nie jest zainstalowana.  Zainstaluj ją za pomocą jej programu instalacyjnego, a następnie uruchom ją ponownie.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher musi znajdować się w tym samym folderze co gra Vexmoor.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>Program instalacyjny gry %1 nie może działać, gdy znajduje się w folderze, którego nazwa zawiera znaki specjalne (np. znaki zapytania). Przenieś go do innego folderu (lub zmień nazwę folderu) i spróbuj ponownie.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Nieznany błąd ścieżki Tome (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Gra jest już uruchomiona.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Nie udało się zaktualizować narzędzi.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Narzędzia</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Wystąpił błąd wewnętrzny, uruchom program ponownie.  Jeśli problem będzie się powtarzał, skontaktuj się z obsługą klienta.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Wystąpił błąd komunikacji, uruchom program ponownie.  Jeśli problem będzie się powtarzał, skontaktuj się z obsługą klienta.</translation>
    </message>
</context>
</TS>
