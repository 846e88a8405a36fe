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
    <message>
        <source>The %1 launcher is already running. Please close it before running the %2 launcher.</source>
        <translation>Лаунчер %1 уже запущен. Закройте его, прежде чем запускать лаунчер %2.</translation>
    </message>
    <message>
        <source>Your installation of %1 must be optimized before you can play. This process takes 15-60 minutes and should not be canceled once it begins. Do you wish to proceed?</source>
        <translation>Прежде чем играть, необходимо оптимизировать установку игры %1. Этот процесс занимает 15-60 минут, и после начала его не следует прерывать. Продолжить?</translation>
    </message>
    <message>
        <source>Begin</source>
        <translation>Начать</translation>
    </message>
    <message>
        <source>Close Launcher</source>
        <translation>Закрыть лаунчер</translation>
    </message>
    <message>
        <source>Please run the game launcher from your game directory.</source>
        <translation>Запустите лаунчер игры из папки с игрой.</translation>
    </message>
    <message>
        <source>Product code (%1) not recognized.</source>
        <translation>Код продукта (%1) не распознан.</translation>
    </message>
</context>
</TS>
