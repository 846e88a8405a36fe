<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>OptionsScreenClass</name>
    <message>
        <source>Install Directory</source>
        <translation>Папка установки</translation>
    </message>
    <message>
        <source>Change</source>
        <comment>allcaps</comment>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Agree</source>
        <comment>allcaps</comment>
        <translation>Принять</translation>
    </message>
    <message>
        <source>You must scroll to the end of the agreement to continue.</source>
        <translation>Чтобы продолжить, прокрутите соглашение до конца.</translation>
    </message>
    <message>
        <source>Install Languages</source>
        <translation>Языки установки</translation>
    </message>
    <message>
        <source>Change Languages</source>
        <comment>allcaps</comment>
        <translation>Изменить языки</translation>
    </message>
</context>
<context>
    <name>OptionsScreen</name>
    <message>
        <source>%1 required</source>
        <comment>8GB required</comment>
        <translation>Требуется %1</translation>
    </message>
    <message>
        <source>Choose a Folder</source>
        <translation>Выберите папку</translation>
    </message>
    <message>
        <source>Could not install.</source>
        <translation>Не удалось установить.</translation>
    </message>
    <message>
        <source>Invalid installation options. Please try again.</source>
        <translation>Неверные параметры установки. Попробуйте еще раз.</translation>
    </message>
</context>
</TS>
