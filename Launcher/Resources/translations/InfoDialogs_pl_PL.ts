<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Nie udało się pobrać informacji o połączeniu.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Żadne pobieranie nie trwa.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Ukończono: %1 z %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Pobrano: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Szybkość pobierania: %1/s</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Adres lokalny: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Adres publiczny: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>Pobrano przez P2P: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>Szybkość P2P: %1/s</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Pobrano bezpośrednio: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Szybkość bezpośrednia: %1/s</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Wysłano: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Szybkość wysyłania: %1/s</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Informacje o połączeniu</translation>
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
        <translation>Ustawienia pobierania</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Włącz przesyłanie peer-to-peer</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Szybka gra bez względu na prędkość sieci</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Pobieraj w tle podczas gry</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Pobieraj w tle po wyjściu z gry</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Anuluj</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Wybierz co najmniej jeden język.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Języki instalacji</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Anuluj</translation>
    </message>
</context>
</TS>
