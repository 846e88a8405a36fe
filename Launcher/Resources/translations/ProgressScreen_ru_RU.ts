<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ProgressScreen</name>
    <message>
        <source>Installing...</source>
        <translation>Установка...</translation>
    </message>
    <message>
        <source>Reconfiguring game files. Please wait.</source>
        <translation>Перенастройка файлов игры. Пожалуйста, подождите.</translation>
    </message>
    <message>
        <source>Are you sure you want to stop the optimization process?</source>
        <translation>Вы действительно хотите прервать процесс оптимизации?</translation>
    </message>
    <message>
        <source>Install complete</source>
        <translation>Установка завершена</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Отмена...</translation>
    </message>
    <message>
        <source>Initializing...</source>
        <translation>Инициализация...</translation>
    </message>
    <message>
        <source>Game is up to date</source>
        <translation>Игра обновлена</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>Repairing...</source>
        <translation>Восстановление...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Играть</translation>
    </message>
    <message>
        <source>Repair complete.</source>
        <translation>Восстановление завершено.</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Запуск...</translation>
    </message>
    <message>
        <source>Downloading data for an upcoming patch.</source>
        <translation>Загрузка данных для предстоящего обновления.</translation>
    </message>
    <message>
        <source>Recalibrating...</source>
        <translation>Повторная калибровка...</translation>
    </message>
    <message>
        <source>Updating %1</source>
        <translation>Обновление: %1</translation>
    </message>
    <message>
        <source>Install not complete.  Are you sure you wish to cancel?</source>
        <translation>Установка не завершена.  Вы действительно хотите её отменить?</translation>
    </message>
    <message>
        <source>An unknown error (%1) has occured when attempting to download data.</source>
        <translation>При загрузке данных произошла неизвестная ошибка (%1).</translation>
    </message>
    <message>
        <source>The latest news will appear here once it can be reached.</source>
        <translation>Последние новости появятся здесь, как только станут доступны.</translation>
    </message>
    <message>
        <source>SETUP</source>
        <translation>ПОДГОТОВКА</translation>
    </message>
    <message>
        <source>PLAYABLE</source>
        <translation>МОЖНО ИГРАТЬ</translation>
    </message>
    <message>
        <source>OPTIMAL</source>
        <translation>ОПТИМАЛЬНО</translation>
    </message>
    <message>
        <source>UPDATING FILES</source>
        <translation>ОБНОВЛЕНИЕ ФАЙЛОВ</translation>
    </message>
    <message>
        <source>TOTAL DOWNLOAD REMAINING:</source>
        <translation>ОСТАЛОСЬ ЗАГРУЗИТЬ:</translation>
    </message>
    <message>
        <source>/s</source>
        <translation>/с</translation>
    </message>
</context>
<context>
    <name>ProgressScreenClass</name>
    <message>
        <source>Story So Far</source>
        <translation>История на данный момент</translation>
    </message>
    <message>
        <source>Game Guide</source>
        <translation>Руководство</translation>
    </message>
    <message>
        <source>Play</source>
        <comment>allcaps</comment>
        <translation>Играть</translation>
    </message>
</context>
</TS>
