<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Kestrin::FlowController</name>
    <message>
        <source>%1 cannot be launched from a folder that has one of the following characters: *&gt;&lt;|?&quot;</source>
        <translation>Невозможно запустить %1 из папки, в имени которой есть один из следующих символов: *&gt;&lt;|?&quot;</translation>
    </message>
    <message>
        <source>Failed to retrieve %1 properties.</source>
        <translation>Не удалось получить свойства %1.</translation>
    </message>
    <message>
        <source>%1 is already running.</source>
        <translation>Игра %1 уже запущена.</translation>
    </message>
    <message>
        <source>%1 is not installed.  Please install it with its setup program, then start it again.</source>
        <translation>Игра %1 не установлена.  Установите её с помощью программы установки, затем запустите снова.</translation>
    </message>
    <message>
        <source>The Vexmoor Launcher must be in the same folder as a Vexmoor game.</source>
        <translation>Vexmoor Launcher должен находиться в той же папке, что и игра Vexmoor.</translation>
    </message>
    <message>
        <source>The %1 Setup program cannot run while it is in a folder that has special characters in its name (such as question marks). Please move it to a different folder (or rename the folder) and try again.</source>
        <translation>Программа установки %1 не может работать из папки, в имени которой есть специальные символы (например, вопросительные знаки). Переместите её в другую папку (или переименуйте папку) и повторите попытку.</translation>
    </message>
    <message>
        <source>Unknown Tome Path Error (%1)</source>
        <translation>Неизвестная ошибка пути Tome (%1)</translation>
    </message>
    <message>
        <source>Game is already running.</source>
        <translation>Игра уже запущена.</translation>
    </message>
    <message>
        <source>Failed to update tools.</source>
        <translation>Не удалось обновить инструменты.</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Инструменты</translation>
    </message>
    <message>
        <source>An internal error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Произошла внутренняя ошибка, перезапустите программу.  Если проблема не исчезнет, обратитесь в службу поддержки.</translation>
    </message>
    <message>
        <source>A communication error occurred, please restart.  If problems persist contact customer support.</source>
        <translation>Произошла ошибка связи, перезапустите программу.  Если проблема не исчезнет, обратитесь в службу поддержки.</translation>
    </message>
</context>
</TS>
