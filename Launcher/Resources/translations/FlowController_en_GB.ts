<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Failed to retrieve %1 properties.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>%1 is already running.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>%1 is not installed.  Please install it with its setup program, then start it again.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Unknown Tome Path Error (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Game is already running.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Failed to update tools.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>An internal error occurred, please restart.  If problems persist contact customer support.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>A communication error occurred, please restart.  If problems persist contact customer support.</translation>
    </message>
</context>
</TS>
