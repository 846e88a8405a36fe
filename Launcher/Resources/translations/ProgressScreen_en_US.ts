<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Installing...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Reconfiguring game files. Please wait.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Are you sure you want to stop the optimization process?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Install complete</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Canceling...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Initializing...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Game is up to date</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Repairing...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Repair complete.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Launching...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Downloading data for an upcoming patch.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Recalibrating...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Updating %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Install not complete.  Are you sure you wish to cancel?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>An unknown error (%1) has occured when attempting to download data.</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>The latest news will appear here once it can be reached.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>SETUP</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>PLAYABLE</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>OPTIMAL</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>UPDATING FILES</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>TOTAL DOWNLOAD REMAINING:</translation>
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
        <translation>Story So Far</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Game Guide</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Play</translation>
    </message>
</context>
</TS>
