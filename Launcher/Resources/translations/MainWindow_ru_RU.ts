<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Kestrin::MainWindow</name>
    <message>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Сведения</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Game Preferences</source>
        <translation>Настройки игры</translation>
    </message>
    <message>
        <source>Reset Game Preferences</source>
        <translation>Сбросить настройки игры</translation>
    </message>
    <message>
        <source>Downloader Preferences</source>
        <translation>Настройки загрузки</translation>
    </message>
    <message>
        <source>Parental Controls</source>
        <translation>Родительский контроль</translation>
    </message>
    <message>
        <source>Download Public Test</source>
        <translation>Загрузить открытый тест</translation>
    </message>
    <message>
        <source>Play Public Test</source>
        <translation>Играть в открытый тест</translation>
    </message>
    <message>
        <source>Language Preferences</source>
        <translation>Настройки языка</translation>
    </message>
    <message>
        <source>Connection Information</source>
        <translation>Сведения о подключении</translation>
    </message>
    <message>
        <source>Community Website</source>
        <translation>Сайт сообщества</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Форумы</translation>
    </message>
    <message>
        <source>Technical Support</source>
        <translation>Техподдержка</translation>
    </message>
    <message>
        <source>Repair Tool</source>
        <translation>Средство восстановления</translation>
    </message>
    <message>
        <source>%1 will be closed to run this repair tool.  Do you want to continue?</source>
        <translation>%1 будет закрыт для запуска средства восстановления.  Продолжить?</translation>
    </message>
</context>
</TS>
