<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>GamePreferenceDialogClass</name>
    <message>
        <source>Game Preferences</source>
        <translation>Настройки игры</translation>
    </message>
    <message>
        <source>Display Mode:</source>
        <translation>Режим экрана:</translation>
    </message>
    <message>
        <source>Windowed</source>
        <translation>В окне</translation>
    </message>
    <message>
        <source>Windowed (Fullscreen)</source>
        <translation>В окне (во весь экран)</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Во весь экран</translation>
    </message>
    <message>
        <source>Sound Hardware Acceleration</source>
        <translation>Аппаратное ускорение звука</translation>
    </message>
    <message>
        <source>Graphics Interface:</source>
        <translation>Графический интерфейс:</translation>
    </message>
    <message>
        <source>Launch the 32-bit Client</source>
        <translation>Запускать 32-битный клиент</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Язык:</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <comment>allcaps</comment>
        <translation>Сброс</translation>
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
    <name>LanguagePreferencesDialogClass</name>
    <message>
        <source>Text Language:</source>
        <translation>Язык текста:</translation>
    </message>
    <message>
        <source>Speech Language:</source>
        <translation>Язык озвучки:</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>Регион:</translation>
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
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Are you sure you want to reset all game preferences?</source>
        <translation>Сбросить все настройки игры?</translation>
    </message>
</context>
</TS>
