<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ConnectionInfoDialog</name>
    <message>
        <source>Couldn't get download connection information.</source>
        <translation>Не удалось получить сведения о подключении загрузки.</translation>
    </message>
    <message>
        <source>There is no download in progress.</source>
        <translation>Загрузка не выполняется.</translation>
    </message>
    <message>
        <source>Completed: %1 of %2 (%3%)</source>
        <translation>Завершено: %1 из %2 (%3%)</translation>
    </message>
    <message>
        <source>Downloaded: %1</source>
        <translation>Загружено: %1</translation>
    </message>
    <message>
        <source>Download Rate: %1/s</source>
        <translation>Скорость загрузки: %1/с</translation>
    </message>
    <message>
        <source>Local Address: %1</source>
        <translation>Локальный адрес: %1</translation>
    </message>
    <message>
        <source>Public Address: %1</source>
        <translation>Внешний адрес: %1</translation>
    </message>
    <message>
        <source>P2P Downloaded: %1</source>
        <translation>Загружено по P2P: %1</translation>
    </message>
    <message>
        <source>P2P Download Rate: %1/s</source>
        <translation>Скорость P2P: %1/с</translation>
    </message>
    <message>
        <source>Direct Downloaded: %1</source>
        <translation>Загружено напрямую: %1</translation>
    </message>
    <message>
        <source>Direct Download Rate: %1/s</source>
        <translation>Прямая скорость: %1/с</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Отдано: %1</translation>
    </message>
    <message>
        <source>Upload Rate: %1/s</source>
        <translation>Скорость отдачи: %1/с</translation>
    </message>
</context>
<context>
    <name>ConnectionInfoDialogClass</name>
    <message>
        <source>Connection Information</source>
        <translation>Сведения о подключении</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>DownloaderPreferenceDialogClass</name>
    <message>
        <source>Downloader Preferences</source>
        <translation>Настройки загрузчика</translation>
    </message>
    <message>
        <source>Enable peer-to-peer transfer</source>
        <translation>Включить одноранговую передачу</translation>
    </message>
    <message>
        <source>Enable quick play regardless of network speed</source>
        <translation>Быстрая игра независимо от скорости сети</translation>
    </message>
    <message>
        <source>Download in the background while playing</source>
        <translation>Загружать в фоне во время игры</translation>
    </message>
    <message>
        <source>Download in the background after quitting</source>
        <translation>Загружать в фоне после выхода</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialog</name>
    <message>
        <source>Please choose at least one language.</source>
        <translation>Выберите хотя бы один язык.</translation>
    </message>
</context>
<context>
    <name>LanguageSelectionDialogClass</name>
    <message>
        <source>Install Language(s)</source>
        <translation>Языки установки</translation>
    </message>
    <message>
        <source>Ok</source>
        <comment>allcaps</comment>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>allcaps</comment>
        <translation>Отмена</translation>
    </message>
</context>
</TS>
