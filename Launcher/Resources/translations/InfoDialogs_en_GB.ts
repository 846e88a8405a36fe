<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Couldn't get download connection information.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>There is no download in progress.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Completed: %1 of %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Downloaded: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Download Rate: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Local Address: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Public Address: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>P2P Downloaded: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>P2P Download Rate: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Direct Downloaded: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Direct Download Rate: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Uploaded: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Upload Rate: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Connection Information</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>Downloader Preferences</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Enable peer-to-peer transfer</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Enable quick play regardless of network speed</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Download in the background while playing</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Download in the background after quitting</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Please choose at least one language.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Install Language(s)</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
